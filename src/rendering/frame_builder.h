// Collects one frame's sprite instances into batches and scissor groups.
// Knows nothing of the GPU: the renderer uploads and draws what it built.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "rendering/sprite.h"
#include "utils/result.h"

namespace rendering {

// A texture as the drawing side knows it; 0 is "no texture".
using TextureId = std::uint32_t;

// A clip rectangle in points.
struct ScissorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend constexpr bool operator==(const ScissorRect&, const ScissorRect&) = default;
};

// The clip in force while instances are added.
struct ScissorState {
  ScissorRect rect;
  bool enabled = false;
  friend constexpr bool operator==(const ScissorState&, const ScissorState&) = default;
};

// A recorded clip range: batches [firstBatch, endBatch) drawn with one clip.
struct ScissorGroup {
  std::size_t firstBatch = 0;
  std::size_t endBatch = 0;
  ScissorRect rect;
  bool enabled = false;
};

// Up to kBatchCapacity instances that share one texture and one draw.
struct Batch {
  static constexpr std::uint32_t kCapacity = 8192;

  // Grows on demand up to kCapacity entries and keeps its size across frames, so a
  // steady frame allocates nothing and a batch used for a few glyphs stays small.
  std::vector<SpriteData> storage;
  std::uint32_t count = 0;
  TextureId texture = 0;  // 0 while the batch has not taken a texture

  std::span<const SpriteData> view() const noexcept { return {storage.data(), count}; }
};

// A scissor rectangle in pixels with its origin at the top left.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The pixel rectangle of a group: each field times the display scale, truncated;
// a disabled group covers the whole drawable.
PixelRect groupPixels(const ScissorGroup& group, float displayScale, std::int32_t pixelWidth,
                      std::int32_t pixelHeight) noexcept;

// The same rectangle with its origin at the bottom left of a drawable `pixelHeight` tall.
PixelRect flipToBottomLeft(PixelRect rect, std::int32_t pixelHeight) noexcept;
// The common part of two rectangles (empty: zero width or height).
PixelRect intersect(PixelRect a, PixelRect b) noexcept;

class FrameBuilder {
 public:
  FrameBuilder();

  // Starts a frame: every batch emptied (storage kept), no groups, no clip.
  void begin() noexcept;

  // Appends one instance; a change of texture or a full batch moves to the next batch.
  // `texture` must not be 0.
  Result<void> addInstance(TextureId texture, const SpriteData& instance);

  // Records the open group unless it holds nothing.
  Result<void> closeCurrentGroup();

  Result<void> setScissor(ScissorRect rect);
  Result<void> clearScissor();
  // Clips to `rect` intersected with the current clip; returns the clip that was current.
  Result<ScissorState> pushScissor(ScissorRect rect);
  Result<void> popScissor(ScissorState saved);

  // Ends the frame's recording: closes the open group.
  Result<void> finish() { return closeCurrentGroup(); }

  std::span<const Batch> batches() const noexcept { return batches_; }
  std::size_t currentBatch() const noexcept { return current_; }
  std::span<const ScissorGroup> groups() const noexcept { return groups_; }
  ScissorState scissor() const noexcept { return scissor_; }

  // Batches [first, last] to draw when no group was recorded: 0 up to the current batch.
  std::size_t batchesInUse() const noexcept { return batches_.empty() ? 0 : std::min(current_ + 1, batches_.size()); }

 private:
  Result<void> changeScissor(ScissorState next);
  bool currentHasInstances() const noexcept { return current_ < batches_.size() && batches_[current_].count > 0; }

  std::vector<Batch> batches_;
  std::size_t current_ = 0;
  std::vector<ScissorGroup> groups_;
  std::size_t groupFirst_ = 0;
  ScissorState scissor_;
};

}  // namespace rendering
