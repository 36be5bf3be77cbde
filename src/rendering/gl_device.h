// The OpenGL side of the renderer: textures, the sprite pipeline and the per-batch
// instance buffers. Needs a current OpenGL 3.3 core context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "rendering/color.h"
#include "rendering/damage.h"
#include "rendering/frame_builder.h"
#include "rendering/image_codec.h"
#include "rendering/texture_sink.h"
#include "utils/result.h"

namespace rendering {

// What one frame is drawn into: drawable size in pixels, window size in points.
struct FrameTarget {
  std::int32_t pixelWidth = 0;
  std::int32_t pixelHeight = 0;
  float pointWidth = 0.0f;
  float pointHeight = 0.0f;
  float displayScale = 1.0f;
};

class GlDevice final : public TextureSink {
 public:
  // Compiles the sprite shaders and links the pipeline. Errors: GlError, with the
  // failure written to the log (scope "render").
  static Result<std::unique_ptr<GlDevice>> create();
  // The same without the program, which comes later through adoptProgram (so
  // that it can be warmed up first).
  static Result<std::unique_ptr<GlDevice>> createWithoutProgram();
  // Compiles and links the sprite program in the current context. Error:
  // GlError, logged as create writes it.
  static Result<std::uint32_t> buildProgram();
  // How many shader stages this process has compiled: every program a frame
  // can use is built at start, behind the welcome page, so the count never
  // rises after the first frame (tests).
  static std::uint64_t shadersCompiled() noexcept;
  // Draws one sprite with `program` in the state frames draw in (blending, depth
  // clamp, scissor, a texture through the device's sampler settings) into the
  // current context's window, so that the driver builds its code for that state
  // and the window's pixel format now and not in the first frame. Before it,
  // one pixel is cleared as a frame painted in parts clears each part: a
  // software driver clears less than the whole window by drawing, with code of
  // its own built at first use, which would otherwise fall on the first frame
  // painted in parts (often the one after a click). Only the one pixel, near
  // the window's lower left corner, is cleared, and the sprite is fully
  // transparent: the first frame paints the whole window anyway. Leaves no
  // object behind. The driver keeps that code per context: it must run in the
  // context frames are drawn in.
  static void warmUpCompiler(std::uint32_t program);
  // Takes over `program` (one from buildProgram); frames can be drawn from now on.
  void adoptProgram(std::uint32_t program);
  bool hasProgram() const noexcept { return program_ != 0; }
  ~GlDevice() override;

  Result<TextureId> createTexture(std::uint32_t width, std::uint32_t height) override;
  Result<void> uploadPixels(TextureId texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                            std::uint32_t height, std::span<const std::uint8_t> rgba) override;
  void releaseTexture(TextureId texture) noexcept override;
  Result<TextureId> createTextureWithPixels(std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba) override;

  // Uploads every non-empty batch and draws the frame: in each part of the
  // window that differs from what the buffer drawn into holds (the frame of
  // `bufferAge` frames ago; 0 when not known), a clear, then the groups in
  // order with their scissors. Returns the parts painted and the parts that
  // differ from the frame before (both the whole drawable while damage
  // tracking is off); they live until the next frame. Error: GlError.
  Result<FrameDamage> drawFrame(const FrameBuilder& frame, color::Color clear, const FrameTarget& target,
                                std::size_t bufferAge);

  // How many instances the last frame gave the driver to draw, counted once
  // for each part and clip they were drawn in.
  std::size_t instancesDrawn() const noexcept { return instancesDrawn_; }

  // Off, every frame is painted whole (for comparing the two).
  void trackDamage(bool on) noexcept {
    trackDamage_ = on;
    damage_.invalidate();
  }

  // The heap's free pages went back to the system (utils::memory): the next
  // frame is painted whole, and through the path of a frame painted in parts,
  // so that the driver's memory for such frames (its vertex and bin storage,
  // the parts' instance buffer) is faulted in again by that frame, not by the
  // first one that moves much, a page or a scroll, after a quiet spell.
  void repaintAfterTrim() noexcept {
    damage_.invalidate();
    repaintInParts_ = true;
  }

  // Reads the back buffer (top row first) into `into`.
  Result<void> readPixels(std::int32_t width, std::int32_t height, image::Image& into);

  // The driver's name, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  std::string driverName() const;

 private:
  GlDevice() = default;
  bool repaintInParts_ = false;  // the next frame painted whole goes through drawParts
  Result<void> ensureBuffers(std::size_t count);
  // The program, projection, sampler and clear colour of a frame.
  void bindFrameState(color::Color clear, const FrameTarget& target);
  // Paints `parts` (not the whole drawable) with only the instances that may
  // colour them.
  Result<void> drawParts(const FrameBuilder& frame, color::Color clear, const FrameTarget& target,
                         std::span<const PixelRect> parts);

  // One draw of a partial frame: `count` instances from `first` of the
  // part buffer, clipped to `clip`; no instances: a clear of `clip`.
  struct PartDraw {
    std::size_t first = 0;
    std::size_t count = 0;
    TextureId texture = 0;
    PixelRect clip;
  };

  std::uint32_t program_ = 0;
  std::int32_t worldLocation_ = -1;
  std::int32_t uiLocation_ = -1;
  std::int32_t textureLocation_ = -1;
  std::uint32_t sampler_ = 0;
  // One vertex array and instance buffer per batch, kept across frames.
  std::vector<std::uint32_t> vertexArrays_;
  std::vector<std::uint32_t> instanceBuffers_;
  std::vector<std::ptrdiff_t> bufferBytes_;  // each instance buffer's size, grown up to one full batch
  std::vector<std::uint64_t> bufferContents_;  // hash of the instances each buffer holds; 0 for none
  DamageTracker damage_;
  bool trackDamage_ = true;
  PixelRect whole_;  // the drawable, when a frame is all one part
  // A partial frame's instances and draws, kept across frames.
  std::vector<SpriteData> partInstances_;
  std::vector<PartDraw> partDraws_;
  std::uint32_t partArray_ = 0;
  std::uint32_t partBuffer_ = 0;
  std::ptrdiff_t partBufferBytes_ = 0;
  std::size_t instancesDrawn_ = 0;
};

}  // namespace rendering
