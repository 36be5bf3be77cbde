// The editor aids on the recording canvas: fold regions from the lexer's
// tokens, the sticky header, the minimap, the overlays over the text rows,
// the completion popup, the find bar's buttons and the status bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/diagnostics.h"
#include "render_fixture.h"
#include "support/editor_peer.h"

namespace editortest {
namespace {

using analysis::Diagnostics;
using Sev = frontend::error::Severity;
using rendering::FontSlot;
using rendering::Icon;
using Regions = std::vector<std::pair<std::size_t, std::size_t>>;

// The minimap occupies this much at the right edge of the editor, so expected widths of the sticky
// header subtract it, and tests that force a wrap add it back when they size the rectangle.
constexpr float kStrip = editor::geometry::kMinimapWidth;

// Columns are bytes in the line and the end is exclusive: from 2 to 5 underlines three cells.
// Fields not set here keep the defaults of the struct.
Diagnostics::Diagnostic diag(std::size_t line, std::size_t from, std::size_t to, Sev s, std::string msg = "m") {
  Diagnostics::Diagnostic d;
  d.line = line;
  d.start_column = from;
  d.end_column = to;
  d.severity = s;
  d.message = std::move(msg);
  return d;
}

// Joins `n` copies with newlines between them and none at the end, so the loaded buffer has
// exactly `n` lines. With a trailing newline, lines(100, ...) would give 101 rows and shift the
// minimap numbers.
std::string lines(std::size_t n, std::string_view each) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += '\n';
    s += each;
  }
  return s;
}

class AidsTest : public RenderTest {
 protected:
  // Runs the region finder directly, without drawing a frame, and returns the pairs in the order
  // the editor stores them. Tests compare whole vectors, so that order is part of what they check.
  // It leaves the regions up to date, which RegionsAreRebuiltOnlyWhenDirty relies on.
  Regions regionsOf(std::string_view src) {
    load(src);
    testsupport::EditorPeer::refindFoldRegions(*editor);
    EXPECT_TRUE(editor::render::aids::rebuildFoldRegions(*editor, frameValues()));
    Regions out;
    for (const auto& r : editor->folds().regions) out.emplace_back(r.start_line, r.end_line);
    return out;
  }
  // Loads a script and draws a first frame, so wrap and regions are current.
  void script(std::string_view src) {
    load(src);
    testsupport::EditorPeer::refindFoldRegions(*editor);
    frame();
  }
  // Top of the first text row before scrolling. The minimap strip starts at the same height, and
  // the sticky header four points above it.
  float textTop() const { return rect.y + editor::geometry::kTopMargin; }
  float L() const { return lineHeight(); }
  float A() const { return cell(); }
  // Leaves alpha out, because several aids draw a theme colour with an opacity of their own and
  // the tests check that separately.
  static bool sameRgb(const SpriteData& s, Color c) { return s.r == c.r && s.g == c.g && s.b == c.b; }
  static bool near(float a, float b) { return std::abs(a - b) < 0.01f; }

  // Text in the "ui" slot by row: characters ordered by x (spaces are not drawn).
  std::map<float, std::string> uiText(const std::vector<RecordedInstance>& all) const {
    const rendering::font::Atlas* atlas = canvas->fontAtlas(FontSlot::ui);
    // The recorded quads carry texture coordinates and no characters, so the atlas is read
    // backwards: each cached glyph's top-left coordinate leads to its character. Codes 0x21 to
    // 0x7E are printable ASCII without the space.
    std::map<std::pair<float, float>, char> byUv;
    for (int b = 0x21; b <= 0x7E; ++b) {
      if (const auto* g = atlas->cachedGlyph(static_cast<std::uint8_t>(b))) byUv[{g->u, g->v}] = static_cast<char>(b);
    }
    std::map<float, std::vector<std::pair<float, char>>> rows;
    for (const auto& i : all) {
      if (i.texture != atlas->texture()) continue;
      // The lookup compares floats exactly, which works as long as the sprite carries the glyph's
      // own coordinates unchanged. A quad of this atlas that matches no ASCII glyph shows up as
      // "?", so an unexpected character fails a comparison instead of vanishing from it.
      const auto it = byUv.find({i.sprite.texU, i.sprite.texV});
      rows[i.sprite.y].emplace_back(i.sprite.x, it == byUv.end() ? '?' : it->second);
    }
    std::map<float, std::string> out;
    for (auto& [y, gs] : rows) {
      // Drawing order does not matter after this: pairs sort by x first. Two texts drawn over each
      // other therefore come out with their letters mixed, which StatusBarItemsNeverOverlap
      // depends on.
      std::ranges::sort(gs);
      for (auto& [x, c] : gs) out[y].push_back(c);
    }
    return out;
  }
  // Joins the rows from top to bottom, since the map is ordered by y. A status bar text reads in
  // one piece because its characters share one y.
  std::string allUiText(const std::vector<RecordedInstance>& all) const {
    std::string s;
    for (auto& [y, t] : uiText(all)) s += t;
    return s;
  }
};

// --- fold regions ------------------------------------------------------------------------------

