// A keymap file is outside input the user edits by hand. Any bytes must parse
// without a crash, give only mappings of one to three keys in known modes,
// and put a recorded problem on a line of the file. The parser lives in the
// editor library but needs only its own two files, which this target
// compiles itself (see CMakeLists.txt).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/vim/keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using editor::vim::Keymap;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Keymap km;
  km.parse(text);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < size; ++i) lines += text[i] == '\n';
  if (size > 0 && text.back() != '\n') ++lines;
  if (km.current_line != lines) std::abort();
  for (const Keymap::Mapping& m : km.mappings) {
    if (m.key_count < 1 || m.key_count > Keymap::kMaxKeys) std::abort();
    if (m.mode_mask == 0 || (m.mode_mask & ~(Keymap::kModeNormal | Keymap::kModeVisual | Keymap::kModeInsert))) {
      std::abort();
    }
    if (m.mode_mask == Keymap::kModeInsert &&
        (m.key_count != 1 || m.target.tag != Keymap::ActionTarget::Tag::app_action)) {
      std::abort();
    }
    for (std::size_t k = m.key_count; k < Keymap::kMaxKeys; ++k) {
      if (!m.keys[k].unbound()) std::abort();
    }
    if (Keymap::labelForActionTarget(m.target).empty()) std::abort();
  }
  if (km.last_error.present && (km.last_error.line < 1 || km.last_error.line > lines || km.last_error.message.empty())) {
    std::abort();
  }
  return 0;
}
