// The application window with its OpenGL 3.3 core context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "utils/result.h"

struct SDL_Window;

namespace platform {

struct Size {
  int width = 0;
  int height = 0;
};

class Window {
 public:
  // Initialises SDL's video subsystem (counted), opens a resizable high-density window
  // of the given size in points with an OpenGL 3.3 core context, makes the context
  // current and asks for vertical sync. Errors: SdlError (the platform's text goes to
  // its error log).
  static Result<std::unique_ptr<Window>> create(std::string_view title, int width, int height);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Size sizeInPoints() const noexcept;
  Size drawableSize() const noexcept;
  // Pixels per point, read when the window was created; 1 when it cannot be read.
  float displayScale() const noexcept { return displayScale_; }
  // Shows the frame drawn into the back buffer.
  void swap() noexcept;
  SDL_Window* handle() const noexcept { return window_; }

  // A second OpenGL context sharing this window's objects (programs, textures,
  // buffers), for work on another thread; the window's own context stays
  // current on the calling thread. Null, with the platform's text in its error
  // log, when it cannot be made.
  void* createSharedContext() noexcept;
  // Makes `context` (one from createSharedContext) current on the calling
  // thread with this window as its drawable; null releases the thread's
  // context. False when the platform refuses.
  bool makeCurrentOnThisThread(void* context) noexcept;
  // Frees a context from createSharedContext that no thread has current.
  static void deleteSharedContext(void* context) noexcept;

 private:
  Window() = default;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool videoInitialised_ = false;
  float displayScale_ = 1.0f;
};

// Writes the platform's current error text to its error log ("Unknown" when empty).
void logPlatformError() noexcept;
// The platform's current error text.
std::string platformErrorText();

}  // namespace platform
