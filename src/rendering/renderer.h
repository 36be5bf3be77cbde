// The one drawing context of the application: the window, the GPU pipeline and a
// canvas whose frames are drawn to the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/host.h"
#include "platform/window.h"
#include "rendering/canvas.h"
#include "rendering/color.h"
#include "rendering/gl_device.h"
#include "rendering/image_codec.h"
#include "utils/result.h"

namespace rendering {

inline constexpr const char* kWindowTitle = "Quorlin Mirvel";

// What a frame is drawn into, or nothing when the drawable or the window has
// no area (minimised or hidden): such a frame is skipped, not drawn.
std::optional<FrameTarget> frameTarget(platform::Size pixels, platform::Size points, float displayScale) noexcept;

// The frame sink of the program's host: frames open, close and show here.
class Renderer final : public Canvas, public platform::FrameSink {
 public:
  // Opens the window (size in points) with its context, builds the pipeline, the
  // white texture and the icon atlas. The font slots start empty. Errors: SdlError,
  // GlError, OutOfMemory; the failure is logged (scope "render").
  static Result<std::unique_ptr<Renderer>> init(int width, int height);
  ~Renderer() override;

  // Opens a frame. Error: FrameAlreadyStarted.
  Result<void> beginFrame() override;
  // Uploads and draws the frame, cleared to the clear colour, then shows it;
  // only the parts of the window that differ from what its buffers hold are
  // painted, and where the driver can, only the parts that differ from the
  // frame before are shown (nothing when none does). A drawable of zero size
  // draws nothing. Errors: NotInFrame, GlError.
  Result<void> endFrame() override;

  // The program is about to wait for input: the memory start-up freed goes back
  // to the system now, once the first frame is on screen (or with the second
  // frame, whichever comes first). Nothing at any other time.
  void returnStartupMemory() noexcept override;

  // Off, every frame is painted whole (for comparing the two).
  void trackDamage(bool on) noexcept;
  // How many instances the last frame gave the driver (GlDevice::instancesDrawn).
  std::size_t instancesDrawn() const noexcept { return device_->instancesDrawn(); }

  void setClearColor(Color color) noexcept override { clearColor_ = color; }
  Color clearColor() const noexcept { return clearColor_; }

  // The next frame's back buffer is read into `into` before it is shown (for tests
  // and screenshots). `into` must live until that frame ends.
  void captureNextFrame(image::Image& into) noexcept { capture_ = &into; }

  platform::Window& window() noexcept { return *window_; }

 private:
  Renderer() = default;
  // Puts the frame in the back buffer on screen: the parts of it that differ
  // from the frame before, or all of it.
  void show(std::span<const PixelRect> parts, const FrameTarget& target);

  // Declared before the canvas resources are released: the context must outlive them.
  std::unique_ptr<platform::Window> window_;
  std::unique_ptr<GlDevice> device_;
  // Start-up's freed memory is still held; whether the first frame has been shown.
  bool startupMemoryHeld_ = false;
  bool firstFrameShown_ = false;
  std::uint64_t trimsSeen_ = 0;  // utils::memory::trimsInAll at the last frame
  Color clearColor_{0.0f, 0.0f, 0.0f, 1.0f};
  image::Image* capture_ = nullptr;
};

}  // namespace rendering
