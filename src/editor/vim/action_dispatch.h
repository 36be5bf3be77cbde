// From a key press to what it triggers: the key spec of a scancode with its
// modifiers, and the pending-command code of an application action.
#pragma once

#include <cstdint>
#include <optional>

#include "editor/vim/keymap.h"

namespace editor::vim::action_dispatch {

// The key spec of a key press. `scancode` is the USB usage number (SDL2's
// SDL_Scancode); the flags are the binding flags (see modifiersFromKeys).
// With shift held and neither ctrl nor gui, a printable key becomes its
// shifted character on a US layout and the shift flag is cleared. Keys
// outside the table (keypad keys, for example) give none.
std::optional<KeySpec> scancodeToKeySpec(std::uint16_t scancode, bool shift, bool ctrl, bool alt, bool gui);
std::optional<KeySpec> scancodeToKeySpec(std::uint16_t scancode, Modifiers mods);

VimCommand appActionToVimCommand(AppAction action);

}  // namespace editor::vim::action_dispatch