TEST_F(AidsTest, FoldRegionsFromTokens) {
  struct Case {
    const char* name;
    std::string src;
    Regions want;
  } cases[] = {
      {"one-line header", "fn f(a, b) {\n  return a\n}\n", {{0, 2}}},
      {"last parameter on the next line", "fn f(a,\n b) {\n}\n", {{0, 2}}},
      {"a further comma cancels", "fn f(a,\n b, c) {\n}\n", {}},
      {"choice with its brace", "=== a {\n  ~ \"go\" {\n    => b\n  }\n}\n", {{0, 4}, {1, 3}}},
      {"if is no header", "fn f() {\n  if x {\n  }\n}\n", {{0, 3}}},
      {"fork", "=== a {\n  fork^ {\n  }\n}\n", {{0, 3}, {1, 2}}},
      {"stray closing brace", "=== a {\n}\n}\n=== b {\n}\n", {{0, 1}, {3, 4}}},
      {"unmatched inner brace leaves the block open", "=== a {\n{\n}\n", {}},
      {"equal starts keep the inner first", "=== a { ~ \"x\" {\n}\n}\n", {{0, 1}, {0, 2}}},
      {"header brace after a blank line", "fn f()\n\n{\n}\n", {{0, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(regionsOf(c.src), c.want) << c.name;

  // The same kind of source that gives a region as a script must give none as a note; the flag is
  // taken back before the next check so that it tests an empty script.
  testsupport::EditorPeer::setMarkdown(*editor, true);
  EXPECT_EQ(regionsOf("fn f() {\n}\n"), Regions{}) << "notes have no regions";
  testsupport::EditorPeer::setMarkdown(*editor, false);
  // Plants two header entries left from an earlier text. Entries are indexes into the regions, so
  // with an empty region list they would point at nothing; the rebuild has to drop them and still
  // clear the dirty flag.
  testsupport::EditorPeer::setStickyCount(*editor, 2);
  EXPECT_EQ(regionsOf(""), Regions{});
  EXPECT_EQ(editor->folds().sticky_lines.size(), 0u);
  EXPECT_FALSE(editor->folds().dirty);
}

TEST_F(AidsTest, SixtyFiveNestedBlocksRecordTheOuterSixtyFour) {
  std::string src;
  for (int i = 0; i < 65; ++i) src += "fork {\n";
  for (int i = 0; i < 65; ++i) src += "}\n";
  const Regions r = regionsOf(src);
  ASSERT_EQ(r.size(), 64u);
  EXPECT_EQ(r.front(), (std::pair<std::size_t, std::size_t>{0, 129}));
  EXPECT_EQ(r.back(), (std::pair<std::size_t, std::size_t>{63, 66}));  // the 65th block has none
}

TEST_F(AidsTest, RegionsAreRebuiltOnlyWhenDirty) {
  regionsOf("fn f() {\n}\n");
  // A region the text does not have serves as a marker. If the frame searched again it would be
  // replaced by the real {0, 1}; finding it afterwards shows that the frame kept the list.
  testsupport::EditorPeer::setFoldRegions(*editor, {{5, 6}});
  frame();
  EXPECT_EQ(editor->folds().regions.size(), 1u);
  EXPECT_EQ(editor->folds().regions[0].start_line, 5u);
}

// --- sticky header -------------------------------------------------------------------------------

constexpr const char* kNested =
    "=== a {\n"         // 0
    "  fork^ {\n"       // 1
    "    ~ \"x\" {\n"   // 2
    "      ~ \"y\" {\n" // 3
    "        A: one\n"  // 4
    "        A: two\n"  // 5
    "        A: three\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}\n";

TEST_F(AidsTest, StickyHeaderShowsTheOuterThreeBlocks) {
  script(kNested);
  testsupport::EditorPeer::vim(*editor).settings.line_number_mode = 2;  // numbers off in the gutter, still shown in the header
  const auto all = frame(5 * L());
  ASSERT_EQ(editor->folds().sticky_lines.size(), 3u);
  EXPECT_EQ(editor->folds().sticky_lines[0], 0u);
  EXPECT_EQ(editor->folds().sticky_lines[1], 1u);
  EXPECT_EQ(editor->folds().sticky_lines[2], 2u);
  const auto bgs = rects(all, theme().editor.sticky_scroll_bg);
  ASSERT_EQ(bgs.size(), 3u);
  std::map<float, std::string> rows;
  // Glyphs are gathered by their exact y in the order they were drawn, so a header row reads as
  // its line number followed by the line's text without spaces.
  for (const auto& g : glyphs(all)) rows[g.y].push_back(g.ch);
  for (std::size_t k = 0; k < 3; ++k) {
    const float y = textTop() + static_cast<float>(k) * L() - 4;
    EXPECT_EQ(bgs[k].y, y);
    EXPECT_EQ(bgs[k].x, rect.x);
    // The background stops where the minimap begins, so the two do not cover each other.
    EXPECT_EQ(bgs[k].width, rect.width - kStrip);
    EXPECT_EQ(bgs[k].height, L());
    EXPECT_EQ(bgs[k].r, theme().editor.sticky_scroll_bg.r);  // not hovered
  }
  // A glyph's y need not equal its row's background y, so a row counts as found within three
  // points. The text must still match in full, line number included.
  const auto hasRow = [&](float y, const std::string& text) {
    for (auto& [gy, s] : rows) {
      if (std::abs(gy - y) < 3 && s == text) return true;
    }
    return false;
  };
  EXPECT_TRUE(hasRow(textTop() - 4, "1===a{"));
  EXPECT_TRUE(hasRow(textTop() + L() - 4, "2fork^{"));
  EXPECT_TRUE(hasRow(textTop() + 2 * L() - 4, "3~\"x\"{"));
  const auto sep = rects(all, theme().editor.sticky_scroll_border);
  ASSERT_EQ(sep.size(), 1u);
  // The third row's background ends at textTop() + 3 * L() - 4; the line is one point high and
  // ends on that edge, hence the 5.
  EXPECT_EQ(sep[0].y, textTop() + 3 * L() - 5);
  EXPECT_EQ(sep[0].height, 1.0f);
}

TEST_F(AidsTest, StickyHeaderTopLineHoverFoldAndEnd) {
  constexpr const char* src =
      "=== a {\n"    // 0
      "  A: x\n"     // 1
      "  fork^ {\n"  // 2
      "    A: y\n"   // 3
      "    A: y\n"   // 4
      "    A: y\n"   // 5
      "    A: y\n"   // 6
      "  }\n"        // 7
      "}\n";         // 8
  script(src);
  frame(2 * L());  // top line is the fork's header: only the bough
  EXPECT_EQ(editor->folds().sticky_lines.size(), 1u);
  frame(3 * L());
  EXPECT_EQ(editor->folds().sticky_lines.size(), 2u);

  // The hovered row is counted from zero among the sticky rows, so this is the fork's.
  editor->setPointer({.sticky_row = 1});
  const auto all = frame(3 * L());
  std::vector<SpriteData> bgs;
  for (const auto& i : all) {
    // The backgrounds are picked by position and size here, not by colour, because the hovered
    // row's colour is no longer the theme's.
    if (i.texture == canvas->whiteTexture() && i.sprite.x == rect.x && i.sprite.width == rect.width - kStrip &&
        i.sprite.height == L()) {
      bgs.push_back(i.sprite);
    }
  }
  ASSERT_EQ(bgs.size(), 2u);
  const Color c = theme().editor.sticky_scroll_bg;
  EXPECT_EQ(bgs[0].r, c.r);
  // Hovering moves each channel 7% of the way to white: a channel of 0.2 becomes 0.2 + 0.8 * 0.07
  // = 0.256. Alpha is expected to be fully opaque.
  EXPECT_FLOAT_EQ(bgs[1].r, c.r + (1 - c.r) * 0.07f);
  EXPECT_FLOAT_EQ(bgs[1].g, c.g + (1 - c.g) * 0.07f);
  EXPECT_FLOAT_EQ(bgs[1].a, 1.0f);
  editor->setPointer({.sticky_row = std::nullopt});

  // The fork's header line folded away: its block is not shown.
  testsupport::EditorPeer::wrap(*editor).foldRegion(1, 2, buffer->lines());
  frame(4 * L());  // line 5 on top
  EXPECT_EQ(editor->folds().sticky_lines.size(), 1u);
  EXPECT_EQ(editor->folds().sticky_lines[0], 0u);
  testsupport::EditorPeer::wrap(*editor).unfoldRegion(1, buffer->lines());

  // The settings are replaced as a whole, so the minimap value is passed along; a field left out
  // would fall back to its default.
  editor->setViewSettings({.sticky_scroll = false, .minimap = editor->viewSettings().minimap});
  frame(3 * L());
  EXPECT_EQ(editor->folds().sticky_lines.size(), 0u);
  editor->setViewSettings({.sticky_scroll = true, .minimap = editor->viewSettings().minimap});

  // Far beyond the last row there is no top line, so neither entries nor backgrounds nor the
  // border may remain from the previous frame.
  const auto past = frame(50 * L());
  EXPECT_EQ(editor->folds().sticky_lines.size(), 0u);
  EXPECT_TRUE(rects(past, theme().editor.sticky_scroll_bg).empty());
  EXPECT_TRUE(rects(past, theme().editor.sticky_scroll_border).empty());
}

// The header's blocks are those a walk over every region in order would take
// (start < top <= end, start not folded away, the first three), at every
// scroll position, with folds, and after edits that move the regions under an
// unchanged top line.
TEST_F(AidsTest, StickyHeaderTakesWhatAWalkOverEveryRegionTakes) {
  std::string src;
  // Each round adds 19 lines and eight regions: six in the "b" block and two in the "c" block,
  // whose bough and fork start on the same line. Four rounds give 32 regions.
  for (int b = 0; b < 4; ++b) {
    src += "=== b" + std::to_string(b) + " {\n";
    src += "  A: x\n  fork^ {\n    ~ \"x\" {\n      ~ \"y\" {\n        ~ \"z\" {\n          A: one\n";
    src += "        }\n      }\n    }\n    ~ \"w\" {\n      A: two\n    }\n  }\n}\n";
    src += "=== c" + std::to_string(b) + " { fork^ {\n  A: a\n  A: b\n} }\n";
  }
  script(src);
  ASSERT_GT(editor->folds().regions.size(), 30u);
  // The plain reference the header is compared with. It returns region indexes, as sticky_lines
  // does, and stops at three.
  auto walk = [&](std::size_t top) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < editor->folds().regions.size() && out.size() < 3; ++i) {
      const auto& r = editor->folds().regions[i];
      if (r.start_line < top && top <= r.end_line && !editor->wrapMap().isHidden(r.start_line)) out.push_back(i);
    }
    return out;
  };
  auto checkEveryRow = [&](const char* stage) {
    SCOPED_TRACE(stage);
    // Two rows past the end are included, where no line is on top and the header has to be empty.
    for (std::size_t row = 0; row < editor->wrapMap().totalRows() + 2; ++row) {
      const float scroll = static_cast<float>(row) * L();
      frame(scroll);
      const auto f = frameValues(scroll);
      std::vector<std::size_t> expected;
      // A row is not a line once something is folded, so the top row is turned into its line
      // before the walk. When the first row lies past the last one, the expected list stays empty.
      if (f.total_rows > f.first_row) expected = walk(editor::geometry::lineShownOnRow(editor->wrapMap(), f.first_row));
      const std::vector<std::size_t> got(editor->folds().sticky_lines.begin(), editor->folds().sticky_lines.end());
      EXPECT_EQ(got, expected) << "row " << row;
    }
  };
  checkEveryRow("plain");

  // Folded: blocks whose header is hidden drop out, the next ones move up.
  testsupport::EditorPeer::wrap(*editor).foldRegion(2, 13, buffer->lines());
  testsupport::EditorPeer::wrap(*editor).foldRegion(22, 28, buffer->lines());
  checkEveryRow("folded");
  testsupport::EditorPeer::wrap(*editor).unfoldRegion(22, buffer->lines());
  testsupport::EditorPeer::wrap(*editor).unfoldRegion(2, buffer->lines());

  // Lines inserted and removed above a fixed scroll position move every
  // region below them; the header follows at once.
  const float scroll = 30 * L();
  frame(scroll);
  // The text grows by two lines, shrinks by the same two and grows by one, all above the unchanged
  // scroll. An empty string stands for the deletion.
  for (const char* edit : {"\n\n", "", "\n"}) {
    buffer->primary() = core::Cursor::at(1, 0);
    if (*edit != 0) {
      ASSERT_TRUE(buffer->insertText(edit));
    } else {
      buffer->primary().setAnchor(3, 0);
      (void)buffer->deleteSelection();
    }
    // Regions are found from the lexer's tokens, so the tokens have to follow the edit before the
    // frame looks at them.
    testsupport::EditorPeer::retokenize(*editor);
    frame(scroll);
    const auto f = frameValues(scroll);
    const auto expected = walk(editor::geometry::lineShownOnRow(editor->wrapMap(), f.first_row));
    const std::vector<std::size_t> got(editor->folds().sticky_lines.begin(), editor->folds().sticky_lines.end());
    EXPECT_EQ(got, expected) << "after " << testing::PrintToString(std::string(edit));
  }
  checkEveryRow("edited");
}

// --- minimap ---------------------------------------------------------------------------------------

TEST_F(AidsTest, MinimapTrackScrollsOnlyWhenTallerThanTheStrip) {
  rect = {0, 0, 800, 344};  // a 300-point strip
  script(lines(1000, std::string(40, 'x')));
  const Color bar = theme().syntax.string;
  auto all = frame(0);
  // A reference to the widget's live state: each frame below changes what it reads. The scroll
  // range is therefore copied before it is used as the next scroll position.
  const auto& mm = editor->minimapState();
  EXPECT_EQ(mm.strip_x, rect.width - kStrip);
  EXPECT_EQ(mm.strip_y, textTop());
  EXPECT_EQ(mm.strip_height, 300.0f);
  // Each row takes two points of track, so 1000 rows would need 2000; the track is capped at the
  // strip's 300.
  EXPECT_EQ(mm.track_height, 300.0f);
  EXPECT_EQ(mm.box_height, 10.0f);  // the view is under 2% of the content
  EXPECT_EQ(mm.box_y, textTop());
  // 300 points at two per row show 150 bars at a time.
  EXPECT_EQ(rects(all, bar).size(), 150u);
  const float range = mm.scroll_range;
  EXPECT_FLOAT_EQ(range, 1000 * L() - 300);
  all = frame(range);
  // At the end of the range the box's bottom edge meets the strip's: it starts at 300 less its own
  // height of 10.
  EXPECT_FLOAT_EQ(mm.box_y, textTop() + 300 - 10);
  auto bars = rects(all, bar);
  ASSERT_FALSE(bars.empty());
  // The last row's bar sits at the strip's bottom: the track scrolled 1,700 points.
  EXPECT_FLOAT_EQ(bars.back().y, textTop() + 2 * 999 - 1700);

  script(lines(100, std::string(40, 'x')));
  all = frame(0);
  // 100 rows of two points fit the strip, so the track is 200 high and does not scroll; the last
  // bar starts at 99 * 2 = 198.
  EXPECT_EQ(mm.track_height, 200.0f);
  bars = rects(all, bar);
  ASSERT_EQ(bars.size(), 100u);
  EXPECT_EQ(bars.back().y, textTop() + 198);
  const auto box = rects(all, theme().editor.minimap_viewport);
  ASSERT_EQ(box.size(), 5u);  // the box and its four edges
  EXPECT_EQ(box[0].height, mm.box_height);
  // The box's fill comes first in the recording, its edges after it, drawn in the same colour at
  // two and a half times the opacity.
  EXPECT_FLOAT_EQ(box[1].a, theme().editor.minimap_viewport.a * 2.5f);
  EXPECT_GE(mm.box_height, 10.0f);
}

TEST_F(AidsTest, MinimapBarsByDeclaration) {
  const std::string dialogue = "A: " + std::string(37, 'w');  // 40 bytes
  script("=== a {\n" + dialogue + "\n  fork^ {\n  }\n  var v = 1\n\n}\n");
  const auto all = frame(0);
  const float x = editor->minimapState().strip_x + 2;
  std::vector<SpriteData> bars;
  // The bars start two points inside the strip. Their colour depends on the line's declaration, so
  // x is what picks them out.
  for (const auto& i : all) {
    if (i.texture == canvas->whiteTexture() && i.sprite.x == x) bars.push_back(i.sprite);
  }
  // 40 bytes make a bar of 14 points, that is 0.35 a byte. The indented "  }" has three bytes and
  // reaches 1.05, so it is drawn as bars[3]; the last "}" has 0.35 and is not.
  ASSERT_EQ(bars.size(), 5u);  // none for the empty line or the 1-byte "}" (under a point)
  const float y0 = textTop();
  const Color kw = theme().syntax.keyword;
  EXPECT_TRUE(sameRgb(bars[0], kw));
  EXPECT_EQ(bars[0].a, 0.8f);
  // A block header's bar is three points high on a two-point row and starts one point above it.
  // Its width is 28 although the line has seven bytes, so it does not follow the length.
  EXPECT_EQ(bars[0].y, y0 - 1);
  EXPECT_EQ(bars[0].width, 28.0f);
  EXPECT_EQ(bars[0].height, 3.0f);
  EXPECT_TRUE(sameRgb(bars[1], theme().syntax.string));
  EXPECT_EQ(bars[1].a, 0.4f);
  EXPECT_FLOAT_EQ(bars[1].width, 14.0f);
  EXPECT_EQ(bars[1].height, 1.0f);
  EXPECT_TRUE(sameRgb(bars[2], kw));  // fork
  // A fork keeps the bough's opacity but is one point lower, and a var is lower and fainter still,
  // so the outer structure stands out.
  EXPECT_EQ(bars[2].height, 2.0f);
  EXPECT_EQ(bars[2].a, 0.8f);
  EXPECT_TRUE(sameRgb(bars[4], kw));  // var
  EXPECT_EQ(bars[4].a, 0.6f);
  EXPECT_EQ(bars[4].height, 1.0f);

  editor->setViewSettings({.sticky_scroll = editor->viewSettings().sticky_scroll, .minimap = false});
  const auto hidden = frame(0);
  EXPECT_TRUE(rects(hidden, theme().editor.minimap_bg).empty());
}

// --- overlays ----------------------------------------------------------------------------------------

TEST_F(AidsTest, IndentGuidesFillBlankLinesAndMarkTheActiveLevel) {
  // Four spaces or one tab make a level, so the lines have 2, none, 2, 1, none, 2 and 3 levels of
  // their own.
  load("        a\n\n        b\n    c\n\n        d\n\t\t\te");
  place(6, 3);  // three levels
  const auto all = frame();
  // Both guide colours go into one list per row, the flag telling which is the active one, so that
  // count, position and colour can be checked together.
  std::map<float, std::vector<std::pair<float, bool>>> byRow;
  for (const auto& s : rects(all, theme().editor.indent_guide)) byRow[s.y].emplace_back(s.x, false);
  for (const auto& s : rects(all, theme().editor.indent_guide_active)) byRow[s.y].emplace_back(s.x, true);
  const std::size_t want[] = {2, 2, 2, 1, 1, 2, 3};
  for (std::size_t line = 0; line < 7; ++line) {
    auto& guides = byRow[rowY(line)];
    std::ranges::sort(guides);
    ASSERT_EQ(guides.size(), want[line]) << line;
    for (std::size_t i = 0; i < guides.size(); ++i) {
      EXPECT_FLOAT_EQ(guides[i].first, textLeft() + A() * 4 * static_cast<float>(i + 1));
      EXPECT_EQ(guides[i].second, i + 1 == 3) << line;
    }
  }
  // With the cursor on a line of one level, the first guide is active, and all seven rows have it,
  // the blank ones included.
  place(3, 0);  // level 1 active
  const auto again = frame();
  EXPECT_EQ(rects(again, theme().editor.indent_guide_active).size(), 7u);
}

TEST_F(AidsTest, WordOutlinesWholeWordsOtherThanTheCursors) {
  load("ab abc ab xab _ab ab1 ab");
  editor->setPointer({.highlight_word = "ab"});
  // The cursor is inside the first "ab", which therefore gets no outline. Of the rest, columns 7
  // and 22 are whole words; "abc", "xab", "_ab" and "ab1" fail because letters, digits and the
  // underscore continue a word.
  place(0, 1);
  const auto all = frame();
  const auto rings = rects(all, theme().editor.word_highlight_border);
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_FLOAT_EQ(rings[0].x, textLeft() + 7 * A());
  EXPECT_FLOAT_EQ(rings[1].x, textLeft() + 22 * A());
  EXPECT_FLOAT_EQ(rings[0].width, 2 * A());
  EXPECT_EQ(rings[0].height, L());
  editor->setPointer({.highlight_word = {}});
}

TEST_F(AidsTest, WordAtTheStartOfAContinuationRowIsOutlined) {
  rect.width = 20 + 7 * A() + kStrip + 12 * A();  // twelve cells of text
  load("word word ab ab\nab");
  editor->setPointer({.highlight_word = "ab"});
  // The cursor goes to the "ab" on the second line, so that both on the first line may be
  // outlined.
  place(1, 0);
  const auto all = frame();
  ASSERT_GE(editor::geometry::breaksOf(editor->wrapMap(), 0).size(), 1u);
  const std::size_t brk = editor::geometry::breaksOf(editor->wrapMap(), 0)[0];
  // The line has an "ab" at byte 10 and another at 13. This makes sure the wrap falls right before
  // one of them, since otherwise the search below would test nothing about row starts.
  ASSERT_EQ(buffer->line(0).substr(brk, 2), "ab") << brk;
  bool found = false;
  // The outline must start at the left text edge of the second row: the word's position is
  // measured from the break, not from the start of the line.
  for (const auto& s : rects(all, theme().editor.word_highlight_border)) {
    if (s.x == textLeft() && s.y == rowY(1)) found = true;
  }
  EXPECT_TRUE(found);
  editor->setPointer({.highlight_word = {}});
}

TEST_F(AidsTest, BracketBoxesUnderlinesAndFindOutlines) {
  load("f(abc) x\nab ab ab\nA: hi @ABCDEFGH-12345678 x");
  place(1, 0);
  testsupport::EditorPeer::setBracketMatch(*editor, editor::BracketMatch{0, 1, 0, 5});
  Diagnostics store;
  store.add("story.qorl", diag(0, 2, 2, Sev::error));    // zero width
  store.add("story.qorl", diag(0, 2, 5, Sev::warning));
  // The line has eight bytes, so columns 7 to 99 shrink to 7 to 8 and the underline is one cell
  // wide.
  store.add("story.qorl", diag(0, 7, 99, Sev::info));    // clamped to the line
  testsupport::EditorPeer::setDiagnostics(*editor, &store);
  // Each match is a line, a start column and a length, and current_match is an index into this
  // list, so the middle "ab" at column 3 is the current one.
  testsupport::EditorPeer::findBar(*editor).matches = {{1, 0, 2}, {1, 3, 2}, {1, 6, 2}, {2, 25, 1}};
  testsupport::EditorPeer::findBar(*editor).current_match = 1;
  const auto all = frame();

  const auto boxes = rects(all, theme().editor.bracket_match_border);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FLOAT_EQ(boxes[0].x, textLeft() + A());
  EXPECT_FLOAT_EQ(boxes[1].x, textLeft() + 5 * A());
  EXPECT_EQ(boxes[0].width, A());

  const auto warn = rects(all, theme().diagnostics.warning_underline);
  std::vector<SpriteData> underlines;
  // Underlines are two points high; the height separates them from anything else drawn in the same
  // colour.
  for (const auto& s : warn) if (s.height == 2) underlines.push_back(s);
  ASSERT_EQ(underlines.size(), 1u);
  EXPECT_FLOAT_EQ(underlines[0].x, textLeft() + 2 * A());
  EXPECT_FLOAT_EQ(underlines[0].width, 3 * A());
  EXPECT_FLOAT_EQ(underlines[0].y, rowY(0) + L() - 2);
  std::size_t errors = 0;
  // Adds one for each two-point rectangle below the first row's top. The zero-width error must
  // leave none.
  for (const auto& s : rects(all, theme().diagnostics.error_underline)) errors += s.height == 2 && s.y > rowY(0);
  EXPECT_EQ(errors, 0u);
  std::vector<SpriteData> info;
  for (const auto& s : rects(all, theme().diagnostics.info_underline)) if (s.height == 2) info.push_back(s);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_FLOAT_EQ(info[0].width, 1 * A());

  const auto current = rects(all, theme().find_bar.current_match_border);
  // An outline is four rectangles, one per edge. The current match has edges two points thick, the
  // others one.
  ASSERT_EQ(current.size(), 4u);
  EXPECT_FLOAT_EQ(current[0].x, textLeft() + 3 * A());
  EXPECT_EQ(current[0].height, 2.0f);  // top edge
  const auto others = rects(all, theme().find_bar.match_border);
  // Three other matches with four edges each. Index 8 is thus the first edge of the third, the one
  // behind the line ID.
  ASSERT_EQ(others.size(), 12u);
  EXPECT_EQ(others[0].height, 1.0f);
  // After the collapsed line ID (one cell): "A: hi " 6 cells, the ID, " ".
  EXPECT_FLOAT_EQ(others[8].x, textLeft() + 8 * A());
  EXPECT_FLOAT_EQ(others[8].y, rowY(2));
  // The store is a local and the editor holds a pointer to it, so it is detached before it goes
  // out of scope.
  testsupport::EditorPeer::setDiagnostics(*editor, nullptr);
}

TEST_F(AidsTest, FindOutlineAcrossAWrapBreakAndUnderAFold) {
  rect.width = 20 + 7 * A() + kStrip + 12 * A();
  load("=== a {\nword word abcdef\n}\nend");
  testsupport::EditorPeer::refindFoldRegions(*editor);
  // The breaks are read after a frame because wrapping follows the width, which has just changed.
  frame();
  const auto breaks = editor::geometry::breaksOf(editor->wrapMap(), 1);
  ASSERT_EQ(breaks.size(), 1u);
  const std::size_t brk = breaks[0];
  // The match starts two bytes before the break and is five long, so two cells end the first row
  // and three begin the next. Each part gets an outline of its own, which makes eight edges.
  testsupport::EditorPeer::findBar(*editor).matches = {{1, brk - 2, 5}, {3, 0, 3}};
  testsupport::EditorPeer::findBar(*editor).current_match = 1;
  auto all = frame();
  auto others = rects(all, theme().find_bar.match_border);
  ASSERT_EQ(others.size(), 8u);  // two rows
  EXPECT_FLOAT_EQ(others[0].y, rowY(1));
  EXPECT_FLOAT_EQ(others[0].width, 2 * A());
  EXPECT_FLOAT_EQ(others[4].x, textLeft());
  EXPECT_FLOAT_EQ(others[4].y, rowY(2));
  EXPECT_FLOAT_EQ(others[4].width, 3 * A());
  testsupport::EditorPeer::wrap(*editor).foldRegion(0, 2, buffer->lines());
  all = frame();
  EXPECT_TRUE(rects(all, theme().find_bar.match_border).empty());
  EXPECT_EQ(rects(all, theme().find_bar.current_match_border).size(), 4u);
}

// --- completion popup ----------------------------------------------------------------------------------

TEST_F(AidsTest, PopupShowsTenRowsFromTheScroll) {
  load("x");
  place(0, 1);
  testsupport::EditorPeer::setCompletionOpen(*editor, true);
  std::vector<editor::autocomplete::Item> items;
  for (int i = 0; i < 25; ++i) items.push_back({"item" + std::to_string(i), 1, 0});
  testsupport::EditorPeer::setCompletionItems(*editor, std::move(items));
  testsupport::EditorPeer::setCompletionScroll(*editor, 12);
  // The selection is an index into the whole list, not into the visible rows: 14 with a scroll of
  // 12 is the popup's third row, two line heights below its first.
  testsupport::EditorPeer::setCompletionSelected(*editor, 14);
  const auto all = frame();
  const float caret_x = textLeft() + A();
  // The popup hangs from the bottom of the cursor's row. The buffer has one line, so glyphs below
  // this height belong to the popup.
  const float b = rowY(0) + L();
  std::map<float, std::string> rows;
  for (const auto& g : glyphs(all)) {
    if (g.y > b) rows[g.y].push_back(g.ch);
  }
  std::vector<std::string> texts;
  for (auto& [y, s] : rows) texts.push_back(s);
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts.front(), "Vitem12");
  EXPECT_EQ(texts.back(), "Vitem21");
  const auto body = rects(all, theme().menu_bar.bg);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_FLOAT_EQ(body[0].x, caret_x);
  EXPECT_FLOAT_EQ(body[0].y, b);
  // Two cells for the kind's letter, six for a label such as "item12" and 12 points of padding,
  // but no less than 20 cells.
  EXPECT_FLOAT_EQ(body[0].width, std::max(2 * A() + 6 * A() + 12, 20 * A()));
  // Ten rows, with four points of padding above and four below.
  EXPECT_FLOAT_EQ(body[0].height, 10 * L() + 8);
  std::vector<SpriteData> selected;
  for (const auto& s : rects(all, theme().editor.selection_bg)) if (s.x == caret_x + 4) selected.push_back(s);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_FLOAT_EQ(selected[0].y, b + 4 + 2 * L());

  // A stale scroll past the list draws no popup at all.
  testsupport::EditorPeer::setCompletionScroll(*editor, 30);
  EXPECT_TRUE(rects(frame(), theme().menu_bar.bg).empty());
  // Scroll 24 is the last valid one for 25 items and leaves a single row, so the popup ends with
  // the list instead of filling ten rows.
  testsupport::EditorPeer::setCompletionScroll(*editor, 24);
  rows.clear();
  for (const auto& g : glyphs(frame())) if (g.y > b) rows[g.y].push_back(g.ch);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.begin()->second, "Vitem24");
}

