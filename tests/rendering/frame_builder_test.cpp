/*
 * Checks how FrameBuilder sorts a frame's instances into batches and scissor groups, using its
 * data alone, without drawing. The builder tests call begin(), add instances and clip changes in
 * drawing order, then read batches() and groups() back. A batch holds instances of one texture; a
 * group is a run of batches under one clip, from firstBatch up to but not including endBatch. The
 * last test needs no builder: it checks how a group's clip in points becomes pixels.
 */
#include <gtest/gtest.h>

#include "rendering/frame_builder.h"

namespace {

using rendering::FrameBuilder;
using rendering::ScissorRect;
using rendering::ScissorState;
using rendering::SpriteData;

constexpr rendering::TextureId kWhite = 1;
constexpr rendering::TextureId kGlyphs = 2;

// A failed ASSERT_TRUE leaves only this helper: the test is marked failed but runs on with fewer
// instances.
void add(FrameBuilder& fb, rendering::TextureId texture, int n = 1) {
  for (int i = 0; i < n; ++i) ASSERT_TRUE(fb.addInstance(texture, SpriteData{}));
}

TEST(FrameBuilder, FullBatchAndTextureChangesStartNewBatches) {
  FrameBuilder fb;
  fb.begin();
  add(fb, kWhite, 8192);
  EXPECT_EQ(fb.currentBatch(), 0u);
  add(fb, kWhite);  // the 8193rd
  EXPECT_EQ(fb.currentBatch(), 1u);
  ASSERT_EQ(fb.batches().size(), 2u);
  EXPECT_EQ(fb.batches()[0].count, 8192u);
  EXPECT_EQ(fb.batches()[1].count, 1u);

  // Alternating textures: every change is a new batch.
  fb.begin();
  add(fb, kWhite);
  add(fb, kGlyphs);
  add(fb, kWhite);
  add(fb, kGlyphs);
  EXPECT_EQ(fb.currentBatch(), 3u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fb.batches()[i].count, 1u);
    EXPECT_EQ(fb.batches()[i].texture, i % 2 == 0 ? kWhite : kGlyphs);
  }
}

TEST(FrameBuilder, BatchesAreReusedAcrossFrames) {
  FrameBuilder fb;
  fb.begin();
  add(fb, kWhite, 8193);
  const auto* storage = fb.batches()[0].storage.data();
  fb.begin();
  // begin() keeps the batches of the last frame and resets their count and texture to 0, so
  // batches().size() can exceed the number this frame fills.
  EXPECT_EQ(fb.batches().size(), 2u);
  EXPECT_EQ(fb.batches()[0].count, 0u);
  EXPECT_EQ(fb.batches()[1].texture, 0u);
  add(fb, kGlyphs);  // a reset batch takes any texture
  EXPECT_EQ(fb.currentBatch(), 0u);
  EXPECT_EQ(fb.batches()[0].texture, kGlyphs);
  // The same address shows that the storage was kept, not allocated again.
  EXPECT_EQ(fb.batches()[0].storage.data(), storage);
}

TEST(FrameBuilder, EmptyScissorChangeRecordsNoGroup) {
  FrameBuilder fb;
  fb.begin();
  ASSERT_TRUE(fb.setScissor({0, 0, 10, 10}));
  ASSERT_TRUE(fb.setScissor({5, 5, 10, 10}));
  ASSERT_TRUE(fb.clearScissor());
  EXPECT_TRUE(fb.groups().empty());
  add(fb, kWhite);
  ASSERT_TRUE(fb.setScissor({1, 2, 3, 4}));
  add(fb, kWhite);
  ASSERT_TRUE(fb.finish());
  ASSERT_EQ(fb.groups().size(), 2u);
  const auto& g0 = fb.groups()[0];
  EXPECT_EQ(g0.firstBatch, 0u);
  EXPECT_EQ(g0.endBatch, 1u);
  EXPECT_FALSE(g0.enabled);
  const auto& g1 = fb.groups()[1];
  EXPECT_EQ(g1.firstBatch, 1u);  // a clip change never shares a batch
  EXPECT_EQ(g1.endBatch, 2u);
  EXPECT_TRUE(g1.enabled);
  EXPECT_EQ(g1.rect, (ScissorRect{1, 2, 3, 4}));
  EXPECT_EQ(fb.batches()[1].texture, kWhite);
}

