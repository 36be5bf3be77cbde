// What the program does when its display goes away.
#pragma once

#include <string_view>

namespace platform {

// Whether SDL's video driver of that name shows nothing a person could see
// ("offscreen", "dummy"). SDL falls back to one when no display can be
// reached; only an explicit SDL_VIDEODRIVER asks for it on purpose.
bool showsNothing(std::string_view videoDriver) noexcept;

// From now on a lost connection to the X display (the server ended, the
// connection broke) logs why and ends the process at once with status 1,
// writing nothing more, as a kill would: without a display there is no
// window to save from and no one to ask. Does nothing in a build without
// the window system's library.
void endWhenTheDisplayIsLost() noexcept;

}  // namespace platform