TEST_F(AidsTest, PopupWidthKindsAndTheIgnoreRowSeparator) {
  load("x");
  place(0, 0);
  testsupport::EditorPeer::setCompletionOpen(*editor, true);
  using K = editor::autocomplete::Kind;
  // The ignore entry comes first here, with nothing above it to be separated from.
  testsupport::EditorPeer::setCompletionItems(*editor, {{"Ignore", K::ignore_word, 0}, {"a", K::keyword, 0}});
  auto all = frame();
  const auto body = rects(all, theme().menu_bar.bg);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_FLOAT_EQ(body[0].width, 20 * A());  // short items: the minimum width
  const auto separators = [&](const std::vector<RecordedInstance>& in) {
    std::vector<SpriteData> out;
    for (const auto& s : rects(in, theme().panel.border)) if (s.height == 1) out.push_back(s);
    return out;
  };
  EXPECT_TRUE(separators(all).empty()) << "the first row never gets one";
  for (const auto& g : glyphs(all)) {
    // The ignore kind is marked with a dash in the disabled colour and a keyword with a "K" in the
    // syntax colour, so the mark's colour follows the kind.
    if (g.ch == '-' && g.y > rowY(0)) {
      EXPECT_EQ(g.color, theme().controls.fg_disabled);
    }
    if (g.ch == 'K' && g.y > rowY(0)) {
      EXPECT_EQ(g.color, theme().syntax.keyword);
    }
  }

  testsupport::EditorPeer::setCompletionItems(*editor, {{"teh", K::quick_fix, 0}, {"the", K::quick_fix, 0}, {"Ignore", K::ignore_word, 0}});
  all = frame();
  const auto sep = separators(all);
  ASSERT_EQ(sep.size(), 1u);
  const float b = rowY(0) + L();
  // The ignore entry is the third row, so its line lies two rows below the padding, less its own
  // height of one point. It is inset by 8 and drawn at half the border's opacity.
  EXPECT_FLOAT_EQ(sep[0].y, b + 4 + 2 * L() - 1);
  EXPECT_FLOAT_EQ(sep[0].x, textLeft() + 8);
  EXPECT_FLOAT_EQ(sep[0].a, theme().panel.border.a / 2);
}

