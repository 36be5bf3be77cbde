// Which tiles a frame repaints, from the frames alone (no GPU).
#include <gtest/gtest.h>

#include <vector>

#include "rendering/damage.h"

namespace {

using rendering::DamageTracker;
using rendering::FrameBuilder;
using rendering::PixelRect;
using rendering::SpriteData;

constexpr std::int32_t kW = 1000;
constexpr std::int32_t kH = 700;

SpriteData box(float x, float y, float w, float h, float red = 1.0f) {
  SpriteData s;
  s.x = x;
  s.y = y;
  s.width = w;
  s.height = h;
  s.r = red;
  return s;
}

struct Scene {
  std::vector<SpriteData> items;
  std::vector<std::pair<std::size_t, rendering::ScissorRect>> clips;  // clip set before item i
};

class Damage : public ::testing::Test {
 protected:
  // The parts to paint into a buffer of unknown age; the parts to show are kept in `shown`.
  std::vector<PixelRect> frame(const Scene& scene, std::uint64_t clearKey = 7, std::int32_t w = kW,
                               std::int32_t h = kH, float scale = 1.0f) {
    return frameAged(scene, 0, clearKey, w, h, scale);
  }
  std::vector<PixelRect> frameAged(const Scene& scene, std::size_t bufferAge, std::uint64_t clearKey = 7,
                                   std::int32_t w = kW, std::int32_t h = kH, float scale = 1.0f) {
    builder.begin();
    for (std::size_t i = 0; i < scene.items.size(); ++i) {
      for (const auto& [at, clip] : scene.clips) {
        if (at == i) {
          EXPECT_TRUE(builder.setScissor(clip));
        }
      }
      EXPECT_TRUE(builder.addInstance(1, scene.items[i]));
    }
    EXPECT_TRUE(builder.finish());
    const auto damage = tracker.update(builder, clearKey, w, h, scale, bufferAge);
    shown.assign(damage.show.begin(), damage.show.end());
    return {damage.paint.begin(), damage.paint.end()};
  }
  // Frames of `scene` until the history holds it everywhere.
  void settle(const Scene& scene) {
    for (std::size_t i = 0; i < DamageTracker::kHistory; ++i) frame(scene);
  }
  // Every pixel of [x0, x1) x [y0, y1) lies in one of the rectangles.
  static bool covers(const std::vector<PixelRect>& rects, float x0, float y0, float x1, float y1) {
    for (auto y = static_cast<std::int32_t>(y0); y < static_cast<std::int32_t>(y1); ++y) {
      for (auto x = static_cast<std::int32_t>(x0); x < static_cast<std::int32_t>(x1); ++x) {
        bool in = false;
        for (const PixelRect& r : rects) in = in || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
        if (!in) return false;
      }
    }
    return true;
  }
  static std::int64_t area(const std::vector<PixelRect>& rects) {
    std::int64_t a = 0;
    for (const PixelRect& r : rects) a += std::int64_t{r.width} * r.height;
    return a;
  }

