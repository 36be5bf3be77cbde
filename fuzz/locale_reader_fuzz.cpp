// A compiled locale file is read back from disk, where anything may have
// replaced it. Any bytes must give a table or InvalidFormat with a reason;
// a table's texts must fill placeholders without reading past their end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/text_template.h"
#include "locale/locale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  auto table = locale::Locale::readCompiled(bytes, &why);
  if (!table) {
    if (table.error() != Error::InvalidFormat || why.empty()) std::abort();
    return 0;
  }
  // Every text decodes as the machine decodes it, and every "{" of a
  // decoded text is a doubled literal brace or opens a placeholder closed
  // within the text.
  for (const auto& [id, written] : table->texts) {
    if (id.size() != 17) std::abort();
    auto decoded = frontend::text_template::decode(written, frontend::text_template::Placeholders::numbered);
    if (!decoded) std::abort();
    const std::string& text = *decoded;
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
