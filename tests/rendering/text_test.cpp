/*
 * Checks text rendering through RecordingCanvas, whose textures, upload counts and sprite
 * instances can be read back. Font bytes go into one atlas per slot, either built in place or
 * prepared without a canvas and installed later; measuring and drawing then read cached glyphs
 * from that atlas. The Text fixture fills just the code and ui slots, while the free-standing
 * tests make their own canvases. Expected widths and positions are computed from the atlas's own
 * advances and kerning, so few numbers here depend on the metrics of a particular font.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "embedded/assets.h"
#include "rendering/recording_canvas.h"

namespace {

using rendering::Color;
using rendering::FontSlot;
using rendering::RecordingCanvas;

constexpr Color kWhite{1, 1, 1, 1};

std::span<const unsigned char> codeFont() { return embedded::assets::find("fonts/JetBrainsMono-Regular.ttf"); }
std::span<const unsigned char> uiFont() { return embedded::assets::find("fonts/Barlow-Medium.ttf"); }

// A new canvas for each test, with code at 14 and ui at 15. The ui_title and ui_small slots stay
// empty, and the measuring and drawing tests rely on that: filling them here through loadFonts
// would break their empty-slot checks.
class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = RecordingCanvas::create();
    ASSERT_TRUE(created) << errorName(created.error());
    canvas = std::move(*created);
    ASSERT_TRUE(canvas->updateAtlas(FontSlot::code, codeFont(), 14));
    ASSERT_TRUE(canvas->updateAtlas(FontSlot::ui, uiFont(), 15));
  }
  // The slot must be filled and the glyph cached, since neither pointer is checked. The cast keeps
  // bytes from 0x80 up positive where char is signed: '\xC3' must become 195, not -61.
  float advance(FontSlot slot, char c) { return canvas->fontAtlas(slot)->cachedGlyph(static_cast<std::uint8_t>(c))->advance; }
  float kern(FontSlot slot, char a, char b) {
    return canvas->fontAtlas(slot)->kerning(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
  }
  float measure(FontSlot slot, std::string_view text) { return canvas->measureText(slot, text); }

  std::unique_ptr<RecordingCanvas> canvas;
};

// Both sizes scale with the ui size and are rounded: 12 * 32 / 15 = 25.6 gives 26, and 12 * 11 /
// 15 = 8.8 gives 9. The slot tests below repeat these numbers.
TEST(FontSizes, InterfaceSlotsDeriveFromTheUiSize) {
  EXPECT_EQ(rendering::uiTitleSize(15), 32);
  EXPECT_EQ(rendering::uiSmallSize(15), 11);
  EXPECT_EQ(rendering::uiTitleSize(12), 26);  // 25.6
  EXPECT_EQ(rendering::uiSmallSize(12), 9);   // 8.8
}

// In these cases the side is the smallest power of two, from 64 to 4096, whose shelves hold the
// glyphs plus one spare shelf.
TEST(FontSizes, AtlasSideRule) {
  using rendering::font::GlyphSize;
  struct Case {
    const char* what;
    std::vector<GlyphSize> glyphs;
    std::size_t side;
  };
  // At 128 a shelf holds 14 glyphs of width 9, so 95 need 7 shelves, and 7 * 19 = 133 is already
  // too high. At 256 the 4 shelves and the spare take 5 * 19 = 95.
  const std::vector<GlyphSize> code14(95, {9, 19});  // 28 a shelf at 256: 4 shelves and a spare
  // Two shelves of 32 fill a side of 64; the spare raises the height to 96, hence 128.
  std::vector<GlyphSize> exact(4, {32, 32});         // fill 64 x 64 with no shelf to spare
  // At 64 the shelves hold 8, 8 and 5 glyphs with heights 8, 8 and 40, 56 in all. A spare of 8
  // would still fit in 64, but one of 40 makes 96 and forces 128, so this case tells the two rules
  // apart.
  std::vector<GlyphSize> oneTall(20, {8, 8});
  oneTall.push_back({8, 40});  // the spare shelf is as tall as the tallest glyph
  // An empty list still gets the smallest side, and a glyph wider than the largest side gets that
  // side back, not a failure.
  const Case cases[] = {
      {"nothing", {}, 64},
      {"monospaced 14 pt", code14, 256},
      {"full without a spare shelf", exact, 128},
      {"a tall glyph", oneTall, 128},
      {"wider than any side", {{5000, 10}}, 4096},
  };
  for (const Case& c : cases) EXPECT_EQ(rendering::font::atlasSide(c.glyphs), c.side) << c.what;
}

// Every slot's glyphs lie inside the texture without overlapping, and a glyph
// cached again after the warm-up still fits (the spare shelf).
TEST(FontSlots, GlyphsArePackedApartWithRoomForOneMore) {
  auto created = RecordingCanvas::create();
  ASSERT_TRUE(created);
  auto& canvas = **created;
  ASSERT_TRUE(canvas.loadFonts(14, 15));
  for (std::uint8_t slot = 0; slot < rendering::kFontSlotCount; ++slot) {
    SCOPED_TRACE(rendering::kFontSlotNames[slot]);
    auto* atlas = canvas.fontAtlas(slot);
    ASSERT_NE(atlas, nullptr);
    EXPECT_LT(atlas->side(), 1024u);  // the 32-point title font included
    std::vector<const rendering::font::GlyphLocation*> placed;
    for (int b = 0x20; b <= 0x7E; ++b) {
      const auto* g = atlas->cachedGlyph(static_cast<std::uint8_t>(b));
      ASSERT_NE(g, nullptr);
      EXPECT_LE(g->x + g->width, atlas->side()) << b;
      EXPECT_LE(g->y + g->height, atlas->side()) << b;
      for (const auto* other : placed) {
        // Two rectangles are apart once one axis separates them. Edges may touch: a glyph at x 0
        // with width 9 and the next at x 9 share no pixel.
        const bool apart = g->x >= other->x + other->width || other->x >= g->x + g->width ||
                           g->y >= other->y + other->height || other->y >= g->y + g->height;
        EXPECT_TRUE(apart || g->width == 0 || other->width == 0) << b;
      }
      placed.push_back(g);
    }
    // The tallest and the widest glyphs cached again still fit.
    EXPECT_TRUE(atlas->cacheGlyph('W'));
    EXPECT_TRUE(atlas->cacheGlyph('|'));
  }
}

TEST(FontSlots, LoadFontsFillsEverySlotAtItsSize) {
  auto created = RecordingCanvas::create();
  ASSERT_TRUE(created);
  auto& canvas = **created;
  ASSERT_TRUE(canvas.loadFonts(13, 12));
  EXPECT_EQ(canvas.fontAtlas(FontSlot::code)->pointSize(), 13);
  EXPECT_EQ(canvas.fontAtlas(FontSlot::ui)->pointSize(), 12);
  EXPECT_EQ(canvas.fontAtlas(FontSlot::ui_title)->pointSize(), 26);
  EXPECT_EQ(canvas.fontAtlas(FontSlot::ui_small)->pointSize(), 9);
  EXPECT_NE(canvas.fontAtlas(FontSlot::code)->familyName(), canvas.fontAtlas(FontSlot::ui)->familyName());
  const auto* code = canvas.fontAtlas(FontSlot::code);
  ASSERT_TRUE(canvas.setUiFontSize(15));
  EXPECT_EQ(canvas.fontAtlas(FontSlot::ui_title)->pointSize(), 32);
  EXPECT_EQ(canvas.fontAtlas(FontSlot::ui_small)->pointSize(), 11);
  EXPECT_EQ(canvas.fontAtlas(FontSlot::code), code);  // untouched
}

TEST_F(Text, WarmUpCachesPrintableAscii) {
  const auto* atlas = canvas->fontAtlas(FontSlot::code);
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->side(), 256u);
  EXPECT_FALSE(atlas->familyName().empty());
  for (int b = 0x20; b <= 0x7E; ++b) {
    const auto* g = atlas->cachedGlyph(static_cast<std::uint8_t>(b));
    ASSERT_NE(g, nullptr) << b;
    EXPECT_GT(g->advance, 0) << b;
    EXPECT_EQ(g->xOffset, 0);
    // u is the glyph's left edge as a fraction of the side, so x 64 in this atlas is stored as
    // 0.25. The 256 has to follow the side checked above.
    EXPECT_FLOAT_EQ(g->u * 256, static_cast<float>(g->x));
  }
  // Monospace: every printable glyph advances one cell.
  EXPECT_FLOAT_EQ(atlas->cellWidth(), advance(FontSlot::code, 'M'));
  EXPECT_FLOAT_EQ(atlas->spaceAdvance(), advance(FontSlot::code, ' '));
  EXPECT_FLOAT_EQ(advance(FontSlot::code, 'i'), atlas->cellWidth());
  EXPECT_GT(atlas->lineHeight(), 14.0f);
  EXPECT_GT(atlas->ascent(), 0.0f);
  // Bytes outside printable ASCII stand for "?".
  EXPECT_EQ(atlas->cachedGlyph(0xC3), atlas->cachedGlyph('?'));
  EXPECT_EQ(atlas->cachedGlyph(0x01), atlas->cachedGlyph('?'));
}

TEST_F(Text, MeasureAddsAdvancesKerningTabsAndSpaces) {
  const auto ui = FontSlot::ui;
  EXPECT_FLOAT_EQ(measure(ui, "AV"), advance(ui, 'A') + kern(ui, 'A', 'V') + advance(ui, 'V'));
  // The space adds spaceAdvance and no kerning with the A before it; the V after it is still
  // kerned against the space.
  EXPECT_FLOAT_EQ(measure(ui, "A V"),
                  advance(ui, 'A') + canvas->fontAtlas(ui)->spaceAdvance() + kern(ui, ' ', 'V') + advance(ui, 'V'));
  // A newline has no width and starts no second line in the measure; it just separates a from b,
  // which costs the pair its kerning.
  EXPECT_FLOAT_EQ(measure(ui, "a\nb"), measure(ui, "ab") - kern(ui, 'a', 'b'));
  // "é" is two bytes, each drawn as "?"; kerning takes the raw bytes.
  EXPECT_FLOAT_EQ(measure(ui, "\xC3\xA9"), 2 * advance(ui, '?') + kern(ui, '\xC3', '\xA9'));

  const float cell = canvas->fontAtlas(FontSlot::code)->cellWidth();
  // The tab width is read from its source at every call.
  std::uint8_t tab_width = 4;
  // The canvas class keeps this address, so it must be cleared before tab_width leaves scope, or
  // later tests would read a dead local. The checks in between are EXPECTs; an ASSERT that failed
  // would return without reaching the reset.
  rendering::Canvas::setTabWidthSource(&tab_width);
  EXPECT_FLOAT_EQ(measure(FontSlot::code, "\tx"), 4 * cell + advance(FontSlot::code, 'x'));
  // A tab is as wide as four cells of the slot's own font and cuts kerning on both sides.
  EXPECT_FLOAT_EQ(measure(ui, "A\tV"), advance(ui, 'A') + 4 * canvas->fontAtlas(ui)->cellWidth() + advance(ui, 'V'));
  tab_width = 2;
  EXPECT_FLOAT_EQ(measure(FontSlot::code, "\t"), 2 * cell);
  rendering::Canvas::setTabWidthSource(nullptr);
  EXPECT_FLOAT_EQ(measure(FontSlot::code, "\t"), 4 * cell);

  EXPECT_EQ(measure(ui, ""), 0.0f);
  EXPECT_EQ(measure(FontSlot::ui_title, "abc"), 0.0f);  // empty slot
}

TEST_F(Text, DrawnGlyphsSitWhereMeasuringPutsThem) {
  ASSERT_TRUE(canvas->beginFrame());
  // Sixteen bytes, since "ö" takes two. The two spaces and the tab draw nothing, which leaves 13
  // sprites.
  const std::string text = "Hi, Wörld\tAVA x";
  const float x0 = 10.4f, y0 = 20.6f;
  ASSERT_TRUE(canvas->drawText(FontSlot::ui, text, kWhite, x0, y0));
  const auto out = canvas->instances();
  const auto* atlas = canvas->fontAtlas(FontSlot::ui);
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') continue;
    ASSERT_LT(n, out.size());
    const auto& s = out[n++].sprite;
    // The origin is rounded before the advances are added, and the sum is rounded again below.
    // With 7.3 of advance this gives round(17.3) = 17, while adding to the raw 10.4 would give 18.
    const float pen = std::round(x0) + measure(FontSlot::ui, std::string_view(text).substr(0, i));
    // The pen before glyph i includes the kerning with the previous byte.
    const float kerning = (i > 0 && text[i - 1] != '\t') ? kern(FontSlot::ui, text[i - 1], c) : 0.0f;
    EXPECT_EQ(s.x, std::round(pen + kerning)) << i;
    EXPECT_EQ(s.y, std::round(y0));
    const auto* g = atlas->cachedGlyph(static_cast<std::uint8_t>(c));
    EXPECT_FLOAT_EQ(s.texU, g->u) << i;
    EXPECT_FLOAT_EQ(s.width, static_cast<float>(g->width));
    EXPECT_EQ(rendering::modeOf(s.modeData), rendering::SpriteMode::textured);
  }
  EXPECT_EQ(n, out.size());
  // "ö" is two "?" glyphs.
  EXPECT_FLOAT_EQ(out[4].sprite.texU, atlas->cachedGlyph('?')->u);
  EXPECT_FLOAT_EQ(out[5].sprite.texU, atlas->cachedGlyph('?')->u);
  // One slot's text stays in one batch.
  EXPECT_EQ(canvas->frame().currentBatch(), 0u);
}

TEST_F(Text, DrawingNeverRasterisesAgain) {
  const std::size_t uploads = canvas->textures().uploadCount();
  ASSERT_TRUE(canvas->beginFrame());
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  ASSERT_TRUE(canvas->drawText(FontSlot::code, all, kWhite, 0, 0));
  EXPECT_EQ(canvas->textures().uploadCount(), uploads);
  ASSERT_TRUE(canvas->drawText(FontSlot::ui_small, all, kWhite, 0, 0));  // empty slot: nothing
  ASSERT_TRUE(canvas->drawText(FontSlot::code, "", kWhite, 0, 0));
  EXPECT_EQ(canvas->instances().size(), 256u - 3u);  // tab, newline and space draw nothing
}

TEST_F(Text, AtlasFullKeepsTheOldAtlas) {
  const auto* before = canvas->fontAtlas(FontSlot::code);
  // Baseline for the failed build and the rebuild: the first must not leak a texture, and the
  // second must release the texture it replaces.
  const std::size_t live = canvas->textures().liveCount();
  // A new atlas has to be complete before it takes the slot. At 900 points the glyphs don't fit,
  // and the canvas goes on with the old one.
  auto failed = canvas->updateAtlas(FontSlot::code, codeFont(), 900);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::AtlasFull);
  EXPECT_EQ(canvas->fontAtlas(FontSlot::code), before);
  EXPECT_EQ(canvas->textures().liveCount(), live);  // the half-built texture was released

  auto bad = canvas->updateAtlas(FontSlot::code, std::span<const unsigned char>(), 14);
  EXPECT_EQ(bad.error(), Error::SdlError);
  EXPECT_EQ(canvas->fontAtlas(FontSlot::code), before);

  // A rebuild at another size replaces the slot.
  ASSERT_TRUE(canvas->updateAtlas(FontSlot::code, codeFont(), 20));
  EXPECT_EQ(canvas->fontAtlas(FontSlot::code)->pointSize(), 20.0f);
  EXPECT_EQ(canvas->textures().liveCount(), live);
}

// Atlases prepared on another thread and installed: the same atlases loadFonts
// builds in place, each now drawing from and caching into the canvas's own textures.
TEST(PreparedFonts, InstallTheAtlasesLoadFontsBuilds) {
  auto direct = RecordingCanvas::create();
  auto installed = RecordingCanvas::create();
  ASSERT_TRUE(direct && installed);
  ASSERT_TRUE((*direct)->loadFonts(14, 15));
  // prepareFonts needs no canvas, so it can run on a worker. Calling get() at once means the
  // preparation has ended before this thread goes on; overlapping preparations are left to the
  // next test.
  auto prepared = std::async(std::launch::async, [] { return rendering::Canvas::prepareFonts(14, 15, 1.0f); }).get();
  for (const auto& atlas : prepared.slots) {
    ASSERT_NE(atlas, nullptr);
    EXPECT_TRUE(atlas->prepared());
  }
  const std::size_t liveBefore = (*installed)->textures().liveCount();
  ASSERT_TRUE((*installed)->loadFonts(14, 15, std::move(prepared)));
  EXPECT_EQ((*installed)->textures().liveCount(), liveBefore + rendering::kFontSlotCount);

  for (std::uint8_t slot = 0; slot < rendering::kFontSlotCount; ++slot) {
    SCOPED_TRACE(rendering::kFontSlotNames[slot]);
    auto* a = (*direct)->fontAtlas(slot);
    auto* b = (*installed)->fontAtlas(slot);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(b->prepared());
    EXPECT_EQ(a->texture(), b->texture());  // made in the same order
    EXPECT_EQ(a->side(), b->side());
    EXPECT_EQ(a->pointSize(), b->pointSize());
    EXPECT_EQ(a->familyName(), b->familyName());
    EXPECT_FLOAT_EQ(a->lineHeight(), b->lineHeight());
    EXPECT_FLOAT_EQ(a->kerning('A', 'V'), b->kerning('A', 'V'));
    for (int byte = 0x20; byte <= 0x7E; ++byte) {
      const auto* ga = a->cachedGlyph(static_cast<std::uint8_t>(byte));
      const auto* gb = b->cachedGlyph(static_cast<std::uint8_t>(byte));
      ASSERT_TRUE(ga && gb);
      EXPECT_TRUE(ga->x == gb->x && ga->y == gb->y && ga->width == gb->width && ga->height == gb->height &&
                  ga->advance == gb->advance)
          << byte;
    }
    const auto* pa = (*direct)->textures().find(a->texture());
    const auto* pb = (*installed)->textures().find(b->texture());
    ASSERT_TRUE(pa && pb);
    EXPECT_TRUE(pa->rgba == pb->rgba);
  }

  // Glyphs cached after the install go into the canvas's texture.
  auto* code = (*installed)->fontAtlas(FontSlot::code);
  const std::size_t uploads = (*installed)->textures().uploadCount();
  ASSERT_TRUE(code->cacheGlyph('A'));
  EXPECT_EQ((*installed)->textures().uploadCount(), uploads + 1);
  const auto* glyph = code->cachedGlyph('A');
  const auto* pixels = (*installed)->textures().find(code->texture());
  ASSERT_TRUE(glyph && pixels);
  int opaque = 0;
  for (std::size_t y = glyph->y; y < glyph->y + glyph->height; ++y) {
    // Four bytes a pixel with alpha last: in a texture 256 wide, x 10 and y 2 give (2 * 256 + 10)
    // * 4 + 3 = 2091. Each comparison adds 0 or 1.
    for (std::size_t x = glyph->x; x < glyph->x + glyph->width; ++x) opaque += pixels->rgba[(y * code->side() + x) * 4 + 3] > 128;
  }
  EXPECT_GT(opaque, 10);
}

// Preparations running at once on several threads (each spreading its slots over
// threads of its own) open and close their fonts in one rasteriser library: each
// gives the atlases one preparation alone gives.
TEST(PreparedFonts, PreparationsAtOnceMatchOneAlone) {
  auto alone = RecordingCanvas::create();
  ASSERT_TRUE(alone);
  ASSERT_TRUE((*alone)->loadFonts(14, 15, rendering::Canvas::prepareFonts(14, 15, 1.0f)));
  std::vector<std::future<rendering::PreparedFonts>> atOnce;
  for (int i = 0; i < 3; ++i) {
    // launch::async forces a thread for each call; the default policy may delay the work until
    // get(), and the three would then run in turn.
    atOnce.push_back(std::async(std::launch::async, [] { return rendering::Canvas::prepareFonts(14, 15, 1.0f); }));
  }
  // A future gives its value once, so each preparation goes to a canvas of its own. If an ASSERT
  // returns early, the destructors of the remaining futures wait for their threads.
  for (auto& future : atOnce) {
    auto canvas = RecordingCanvas::create();
    ASSERT_TRUE(canvas);
    ASSERT_TRUE((*canvas)->loadFonts(14, 15, future.get()));
    for (std::uint8_t slot = 0; slot < rendering::kFontSlotCount; ++slot) {
      SCOPED_TRACE(rendering::kFontSlotNames[slot]);
      const auto* a = (*alone)->fontAtlas(slot);
      const auto* b = (*canvas)->fontAtlas(slot);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->side(), b->side());
      EXPECT_FLOAT_EQ(a->lineHeight(), b->lineHeight());
      for (int byte = 0x20; byte <= 0x7E; ++byte) {
        const auto* ga = a->cachedGlyph(static_cast<std::uint8_t>(byte));
        const auto* gb = b->cachedGlyph(static_cast<std::uint8_t>(byte));
        ASSERT_TRUE(ga && gb);
        EXPECT_TRUE(ga->x == gb->x && ga->y == gb->y && ga->width == gb->width && ga->advance == gb->advance) << byte;
      }
      const auto* pa = (*alone)->textures().find(a->texture());
      const auto* pb = (*canvas)->textures().find(b->texture());
      ASSERT_TRUE(pa && pb);
      EXPECT_TRUE(pa->rgba == pb->rgba);
    }
  }
}

// Prepared for other sizes, another display scale or not at all: loadFonts builds
// the slots itself at what it was asked for.
TEST(PreparedFonts, AMismatchIsBuiltAgain) {
  struct Case {
    const char* what;
    // canvasScale belongs to the canvas that loads; scale is what the atlases were prepared for.
    float canvasScale;
    float codeSize, uiSize, scale;
    bool prepare;
  };
  // Each row departs in one way from the loadFonts(14, 15) call below, so each condition for
  // reusing prepared atlases is tested alone.
  const Case cases[] = {
      {"other code size", 1.0f, 13, 15, 1.0f, true},
      {"other ui size", 1.0f, 14, 12, 1.0f, true},
      {"other display scale", 2.0f, 14, 15, 1.0f, true},
      {"nothing prepared", 1.0f, 14, 15, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto canvas = RecordingCanvas::create(c.canvasScale);
    ASSERT_TRUE(canvas);
    rendering::PreparedFonts prepared;
    if (c.prepare) prepared = rendering::Canvas::prepareFonts(c.codeSize, c.uiSize, c.scale);
    ASSERT_TRUE((*canvas)->loadFonts(14, 15, std::move(prepared)));
    const float sizes[] = {14, 15, 32, 11};  // code, ui, ui_title, ui_small
    for (std::uint8_t slot = 0; slot < rendering::kFontSlotCount; ++slot) {
      const auto* atlas = (*canvas)->fontAtlas(slot);
      ASSERT_NE(atlas, nullptr);
      EXPECT_FALSE(atlas->prepared());
      EXPECT_EQ(atlas->pointSize(), sizes[slot]);
      EXPECT_EQ(atlas->displayScale(), c.canvasScale);
      EXPECT_NE((*canvas)->textures().find(atlas->texture()), nullptr);
    }
  }
}

TEST(PreparedFonts, OnlyAPreparedAtlasInstallsAndOnlyOnce) {
  // Declared first so that it is destroyed last: the atlases release their textures into it.
  rendering::MemoryTextureSink sink;
  auto built = rendering::font::Atlas::create(codeFont(), 14, 1.0f, sink);
  ASSERT_TRUE(built);
  EXPECT_EQ((*built)->install(sink).error(), Error::InvalidArgument);

  auto prepared = rendering::font::Atlas::prepare(codeFont(), 14, 1.0f);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(sink.liveCount(), 1u);  // preparing made nothing in the sink
  ASSERT_TRUE((*prepared)->install(sink));
  EXPECT_EQ(sink.liveCount(), 2u);
  EXPECT_EQ((*prepared)->install(sink).error(), Error::InvalidArgument);
  // Resets the smart pointer inside the result, which destroys the atlas; the one texture left
  // belongs to built.
  prepared->reset();
  EXPECT_EQ(sink.liveCount(), 1u);  // the installed atlas released its texture

  // A font that does not open fails to prepare as it fails to build.
  EXPECT_EQ(rendering::font::Atlas::prepare(std::span<const unsigned char>(), 14, 1.0f).error(), Error::SdlError);
  auto broken = rendering::Canvas::prepareFonts(14, 900, 1.0f);  // the title size overflows the atlas
  // One failing slot empties the whole set: the code atlas at 14 points would fit, but it is
  // dropped along with the title, whose size is 900 * 32 / 15 = 1920.
  for (const auto& atlas : broken.slots) EXPECT_EQ(atlas, nullptr);
}

}  // namespace
