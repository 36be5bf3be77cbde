// A compiled locale file is read back from disk, where anything may have
// replaced it. Any bytes must give a table or InvalidFormat with a reason;
// a table's texts must fill placeholders without reading past their end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "locale/locale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  auto table = locale::Locale::readCompiled(bytes, &why);
  if (!table) {
    if (table.error() != Error::InvalidFormat || why.empty()) std::abort();
    return 0;
  }
  // Every "{" of a decoded text is a doubled literal brace or opens a
  // placeholder closed within the text.
  for (const auto& [id, text] : table->texts) {
    if (id.size() != 17) std::abort();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '{') continue;
      if (i + 1 < text.size() && text[i + 1] == '{') {
        ++i;
        continue;
      }
      const std::size_t close = text.find('}', i);
      if (close == std::string::npos || close == i + 1 || close > i + 4) std::abort();
      i = close;
    }
  }
  return 0;
}
