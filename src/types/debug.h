// Line information of compiled code: per source file, which code bytes came
// from which source line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace types::debug {

struct DebugInfo {
  // Code bytes [start, end) came from source line `line` (1-based).
  struct Range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t line = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  // Base name of the source file (the text after its last "/").
  std::string fileName;
  // Non-overlapping, in increasing code order.
  std::vector<Range> ranges;

  // The source line of the code byte at `offset`, when one of the ranges holds it.
  std::optional<std::uint32_t> lineAt(std::uint32_t offset) const {
    for (const auto& r : ranges) {
      if (offset >= r.start && offset < r.end) return r.line;
    }
    return std::nullopt;
  }

  friend bool operator==(const DebugInfo&, const DebugInfo&) = default;
};

// Code bytes [start, end) of one function: the right operand of an `and` or
// `or` and the operator's own instruction. Both operands are always
// evaluated, so a runtime error in there says so.
struct CodeSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const CodeSpan&, const CodeSpan&) = default;
};

// An OP_INDEX at code byte `at` and the value it reads from as the source
// writes it (`inv`, `self.items`), where that is a name or a path of names:
// a map's missing key is reported with the map's own name.
struct ReceiverText {
  std::uint32_t at = 0;
  std::string text;
  friend bool operator==(const ReceiverText&, const ReceiverText&) = default;
};

inline const std::string* receiverAt(const std::vector<ReceiverText>& receivers, std::uint64_t offset) {
  for (const auto& r : receivers)
    if (r.at == offset) return &r.text;
  return nullptr;
}

inline bool spansHold(const std::vector<CodeSpan>& spans, std::uint64_t offset) {
  for (const auto& s : spans)
    if (offset >= s.start && offset < s.end) return true;
  return false;
}

}  // namespace types::debug
