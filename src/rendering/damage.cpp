/*
 * Finds the pixels that differ between frames by comparing per-tile hashes with a ring of earlier
 * frames' hashes. `update` drives it: `hashFrame` fills `tiles_`, the comparison marks `dirty_`,
 * `collectRects` turns the marks into a few pixel rectangles, and only then does `tiles_` enter
 * the ring. That order matters, since the comparisons need the newest slot to be the previous
 * frame still. The free functions share one mixing step and one estimate of an instance's extent
 * with the tracker.
 */
#include "rendering/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace rendering {

namespace {

constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kTileSeed = 0x2545F4914F6CDD1Dull;

// For a fixed `v` this maps different `h` to different results: the multiplier is odd and the
// shift-xor can be undone. The order of calls matters, so the same values mixed in another order
// give another hash.
constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t v) noexcept {
  h = (h ^ v) * kMul;
  return h ^ (h >> 29);
}

std::uint64_t hashInstance(const SpriteData& s, TextureId texture, const PixelRect& clip) noexcept {
  // The array length is a division by 8 while the copy takes `sizeof s` bytes, so the size of
  // SpriteData must stay a multiple of 8.
  std::array<std::uint64_t, sizeof(SpriteData) / 8> words{};
  std::memcpy(words.data(), &s, sizeof s);
  // The casts through uint32 keep a negative y from sign-extending over the half that holds x.
  std::uint64_t h = mix(texture, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(clip.x)) << 32) |
                                     static_cast<std::uint32_t>(clip.y));
  h = mix(h, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(clip.width)) << 32) |
                 static_cast<std::uint32_t>(clip.height));
  for (const std::uint64_t w : words) h = mix(h, w);
  return h;
}

// The instance's extent in points, rotated about its top-left corner as the
// vertex stage does.
struct Extent {
  float x0, y0, x1, y1;
};

Extent extentOf(const SpriteData& s) noexcept {
  if (s.rotation == 0.0f) {
    // Width and height may be negative: x 10 with width -4 spans 6 to 10.
    return {std::min(s.x, s.x + s.width), std::min(s.y, s.y + s.height), std::max(s.x, s.x + s.width),
            std::max(s.y, s.y + s.height)};
  }
  const float c = std::cos(s.rotation);
  const float n = std::sin(s.rotation);
  Extent e{s.x, s.y, s.x, s.y};
  // The other three corners, as offsets from the top-left one. At (10, 10), 20 wide and 5 high, a
  // quarter turn puts them at (10, 30), (5, 10) and (5, 30), so the extent is 5 to 10 across and
  // 10 to 30 down.
  for (const auto& [u, v] : {std::pair{s.width, 0.0f}, std::pair{0.0f, s.height}, std::pair{s.width, s.height}}) {
    const float px = s.x + c * u - n * v;
    const float py = s.y + n * u + c * v;
    e = {std::min(e.x0, px), std::min(e.y0, py), std::max(e.x1, px), std::max(e.y1, py)};
  }
  return e;
}

// The pixels the instance may cover, with a pixel of margin on each side for
// edges the rasteriser rounds outward; not a number somewhere when it may
// cover anything.
Extent pixelExtent(const SpriteData& s, float displayScale) noexcept {
  const Extent e = extentOf(s);
  return {std::floor(e.x0 * displayScale) - 1.0f, std::floor(e.y0 * displayScale) - 1.0f,
          std::ceil(e.x1 * displayScale) + 1.0f, std::ceil(e.y1 * displayScale) + 1.0f};
}

// Widened before multiplying, so the product is not computed in 32 bits.
std::int64_t area(const PixelRect& r) noexcept { return std::int64_t{r.width} * r.height; }

// Equal edges count as inside, so a rectangle contains itself; `collectRects` relies on that to
// drop both halves of a merge.
bool contains(const PixelRect& outer, const PixelRect& inner) noexcept {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

PixelRect unite(const PixelRect& a, const PixelRect& b) noexcept {
  const std::int32_t x0 = std::min(a.x, b.x);
  const std::int32_t y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.width, b.x + b.width) - x0, std::max(a.y + a.height, b.y + b.height) - y0};
}

}  // namespace

std::uint64_t hashInstances(std::span<const SpriteData> instances) noexcept {
  std::uint64_t h = mix(kTileSeed, instances.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(instances.data());
  // Reads whole 8-byte words, so the span's byte size must be a multiple of 8; memcpy avoids any
  // alignment demand.
  for (std::size_t at = 0; at < instances.size_bytes(); at += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes + at, 8);
    h = mix(h, w);
  }
  return h == 0 ? 1 : h;
}

