#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string_view>

#include "log/log.h"
#include "platform/x11_display.h"

namespace platform {

namespace {

// GLX names, from its headers, for the entry points looked up at run time.
constexpr int kGlxScreen = 0x800C;
constexpr int kGlxBackBufferAge = 0x20F4;

bool hasExtension(const char* list, std::string_view name) noexcept {
  if (!list) return false;
  for (std::string_view rest(list); !rest.empty();) {
    const std::size_t end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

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
  // With no display to reach SDL falls back to a driver that shows nothing,
  // and the program would wait there for input that never comes.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (showsNothing(driver) && !(asked && driver == asked)) {
    const char* display = std::getenv("DISPLAY");
    logging::scoped(logging::Scope::render)
        .err("no display could be opened (DISPLAY=", display ? display : "", "): only SDL's '", driver,
             "' video driver started, which shows nothing");
    return std::unexpected(Error::SdlError);
  }
  if (driver == "x11") endWhenTheDisplayIsLost();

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

  // Swaps wait for the display's refresh where the driver can. A driver
  // without a swap interval (the software one on a virtual display among
  // them) swaps at once: nothing is wrong, and the frame loop's own clock
  // keeps the frames at the frame rate.
  if (SDL_GL_SetSwapInterval(1) == 0) {
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "PresentMode: vsync");
  } else {
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                "PresentMode: immediate (the driver cannot wait for the display's refresh: %s); the frame loop "
                "paces the frames",
                platformErrorText().c_str());
  }
  w->findPresentation();
  // What the window shows is lost when it is uncovered, resized or shown again.
  SDL_AddEventWatch(&Window::watchEvents, w.get());
  w->watching_ = true;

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
  if (watching_) SDL_DelEventWatch(&Window::watchEvents, this);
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

void Window::findPresentation() noexcept {
  // Through GLX, for the window's context made current here; nothing for a
  // context of another kind (EGL), whose current context GLX does not know.
  using GetCurrentContext = void* (*)();
  using GetCurrentDisplay = void* (*)();
  using GetCurrentDrawable = unsigned long (*)();
  using QueryContext = int (*)(void*, void*, int, int*);
  using QueryExtensions = const char* (*)(void*, int);
  const auto context = reinterpret_cast<GetCurrentContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
  const auto display = reinterpret_cast<GetCurrentDisplay>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
  const auto drawable = reinterpret_cast<GetCurrentDrawable>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
  const auto queryContext = reinterpret_cast<QueryContext>(SDL_GL_GetProcAddress("glXQueryContext"));
  const auto extensions = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
  if (!context || !display || !drawable || !queryContext || !extensions) return;
  void* const current = context();
  if (!current || !display() || drawable() == 0) return;
  int screen = 0;
  if (queryContext(display(), current, kGlxScreen, &screen) != 0) return;
  const char* list = extensions(display(), screen);
  display_ = display();
  drawable_ = drawable();
  if (hasExtension(list, "GLX_MESA_copy_sub_buffer")) {
    copySubBuffer_ = reinterpret_cast<decltype(copySubBuffer_)>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
  }
  if (hasExtension(list, "GLX_EXT_buffer_age")) {
    queryDrawable_ = reinterpret_cast<decltype(queryDrawable_)>(SDL_GL_GetProcAddress("glXQueryDrawable"));
  }
}

int Window::watchEvents(void* window, SDL_Event* event) {
  auto* self = static_cast<Window*>(window);
  if (event->type != SDL_WINDOWEVENT || event->window.windowID != SDL_GetWindowID(self->window_)) return 1;
  switch (event->window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      self->stale_.store(true, std::memory_order_release);
      break;
    default:
      break;
  }
  return 1;
}

void Window::swap() noexcept {
  // Cleared first: an uncovering while the frame goes out asks for the next.
  stale_.store(false, std::memory_order_release);
  SDL_GL_SwapWindow(window_);
  unsigned int age = 0;
  if (queryDrawable_) queryDrawable_(display_, drawable_, kGlxBackBufferAge, &age);
  backBufferAge_ = age;
}

void Window::prepareBackBuffer(Size pixels) noexcept {
  if (pixels.width == drawnSize_.width && pixels.height == drawnSize_.height) return;
  const bool first = drawnSize_.width == 0 && drawnSize_.height == 0;
  drawnSize_ = pixels;
  if (first || !copySubBuffer_) return;
  // Such a driver reads the window's size again after a swap only: one swap
  // now, of the last frame (the window lost its picture to the new size
  // anyway), and the frame is drawn at the new size into a fresh buffer and
  // shown whole.
  SDL_GL_SwapWindow(window_);
  backBufferAge_ = 0;
  stale_.store(true, std::memory_order_release);
}

bool Window::showParts(std::span<const PixelBox> parts) noexcept {
  if (!parts.empty() && !copySubBuffer_) return false;
  const Size pixels = drawableSize();
  // The driver counts rows from the bottom.
  for (const PixelBox& p : parts) {
    copySubBuffer_(display_, drawable_, p.x, pixels.height - p.y - p.height, p.width, p.height);
  }
  backBufferAge_ = 1;
  return true;
}

}  // namespace platform
