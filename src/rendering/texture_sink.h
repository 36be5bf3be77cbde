// Where rasterised pixels go: the GPU in the application, memory in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rendering/frame_builder.h"
#include "utils/result.h"

namespace rendering {

// Creates, fills and releases RGBA textures (four 8-bit channels, r g b a order).
// All textures are sampled with nearest filtering and clamped to the edge.
class TextureSink {
 public:
  virtual ~TextureSink() = default;
  // A new texture of the given size; its pixels start transparent.
  virtual Result<TextureId> createTexture(std::uint32_t width, std::uint32_t height) = 0;
  // Writes `rgba` (width * height * 4 bytes, rows packed) into a rectangle of the texture.
  virtual Result<void> uploadPixels(TextureId texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                    std::uint32_t height, std::span<const std::uint8_t> rgba) = 0;
  virtual void releaseTexture(TextureId texture) noexcept = 0;
  // A new texture holding `rgba` (width * height * 4 bytes, rows packed) from the
  // start: one transfer where creating and then uploading would make two.
  virtual Result<TextureId> createTextureWithPixels(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba) {
    if (rgba.size() < static_cast<std::size_t>(width) * height * 4) return std::unexpected(Error::InvalidArgument);
    auto texture = createTexture(width, height);
    if (!texture) return texture;
    if (auto r = uploadPixels(*texture, 0, 0, width, height, rgba); !r) {
      releaseTexture(*texture);
      return std::unexpected(r.error());
    }
    return texture;
  }
};

}  // namespace rendering
