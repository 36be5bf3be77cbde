// From a key press to the key spec bindings look up.
#pragma once

#include <cstdint>
#include <optional>

#include "input/keys.h"

namespace input {

// The key spec of a key press. `scancode` is the USB usage number (SDL2's
// SDL_Scancode); the flags are the binding flags (see modifiersFromKeys).
// With shift held and neither ctrl nor gui, a printable key becomes its
// shifted character on a US layout and the shift flag is cleared. Keys
// outside the table (keypad keys, for example) give none.
std::optional<KeySpec> scancodeToKeySpec(std::uint16_t scancode, bool shift, bool ctrl, bool alt, bool gui);
std::optional<KeySpec> scancodeToKeySpec(std::uint16_t scancode, Modifiers mods);

}  // namespace input
