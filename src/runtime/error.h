// One frame of a runtime error's trace.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace runtime::error {

// The texts point into the function object and its debug records, which live
// as long as the compiled program: read the trace before freeing it.
struct Trace {
  std::string_view file;      // empty when no range holds the position
  std::string_view function;  // empty for unnamed functions and top-level code
  std::uint32_t line = 0;     // 0 when no range holds the position
};

// Where a runtime error happened, for people: "FILE:LINE" of the innermost
// frame whose position is known; empty when no frame's is.
inline std::string innermostPlace(std::span<const Trace> trace) {
  for (const Trace& t : trace) {
    if (t.line == 0 || t.file.empty()) continue;
    std::string place(t.file);
    place += ':';
    place += std::to_string(t.line);
    return place;
  }
  return {};
}

}  // namespace runtime::error