// --- find bar buttons ----------------------------------------------------------------------------------

TEST_F(AidsTest, ToggleAndIconButtonStates) {
  using editor::FindBarControl;
  const auto& fb = theme().find_bar;
  struct Case {
    bool active, hovered;
    // Number of background quads and of outline edges expected. An active button that is also
    // hovered still gets a single fill; a merely hovered one gets the fill without the outline and
    // keeps its label dim.
    std::size_t fills, outline;
    float label_alpha;
  } cases[] = {{true, false, 1, 4, 1.0f}, {true, true, 1, 4, 1.0f}, {false, true, 1, 0, 0.6f}, {false, false, 0, 0, 0.6f}};
  for (const auto& c : cases) {
    testsupport::EditorPeer::findBar(*editor).hovered = c.hovered ? std::optional(FindBarControl::match_case) : std::nullopt;
    // The frame holds nothing but the one button, so every recorded instance can be counted as
    // part of it.
    ASSERT_TRUE(canvas->beginFrame());
    ASSERT_TRUE(editor->findBar().renderToggleButton(*canvas, "Aa", FindBarControl::match_case, c.active, 100, 50, 30));
    ASSERT_TRUE(canvas->endFrame());
    const auto all = canvas->instances();
    std::size_t fills = 0, outline = 0, labels = 0;
    for (const auto& i : all) {
      const auto& s = i.sprite;
      if (i.texture == canvas->whiteTexture() && sameRgb(s, fb.button_hover_bg)) {
        ++fills;
        // The button was placed at y 50, and its fill is inset by two points at the top.
        EXPECT_EQ(s.y, 52.0f);
        EXPECT_EQ(s.height, 24.0f);
      } else if (i.texture == canvas->whiteTexture() && sameRgb(s, fb.button_text)) {
        ++outline;
        EXPECT_FLOAT_EQ(s.a, 0.4f);
      } else if (i.texture == canvas->fontAtlas(FontSlot::ui)->texture()) {
        ++labels;
        EXPECT_FLOAT_EQ(s.a, c.label_alpha);
      }
    }
    EXPECT_EQ(fills, c.fills) << c.active << c.hovered;
    EXPECT_EQ(outline, c.outline) << c.active << c.hovered;
    // One quad for each letter of "Aa".
    EXPECT_EQ(labels, 2u);
  }
  // A hover of another control does not light this one.
  for (const auto hovered : {std::optional(FindBarControl::previous), std::optional(FindBarControl::next)}) {
    ASSERT_TRUE(canvas->beginFrame());
    ASSERT_TRUE(editor::FindReplaceBar::renderIconButton(hovered, *canvas, 1, FindBarControl::next, 200, 10, 40));
    ASSERT_TRUE(canvas->endFrame());
    const auto all = canvas->instances();
    EXPECT_EQ(rects(all, fb.button_hover_bg).size(), hovered == FindBarControl::next ? 1u : 0u);
    const auto icon = icons(all, Icon::chevron_down);
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_EQ(icon[0].width, 14.0f);
    // The last argument is the width: an icon of 14 centred in 40 leaves 13 on each side, so it
    // starts at 200 + 13.
    EXPECT_EQ(icon[0].x, 213.0f);
    EXPECT_EQ(icon[0].y, 17.0f);
  }
}