TEST(FrameBuilder, NoGroupWithoutScissorChanges) {
  FrameBuilder fb;
  fb.begin();
  add(fb, kWhite, 3);
  add(fb, kGlyphs, 2);
  ASSERT_TRUE(fb.finish());
  // A texture change splits batches, not groups: both batches fall under one group.
  ASSERT_EQ(fb.groups().size(), 1u);
  EXPECT_EQ(fb.groups()[0].endBatch, 2u);
  EXPECT_EQ(fb.batchesInUse(), 2u);
}

TEST(FrameBuilder, PushAndPopOfNonOverlappingClips) {
  FrameBuilder fb;
  fb.begin();
  ASSERT_TRUE(fb.setScissor({10, 10, 100, 100}));
  add(fb, kWhite);
  auto outer = fb.pushScissor({300, 300, 50, 50});
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, (ScissorState{{10, 10, 100, 100}, true}));
  // The outer clip ends at 110 and the inner starts at 300, so nothing is left. The empty clip
  // stays enabled; disabled, it would let everything through.
  EXPECT_EQ(fb.scissor(), (ScissorState{{300, 300, 0, 0}, true}));
  add(fb, kWhite);
  ASSERT_TRUE(fb.popScissor(*outer));
  EXPECT_EQ(fb.scissor(), *outer);
  add(fb, kWhite);

  // Overlapping: the intersection.
  auto saved = fb.pushScissor({50, 0, 100, 30});
  ASSERT_TRUE(saved);
  // x runs from max(10, 50) to min(110, 150), width 60; y from max(10, 0) to min(110, 30), height
  // 20.
  EXPECT_EQ(fb.scissor().rect, (ScissorRect{50, 10, 60, 20}));
  ASSERT_TRUE(fb.popScissor(*saved));

  // Without a clip, a push clips to the rectangle alone.
  ASSERT_TRUE(fb.clearScissor());
  auto none = fb.pushScissor({1, 2, 3, 4});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->enabled);
  EXPECT_EQ(fb.scissor(), (ScissorState{{1, 2, 3, 4}, true}));
  ASSERT_TRUE(fb.popScissor(*none));
  ASSERT_TRUE(fb.finish());

  // One group for each of the three add() calls; the later pushes and pops drew nothing.
  ASSERT_EQ(fb.groups().size(), 3u);
  EXPECT_EQ(fb.groups()[1].rect, (ScissorRect{300, 300, 0, 0}));
  EXPECT_EQ(fb.groups()[2].rect, (ScissorRect{10, 10, 100, 100}));
  EXPECT_EQ(fb.groups()[2].firstBatch, 2u);
}

TEST(FrameBuilder, PixelScissorsScaleTruncateAndFlip) {
  rendering::ScissorGroup g{0, 1, {10, 20, 100, 50}, true};
  EXPECT_EQ(rendering::groupPixels(g, 2.0f, 800, 600), (rendering::PixelRect{20, 40, 200, 100}));
  g.rect = {3, 3, 5, 5};
  // Position and size are truncated separately: 3 * 1.5 = 4.5 gives 4, 5 * 1.5 = 7.5 gives 7.
  EXPECT_EQ(rendering::groupPixels(g, 1.5f, 800, 600), (rendering::PixelRect{4, 4, 7, 7}));
  g.enabled = false;
  EXPECT_EQ(rendering::groupPixels(g, 2.0f, 800, 600), (rendering::PixelRect{0, 0, 800, 600}));
  // The new y is measured from the bottom: 600 - 40 - 100 = 460.
  EXPECT_EQ(rendering::flipToBottomLeft({20, 40, 200, 100}, 600), (rendering::PixelRect{20, 460, 200, 100}));
}

}  // namespace