  FrameBuilder builder;
  DamageTracker tracker;
  std::vector<PixelRect> shown;
  Scene base{{box(0, 0, kW, kH, 0.2f), box(100, 100, 300, 20), box(900, 650, 60, 20)}, {}};
};

TEST_F(Damage, WholeFramesUntilEveryBufferCanHoldTheSameThenNothing) {
  for (std::size_t i = 0; i < DamageTracker::kHistory; ++i) {
    EXPECT_EQ(frame(base), (std::vector<PixelRect>{{0, 0, kW, kH}})) << "frame " << i;
  }
  EXPECT_TRUE(frame(base).empty());
}

TEST_F(Damage, ACaretBlinkRepaintsTheCaretsTilesForAsLongAsABufferMayLackIt) {
  settle(base);
  Scene blinkOn = base;
  blinkOn.items.push_back(box(410, 100, 2, 18));
  for (std::size_t i = 0; i < DamageTracker::kHistory; ++i) {
    const auto rects = frame(i % 2 == 0 ? blinkOn : base);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(covers(rects, 409, 99, 413, 119));
    EXPECT_LE(rects[0].width, 2 * DamageTracker::kTilePixels);
    EXPECT_LE(rects[0].height, 2 * DamageTracker::kTilePixels);
  }
  // Blinking on: still the caret, since the buffers hold both phases.
  EXPECT_EQ(frame(base).size(), 1u);
  // Held long enough, nothing.
  settle(base);
  EXPECT_TRUE(frame(base).empty());
}

TEST_F(Damage, ChangesFarApartArePaintedApartAndManyAreMergedToAFew) {
  settle(base);
  Scene edited = base;
  edited.items[1].r = 0.5f;  // the line at the top left
  edited.items[2].x = 880;   // the status text at the bottom right
  const auto rects = frame(edited);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_TRUE(covers(rects, 99, 99, 401, 121));
  EXPECT_TRUE(covers(rects, 879, 649, 961, 671));
  EXPECT_LT(area(rects), std::int64_t{kW} * kH / 8);

  settle(edited);
  Scene scattered = edited;
  for (int i = 0; i < 12; ++i) scattered.items.push_back(box(70.0f * i + 5, 55.0f * i + 5, 4, 4));
  const auto many = frame(scattered);
  EXPECT_LE(many.size(), DamageTracker::kMostRects);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(covers(many, 70.0f * i + 4, 55.0f * i + 4, 70.0f * i + 10, 55.0f * i + 10));
}

// Changed tiles scattered as a page of a story scatters them (line numbers,
// the parts of lines that differ, a strip at the right edge): the runs of
// them are merged to a few rectangles, and none of those lies inside
// another, which would paint its pixels twice.
TEST_F(Damage, NoMergedPartLiesInsideAnother) {
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  constexpr std::int32_t kTile = DamageTracker::kTilePixels;
  for (int page = 0; page < 200; ++page) {
    SCOPED_TRACE(page);
    tracker = DamageTracker();
    settle(base);
    Scene changed = base;
    for (std::int32_t row = 0; row < kH / kTile; ++row) {
      for (std::int32_t column = 0; column < 8; ++column) {
        const auto x = static_cast<float>(column * kTile + 20);
        const auto y = static_cast<float>(row * kTile + 20);
        if (next(5) < 2) changed.items.push_back(box(x, y, 8, 8, 0.7f));
      }
    }
    changed.items.push_back(box(940, 100, 30, 500, 0.7f));
    const auto paint = frame(changed);
    for (const auto& rects : {paint, shown}) {
      EXPECT_LE(rects.size(), DamageTracker::kMostRects);
      for (const SpriteData& item : changed.items) {
        if (item.r == 0.7f) {
          EXPECT_TRUE(covers(rects, item.x, item.y, item.x + item.width, item.y + item.height));
        }
      }
      for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = 0; j < rects.size(); ++j) {
          const PixelRect& a = rects[i];
          const PixelRect& b = rects[j];
          EXPECT_FALSE(i != j && b.x >= a.x && b.y >= a.y && b.x + b.width <= a.x + a.width &&
                       b.y + b.height <= a.y + a.height)
              << "part " << j << " lies inside part " << i;
        }
      }
    }
  }
}

TEST_F(Damage, WhatChangesTheWholeWindowRepaintsItWhole) {
  const std::vector<PixelRect> all{{0, 0, kW, kH}};
  settle(base);
  EXPECT_EQ(frame(base, 8), all) << "a new clear colour";
  settle(base);
  EXPECT_EQ(frame(base, 7, kW + 10, kH), (std::vector<PixelRect>{{0, 0, kW + 10, kH}})) << "a new size";
  settle(base);
  tracker.invalidate();
  EXPECT_EQ(frame(base), all) << "forgotten (a texture changed)";
}

TEST_F(Damage, AClipAndARotationCountWhereTheyPutPixels) {
  Scene clipped = base;
  clipped.items.push_back(box(0, 0, kW, kH, 0.9f));  // under a small clip
  clipped.clips.push_back({3, {600, 300, 50, 50}});
  settle(clipped);
  // The clipped item changes: only the clip's tiles.
  Scene recoloured = clipped;
  recoloured.items[3].r = 0.1f;
  auto rects = frame(recoloured);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_TRUE(covers(rects, 600, 300, 650, 350));
  EXPECT_LE(rects[0].width * rects[0].height, 4 * 64 * 64);
  // The clip itself moves: the old and the new place.
  settle(recoloured);
  Scene moved = recoloured;
  moved.clips[0].second.x = 100;
  rects = frame(moved);
  EXPECT_TRUE(covers(rects, 600, 300, 650, 350));
  EXPECT_TRUE(covers(rects, 100, 300, 150, 350));

  // A bar rotated about its top-left corner a quarter turn hangs downwards.
  Scene bar = base;
  bar.items.push_back(box(500, 200, 200, 4));
  settle(bar);
  Scene turned = bar;
  turned.items[3].rotation = 1.5707964f;
  rects = frame(turned);
  EXPECT_TRUE(covers(rects, 495, 200, 501, 400));
  EXPECT_TRUE(covers(rects, 500, 200, 700, 204));
}

