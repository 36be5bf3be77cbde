// The key vocabulary (input/keys.h) under the vim layer's names, and how a
// physical Ctrl chord reaches the editor while vim mode is on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "editor/vim/vim_state.h"
#include "input/keys.h"

namespace editor::vim {

namespace scancode = input::scancode;
namespace key_char = input::key_char;
using input::KeySpec;
using input::Modifiers;
using input::modifiersFromKeys;

// Physical Ctrl chords the vim layer binds as Control, by mode: while vim mode
// is on and the editor has focus, such a chord reaches the editor with `ctrl`
// (the vim layer's Control) instead of `gui`; every other Ctrl chord stays the
// command modifier. The vim layers add their rows here.
struct VimControlChord {
  std::uint16_t scancode;
  bool normal_visual;  // NORMAL, VISUAL and VISUAL LINE
  bool insert;         // INSERT
};
inline constexpr std::array<VimControlChord, 1> kVimControlChords = {{
    {21, true, true},  // R: redo (NORMAL, visual); register prefix (INSERT)
}};

// The flags for a key press that goes to the focused editor. `vim_mode` is
// the editor's vim mode when vim mode is on, none otherwise.
constexpr Modifiers editorModifiersFromKeys(std::uint16_t scancode, bool shiftKey, bool ctrlKey, bool altKey,
                                            bool superKey, std::optional<Mode> vim_mode) {
  Modifiers mods = modifiersFromKeys(shiftKey, ctrlKey, altKey, superKey);
  if (!ctrlKey || !vim_mode) return mods;
  const bool nv = *vim_mode == Mode::normal || *vim_mode == Mode::visual || *vim_mode == Mode::visual_line;
  const bool ins = *vim_mode == Mode::insert;
  for (const VimControlChord& row : kVimControlChords) {
    if (row.scancode == scancode && ((nv && row.normal_visual) || (ins && row.insert))) {
      mods.gui = false;
      mods.ctrl = true;
      break;
    }
  }
  return mods;
}

}  // namespace editor::vim
