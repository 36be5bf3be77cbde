// Formats arbitrary text. Whatever parses must either format (and then the
// formatter has already checked that the new text reads back as the same
// story, keeps every comment and is stable) or be refused as a whole; no
// input may crash, hang or trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "module/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  frontend::formatter::Options options;
  options.indent_width = size % 5;
  options.add_missing_ids = (size & 1) != 0;
  auto out = module::format::formatText(text, options);
  if (out && !out->empty() && out->back() != '\n') std::abort();
  return 0;
}