// --- status bar ----------------------------------------------------------------------------------------

TEST_F(AidsTest, StatusCounts) {
  struct Case {
    std::string text;
    // Words are runs of non-blank characters, and each newline counts as one character: "\ta\tb
    // c\n\n d" has 6 + 2 + 2 = 10 characters and four words.
    std::size_t words, chars;
  } cases[] = {{"", 0, 0}, {"ab\ncd", 2, 5}, {"a  b", 2, 4}, {"    ", 0, 4}, {"\ta\tb c\n\n d", 4, 10}};
  for (const auto& c : cases) {
    load(c.text);
    // The counts are called directly, without a frame, so the flag makes sure this text is counted
    // afresh and must be clear afterwards.
    testsupport::EditorPeer::setCountsDirty(*editor, true);
    editor::render::aids::updateCounts(*editor);
    EXPECT_EQ(editor->status().counts.words, c.words) << c.text;
    EXPECT_EQ(editor->status().counts.chars, c.chars) << c.text;
    EXPECT_FALSE(editor->status().counts.dirty);
  }
  // After edits only the changed lines are recounted; the totals match a full count.
  load("ab cd\nef\n\tg h\nlast line");
  // Takes a full count first, so that the edits below have totals to be applied to.
  editor::render::aids::updateCounts(*editor);
  const auto check = [&](const char* what) {
    editor::render::aids::updateCounts(*editor);
    std::size_t words = 0;
    // The words can be summed line by line because a newline ends a word. The characters are
    // compared with the size of the whole text, newlines included.
    for (std::size_t i = 0; i < buffer->lineCount(); ++i) words += editor::LineCounts::wordsIn(buffer->line(i));
    EXPECT_EQ(editor->status().counts.words, words) << what;
    EXPECT_EQ(editor->status().counts.chars, buffer->text().size()) << what;
  };
  place(1, 1);
  // Inserted in the middle of "ef", this splits the line: "ex y", "z w" and "vf". The old line
  // changes and two new ones appear, so both kinds of change are counted at once.
  ASSERT_TRUE(buffer->insertText("x y\nz w\nv"));
  check("insert lines");
  // The selection starts and ends inside a line, so the rest of the first and the last are joined
  // into one, and the lines between are gone.
  select(0, 1, 3, 2);
  ASSERT_TRUE(buffer->deleteSelection());
  check("delete lines");
  buffer->undo();
  check("undo");
  load("one");
  check("load");

  load("");
  testsupport::EditorPeer::setCountsDirty(*editor, true);
  const auto all = frame();
  EXPECT_EQ(allUiText(all), "Ln1,Col11lines0words0chars");
}

