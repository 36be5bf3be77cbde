/*
 * Gathers a frame's sprite instances, in the order they arrive, into batches of one texture and
 * into groups of consecutive batches under one clip. After begin() resets the state, addInstance()
 * fills the current batch or moves to the next. A clip change records the open group and continues
 * in a batch without instances, so no batch spans two clips. A group is recorded when it closes,
 * so a frame has to end with finish().
 */
#include "rendering/frame_builder.h"

#include <algorithm>
#include <new>

namespace rendering {

PixelRect groupPixels(const ScissorGroup& group, float displayScale, std::int32_t pixelWidth,
                      std::int32_t pixelHeight) noexcept {
  if (!group.enabled) return {0, 0, pixelWidth, pixelHeight};
  // The cast drops the fraction: 15 points at scale 1.5 are 22.5, stored as 22.
  auto px = [displayScale](std::int32_t v) {
    return static_cast<std::int32_t>(static_cast<float>(v) * displayScale);
  };
  // A clip narrower than nothing (a window narrower than its panels) is empty.
  return {px(group.rect.x), px(group.rect.y), std::max(px(group.rect.width), 0), std::max(px(group.rect.height), 0)};
}

PixelRect intersect(PixelRect a, PixelRect b) noexcept {
  const std::int32_t x0 = std::max(a.x, b.x);
  const std::int32_t y0 = std::max(a.y, b.y);
  const std::int32_t x1 = std::min(a.x + a.width, b.x + b.width);
  const std::int32_t y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

PixelRect flipToBottomLeft(PixelRect rect, std::int32_t pixelHeight) noexcept {
  // In a drawable 100 tall, y 10 and height 20 give 100 - 30 = 70.
  return {rect.x, pixelHeight - (rect.y + rect.height), rect.width, rect.height};
}

FrameBuilder::FrameBuilder() { groups_.reserve(64); }

void FrameBuilder::begin() noexcept {
  current_ = 0;
  for (auto& batch : batches_) {
    batch.count = 0;
    batch.texture = 0;
  }
  groups_.clear();
  groupFirst_ = 0;
  scissor_ = {};
}

Result<void> FrameBuilder::addInstance(TextureId texture, const SpriteData& instance) {
  // Work on a copy of the index: if an allocation below fails, current_ still names the old batch.
  std::size_t c = current_;
  if (c < batches_.size()) {
    const Batch& batch = batches_[c];
    const bool fits = batch.texture == 0 || (batch.texture == texture && batch.count < Batch::kCapacity);
    if (!fits) ++c;
  }
  try {
    while (batches_.size() <= c) batches_.emplace_back();
    Batch& batch = batches_[c];
    if (batch.count == batch.storage.size()) {
      // Sizes run 64, 128, 256 and so on up to 8192; a batch full at that size was already left
      // above.
      const std::size_t grown = std::clamp<std::size_t>(batch.storage.size() * 2, 64, Batch::kCapacity);
      batch.storage.resize(grown);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  current_ = c;
  Batch& batch = batches_[c];
  if (batch.texture == 0) batch.texture = texture;
  batch.storage[batch.count] = instance;
  ++batch.count;
  return {};
}

Result<void> FrameBuilder::closeCurrentGroup() {
  const std::size_t end = current_ + (currentHasInstances() ? 1 : 0);
  if (end <= groupFirst_) return {};
  try {
    groups_.push_back({groupFirst_, end, scissor_.rect, scissor_.enabled});
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return {};
}

Result<void> FrameBuilder::changeScissor(ScissorState next) {
  next.rect.width = std::max(next.rect.width, 0);
  next.rect.height = std::max(next.rect.height, 0);
  // Closing comes first, because the group is recorded with the clip that is about to be replaced.
  if (auto closed = closeCurrentGroup(); !closed) return closed;
  scissor_ = next;
  // A batch with instances belongs to the old clip, so new ones start in the next; an empty batch
  // is reused.
  if (currentHasInstances()) ++current_;
  groupFirst_ = current_;
  return {};
}

Result<void> FrameBuilder::setScissor(ScissorRect rect) { return changeScissor({rect, true}); }

Result<void> FrameBuilder::clearScissor() { return changeScissor({}); }

Result<ScissorState> FrameBuilder::pushScissor(ScissorRect rect) {
  const ScissorState saved = scissor_;
  ScissorRect next = rect;
  if (saved.enabled) {
    const auto& outer = saved.rect;
    const std::int32_t left = std::max(outer.x, rect.x);
    const std::int32_t top = std::max(outer.y, rect.y);
    const std::int32_t right = std::min(outer.x + outer.width, rect.x + rect.width);
    const std::int32_t bottom = std::min(outer.y + outer.height, rect.y + rect.height);
    next = {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
  }
  if (auto changed = changeScissor({next, true}); !changed) return std::unexpected(changed.error());
  return saved;
}

// Restores the saved clip as it is, without intersecting, so pops must mirror the pushes in
// reverse order.
Result<void> FrameBuilder::popScissor(ScissorState saved) { return changeScissor(saved); }

}  // namespace rendering
