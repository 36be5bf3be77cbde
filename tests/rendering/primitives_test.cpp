/*
 * Draws shapes on a RecordingCanvas and checks the sprite instances each call leaves in the open
 * frame, so position, rotation and packed mode can be compared as numbers. The fixture opens a
 * frame before each test; instances pile up in drawing order until the frame is ended and a new
 * one begun, which is why some tests index into the list and others restart the frame. Lines and
 * curves are turned back into end points before they are compared. The remaining tests cover icon
 * atlas building, the in-memory texture sink, colour blending and the order of frame calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "rendering/recording_canvas.h"

namespace {

using rendering::Color;
using rendering::RecordingCanvas;
using rendering::SpriteMode;

constexpr Color kRed{1.0f, 0.0f, 0.0f, 1.0f};

// GoogleTest builds a new fixture for each test, so every test owns a fresh canvas. A fatal
// failure in SetUp skips the test body, which may therefore use the canvas without checking it.
class Primitives : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = RecordingCanvas::create();
    ASSERT_TRUE(created) << errorName(created.error());
    canvas = std::move(*created);
    ASSERT_TRUE(canvas->beginFrame());
  }
  std::unique_ptr<RecordingCanvas> canvas;
};

// The start and end of a drawn line, recovered from its rotated instance.
struct Segment {
  float x1, y1, x2, y2;
};
// Undoes the placement of a line. The sprite's x and y are the corner it turns about, half the
// thickness to one side of the start; stepping back across the line gives the start, and stepping
// the width along it gives the end. A sprite at (12, 0), 50 wide, 4 high and turned a quarter
// gives x1 = 12 - 2 = 10, y1 = 0, and an end at (10, 50).
Segment segmentOf(const rendering::SpriteData& s) {
  const float h = s.height / 2.0f;
  const float c = std::cos(s.rotation), sn = std::sin(s.rotation);
  const float x1 = s.x - h * sn, y1 = s.y + h * c;
  return {x1, y1, x1 + s.width * c, y1 + s.width * sn};
}

TEST_F(Primitives, RoundedRectRadiusIsClampedAndRounded) {
  struct Case {
    float radius;
    std::uint32_t expected;
  };
  // The radius is rounded to the nearest whole number and held within 0 to 255. 2.5 must give 3,
  // so a half goes up; rounding halves to even would give 2.
  for (const Case c : {Case{-3.0f, 0}, Case{2.5f, 3}, Case{2.4f, 2}, Case{300.0f, 255}, Case{8.0f, 8}}) {
    // The frame from SetUp or the previous pass is still open. The refused begin must leave it
    // usable, since endFrame succeeds next; the restart then empties the list, so the single new
    // instance sits at index 0.
    ASSERT_TRUE(canvas->beginFrame().error() == Error::FrameAlreadyStarted);
    ASSERT_TRUE(canvas->endFrame());
    ASSERT_TRUE(canvas->beginFrame());
    ASSERT_TRUE(canvas->drawRoundedRect(kRed, 1, 2, 30, 40, c.radius, 0.5f));
    const auto out = canvas->instances();
    ASSERT_EQ(out.size(), 1u);
    const auto& s = out[0].sprite;
    EXPECT_EQ(rendering::radiusOf(s.modeData), c.expected) << c.radius;
    EXPECT_EQ(rendering::modeOf(s.modeData), SpriteMode::rounded);
    EXPECT_EQ(rendering::paramOf(s.modeData), 0u);
    EXPECT_EQ(out[0].texture, canvas->whiteTexture());
    EXPECT_EQ(s.x, 1.0f);
    EXPECT_EQ(s.height, 40.0f);
    EXPECT_EQ(s.z, 0.5f);
    EXPECT_EQ(s.r, 1.0f);
  }
}

TEST_F(Primitives, BorderIsFourUnclampedEdges) {
  ASSERT_TRUE(canvas->drawBorder(kRed, 10, 20, 30, 40, 0.2f, 20));
  const auto out = canvas->instances();
  ASSERT_EQ(out.size(), 4u);
  // Top, bottom, left and right as x, y, width, height. The thickness of 20 is over half the width
  // of 30 and is still used in full: the right edge starts at 10 + 30 - 20 = 20, inside the left
  // edge, which ends at 30. The side edges run the full height, so the corners are covered twice.
  const float expected[4][4] = {{10, 20, 30, 20}, {10, 40, 30, 20}, {10, 20, 20, 40}, {20, 20, 20, 40}};
  for (int i = 0; i < 4; ++i) {
    const auto& s = out[i].sprite;
    EXPECT_EQ(s.x, expected[i][0]) << i;
    EXPECT_EQ(s.y, expected[i][1]) << i;
    EXPECT_EQ(s.width, expected[i][2]) << i;
    EXPECT_EQ(s.height, expected[i][3]) << i;
    EXPECT_EQ(rendering::modeOf(s.modeData), SpriteMode::flat);
    EXPECT_EQ(s.z, 0.2f);
  }
}

TEST_F(Primitives, LinesAreCentredOnTheSegment) {
  ASSERT_TRUE(canvas->drawLine(kRed, 10, 10, 10, 10.0005f, 3, 0));
  EXPECT_TRUE(canvas->instances().empty());

  ASSERT_TRUE(canvas->drawLine(kRed, 0, 10, 100, 10, 2, 0.3f));
  auto out = canvas->instances();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].sprite.x, 0);
  // The start's y of 10 less half the thickness of 2.
  EXPECT_FLOAT_EQ(out[0].sprite.y, 9);
  EXPECT_FLOAT_EQ(out[0].sprite.width, 100);
  EXPECT_FLOAT_EQ(out[0].sprite.height, 2);
  EXPECT_FLOAT_EQ(out[0].sprite.rotation, 0);
  EXPECT_EQ(out[0].sprite.z, 0.3f);

  // Straight down: rotated a quarter turn, its corner half the thickness to the right.
  ASSERT_TRUE(canvas->drawLine(kRed, 10, 0, 10, 50, 4, 0));
  // Fetched again to include the line just added; the frame is still open, so the first line keeps
  // index 0.
  out = canvas->instances();
  ASSERT_EQ(out.size(), 2u);
  const auto& v = out[1].sprite;
  EXPECT_FLOAT_EQ(v.rotation, std::numbers::pi_v<float> / 2);
  EXPECT_NEAR(v.x, 12, 1e-5);
  EXPECT_NEAR(v.y, 0, 1e-5);
  EXPECT_FLOAT_EQ(v.width, 50);

  // A diagonal round-trips to its end points.
  ASSERT_TRUE(canvas->drawLine(kRed, 5, 7, -20, 33, 3, 0));
  const Segment seg = segmentOf(canvas->instances()[2].sprite);
  EXPECT_NEAR(seg.x1, 5, 1e-4);
  EXPECT_NEAR(seg.y1, 7, 1e-4);
  EXPECT_NEAR(seg.x2, -20, 1e-4);
  EXPECT_NEAR(seg.y2, 33, 1e-4);
}

// A line's angle in every direction, against the library's atan2: long lines end
// where they should (the angle's error times the length stays far below a pixel).
TEST_F(Primitives, LineAnglesInEveryDirectionMatchAtan2) {
  // Steps of a tenth of a degree around a circle of radius 1000. An angle error of 4e-7 moves the
  // far end by about 4e-4, well within the 2e-3 allowed for the end points.
  for (int i = 0; i < 3600; ++i) {
    const double turn = 2.0 * std::numbers::pi * i / 3600.0;
    const float dx = static_cast<float>(1000.0 * std::cos(turn));
    const float dy = static_cast<float>(1000.0 * std::sin(turn));
    ASSERT_TRUE(canvas->drawLine(kRed, 0, 0, dx, dy, 1, 0));
    // All 3600 lines gather in one frame, so the newest is the last.
    const rendering::SpriteData line = canvas->instances().back().sprite;
    EXPECT_NEAR(line.rotation, std::atan2(dy, dx), 4e-7) << i;
    const Segment seg = segmentOf(line);
    EXPECT_NEAR(seg.x2, dx, 2e-3) << i;
    EXPECT_NEAR(seg.y2, dy, 2e-3) << i;
  }
  // Exact zeros, which computed sines and cosines seldom give. Pointing left must yield plus pi,
  // not minus pi, and pointing towards negative y minus half pi.
  ASSERT_TRUE(canvas->drawLine(kRed, 0, 0, -5, 0, 1, 0));
  EXPECT_FLOAT_EQ(canvas->instances().back().sprite.rotation, std::numbers::pi_v<float>);
  ASSERT_TRUE(canvas->drawLine(kRed, 0, 0, 0, -5, 1, 0));
  EXPECT_FLOAT_EQ(canvas->instances().back().sprite.rotation, -std::numbers::pi_v<float> / 2);
}

TEST_F(Primitives, SolidBezierIsTwentyJoinedLines) {
  ASSERT_TRUE(canvas->drawBezier(kRed, 0, 0, 50, 100, 150, -100, 200, 0));
  const auto out = canvas->instances();
  ASSERT_EQ(out.size(), 20u);
  // Walks the chain: the first piece starts at the curve's start, each later one where its
  // predecessor ended, and the last ends at the curve's end, so the curve has no breaks.
  Segment previous = segmentOf(out[0].sprite);
  EXPECT_NEAR(previous.x1, 0, 1e-3);
  EXPECT_NEAR(previous.y1, 0, 1e-3);
  for (std::size_t i = 1; i < out.size(); ++i) {
    const Segment seg = segmentOf(out[i].sprite);
    EXPECT_NEAR(seg.x1, previous.x2, 1e-3) << i;
    EXPECT_NEAR(seg.y1, previous.y2, 1e-3) << i;
    // The call passes no thickness or depth; the pieces come out 1.5 thick at depth 0.1.
    EXPECT_FLOAT_EQ(out[i].sprite.height, 1.5f);
    EXPECT_FLOAT_EQ(out[i].sprite.z, 0.1f);
    previous = seg;
  }
  EXPECT_NEAR(previous.x2, 200, 1e-3);
  EXPECT_NEAR(previous.y2, 0, 1e-3);
}

// Dashes of 5 points and gaps of 4, measured along the curve: a sample piece
// is cut where a dash ends, and a dash runs on across samples. Straight
// curves of a short and a long edge, where the 40 samples lie 2.25 and 22.5
// points apart.
TEST_F(Primitives, DashedBezierDashesFivePointsOnFourOff) {
  // Control points at one and two thirds of the length make x grow evenly along the curve, so the
  // samples are evenly spaced and dash positions can be worked out by hand.
  for (const float length : {90.0f, 900.0f}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(canvas->drawDottedBezier(kRed, 0, 0, length / 3, 0, 2 * length / 3, 0, length, 0));
    // Pieces joined end to end make the dashes.
    std::vector<std::pair<float, float>> dashes;
    for (const auto& inst : canvas->instances()) {
      const Segment seg = segmentOf(inst.sprite);
      EXPECT_NEAR(seg.y1, 0.0f, 1e-3);
      EXPECT_NEAR(inst.sprite.height, 1.5f, 1e-4);
      EXPECT_GT(seg.x2, seg.x1);
      // A dash can arrive in several pieces: with samples 2.25 apart, the one from 0 to 5 is split
      // at 2.25 and 4.5. Pieces that touch are merged; a real gap of 4 is far above the 0.01
      // limit.
      if (!dashes.empty() && std::abs(dashes.back().second - seg.x1) < 1e-2f) {
        dashes.back().second = seg.x2;
      } else {
        dashes.emplace_back(seg.x1, seg.x2);
      }
    }
    // A dash and its gap take 9 points, giving 10 and 100 dashes. Both lengths are multiples of 9,
    // so the curve ends with a full gap and no dash is cut short.
    const std::size_t expected = static_cast<std::size_t>(length / 9.0f);
    ASSERT_EQ(dashes.size(), expected);
    for (std::size_t k = 0; k < dashes.size(); ++k) {
      // The tolerance doesn't grow with k: dash 99 must start within 0.02 of 891, so errors may
      // not add up along the curve.
      EXPECT_NEAR(dashes[k].first, 9.0f * static_cast<float>(k), 2e-2f) << k;
      EXPECT_NEAR(dashes[k].second - dashes[k].first, 5.0f, 2e-2f) << k;
    }
    // Restarting empties the list for the next length, and after the last pass for the check that
    // nothing is drawn.
    ASSERT_TRUE(canvas->endFrame());
    ASSERT_TRUE(canvas->beginFrame());
  }
  // A curve with no length draws nothing.
  ASSERT_TRUE(canvas->drawDottedBezier(kRed, 5, 5, 5.001f, 5, 5, 5.001f, 5, 5));
  EXPECT_TRUE(canvas->instances().empty());
}

TEST_F(Primitives, IconsComeFromThePackedAtlas) {
  const auto& atlas = canvas->iconAtlas();
  EXPECT_EQ(atlas.side, 512u);
  EXPECT_EQ(atlas.height, 256u);  // three shelves of 64: no taller than they need
  const auto* pixels = canvas->textures().find(atlas.texture);
  ASSERT_NE(pixels, nullptr);
  for (std::size_t i = 0; i < rendering::kIconCount; ++i) {
    const auto& e = atlas.entries[i];
    EXPECT_EQ(e.pixelWidth, 64u);
    // Eight icons of 64 pixels fill a row of 512, so a column is 64 / 512 = 0.125 and a row 64 /
    // 256 = 0.25. Icon 13 is in column 5 of row 1, at u 0.625 and v 0.25.
    EXPECT_FLOAT_EQ(e.u, static_cast<float>(i % 8) * 0.125f) << i;
    EXPECT_FLOAT_EQ(e.v, static_cast<float>(i / 8) * 0.25f) << i;
    EXPECT_FLOAT_EQ(e.width, 0.125f);
    EXPECT_FLOAT_EQ(e.height, 0.25f);
    // Every icon has some opaque white and some transparent pixels.
    int opaque = 0, clear = 0;
    for (std::uint32_t y = 0; y < 64; ++y) {
      for (std::uint32_t x = 0; x < 64; ++x) {
        // Turns the entry's fractions back into pixels, then into a byte offset at four bytes a
        // pixel. Icon 13 starts at x = 0.625 * 512 = 320, y = 0.25 * 256 = 64. These fractions are
        // exact in binary, so the casts lose nothing.
        const std::size_t at = ((static_cast<std::size_t>(e.v * 256) + y) * 512 + static_cast<std::size_t>(e.u * 512) + x) * 4;
        if (pixels->rgba[at + 3] == 255 && pixels->rgba[at] == 255) ++opaque;
        if (pixels->rgba[at + 3] == 0) ++clear;
      }
    }
    EXPECT_GT(opaque, 50) << i;
    EXPECT_GT(clear, 500) << i;
  }
  // Drawn first because it uses the white texture; without it the icon would cause no texture
  // change and no second batch.
  ASSERT_TRUE(canvas->drawRoundedRect(kRed, 0, 0, 1, 1, 0, 0));
  ASSERT_TRUE(canvas->drawImage(rendering::Icon::gear, kRed, 4, 5, 16, 16, 0.2f));
  const auto out = canvas->instances();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].texture, atlas.texture);
  EXPECT_EQ(canvas->frame().currentBatch(), 1u);  // the texture change split the batch
  EXPECT_EQ(rendering::modeOf(out[1].sprite.modeData), SpriteMode::textured);
  // The gear is entry 13 of the atlas.
  EXPECT_FLOAT_EQ(out[1].sprite.texU, atlas.entries[13].u);
  EXPECT_FLOAT_EQ(out[1].sprite.texV, atlas.entries[13].v);
  EXPECT_FLOAT_EQ(out[1].sprite.texW, 0.125f);
}

TEST(IconAtlas, UndecodableImageFailsWithoutLeakingATexture) {
  rendering::MemoryTextureSink sink;
  auto good = rendering::embeddedIcons();
  const unsigned char garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  // The bad image sits between two good ones, so neither a good start nor a good end may hide the
  // failure.
  std::array<std::span<const unsigned char>, 3> images = {good[0], std::span<const unsigned char>(garbage), good[1]};
  auto atlas = rendering::buildIconAtlas(images, sink);
  ASSERT_FALSE(atlas);
  EXPECT_EQ(atlas.error(), Error::SdlError);
  EXPECT_EQ(sink.liveCount(), 0u);

  // Half of a real icon: its beginning is genuine and only the rest is absent, unlike the garbage
  // above.
  std::array<std::span<const unsigned char>, 1> truncated = {good[2].first(good[2].size() / 2)};
  EXPECT_EQ(rendering::buildIconAtlas(truncated, sink).error(), Error::SdlError);
  EXPECT_EQ(sink.liveCount(), 0u);
  // Composed away from the sink, the failure makes nothing and installing it passes it on.
  auto composed = rendering::composeIconAtlas(images);
  ASSERT_FALSE(composed);
  // Composing needs no sink, so its result carries either the image or the error, and installing
  // takes it over by move.
  EXPECT_EQ(rendering::installIconAtlas(std::move(composed), sink).error(), Error::SdlError);
  EXPECT_EQ(sink.liveCount(), 0u);
}

TEST(MemoryTextureSink, RectanglesOutsideTheTextureAreRefused) {
  rendering::MemoryTextureSink sink;
  auto texture = sink.createTexture(4, 4);
  ASSERT_TRUE(texture);
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 255);
  // Reaches exactly to the far corner, as 2 + 2 = 4, and must still be accepted.
  EXPECT_TRUE(sink.uploadPixels(*texture, 2, 2, 2, 2, pixels));
  // Offsets so large that offset + size wraps around must not pass the bounds check.
  EXPECT_EQ(sink.uploadPixels(*texture, 0xFFFFFFFFu, 0, 2, 1, pixels).error(), Error::InvalidArgument);
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would seem to fit a side of 4.
  EXPECT_EQ(sink.uploadPixels(*texture, 0, 0xFFFFFFFFu, 1, 2, pixels).error(), Error::InvalidArgument);
  // A plain overrun, 3 + 2 = 5. The refused rectangles need 8 bytes each and 16 are given, so the
  // data's size isn't the cause.
  EXPECT_EQ(sink.uploadPixels(*texture, 3, 0, 2, 1, pixels).error(), Error::InvalidArgument);
}

TEST(MemoryTextureSink, ATextureMadeWithItsPixelsHoldsThemAndTakeHandsThemOver) {
  rendering::MemoryTextureSink sink;
  // 24 bytes, right for 2 by 3 but short of the 36 that 3 by 3 needs. Each byte differs, so
  // misplaced data would show.
  std::vector<std::uint8_t> pixels(2 * 3 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
  // Too few bytes for the size: nothing is made.
  EXPECT_EQ(sink.createTextureWithPixels(3, 3, pixels).error(), Error::InvalidArgument);
  EXPECT_EQ(sink.liveCount(), 0u);
  auto texture = sink.createTextureWithPixels(2, 3, pixels);
  ASSERT_TRUE(texture);
  ASSERT_NE(sink.find(*texture), nullptr);
  EXPECT_EQ(sink.find(*texture)->rgba, pixels);
  // Taking removes the texture from the sink and gives its pixels to the caller, so the handle no
  // longer finds anything and a second take comes back empty.
  auto taken = sink.take(*texture);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->width, 2u);
  EXPECT_EQ(taken->rgba, pixels);
  EXPECT_EQ(sink.liveCount(), 0u);
  EXPECT_FALSE(sink.take(*texture));
}

// An adopted image becomes the texture itself: its bytes are not copied, and an
// image whose size does not match makes nothing.
TEST(MemoryTextureSink, AnAdoptedImageIsTheTextureWithoutACopy) {
  rendering::MemoryTextureSink sink;
  // 23 and 28 bytes against the 24 needed: adopting wants an exact match, so a surplus is refused
  // as well.
  for (const std::size_t bytes : {std::size_t{2 * 3 * 4 - 1}, std::size_t{2 * 3 * 4 + 4}}) {
    EXPECT_EQ(sink.adoptTexture(2, 3, std::vector<std::uint8_t>(bytes)).error(), Error::InvalidArgument) << bytes;
  }
  EXPECT_EQ(sink.liveCount(), 0u);
  // A second live texture, to show that the adopted one gets a handle of its own.
  auto made = sink.createTexture(1, 1);
  std::vector<std::uint8_t> pixels(2 * 3 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(3 * i);
  const std::vector<std::uint8_t> expected = pixels;
  // Noted before the move, along with a copy of the contents. Moving a vector hands over its
  // buffer, so finding the same address in the sink proves that nothing was copied.
  const std::uint8_t* bytes = pixels.data();
  auto adopted = sink.adoptTexture(2, 3, std::move(pixels));
  ASSERT_TRUE(made && adopted);
  EXPECT_NE(*adopted, *made);
  const auto* texture = sink.find(*adopted);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->rgba.data(), bytes);
  EXPECT_EQ(texture->rgba, expected);
  EXPECT_EQ(texture->width, 2u);
  EXPECT_EQ(texture->height, 3u);
  EXPECT_EQ(sink.liveCount(), 2u);
}

TEST(Color, LerpInterpolatesAndExtrapolates) {
  const Color a{0.0f, 0.5f, 1.0f, 1.0f}, b{1.0f, 0.5f, 0.0f, 0.0f};
  EXPECT_EQ(Color::lerp(a, b, 0), a);
  EXPECT_EQ(Color::lerp(a, b, 1), b);
  EXPECT_EQ(Color::lerp(a, b, 0.5f), (Color{0.5f, 0.5f, 0.5f, 0.5f}));
  // The factor isn't limited to 0 to 1: at 2, red is 0 + 2 * 1 = 2 and blue is 1 - 2 * 1 = -1.
  EXPECT_EQ(Color::lerp(a, b, 2), (Color{2.0f, 0.5f, -1.0f, -1.0f}));
}

TEST(Frames, BeginAndEndMustAlternate) {
  auto canvas = RecordingCanvas::create();
  ASSERT_TRUE(canvas);
  EXPECT_EQ((*canvas)->endFrame().error(), Error::NotInFrame);
  ASSERT_TRUE((*canvas)->beginFrame());
  // The refused second begin leaves the first frame open, so the end that follows succeeds.
  EXPECT_EQ((*canvas)->beginFrame().error(), Error::FrameAlreadyStarted);
  EXPECT_TRUE((*canvas)->endFrame());
}

}  // namespace