TEST_F(AidsTest, StatusBarItems) {
  load("ab\ncd");
  place(1, 1);
  Diagnostics store;
  store.add("story.qorl", diag(0, 0, 1, Sev::error, "elsewhere"));
  // Two diagnostics are on the cursor's line. The bar shows the one added first, although the
  // second is an error, and ignores the one on the other line.
  store.add("story.qorl", diag(1, 0, 1, Sev::warning, "careful"));
  store.add("story.qorl", diag(1, 0, 1, Sev::error, "second"));
  testsupport::EditorPeer::setDiagnostics(*editor, &store);
  auto all = frame();
  const float bar_y = rect.y + rect.height - 24;
  const auto bg = rects(all, theme().editor.status_bar_bg);
  ASSERT_EQ(bg.size(), 1u);
  EXPECT_EQ(bg[0].y, bar_y);
  EXPECT_EQ(allUiText(all), "Ln2,Col2careful2lines2words5chars");
  // Refers to the record of the last frame, which holds what was drawn and where, so that a click
  // can be matched to it.
  const auto& item = editor->status().items.diag;
  ASSERT_TRUE(item.present);
  EXPECT_EQ(item.text, "careful");
  const float pos_w = canvas->measureText(FontSlot::ui, "Ln 2, Col 2");
  EXPECT_FLOAT_EQ(item.x_start, rect.x + 10 + pos_w + 20);  // vim off: 20 points after the position
  const auto copy = icons(all, Icon::copy);
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_FLOAT_EQ(copy[0].x, item.x_start + canvas->measureText(FontSlot::ui, "careful") + 6);
  EXPECT_EQ(copy[0].y, bar_y + 4);
  EXPECT_EQ(copy[0].width, 16.0f);
  EXPECT_FLOAT_EQ(copy[0].a, 0.6f);
  // The hit area runs from the text's start to the icon's right edge, so text, gap and icon form
  // one target.
  EXPECT_FLOAT_EQ(item.x_end, copy[0].x + 16);
  EXPECT_FALSE(editor->status().items.keymap.present);

  // The vim status message comes before the diagnostic.
  editor->setStatusMessage("E492: Not an editor command");
  all = frame();
  EXPECT_FALSE(editor->status().items.diag.present);
  EXPECT_EQ(allUiText(all), "Ln2,Col2E492:Notaneditorcommand2lines2words5chars");
  editor->setStatusMessage({});

  // Vim mode: the mode word, or the typed ex command or search.
  config::Settings::program.vim_mode_enabled = true;
  struct Mode {
    editor::vim::Mode mode;
    std::string_view line;
    std::string want;
  } modes[] = {{editor::vim::Mode::normal, "", "NORMAL"},
               {editor::vim::Mode::visual_line, "", "V-LINE"},
               {editor::vim::Mode::command, "wq", ":wq"},
               {editor::vim::Mode::search, "abc", "/abc"}};
  for (const auto& m : modes) {
    testsupport::EditorPeer::vim(*editor).mode = m.mode;
    // The typed line is a fixed buffer with a separate length. The length below has to be set with
    // it, since an empty line leaves the old characters in place.
    std::ranges::copy(m.line, testsupport::EditorPeer::vim(*editor).command_line.begin());
    testsupport::EditorPeer::vim(*editor).command_len = m.line.size();
    all = frame();
    EXPECT_EQ(allUiText(all), "Ln2,Col2" + m.want + "careful2lines2words5chars");
  }
  testsupport::EditorPeer::vim(*editor).mode = editor::vim::Mode::normal;
  testsupport::EditorPeer::vim(*editor).command_len = 0;
  // The setting is global and outlives the test, so it is put back for those that follow.
  config::Settings::program.vim_mode_enabled = false;

  // A keymap error hides the message and the diagnostic; too long a text
  // shows a short one and keeps the hit record.
  editor->setStatusMessage("E492: Not an editor command");
  testsupport::EditorPeer::keymap(*editor).loaded = true;
  testsupport::EditorPeer::keymap(*editor).last_error = {7, "unknown action 'jump'", true};
  all = frame();
  // The error takes precedence while the status message is still set, which is why that message
  // returns once the keymap is marked as not loaded.
  EXPECT_EQ(allUiText(all), "Ln2,Col2.mirvelvimrc:7:unknownaction'jump'2lines2words5chars");
  EXPECT_FALSE(editor->status().items.diag.present);
  ASSERT_TRUE(editor->status().items.keymap.present);
  EXPECT_EQ(editor->status().items.keymap.line, 7u);
  EXPECT_FLOAT_EQ(editor->status().items.keymap.x_start, rect.x + 10 + pos_w + 20);
  // The hit area covers the text as drawn, file name and line number included, and has no icon
  // behind it.
  EXPECT_FLOAT_EQ(editor->status().items.keymap.x_end,
                  editor->status().items.keymap.x_start +
                      canvas->measureText(FontSlot::ui, ".mirvelvimrc:7: unknown action 'jump'"));
  // 310 characters are too many for the item, so a fixed short text replaces the message; the
  // record stays present and still leads to the error.
  testsupport::EditorPeer::keymap(*editor).last_error.message = std::string(310, 'x');
  all = frame();
  EXPECT_EQ(allUiText(all), "Ln2,Col2.mirvelvimrc:parseerror2lines2words5chars");
  EXPECT_TRUE(editor->status().items.keymap.present);
  testsupport::EditorPeer::keymap(*editor).loaded = false;  // a keymap not in force shows no error
  all = frame();
  EXPECT_FALSE(editor->status().items.keymap.present);
  EXPECT_EQ(allUiText(all), "Ln2,Col2E492:Notaneditorcommand2lines2words5chars");
  testsupport::EditorPeer::keymap(*editor).loaded = true;

  // Too narrow for a middle item: nothing, no hit record.
  rect.width = 260;
  all = frame();
  EXPECT_FALSE(editor->status().items.diag.present);
  EXPECT_FALSE(editor->status().items.keymap.present);
  EXPECT_TRUE(icons(all, Icon::copy).empty());
  testsupport::EditorPeer::setDiagnostics(*editor, nullptr);
}

