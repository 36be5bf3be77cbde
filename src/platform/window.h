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