bool mayTouch(const SpriteData& instance, const PixelRect& rect, float displayScale) noexcept {
  const Extent e = pixelExtent(instance, displayScale);
  // Written as a negation because comparisons with a NaN bound are false, which lands here and
  // answers true.
  if (!(e.x0 <= e.x1 && e.y0 <= e.y1)) return true;
  // Strict comparisons: an extent that starts at 64 does not touch a rectangle that ends at 64.
  return e.x0 < static_cast<float>(rect.x + rect.width) && e.x1 > static_cast<float>(rect.x) &&
         e.y0 < static_cast<float>(rect.y + rect.height) && e.y1 > static_cast<float>(rect.y);
}

FrameDamage DamageTracker::update(const FrameBuilder& frame, std::uint64_t clearKey, std::int32_t pixelWidth,
                                  std::int32_t pixelHeight, float displayScale, std::size_t bufferAge) {
  paint_.clear();
  show_.clear();
  // An empty drawable leaves the history as it was; no frame is recorded.
  if (pixelWidth <= 0 || pixelHeight <= 0) return {paint_, show_};
  if (pixelWidth != pixelWidth_ || pixelHeight != pixelHeight_) {
    pixelWidth_ = pixelWidth;
    pixelHeight_ = pixelHeight;
    // Rounds up so a partial tile at the edge counts: 130 pixels need (130 + 63) / 64 = 3 columns.
    columns_ = (pixelWidth + kTilePixels - 1) / kTilePixels;
    rows_ = (pixelHeight + kTilePixels - 1) / kTilePixels;
    const auto count = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    tiles_.assign(count, 0);
    dirty_.assign(count, 0);
    for (auto& past : history_) past.assign(count, 0);
    // The zeros just written to the history are no frames, so none of them may be compared
    // against.
    seen_ = 0;
  }
  if (clearKey != clearKey_) {
    clearKey_ = clearKey;
    seen_ = 0;
  }

  hashFrame(frame, displayScale);

  // `depth` frames back, one frame (`exact`) or each of them.
  auto diff = [&](std::size_t depth, bool exact, std::vector<PixelRect>& out) {
    // Unknown age asks for depth kHistory, so it yields the whole drawable until the ring is full.
    if (depth == 0 || depth > seen_) {
      out.push_back({0, 0, pixelWidth, pixelHeight});
      return;
    }
    // Depth 1 is the newest slot itself. With `newest_` 1 and depth 3 this is (1 + 5 + 1 - 3) % 5
    // = 4, reached by stepping back through 1, 0 and 4.
    const std::size_t oldest = (newest_ + kHistory + 1 - depth) % kHistory;
    for (std::size_t t = 0; t < tiles_.size(); ++t) {
      bool same = true;
      if (exact) {
        same = history_[oldest][t] == tiles_[t];
      } else {
        for (std::size_t back = 0; back < depth && same; ++back) {
          same = history_[(newest_ + kHistory - back) % kHistory][t] == tiles_[t];
        }
      }
      // Every entry is rewritten, so both comparisons can share `dirty_`.
      dirty_[t] = same ? 0 : 1;
    }
    collectRects(dirty_, out);
  };
  // A known age names the one frame the buffer holds; else it may be any.
  if (bufferAge == 0) diff(kHistory, false, paint_);
  else diff(bufferAge <= kHistory ? bufferAge : 0, true, paint_);
  diff(1, true, show_);

  // Overwrites the oldest slot. The swap hands its storage to `tiles_`, whose stale hashes
  // `hashFrame` resets next time.
  newest_ = (newest_ + 1) % kHistory;
  history_[newest_].swap(tiles_);
  seen_ = std::min(seen_ + 1, kHistory);
  return {paint_, show_};
}

void DamageTracker::hashFrame(const FrameBuilder& frame, float displayScale) {
  tiles_.resize(history_[0].size());
  std::fill(tiles_.begin(), tiles_.end(), kTileSeed);
  const auto batches = frame.batches();
  const std::size_t inUse = frame.batchesInUse();
  const PixelRect whole{0, 0, pixelWidth_, pixelHeight_};
  const auto groups = frame.groups();
  if (groups.empty()) {
    for (std::size_t i = 0; i < inUse; ++i) hashInstances(batches[i].view(), batches[i].texture, whole, displayScale);
    return;
  }
  for (const ScissorGroup& group : groups) {
    // Clipping to the drawable also keeps the tile indices in `hashInstances` within range.
    const PixelRect clip = intersect(groupPixels(group, displayScale, pixelWidth_, pixelHeight_), whole);
    if (clip.width <= 0 || clip.height <= 0) continue;
    for (std::size_t i = group.firstBatch; i < group.endBatch && i < inUse; ++i) {
      hashInstances(batches[i].view(), batches[i].texture, clip, displayScale);
    }
  }
}

