// Reads arbitrary bytes as a spelling ignore list. Every word is non-empty,
// holds no line break, has no blank at either end and no upper-case ASCII
// letter; the words written one a line read back as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/spell_ignore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto words = config::spell_ignore::parse(text);
  std::string again;
  for (const std::string& w : words) {
    if (w.empty() || w.find('\n') != std::string::npos) std::abort();
    for (const char end : {w.front(), w.back()}) {
      if (end == ' ' || end == '\t' || end == '\r') std::abort();
    }
    for (const char c : w) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
    again += w;
    again += '\n';
  }
  if (config::spell_ignore::parse(again) != words) std::abort();
  return 0;
}