// A narrow bar: the middle item is cut at the counts, the counts shorten to
// the line count and then give way; no two items are drawn over each other
// (their characters would interleave in x order).
TEST_F(AidsTest, StatusBarItemsNeverOverlap) {
  std::string text;
  // Gives 3019 words, 3020 lines counting the empty last one, and 15095 characters at five a line,
  // so the counts are long enough to compete for room.
  for (int i = 0; i < 3019; ++i) text += "word\n";
  load(text);
  place(0, 0);
  config::Settings::program.vim_mode_enabled = true;
  testsupport::EditorPeer::vim(*editor).mode = editor::vim::Mode::normal;
  frame();
  auto w = [&](std::string_view s) { return canvas->measureText(FontSlot::ui, s); };
  // The recorded text has no spaces, so expected strings drop them too before they are compared.
  auto squeezed = [](std::string s) {
    std::erase(s, ' ');
    return s;
  };
  const std::string lines = std::to_string(editor->buffer().lineCount()) + " lines";
  const std::string full = lines + "  " + std::to_string(editor->status().counts.words) + " words  " +
                           std::to_string(editor->status().counts.chars) + " chars";
  // Where the mode word and its gap end: a margin of 10, the position, a gap of 10, the mode and
  // another 10. The widths below are built from it, so they follow the font's own measurements.
  const float modeEnd = 10 + w("Ln 1, Col 1") + 10 + w("NORMAL") + 10;
  // The 12 points added to a width are the right margin of 10 and two to spare. With room for the
  // line count alone, words and characters are dropped; 20 points short of the mode's end, no
  // count is left.
  const struct {
    float width;
    std::string want;
  } cases[] = {
      {modeEnd + w(full) + 12, "Ln1,Col1NORMAL" + squeezed(full)},
      {modeEnd + w(lines) + 12, "Ln1,Col1NORMAL" + squeezed(lines)},
      {modeEnd - 20, "Ln1,Col1NORMAL"},
  };
  const float fullWidth = rect.width;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    rect.width = c.width;
    EXPECT_EQ(allUiText(frame()), c.want);
  }
  // A long diagnostic's hit area ends where the counts begin.
  Diagnostics store;
  store.add("story.qorl", diag(0, 0, 1, Sev::error, std::string(200, 'x')));
  testsupport::EditorPeer::setDiagnostics(*editor, &store);
  rect.width = 700;
  frame();
  ASSERT_TRUE(editor->status().items.diag.present);
  // The full counts end 10 points from the right edge, and another 10 points keep the diagnostic
  // apart from them.
  EXPECT_LE(editor->status().items.diag.x_end, rect.x + rect.width - 10 - w(full) - 10);
  testsupport::EditorPeer::setDiagnostics(*editor, nullptr);
  rect.width = fullWidth;
  config::Settings::program.vim_mode_enabled = false;
}

