// The application window with its OpenGL 3.3 core context.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "utils/result.h"

struct SDL_Window;
union SDL_Event;

namespace platform {

struct Size {
  int width = 0;
  int height = 0;
};

// A rectangle of the drawable in pixels, origin at the top left.
struct PixelBox {
  int x = 0;
  int y = 0;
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
  // Shows the frame drawn into the back buffer, all of it. The back buffer
  // then holds what backBufferAge says.
  void swap() noexcept;
  // Whether showParts can show parts of the back buffer: the driver copies a
  // rectangle of it to the window and leaves the back buffer as it was.
  bool showsParts() const noexcept { return copySubBuffer_ != nullptr; }
  // Shows the parts of the back buffer (none: nothing); the rest of the
  // window keeps what it showed, so the result is a whole frame only while
  // the window shows the last frame (windowStale false). The back buffer
  // keeps the frame. False, with nothing done, for parts the driver cannot
  // show (showsParts false).
  bool showParts(std::span<const PixelBox> parts) noexcept;
  // The frame, counted back from the next one, that the back buffer holds: 1
  // when at most parts of it were shown since it was drawn, the driver's
  // buffer age after a swap, 0 when that is not known.
  std::size_t backBufferAge() const noexcept { return backBufferAge_; }
  // Before a frame is drawn at `pixels`, the drawable's size in pixels. A
  // driver that shows parts reads the window's size only when a whole frame
  // is shown, so after parts were shown it would draw the first frame at a
  // new size into a buffer of the old one: that frame is preceded by a swap,
  // the back buffer then holds nothing known (backBufferAge 0) and the frame
  // goes out whole (windowStale).
  void prepareBackBuffer(Size pixels) noexcept;
  // Whether the window may show something else than the last frame shown:
  // before the first swap, and after it was uncovered, resized or shown
  // again. Cleared by swap.
  bool windowStale() const noexcept { return stale_.load(std::memory_order_acquire); }
  SDL_Window* handle() const noexcept { return window_; }

 private:
  Window() = default;
  // Finds the driver's way to show parts and to tell the buffer's age.
  void findPresentation() noexcept;
  static int watchEvents(void* window, SDL_Event* event);

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool videoInitialised_ = false;
  bool watching_ = false;
  float displayScale_ = 1.0f;
  // The windowing system's connection and drawable, and the driver's entry
  // points (null where not offered).
  void* display_ = nullptr;
  unsigned long drawable_ = 0;
  void (*copySubBuffer_)(void*, unsigned long, int, int, int, int) = nullptr;
  void (*queryDrawable_)(void*, unsigned long, int, unsigned int*) = nullptr;
  std::size_t backBufferAge_ = 0;
  Size drawnSize_;
  std::atomic<bool> stale_{true};
};

// Writes the platform's current error text to its error log ("Unknown" when empty).
void logPlatformError() noexcept;
// The platform's current error text.
std::string platformErrorText();

}  // namespace platform
