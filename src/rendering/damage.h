// Which parts of the window a frame must paint, and which it must show. The
// window is cut into square tiles; each tile gets a hash of every instance that
// touches it, in drawing order, with its clip. A tile whose hash matches the
// frame the buffer drawn into still holds needs no paint: the buffer already
// shows it. Software renderers spend most of a frame filling pixels, so a key
// that changes one line fills one line's tiles instead of the whole window.
//
// What the buffer drawn into holds is its age: the frame drawn that many
// frames ago (1 when only parts of it were shown since, so that it was never
// swapped away). Where the driver does not say, it may hold any of the last
// few frames (a driver may rotate up to four back buffers behind the one on
// screen), and a tile is clean only when it matched in each of the last
// kHistory frames. A new size, a texture changed under its users, or a new
// clear colour forgets them all: the next frame is shown whole, and painted
// whole until the frames seen reach back as far as the buffer's.
//
// Apart from that, a window that shows the frame before needs only the tiles
// that differ from it: those are the parts of a frame to show.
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

// Whether the instance may colour a pixel of `rect` (pixels, top-left
// origin), as the tracker sees it: its extent with a pixel of margin; an
// extent that is not a number may colour anything.
bool mayTouch(const SpriteData& instance, const PixelRect& rect, float displayScale) noexcept;

// The parts of one frame, each a list of pixel rectangles (top-left origin):
// a list holding just the whole drawable means all of it.
struct FrameDamage {
  std::span<const PixelRect> paint;  // what the buffer drawn into lacks
  std::span<const PixelRect> show;   // what differs from the frame before
};

class DamageTracker {
 public:
  static constexpr std::int32_t kTilePixels = 64;
  static constexpr std::size_t kHistory = 5;
  // More separate rectangles than this are painted as their bounding box:
  // each rectangle is a pass over every instance.
  static constexpr std::size_t kMostRects = 4;

  // Forgets the frames seen: the next frame is painted and shown whole.
  void invalidate() noexcept { seen_ = 0; }

  // The parts of `frame` to paint into a buffer of age `bufferAge` (0: not
  // known) and to show: none when nothing changed, the whole drawable when
  // the frames seen do not reach back far enough. `clearKey` stands for
  // everything drawn under the instances (the clear colour). The spans live
  // until the next call.
  FrameDamage update(const FrameBuilder& frame, std::uint64_t clearKey, std::int32_t pixelWidth,
                     std::int32_t pixelHeight, float displayScale, std::size_t bufferAge);

 private:
  void hashFrame(const FrameBuilder& frame, float displayScale);
  void hashInstances(std::span<const SpriteData> instances, TextureId texture, const PixelRect& clip,
                     float displayScale);
  // The dirty tiles as at most kMostRects pixel rectangles.
  void collectRects(const std::vector<std::uint8_t>& dirty, std::vector<PixelRect>& out) const;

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
  std::vector<PixelRect> paint_;
  std::vector<PixelRect> show_;
};

}  // namespace rendering