// --- preparing and painting ----------------------------------------------------------------------

// Painting reads the prepared record alone: what it places for the pointer
// (the minimap's strip and box, the status bar's copy target) comes back in
// its output and reaches the widget only when render() gives it over; one
// record painted twice draws the same frame and places the same; a minimap
// not drawn places nothing, and the widget keeps where it last was.
TEST_F(AidsTest, PaintingHandsBackWhatItPlacedForTheWidgetToTake) {
  rect = {0, 0, 800, 344};
  script(lines(300, "ab cd"));
  place(120, 1);
  Diagnostics store;
  store.add("story.qorl", diag(120, 0, 2, Sev::warning, "careful"));
  testsupport::EditorPeer::setDiagnostics(*editor, &store);
  // Copied after the first frame, so that it can be compared while the reference state changes.
  // The diagnostic was attached after that frame, so the bar has no record of it yet.
  const float box_before = editor->minimapState().box_y;
  ASSERT_FALSE(editor->status().items.diag.present);
  const float scroll = 100 * L();
  // Paints a prepared record without going through render(), so nothing is handed to the widget
  // and the output stays in `out`.
  const auto paint = [&](const editor::render::Display& shown, editor::render::Painted& out) {
    EXPECT_TRUE(canvas->beginFrame());
    EXPECT_TRUE(editor::render::paint(shown, *canvas, out));
    EXPECT_TRUE(canvas->endFrame());
    return canvas->instances();
  };
  // Compares texture, place, size, texture coordinates and colour of every quad in drawing order,
  // without tolerance: equal input has to give exactly equal frames.
  const auto same = [](const std::vector<RecordedInstance>& a, const std::vector<RecordedInstance>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const SpriteData &x = a[i].sprite, &y = b[i].sprite;
      if (a[i].texture != b[i].texture || x.x != y.x || x.y != y.y || x.width != y.width || x.height != y.height ||
          x.texU != y.texU || x.texV != y.texV || x.r != y.r || x.g != y.g || x.b != y.b || x.a != y.a) {
        return false;
      }
    }
    return true;
  };

  const editor::render::Display shown = editor::render::prepare(*editor, *font, rect, scroll);
  editor::render::Painted painted, again;
  const auto first = paint(shown, painted);
  // Both checks come between painting and the first render(), the one moment at which a write from
  // paint() into the widget would show.
  EXPECT_FALSE(editor->status().items.diag.present);
  EXPECT_EQ(editor->minimapState().box_y, box_before);
  ASSERT_TRUE(painted.status && painted.status->diag.present);
  EXPECT_EQ(painted.status->diag.text, "careful");
  EXPECT_FALSE(painted.status->keymap.present);
  ASSERT_TRUE(painted.minimap);
  EXPECT_GT(painted.minimap->box_y, box_before);  // scrolled a third of the way down
  EXPECT_TRUE(same(paint(shown, again), first));
  ASSERT_TRUE(again.status && again.minimap);
  EXPECT_EQ(again.status->diag.x_start, painted.status->diag.x_start);
  EXPECT_EQ(again.status->diag.x_end, painted.status->diag.x_end);
  EXPECT_EQ(again.minimap->box_y, painted.minimap->box_y);

  // render() prepares and paints the same frame, then the widget takes it.
  EXPECT_TRUE(same(frame(scroll), first));
  const auto& item = editor->status().items.diag;
  ASSERT_TRUE(item.present);
  EXPECT_EQ(item.text, "careful");
  EXPECT_EQ(item.x_start, painted.status->diag.x_start);
  EXPECT_EQ(item.x_end, painted.status->diag.x_end);
  EXPECT_EQ(item.y, painted.status->diag.y);
  EXPECT_EQ(item.height, painted.status->diag.height);
  const auto& mm = editor->minimapState();
  EXPECT_EQ(mm.strip_x, painted.minimap->strip_x);
  EXPECT_EQ(mm.strip_y, painted.minimap->strip_y);
  EXPECT_EQ(mm.strip_height, painted.minimap->strip_height);
  EXPECT_EQ(mm.track_height, painted.minimap->track_height);
  EXPECT_EQ(mm.scroll_range, painted.minimap->scroll_range);
  EXPECT_EQ(mm.box_y, painted.minimap->box_y);
  EXPECT_EQ(mm.box_height, painted.minimap->box_height);

  // Hidden, the minimap places nothing; the widget keeps its last place.
  editor->setViewSettings({.sticky_scroll = true, .minimap = false});
  // A fresh record starts without a minimap, so an empty one afterwards means that painting put
  // nothing there.
  editor::render::Painted hidden;
  paint(editor::render::prepare(*editor, *font, rect, 0), hidden);
  EXPECT_FALSE(hidden.minimap);
  frame(0);
  // The scroll is back at 0, but the box still has its place from the scrolled frame: without a
  // minimap in the output there is nothing for the widget to take.
  EXPECT_EQ(editor->minimapState().box_y, painted.minimap->box_y);
}

}  // namespace
}  // namespace editortest
