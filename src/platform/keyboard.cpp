/*
 * Reads SDL's key array as last pumped; scancodes beyond its end count as up.
 */
#include "platform/keyboard.h"

#include <SDL.h>

namespace platform {

bool keyHeld(std::uint16_t scancode) noexcept {
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  return state != nullptr && scancode < count && state[scancode] != 0;
}

}  // namespace platform
