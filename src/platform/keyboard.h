// The keyboard's current state, for input that depends on a key being held
// while the mouse acts (Space-drag panning in the flow graph).
#pragma once

#include <cstdint>

namespace platform {

// Whether the key with this scancode (the USB usage number, as in
// input/keys.h) is down now. False before the window exists.
bool keyHeld(std::uint16_t scancode) noexcept;

}  // namespace platform