TEST_F(Damage, TheDisplayScaleMapsPointsToPixels) {
  const float scale = 2.0f;
  for (std::size_t i = 0; i < DamageTracker::kHistory; ++i) frame(base, 7, 2 * kW, 2 * kH, scale);
  Scene edited = base;
  edited.items[2].r = 0.3f;  // 900..960 x 650..670 points
  const auto rects = frame(edited, 7, 2 * kW, 2 * kH, scale);
  EXPECT_TRUE(covers(rects, 1800, 1300, 1920, 1340));
}

TEST_F(Damage, ABufferIsPaintedWhereItsFrameDiffersOrAnyItMayHoldWhenItsAgeIsUnknown) {
  Scene caret = base;
  caret.items.push_back(box(410, 100, 2, 18));
  enum class Want { nothing, caret, whole };
  struct Case {
    const char* name;
    std::vector<const Scene*> before;  // frames drawn first, oldest first
    const Scene* last;
    std::size_t age;
    Want want;
  };
  const Scene* b = &base;
  const Scene* c = &caret;
  const std::vector<Case> cases = {
      {"age 1, the caret just appeared", {b, b}, c, 1, Want::caret},
      {"age 1, the caret as in the last frame", {b, c}, c, 1, Want::nothing},
      {"age 2, the buffer's frame is from before the caret came and went", {b, c}, b, 2, Want::nothing},
      {"age 2, the caret came after the buffer's frame", {b, b}, c, 2, Want::caret},
      {"age 2, the caret went after the buffer's frame", {c, b}, b, 2, Want::caret},
      {"an age past the frames seen", {b}, b, 2, Want::whole},
      {"an age past the history", {b, b, b, b, b, b}, b, DamageTracker::kHistory + 1, Want::whole},
      {"unknown, the caret in one of the last frames", {b, c, b, b, b}, b, 0, Want::caret},
      {"unknown, the caret older than the history", {c, b, b, b, b, b}, b, 0, Want::nothing},
      {"unknown, fewer frames seen than the history", {b, b, b, b}, b, 0, Want::whole},
  };
  for (const Case& k : cases) {
    tracker = DamageTracker();
    for (const Scene* s : k.before) frameAged(*s, 1);
    const auto rects = frameAged(*k.last, k.age);
    switch (k.want) {
      case Want::nothing:
        EXPECT_TRUE(rects.empty()) << k.name;
        break;
      case Want::caret:
        ASSERT_EQ(rects.size(), 1u) << k.name;
        EXPECT_TRUE(covers(rects, 409, 99, 413, 119)) << k.name;
        EXPECT_LE(area(rects), 4 * DamageTracker::kTilePixels * DamageTracker::kTilePixels) << k.name;
        break;
      case Want::whole:
        EXPECT_EQ(rects, (std::vector<PixelRect>{{0, 0, kW, kH}})) << k.name;
        break;
    }
  }
}

TEST_F(Damage, WhatIsShownIsWhatDiffersFromTheFrameBefore) {
  const std::vector<PixelRect> all{{0, 0, kW, kH}};
  Scene caret = base;
  caret.items.push_back(box(410, 100, 2, 18));
  // The first frame is shown whole; from the second on only what changed,
  // though a buffer of unknown age is still painted whole.
  frame(base);
  EXPECT_EQ(shown, all);
  EXPECT_EQ(frame(caret), all);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(covers(shown, 409, 99, 413, 119));
  EXPECT_LE(area(shown), 4 * DamageTracker::kTilePixels * DamageTracker::kTilePixels);
  frame(caret);
  EXPECT_TRUE(shown.empty());
  frame(base);
  EXPECT_TRUE(covers(shown, 409, 99, 413, 119));

  // Whatever forgets the frames seen shows the next whole.
  tracker.invalidate();
  EXPECT_EQ(frameAged(base, 1), all);
  EXPECT_EQ(shown, all) << "forgotten";
  frameAged(base, 1, 8);
  EXPECT_EQ(shown, all) << "a new clear colour";
  frameAged(base, 1, 8, kW, kH + 1);
  EXPECT_EQ(shown, (std::vector<PixelRect>{{0, 0, kW, kH + 1}})) << "a new size";
  EXPECT_TRUE(frameAged(base, 1, 8, kW, kH + 1).empty());
  EXPECT_TRUE(shown.empty());
}

}  // namespace
