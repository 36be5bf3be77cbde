// Which parts of the window a frame must paint. The window is cut into square
// tiles; each tile gets a hash of every instance that touches it, in drawing
// order, with its clip. A tile whose hash matches the frames the window's
// buffers may still hold needs no paint: the buffer drawn into already shows
// it. Software renderers spend most of a frame filling pixels, so a key that
// changes one line fills one line's tiles instead of the whole window.
//
// The buffer drawn into may hold any of the last few frames (a driver may
// rotate up to four back buffers behind the one on screen), so a tile is
// clean only when it matched in each of the last kHistory frames; a new
// size, a texture changed under its users, or a new clear colour forgets
// them all, and the next kHistory frames are painted whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rendering/frame_builder.h"

namespace rendering {

// A hash of instances' bytes and count (never 0 for a non-empty span).
std::uint64_t hashInstances(std::span<const SpriteData> instances) noexcept;

class DamageTracker {
 public:
  static constexpr std::int32_t kTilePixels = 64;
  static constexpr std::size_t kHistory = 5;
  // More separate rectangles than this are painted as their bounding box:
  // each rectangle is a pass over every instance.
  static constexpr std::size_t kMostRects = 4;

  // Forgets the frames seen: the next kHistory frames are painted whole.
  void invalidate() noexcept { seen_ = 0; }

  // The pixel rectangles (top-left origin) of `frame` to paint: none when the
  // buffers already show it, the whole drawable while the history fills.
  // `clearKey` stands for everything drawn under the instances (the clear
  // colour). The span lives until the next call.
  std::span<const PixelRect> update(const FrameBuilder& frame, std::uint64_t clearKey, std::int32_t pixelWidth,
                                    std::int32_t pixelHeight, float displayScale);

 private:
  void hashFrame(const FrameBuilder& frame, float displayScale);
  void hashInstances(std::span<const SpriteData> instances, TextureId texture, const PixelRect& clip,
                     float displayScale);
  void collectRects();

  std::int32_t pixelWidth_ = 0;
  std::int32_t pixelHeight_ = 0;
  std::int32_t columns_ = 0;
  std::int32_t rows_ = 0;
  std::uint64_t clearKey_ = 0;
  std::size_t seen_ = 0;   // frames in the history that count
  std::size_t newest_ = 0; // slot of the last frame in `history_`
  std::vector<std::uint64_t> tiles_;  // this frame, one hash per tile, row by row
  std::array<std::vector<std::uint64_t>, kHistory> history_;
  std::vector<std::uint8_t> dirty_;
  std::vector<PixelRect> rects_;
};

}  // namespace rendering