void DamageTracker::hashInstances(std::span<const SpriteData> instances, TextureId texture, const PixelRect& clip,
                                  float displayScale) {
  const auto clipX1 = static_cast<float>(clip.x + clip.width);
  const auto clipY1 = static_cast<float>(clip.y + clip.height);
  for (const SpriteData& s : instances) {
    const Extent e = pixelExtent(s, displayScale);
    float x0 = e.x0;
    float y0 = e.y0;
    float x1 = e.x1;
    float y1 = e.y1;
    if (!(x0 <= x1 && y0 <= y1)) {  // not a number somewhere: it may cover anything
      x0 = static_cast<float>(clip.x);
      y0 = static_cast<float>(clip.y);
      x1 = clipX1;
      y1 = clipY1;
    }
    x0 = std::max(x0, static_cast<float>(clip.x));
    y0 = std::max(y0, static_cast<float>(clip.y));
    x1 = std::min(x1, clipX1);
    y1 = std::min(y1, clipY1);
    if (x0 >= x1 || y0 >= y1) continue;  // wholly clipped: nothing of it is drawn
    const std::uint64_t h = hashInstance(s, texture, clip);
    // The clamped bounds are not negative, so truncation rounds down. The far edge is exclusive,
    // hence the -1: 60 to 128 covers columns 0 and 1, not 2.
    const auto c0 = static_cast<std::int32_t>(x0) / kTilePixels;
    const auto c1 = (static_cast<std::int32_t>(x1) - 1) / kTilePixels;
    const auto r0 = static_cast<std::int32_t>(y0) / kTilePixels;
    const auto r1 = (static_cast<std::int32_t>(y1) - 1) / kTilePixels;
    for (std::int32_t r = r0; r <= r1; ++r) {
      std::uint64_t* row = tiles_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_);
      for (std::int32_t c = c0; c <= c1; ++c) row[c] = mix(row[c], h);
    }
  }
}

void DamageTracker::collectRects(const std::vector<std::uint8_t>& dirty, std::vector<PixelRect>& out) const {
  // Runs of dirty tiles in each row; a run under one of the same columns in
  // the row above extends it downwards.
  for (std::int32_t r = 0; r < rows_; ++r) {
    const std::uint8_t* row = dirty.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_);
    for (std::int32_t c = 0; c < columns_;) {
      if (!row[c]) {
        ++c;
        continue;
      }
      const std::int32_t start = c;
      while (c < columns_ && row[c]) ++c;
      const PixelRect run{start, r, c - start, 1};
      // Still in tile units, so `out` must start empty. Dirty columns 1 and 2 in rows 2 and 3 give
      // {1, 2, 2, 1}, which then grows to height 2.
      auto above = std::find_if(out.begin(), out.end(), [&](const PixelRect& t) {
        return t.x == run.x && t.width == run.width && t.y + t.height == r;
      });
      if (above != out.end()) ++above->height;
      else out.push_back(run);
    }
  }
  // Too many: merge the pair whose union adds the least area, until few are left.
  while (out.size() > kMostRects) {
    std::size_t bestA = 0;
    std::size_t bestB = 1;
    std::int64_t bestCost = std::numeric_limits<std::int64_t>::max();
    for (std::size_t a = 0; a < out.size(); ++a) {
      for (std::size_t b = a + 1; b < out.size(); ++b) {
        // The area the union covers beyond the two: single tiles in columns 0 and 2 of one row
        // cost 3 - 1 - 1 = 1. Overlapping rectangles can make it negative.
        const std::int64_t cost = area(unite(out[a], out[b])) - area(out[a]) - area(out[b]);
        if (cost < bestCost) {
          bestCost = cost;
          bestA = a;
          bestB = b;
        }
      }
    }
    const PixelRect merged = unite(out[bestA], out[bestB]);
    // A union can take in other runs whole: painted again inside it they
    // would cost a pass and their pixels twice.
    std::erase_if(out, [&](const PixelRect& t) { return contains(merged, t); });
    // Both merged rectangles were erased above, so each round shortens the list by at least one
    // and the loop ends.
    out.push_back(merged);
  }
  // Tiles to pixels, the last row and column cut at the drawable's edge.
  for (PixelRect& t : out) {
    const std::int32_t x0 = t.x * kTilePixels;
    const std::int32_t y0 = t.y * kTilePixels;
    // At a drawable width of 130, a tile in column 2 starts at 128 and is cut to min(192, 130) -
    // 128 = 2 pixels.
    t = {x0, y0, std::min((t.x + t.width) * kTilePixels, pixelWidth_) - x0,
         std::min((t.y + t.height) * kTilePixels, pixelHeight_) - y0};
  }
}

}  // namespace rendering
