#include "platform/clipboard.h"

#include <SDL.h>

#include <chrono>
#include <future>
#include <memory>
#include <string_view>

#include "platform/window.h"
#include "platform/x11_selection.h"

namespace platform {

Result<void> SdlClipboard::setText(std::string_view text) {
  const std::string terminated(text);
  if (SDL_SetClipboardText(terminated.c_str()) != 0) {
    logPlatformError();
    return std::unexpected(Error::SdlError);
  }
  return {};
}

Result<std::string> SdlClipboard::getText() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::string_view(driver) == "x11" && readsX11Clipboard()) {
    // SDL reads a text only when its owner sends it whole: one sent in parts,
    // as large texts are, reads as empty, at once or after a second's wait.
    // The window system's own requests read both, on a thread, while SDL's
    // events are pumped here so that SDL answers for a text this program put
    // on the clipboard; the first pump sends what SDL still holds (a copy
    // just made).
    SDL_PumpEvents();
    auto reading = std::async(std::launch::async, [] { return readX11Clipboard(std::chrono::seconds(1)); });
    while (reading.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) SDL_PumpEvents();
    if (auto text = reading.get()) return std::move(*text);
    // A copy of this program's own that the window system did not show as
    // ours yet is still SDL's to give.
  }
  // SDL's copy is freed with SDL_free whatever happens next.
  const std::unique_ptr<char, decltype(&SDL_free)> raw(SDL_GetClipboardText(), &SDL_free);
  if (!raw || raw.get()[0] == '\0') {
    // SDL answers an empty text both for an empty clipboard and for a failure.
    logPlatformError();
    return std::unexpected(Error::SdlError);
  }
  return std::string(raw.get());
}

}  // namespace platform
