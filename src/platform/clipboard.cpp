#include "platform/clipboard.h"

#include <SDL.h>

#include <memory>

#include "platform/window.h"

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
