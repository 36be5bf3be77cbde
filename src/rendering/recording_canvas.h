// A canvas that keeps its textures in memory and never touches the GPU, so that
// widgets' drawing can be checked instance by instance in tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/host.h"
#include "rendering/canvas.h"

namespace rendering {

// Textures as plain RGBA arrays.
class MemoryTextureSink final : public TextureSink {
 public:
  struct Texture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
  };

  Result<TextureId> createTexture(std::uint32_t width, std::uint32_t height) override;
  Result<void> uploadPixels(TextureId texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                            std::uint32_t height, std::span<const std::uint8_t> rgba) override;
  void releaseTexture(TextureId texture) noexcept override;
  Result<TextureId> createTextureWithPixels(std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba) override;

  // A new texture holding `rgba` (width x height x 4 bytes) itself, without a copy.
  // Errors: InvalidArgument when the size does not match, OutOfMemory.
  Result<TextureId> adoptTexture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>&& rgba);

  const Texture* find(TextureId texture) const noexcept;
  // Removes the texture and hands over its pixels; nothing for an unknown id.
  std::optional<Texture> take(TextureId texture) noexcept;
  std::size_t liveCount() const noexcept { return textures_.size(); }
  std::size_t uploadCount() const noexcept { return uploads_; }

 private:
  std::map<TextureId, Texture> textures_;
  TextureId next_ = 1;
  std::size_t uploads_ = 0;
};

// One instance as it was added, with the texture it was drawn with.
struct RecordedInstance {
  TextureId texture = 0;
  SpriteData sprite;
};

// Also the frame sink of the fake host (platform/fake_host.h).
class RecordingCanvas final : public Canvas, public platform::FrameSink {
 public:
  // Builds the white texture and the icon atlas from the embedded icons, with the
  // given display scale. Errors as for the renderer's resources.
  static Result<std::unique_ptr<RecordingCanvas>> create(float displayScale = 1.0f);
  ~RecordingCanvas() override;

  // Starts and ends a recorded frame (same rules as the renderer's frames).
  Result<void> beginFrame() override { return beginRecording(); }
  Result<void> endFrame() override { return finishRecording(); }
  // Kept, never painted: a recorded frame has no background of its own.
  void setClearColor(Color color) override { clearColor_ = color; }
  Color clearColor() const noexcept { return clearColor_; }

  // Every instance of the frame in the order it was added.
  std::vector<RecordedInstance> instances() const;
  const MemoryTextureSink& textures() const noexcept { return sink_; }

 private:
  RecordingCanvas() = default;
  MemoryTextureSink sink_;
  Color clearColor_{0.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace rendering
