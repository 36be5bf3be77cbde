#include "rendering/renderer.h"

#include <array>
#include <future>
#include <new>
#include <system_error>

#include "log/log.h"
#include "utils/memory.h"

namespace rendering {
namespace {
constexpr auto kLog = logging::scoped(logging::Scope::render);
}

Result<std::unique_ptr<Renderer>> Renderer::init(int width, int height) {
  std::unique_ptr<Renderer> renderer(new (std::nothrow) Renderer());
  if (!renderer) return std::unexpected(Error::OutOfMemory);

  // The icons are decoded and packed on a thread of their own while the window
  // and the GL pipeline are made.
  std::future<Result<IconAtlasImage>> icons;
  try {
    icons = std::async(std::launch::async, [] { return composeIconAtlas(embeddedIcons()); });
  } catch (const std::system_error&) {
    // No thread to spare: they are made below.
  }

  auto window = platform::Window::create(kWindowTitle, width, height);
  if (!window) return std::unexpected(window.error());
  renderer->window_ = std::move(*window);

  auto device = GlDevice::createWithoutProgram();
  if (!device) return std::unexpected(device.error());
  renderer->device_ = std::move(*device);
  kLog.info("gpu driver=", renderer->device_->driverName(), " swapchain_format=r8g8b8a8_unorm");

  // The sprite program is compiled here, in the window's own context, while the
  // fonts and icons are rasterised on their threads; then one clipped sprite is
  // drawn in the frame's state, so that the driver builds its code for that
  // state now and not inside the first frame. The driver keeps that code per
  // context: a draw in any other context would not spare this one the work.
  auto program = GlDevice::buildProgram();
  if (!program) return std::unexpected(program.error());
  GlDevice::warmUpCompiler(*program);
  renderer->device_->adoptProgram(*program);
  renderer->startupMemoryHeld_ = true;

  Result<IconAtlasImage> composed = icons.valid() ? icons.get() : composeIconAtlas(embeddedIcons());
  if (auto r = renderer->initResources(*renderer->device_, renderer->window_->displayScale(), std::move(composed));
      !r) {
    kLog.err("renderer resources failed: ", r.error());
    return std::unexpected(r.error());
  }
  return renderer;
}

Renderer::~Renderer() {
  // Textures go first, while the context that owns them is still alive.
  releaseResources();
  device_.reset();
  window_.reset();
}

std::optional<FrameTarget> frameTarget(platform::Size pixels, platform::Size points, float displayScale) noexcept {
  if (pixels.width <= 0 || pixels.height <= 0 || points.width <= 0 || points.height <= 0) return std::nullopt;
  return FrameTarget{pixels.width, pixels.height, static_cast<float>(points.width), static_cast<float>(points.height),
                     displayScale};
}

Result<void> Renderer::beginFrame() { return beginRecording(); }

void Renderer::trackDamage(bool on) noexcept { device_->trackDamage(on); }

Result<void> Renderer::endFrame() {
  if (auto r = finishRecording(); !r) return r;
  const auto target = frameTarget(window_->drawableSize(), window_->sizeInPoints(), displayScale());
  if (!target) {
    capture_ = nullptr;
    return {};  // minimised or hidden: nothing to draw into
  }
  window_->prepareBackBuffer({target->pixelWidth, target->pixelHeight});
  // Free memory given back since the last frame took the driver's per-frame
  // memory with it: this frame, drawn while things are quiet (a caret's
  // blink), faults it in again.
  if (const std::uint64_t trims = utils::memory::trimsInAll(); trims != trimsSeen_) {
    trimsSeen_ = trims;
    device_->repaintAfterTrim();
  }
  auto damage = device_->drawFrame(frame(), clearColor_, *target, window_->backBufferAge());
  if (!damage) return std::unexpected(damage.error());
  if (capture_) {
    image::Image* into = capture_;
    capture_ = nullptr;
    if (auto r = device_->readPixels(target->pixelWidth, target->pixelHeight, *into); !r) return r;
  }
  show(damage->show, *target);
  // Not right after the first frame, which is then shown at once: when the
  // program next waits for input, or with the next frame.
  if (firstFrameShown_) returnStartupMemory();
  firstFrameShown_ = true;
  return {};
}

void Renderer::show(std::span<const PixelRect> parts, const FrameTarget& target) {
  // A window that lost what it showed gets the whole frame, and so does one
  // whose driver cannot show parts; one that shows the frame before gets what
  // differs from it, if anything does.
  const bool whole = parts.size() == 1 && parts[0] == PixelRect{0, 0, target.pixelWidth, target.pixelHeight};
  std::array<platform::PixelBox, DamageTracker::kMostRects> boxes;
  std::size_t count = 0;
  if (!whole && !window_->windowStale() && parts.size() <= boxes.size()) {
    for (const PixelRect& p : parts) boxes[count++] = {p.x, p.y, p.width, p.height};
    if (window_->showParts(std::span(boxes).first(count))) return;
  }
  window_->swap();
}

void Renderer::returnStartupMemory() noexcept {
  if (!startupMemoryHeld_ || !firstFrameShown_) return;
  startupMemoryHeld_ = false;
  // Start-up freed much (the compiling context, the font and icon work's
  // staging): back to the system with it.
  utils::memory::returnFreeMemory();
}

}  // namespace rendering
