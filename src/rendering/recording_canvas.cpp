/*
 * Keeps textures in a map of plain pixel arrays and lets a canvas draw against them, so a recorded
 * frame can be read back as a flat list of instances. The canvas owns the sink and passes it to
 * its resource set-up, which fills it with the icon atlas. Ids count up from 1 and are not reused
 * after a release, and the upload counter rises only when a call that brings pixels succeeds.
 */
#include "rendering/recording_canvas.h"

#include <cstring>
#include <new>

namespace rendering {

Result<TextureId> MemoryTextureSink::createTexture(std::uint32_t width, std::uint32_t height) {
  try {
    // The new texture starts as transparent black and does not count as an upload.
    Texture texture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
    const TextureId id = next_++;
    textures_.emplace(id, std::move(texture));
    return id;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

Result<TextureId> MemoryTextureSink::createTextureWithPixels(std::uint32_t width, std::uint32_t height,
                                                             std::span<const std::uint8_t> rgba) {
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  if (rgba.size() < bytes) return std::unexpected(Error::InvalidArgument);
  try {
    // A longer span is accepted, but only the first width * height * 4 bytes are copied.
    Texture texture{width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(bytes))};
    const TextureId id = next_++;
    textures_.emplace(id, std::move(texture));
    ++uploads_;
    return id;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

Result<TextureId> MemoryTextureSink::adoptTexture(std::uint32_t width, std::uint32_t height,
                                                  std::vector<std::uint8_t>&& rgba) {
  // The size must match exactly because the vector itself becomes the texture; on a mismatch it
  // stays with the caller untouched.
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) return std::unexpected(Error::InvalidArgument);
  try {
    const TextureId id = next_;
    textures_.emplace(id, Texture{width, height, std::move(rgba)});
    ++next_;
    ++uploads_;
    return id;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

Result<void> MemoryTextureSink::uploadPixels(TextureId texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                             std::uint32_t height, std::span<const std::uint8_t> rgba) {
  auto it = textures_.find(texture);
  if (it == textures_.end()) return std::unexpected(Error::InvalidArgument);
  Texture& t = it->second;
  // Compared without adding, so that a huge offset cannot wrap past the check.
  if (width > t.width || x > t.width - width || height > t.height || y > t.height - height ||
      rgba.size() < static_cast<std::size_t>(width) * height * 4) {
    return std::unexpected(Error::InvalidArgument);
  }
  for (std::uint32_t row = 0; row < height; ++row) {
    // The source is tightly packed while the texture's rows are t.width apart, so the two offsets
    // advance by different strides.
    std::memcpy(t.rgba.data() + ((static_cast<std::size_t>(y) + row) * t.width + x) * 4,
                rgba.data() + static_cast<std::size_t>(row) * width * 4, static_cast<std::size_t>(width) * 4);
  }
  ++uploads_;
  return {};
}

void MemoryTextureSink::releaseTexture(TextureId texture) noexcept { textures_.erase(texture); }

std::optional<MemoryTextureSink::Texture> MemoryTextureSink::take(TextureId texture) noexcept {
  auto it = textures_.find(texture);
  if (it == textures_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the map's own element.
  std::optional<Texture> out(std::move(it->second));
  textures_.erase(it);
  return out;
}

// The pointer stays valid while other textures come and go, as map nodes do not move, but ends
// when this one is released or taken.
const MemoryTextureSink::Texture* MemoryTextureSink::find(TextureId texture) const noexcept {
  auto it = textures_.find(texture);
  return it == textures_.end() ? nullptr : &it->second;
}

Result<std::unique_ptr<RecordingCanvas>> RecordingCanvas::create(float displayScale) {
  // The constructor is private, which rules out make_unique; nothrow turns a failed allocation
  // into the null tested below.
  std::unique_ptr<RecordingCanvas> canvas(new (std::nothrow) RecordingCanvas());
  if (!canvas) return std::unexpected(Error::OutOfMemory);
  const auto icons = embeddedIcons();
  if (auto r = canvas->initResources(canvas->sink_, displayScale, icons); !r) return std::unexpected(r.error());
  return canvas;
}

// Must run here and not be left to the base class, whose destructor runs after sink_ is already
// gone.
RecordingCanvas::~RecordingCanvas() { releaseResources(); }

std::vector<RecordedInstance> RecordingCanvas::instances() const {
  std::vector<RecordedInstance> out;
  for (const Batch& batch : frame().batches()) {
    // Sprites are copied with their batch's texture, so the list outlives the frame.
    for (const SpriteData& s : batch.view()) out.push_back({batch.texture, s});
  }
  return out;
}

}  // namespace rendering
