/*
 * Paints the command palette onto a recording canvas and reads the sprites back as solid shapes
 * and text glyphs. A test brings the palette into a state through its open, key or text calls,
 * calls paint, and compares positions, depths, colours and counts with numbers worked out from the
 * fixed panel layout. Shapes are picked by draw order or by depth, row text by its exact y. Where
 * two paints are counted separately, restart() has to empty the recording between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "config/theme.h"
#include "support/test_support.h"
#include "ui/views/command_palette.h"
#include "ui/views/welcome_view.h"
#include "views/palette_host.h"
#include "views/view_canvas.h"

namespace {

using rendering::SpriteMode;
using ui::CommandPalette;
using viewtest::colorOf;

constexpr ui::Rect kWindow{0, 0, 1280, 800};
// Left edge of the 400 wide panel centred in the 1280 wide window: (1280 - 400) / 2 = 440.
constexpr float kX0 = 440.0f;

class PalettePaint : public viewtest::ViewCanvasTest {
 protected:
  // GoogleTest calls only the most derived SetUp, so the base one has to be called by name.
  void SetUp() override {
    ViewCanvasTest::SetUp();
    palette.setHost(&host);
  }
  // Rows begin at y 124 and are 28 tall, with the text line centred in its row. A line height of
  // 16 would give row 1 the y 124 + 28 + 6 = 158. The rounding has to agree with the painter's,
  // because rowGlyphs compares y for equality.
  float rowTextY(std::size_t row) const { return std::round(124.0f + 28.0f * row + (28.0f - lineHeight()) / 2); }
  // Glyphs on one row's text line, left to right as drawn.
  std::vector<rendering::SpriteData> rowGlyphs(std::size_t row) const {
    std::vector<rendering::SpriteData> out;
    for (const auto& g : glyphs()) {
      if (g.y == rowTextY(row)) out.push_back(g);
    }
    return out;
  }

  // Declared before the palette, so it is destroyed after it and the pointer passed in SetUp stays
  // valid for the palette's whole life.
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  const config::Theme& theme = config::activeTheme();
};

TEST_F(PalettePaint, TheFixtureAdvancesEveryByteByOneCell) {
  EXPECT_GT(cell(), 0.0f);
  EXPECT_FLOAT_EQ(width("Ab?"), 3 * cell());
  EXPECT_FLOAT_EQ(width("\xC3\xA9"), 2 * cell());  // each byte of a sequence is a "?"
}

TEST_F(PalettePaint, ClosedPaintsNothing) {
  ASSERT_TRUE(palette.paint(*canvas, kWindow, config::activeTheme()));
  EXPECT_TRUE(drawn().empty());
}

TEST_F(PalettePaint, DimShadowPanelAndOutlineFollowTheRows) {
  palette.openCommands();
  ASSERT_TRUE(palette.paint(*canvas, kWindow, config::activeTheme()));
  const auto s = shapes();
  ASSERT_GE(s.size(), 4u);
  struct Expect {
    float x, y, w, h, z;
    SpriteMode mode;
    std::uint32_t radius, param;
    rendering::Color color;
  };
  const rendering::Color black{0, 0, 0, 1};
  // The shadow is the panel grown by 16 on each side and moved down by 4: y is 80 - 16 + 4 = 68,
  // the width 400 + 32 and the height 276 + 32 = 308. The panel itself is eight rows of 28 plus a
  // fixed 52. The rising z values put the dim at the back and the outline in front.
  const Expect expected[] = {
      {0, 0, 1280, 800, 2.0f, SpriteMode::flat, 0, 0, withAlpha(black, 0.6f)},
      {kX0 - 16, 68, 432, 28 * 8 + 84, 2.05f, SpriteMode::soft, 10, 16, withAlpha(black, 0.2f)},
      {kX0, 80, 400, 28 * 8 + 52, 2.1f, SpriteMode::rounded, 10, 0, theme.menu_bar.bg},
      {kX0, 80, 400, 28 * 8 + 52, 2.15f, SpriteMode::rounded, 10, 1, theme.menu_bar.border},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const Expect& e = expected[i];
    EXPECT_EQ(s[i].x, e.x);
    EXPECT_EQ(s[i].y, e.y);
    EXPECT_EQ(s[i].width, e.w);
    EXPECT_EQ(s[i].height, e.h);
    EXPECT_EQ(s[i].z, e.z);
    EXPECT_EQ(rendering::modeOf(s[i].modeData), e.mode);
    EXPECT_EQ(rendering::radiusOf(s[i].modeData), e.radius);
    EXPECT_EQ(rendering::paramOf(s[i].modeData), e.param);
    EXPECT_EQ(colorOf(s[i]), e.color);
  }
  // The query box: background, four border bars and, focused, the caret.
  palette.handleTextInput("x");
  restart();
  ASSERT_TRUE(palette.paint(*canvas, kWindow, config::activeTheme()));
  const auto q = shapes();
  ASSERT_GE(q.size(), 5u);
  EXPECT_EQ(q[4].x, kX0 + 8);
  EXPECT_EQ(q[4].y, 88.0f);
  EXPECT_EQ(q[4].width, 384.0f);
  EXPECT_EQ(q[4].height, 28.0f);
  EXPECT_EQ(colorOf(q[4]), theme.menu_bar.bg);
  EXPECT_EQ(colorOf(q[5]), theme.menu_bar.border);
  bool caret = false;
  // The caret is looked for by depth and colour, so its place in the draw order does not matter.
  for (const auto& sh : q) caret |= sh.z == 1.7f && colorOf(sh) == theme.menu_bar.text;
  EXPECT_TRUE(caret);

  // With the window size unknown the dim covers 1920 x 1080 and the panel centres on it.
  restart();
  ASSERT_TRUE(palette.paint(*canvas, ui::Rect{}, config::activeTheme()));
  EXPECT_EQ(shapes()[0].width, 1920.0f);
  EXPECT_EQ(shapes()[0].height, 1080.0f);
  EXPECT_EQ(shapes()[2].x, 760.0f);
}

TEST_F(PalettePaint, RowsShowTheHighlightLabelsAndRightAlignedHints) {
  palette.openCommands();
  palette.handleKeyDown(input::scancode::down, {}, host.clipboard);
  ASSERT_TRUE(palette.paint(*canvas, kWindow, config::activeTheme()));

  std::vector<rendering::SpriteData> highlights;
  // Depth 2.12 lies between the panel fill at 2.1 and the outline at 2.15. Down moved the
  // selection from row 0 to row 1, so the one highlight sits at y 152.
  for (const auto& s : shapes()) {
    if (s.z == 2.12f) highlights.push_back(s);
  }
  ASSERT_EQ(highlights.size(), 1u);
  EXPECT_EQ(highlights[0].x, kX0 + 6);
  EXPECT_EQ(highlights[0].y, 124.0f + 28);
  EXPECT_EQ(highlights[0].width, 388.0f);
  EXPECT_EQ(highlights[0].height, 28.0f);
  EXPECT_EQ(rendering::radiusOf(highlights[0].modeData), 4u);
  EXPECT_EQ(colorOf(highlights[0]), withAlpha(theme.syntax.function, 0.2f));

  // Eight rows of text, none below.
  std::set<float> lines;
  // Glyphs of one row share a y, so the size of the set is the number of text lines. The empty
  // query box must not add a ninth.
  for (const auto& g : glyphs()) lines.insert(g.y);
  EXPECT_EQ(lines.size(), 8u);
  EXPECT_TRUE(rowGlyphs(8).empty());

  // Row 1: "Open Project" at x0 + 12, then its hint ending at x0 + 388.
  const auto row = rowGlyphs(1);
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(row.front().x, kX0 + 12);
  EXPECT_EQ(colorOf(row.front()), theme.menu_bar.text);
  const std::string_view hint = "Ctrl + Shift + O";
  std::vector<rendering::SpriteData> hintGlyphs;
  // Label and hint share the row's y and are told apart by the hint's 0.6 alpha. Blanks leave no
  // glyph, so the 16 byte hint gives 12, though its width still counts 16 cells.
  for (const auto& g : row) {
    if (colorOf(g) == withAlpha(theme.menu_bar.text, 0.6f)) hintGlyphs.push_back(g);
  }
  ASSERT_EQ(hintGlyphs.size(), 12u);  // the hint's non-blank bytes
  EXPECT_EQ(hintGlyphs.front().x, std::round(kX0 + 388 - width(hint)));
  // Row 2 ("Close Project") has no hint.
  for (const auto& g : rowGlyphs(2)) EXPECT_EQ(colorOf(g), theme.menu_bar.text);
}

class PaletteFilePaint : public PalettePaint {
 protected:
  testsupport::TempDir dir;
};

TEST_F(PaletteFilePaint, NamesThenFoldersDimmedAndCut) {
  host.root = dir.path();
  testsupport::writeAll(dir / "deep/folder/scene.qorl", "");
  const std::string longName = std::string(60, 'n') + ".qorl";  // wider than 376
  testsupport::writeAll(dir / "deep/folder/" + longName, "");
  palette.openFiles();
  palette.handleTextInput("s");  // only scene.qorl holds an "s"
  ASSERT_EQ(palette.filtered().size(), 1u);
  ASSERT_TRUE(palette.paint(*canvas, kWindow, config::activeTheme()));

  const auto row = rowGlyphs(0);
  // Ten glyphs of the name come before eleven of the folder, so row[10] is the folder's first
  // glyph, 12 to the right of the end of the name.
  ASSERT_EQ(row.size(), std::string_view("scene.qorldeep/folder").size());
  EXPECT_EQ(row[0].x, kX0 + 12);
  EXPECT_EQ(colorOf(row[0]), theme.menu_bar.text);
  EXPECT_EQ(row[10].x, std::round(kX0 + 12 + width("scene.qorl") + 12));
  EXPECT_EQ(colorOf(row[10]), withAlpha(theme.menu_bar.text, 0.4f));

  // The long name is cut with "..." at 376 and leaves no room for its folder.
  palette.close();
  // Opening again empties the query, so "nnn" is not appended to the earlier "s".
  palette.openFiles();
  palette.handleTextInput("nnn");
  ASSERT_EQ(palette.filtered().size(), 1u);
  restart();
  ASSERT_TRUE(palette.paint(*canvas, kWindow, config::activeTheme()));
  const auto cut = rowGlyphs(0);
  // 376 is the panel width less 12 on either side. With a cell of 8, (376 - 24) / 8 = 44 bytes
  // would fit before the dots, 47 glyphs in all.
  const auto fitting = static_cast<std::size_t>((376 - width("...")) / cell());
  ASSERT_EQ(cut.size(), fitting + 3);
  for (const auto& g : cut) EXPECT_EQ(colorOf(g), theme.menu_bar.text);
  EXPECT_LE(cut.back().x + cell(), kX0 + 12 + 376 + 1);
}

TEST_F(PalettePaint, NoProjectPaintsAnEmptyPanel) {
  palette.openFiles();
  ASSERT_TRUE(palette.paint(*canvas, kWindow, config::activeTheme()));
  const auto s = shapes();
  // Without rows only the fixed 52 of the panel is left, and the shadow stays 32 taller.
  EXPECT_EQ(s[1].height, 84.0f);
  EXPECT_EQ(s[2].height, 52.0f);
  EXPECT_TRUE(rowGlyphs(0).empty());
}

TEST_F(PalettePaint, CutsEndOnASequenceBoundaryInThePaletteOnly) {
  // "a" and twenty 2-byte sequences; 13.5 cells leave 10.5 cells of room.
  std::string text = "a";
  for (int i = 0; i < 20; ++i) text += "\xC3\xA9";
  const float maxWidth = 13.5f * cell();
  // "a" and four sequences fill 1 + 4 x 2 = 9 cells. A fifth would need 11, more than the 10.5
  // available, so the cut falls back to 9 bytes.
  ASSERT_TRUE(CommandPalette::drawTruncatedText(*canvas, text, theme.menu_bar.text, 0, 0, maxWidth, width("...")));
  EXPECT_EQ(glyphs().size(), 9u + 3u);  // "a" and four sequences, then "..."
  restart();
  // The welcome page's cut counts bytes and splits the fifth sequence.
  ASSERT_TRUE(ui::WelcomeView::drawTruncatedText(*canvas, text, theme.menu_bar.text, 0, 0, maxWidth));
  EXPECT_EQ(glyphs().size(), 10u + 3u);
  restart();
  // A text that fits is drawn whole; no room for "..." draws nothing.
  ASSERT_TRUE(CommandPalette::drawTruncatedText(*canvas, "abc", theme.menu_bar.text, 0, 0, 3 * cell(), width("...")));
  EXPECT_EQ(glyphs().size(), 3u);
  restart();
  // The dots alone fill the 3 cells, which leaves zero room for text. Not even the dots are drawn
  // then, and the call still reports success.
  ASSERT_TRUE(CommandPalette::drawTruncatedText(*canvas, "abcdef", theme.menu_bar.text, 0, 0, 3 * cell(), width("...")));
  EXPECT_TRUE(glyphs().empty());
  ASSERT_TRUE(ui::WelcomeView::drawTruncatedText(*canvas, "abcdef", theme.menu_bar.text, 0, 0, 3 * cell()));
  EXPECT_TRUE(glyphs().empty());
}

// A plain TEST, because the fixture's canvas can measure and draw text. Commands are listed and
// row 0 is selected here, yet every sprite must use the white texture, which means no glyphs.
TEST(PalettePaintNoFont, PanelWithoutRows) {
  auto created = rendering::RecordingCanvas::create();
  ASSERT_TRUE(created);
  auto& canvas = **created;
  ASSERT_TRUE(canvas.beginFrame());
  viewtest::FakePaletteHost host;
  CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();
  ASSERT_TRUE(palette.paint(canvas, kWindow, config::activeTheme()));
  for (const auto& i : canvas.instances()) {
    EXPECT_EQ(i.texture, canvas.whiteTexture());
    EXPECT_NE(i.sprite.z, 2.12f);  // no highlight either
  }
}

}  // namespace
