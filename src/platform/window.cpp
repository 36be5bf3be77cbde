#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <new>

namespace platform {

void logPlatformError() noexcept {
  const char* text = SDL_GetError();
  SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "%s", text && *text ? text : "Unknown");
}

std::string platformErrorText() {
  const char* text = SDL_GetError();
  return text && *text ? text : "Unknown";
}

Result<std::unique_ptr<Window>> Window::create(std::string_view title, int width, int height) {
  std::unique_ptr<Window> w(new (std::nothrow) Window());
  if (!w) return std::unexpected(Error::OutOfMemory);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    logPlatformError();
    return std::unexpected(Error::SdlError);
  }
  w->videoInitialised_ = true;

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

  // A stored size larger than the display's usable area (a smaller screen
  // than last time) would put the menu bar out of reach: fit it there and
  // centre it; a size that fits is kept.
  int x = static_cast<int>(SDL_WINDOWPOS_CENTERED);
  int y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
  if (SDL_Rect usable{}; SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    if (width > usable.w || height > usable.h) {
      width = std::min(width, usable.w);
      height = std::min(height, usable.h);
      x = usable.x + (usable.w - width) / 2;
      y = usable.y + (usable.h - height) / 2;
    }
  }
  const std::string titleText(title);
  w->window_ = SDL_CreateWindow(titleText.c_str(), x, y, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) {
    logPlatformError();
    return std::unexpected(Error::SdlError);
  }
  w->context_ = SDL_GL_CreateContext(w->window_);
  if (!w->context_ || SDL_GL_MakeCurrent(w->window_, w->context_) != 0) {
    logPlatformError();
    return std::unexpected(Error::SdlError);
  }

  SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "PresentMode: vsync");
  if (SDL_GL_SetSwapInterval(1) != 0) logPlatformError();

  const Size points = w->sizeInPoints();
  const Size pixels = w->drawableSize();
  if (points.width > 0 && pixels.width > 0) {
    w->displayScale_ = static_cast<float>(pixels.width) / static_cast<float>(points.width);
  } else {
    logPlatformError();
    w->displayScale_ = 1.0f;
  }
  return w;
}

Window::~Window() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Size Window::sizeInPoints() const noexcept {
  Size s;
  SDL_GetWindowSize(window_, &s.width, &s.height);
  return s;
}

Size Window::drawableSize() const noexcept {
  Size s;
  SDL_GL_GetDrawableSize(window_, &s.width, &s.height);
  return s;
}

void* Window::createSharedContext() noexcept {
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext shared = SDL_GL_CreateContext(window_);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  if (!shared) {
    logPlatformError();
    return nullptr;
  }
  // Creating it made it current here; the window's own context comes back.
  if (SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_)) != 0) {
    logPlatformError();
    SDL_GL_DeleteContext(shared);
    (void)SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    return nullptr;
  }
  return shared;
}

bool Window::makeCurrentOnThisThread(void* context) noexcept {
  return SDL_GL_MakeCurrent(context ? window_ : nullptr, static_cast<SDL_GLContext>(context)) == 0;
}

void Window::deleteSharedContext(void* context) noexcept {
  if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

void Window::swap() noexcept { SDL_GL_SwapWindow(window_); }

}  // namespace platform
