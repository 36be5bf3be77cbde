/*
 * Drives the search view without a window, on a canvas that records the sprites it is given. Tests
 * put matches into the view's results, mostly by scanning text directly, then send presses, moves
 * and drags at computed positions and read back the returned click, the view's state or the
 * recorded sprites. Painting, hovering and pressing must agree on one layout: headers and matches
 * of open groups form a single run of rows, each one line height tall, starting 60 below the inner
 * top and shifted up by the scroll.
 */
#include "ui/views/search_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/theme.h"
#include "views/view_fixture.h"

namespace {

using ui::SearchClick;
using ui::SearchView;
using Kind = ui::SearchClick::Kind;

// Positions are computed from the UI font's line height L and cell width A, so the expectations
// hold for whatever size the font has.
class SearchViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas = viewtest::canvasWithUiFont();
    // A fatal failure here keeps the test body from running, so the tests can use the canvas
    // without checking it.
    ASSERT_TRUE(canvas);
    L = canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight();
    A = canvas->fontAtlas(rendering::FontSlot::ui)->cellWidth();
  }
  // Three groups: a.qorl with 2 matches, b.qorl with 3, c.qorl with 1.
  void fill() {
    view.results.scanFile("foo 1\nfoo 2\n", "/p/a.qorl", "/p", "foo", {});
    view.results.scanFile("foo\nx\nfoo\nfoo", "/p/b.qorl", "/p", "foo", {});
    view.results.scanFile("  bar foo", "/p/sub/c.qorl", "/p", "foo", {});
    ASSERT_EQ(view.results.groups().size(), 3u);
  }
  // The middle of row `row` counted from the first row.
  float rowY(int row) const { return area.inner.y + 60 + (static_cast<float>(row) + 0.5f) * L - area.scroll; }
  SearchClick press(float x, float y, input::Modifiers m = {}) {
    return view.handleClick(area, *canvas, m, x, y);
  }
  // The text may point into the local buffer, so it is copied before the buffer goes away.
  std::string summary() const {
    char buffer[64];
    return std::string(view.summary(buffer));
  }

  std::unique_ptr<rendering::RecordingCanvas> canvas;
  float L = 0;
  float A = 0;
  SearchView view;
  // The last argument is the scroll offset. Handlers and paint take the area anew on each call, so
  // a test scrolls or resizes by changing this member.
  ui::ViewArea area = ui::ViewArea::fromRect({0, 40, 320, 600}, 4, 36, 0);
};

TEST_F(SearchViewTest, SummaryTexts) {
  EXPECT_EQ(summary(), "");
  view.query.setText("nothing yet");
  EXPECT_EQ(summary(), "No results found");  // before any search
  view.results.scanFile("x foo", "/p/a.qorl", "/p", "foo", {});
  // The wording has no singular form.
  EXPECT_EQ(summary(), "1 results in 1 files");
  view.clearResults();
  fill();
  EXPECT_EQ(summary(), "6 results in 3 files");
  // Clearing the results leaves the query alone; the summary goes blank only once both are empty.
  view.clearResults();
  view.query.clear();
  EXPECT_EQ(summary(), "");
}

TEST_F(SearchViewTest, SearchRunsOnlyWhenAskedAndEmptyQueryClears) {
  testsupport::TempDir dir;
  viewtest::makeTree(dir.path(), {"scenes/intro.qorl"}, "Hello\n  hello there\n");
  view.focused = true;
  view.handleTextInput("hello");
  EXPECT_TRUE(view.results.groups().empty());  // typing does not search
  view.search(dir.path());
  ASSERT_EQ(view.results.groups().size(), 1u);
  EXPECT_EQ(view.results.groups()[0].displayPath, "scenes/intro.qorl");
  EXPECT_EQ(view.results.total(), 2u);
  // Flipping Match Case keeps the shown results until the next search.
  press(SearchView::tooltipInfo(0, area)->anchor.x + 1, area.inner.y + 10);
  EXPECT_TRUE(view.matchCase);
  EXPECT_EQ(view.results.total(), 2u);
  view.search(dir.path());
  EXPECT_EQ(view.results.total(), 1u);
  EXPECT_EQ(view.results.groups()[0].matches[0].line, 2u);
  // Half a unit inside the right edge and one unit above the bottom edge of the 28 by 24 button,
  // so this also checks how far the button reaches.
  press(SearchView::tooltipInfo(1, area)->anchor.x + 27.5f, area.inner.y + 31);
  EXPECT_TRUE(view.wholeWord);
  view.query.clear();
  view.search(dir.path());
  EXPECT_TRUE(view.results.groups().empty());
  EXPECT_EQ(view.results.total(), 0u);
}

TEST_F(SearchViewTest, CollapsingLowersTheContentHeightByOneRowPerMatch) {
  // Without a font there is no row height to work with and the result is 0; with one, the 60 above
  // the rows counts even when there are no results.
  EXPECT_EQ(view.contentHeight(nullptr), 0);
  EXPECT_EQ(view.contentHeight(canvas->fontAtlas(rendering::FontSlot::ui)), 60);
  fill();
  const auto* font = canvas->fontAtlas(rendering::FontSlot::ui);
  // Three headers and six matches make nine rows; collapsing b.qorl takes away its three matches
  // and keeps its header.
  EXPECT_FLOAT_EQ(view.contentHeight(font), 60 + 9 * L);
  view.results.groups()[1].collapsed = true;
  EXPECT_FLOAT_EQ(view.contentHeight(font), 60 + 6 * L);
}

TEST_F(SearchViewTest, PressesWalkTheRows) {
  fill();
  const float x = area.inner.x + 40;
  // Rows: 0 a header, 1-2 a, 3 b header, 4-6 b, 7 c header, 8 c.
  EXPECT_EQ(press(x, rowY(0)).kind, Kind::toggle_group);
  EXPECT_EQ(press(x, rowY(3)).group, 1u);
  SearchClick hit = press(x, rowY(5));
  EXPECT_EQ(hit.kind, Kind::open_match);
  EXPECT_EQ(hit.path, "/p/b.qorl");
  EXPECT_EQ(hit.line, 3u);
  EXPECT_EQ(hit.start, 0u);
  hit = press(x, rowY(8));
  EXPECT_EQ(hit.path, "/p/sub/c.qorl");
  // The click carries the offset in the file's line, indentation included: two spaces and "bar "
  // come to 6.
  EXPECT_EQ(hit.start, 6u);
  EXPECT_EQ(press(x, rowY(9)).kind, Kind::none);
  // A collapsed group keeps only its header row.
  view.results.groups()[0].collapsed = true;
  // With the two matches of a.qorl hidden, the header of b.qorl moves up to row 1 and its first
  // match to row 2.
  EXPECT_EQ(press(x, rowY(1)).group, 1u);
  EXPECT_EQ(press(x, rowY(2)).line, 1u);
}

TEST_F(SearchViewTest, PressesAndHoverOutsideTheRowsAreaFindNothing) {
  fill();
  area.scroll = 3 * L;  // rows 0-2 now lie under the header band
  const float x = area.inner.x + 40;
  // The summary line, where row 2 would sit once scrolled, is not a row.
  for (float y : {area.inner.y + 36, area.inner.y + 45, area.inner.y + 59.5f}) {
    EXPECT_EQ(press(x, y).kind, Kind::none) << y;
    view.handleMouseMove(area, *canvas, x, y);
    EXPECT_EQ(view.hoveredMatch, std::nullopt) << y;
  }
  EXPECT_EQ(press(x, rowY(3)).group, 1u);  // the first row drawn
  // At and below the bottom of the rows' area (top + ch - 8) nothing is hit.
  area = ui::ViewArea::fromRect({0, 40, 320, static_cast<float>(std::floor(60 + 4 * L + 16))}, 4, 36, 0);
  // The bottom bound is exclusive: a press exactly on it finds nothing, and half a unit higher it
  // still hits row 3.
  const float bottom = area.inner.y + area.inner.height - 8;
  ASSERT_GT(rowY(4), bottom);
  EXPECT_EQ(press(x, bottom).kind, Kind::none);
  EXPECT_EQ(press(x, bottom - 0.5f).kind, Kind::toggle_group);  // row 3, b's header
}

TEST_F(SearchViewTest, HoverCountsMatchesOfCollapsedGroups) {
  fill();
  view.results.groups()[0].collapsed = true;
  // Rows: 0 a header, 1 b header, 2-4 b matches (global 2-4), 5 c header, 6 c (global 5).
  view.handleMouseMove(area, *canvas, area.inner.x + 40, rowY(3));
  // The hover index runs over all matches, hidden ones included: a.qorl keeps 0 and 1 while
  // collapsed, so the second match of b.qorl is 3. Collapsing a group therefore does not renumber
  // the matches after it.
  EXPECT_EQ(view.hoveredMatch, 3u);
  view.handleMouseMove(area, *canvas, area.inner.x + 40, rowY(6));
  EXPECT_EQ(view.hoveredMatch, 5u);
  view.handleMouseMove(area, *canvas, area.inner.x + 40, rowY(1));
  EXPECT_EQ(view.hoveredMatch, std::nullopt);  // headers are never hovered
  // Rows react only within a side margin: 7 from the left edge is outside, and so is 8 from the
  // right.
  view.handleMouseMove(area, *canvas, area.inner.x + 7, rowY(3));
  EXPECT_EQ(view.hoveredMatch, std::nullopt);
  view.handleMouseMove(area, *canvas, area.inner.x + area.inner.width - 8, rowY(3));
  EXPECT_EQ(view.hoveredMatch, std::nullopt);
  // Toggles.
  view.handleMouseMove(area, *canvas, area.inner.x + area.inner.width - 36, area.inner.y + 8);
  EXPECT_EQ(view.hoveredToggle, 1u);
  // The first toggle covers 68 to 40 from the right edge with its right end excluded, and the
  // second begins at 36, so this point falls in the gap between them.
  view.handleMouseMove(area, *canvas, area.inner.x + area.inner.width - 40, area.inner.y + 8);
  EXPECT_EQ(view.hoveredToggle, std::nullopt);
  view.handleMouseMove(area, *canvas, area.inner.x + area.inner.width - 68, area.inner.y + 31);
  EXPECT_EQ(view.hoveredToggle, 0u);
  const auto tip = SearchView::tooltipInfo(1, area);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text, "Match Whole Word");
  EXPECT_EQ(tip->anchor.x, area.inner.x + area.inner.width - 36);
  EXPECT_EQ(tip->anchor.y, area.inner.y + 8);
  EXPECT_EQ(tip->anchor.width, 28);
  EXPECT_EQ(tip->anchor.height, 24);
  EXPECT_EQ(SearchView::tooltipInfo(0, area)->text, "Match Case");
  EXPECT_FALSE(SearchView::tooltipInfo(2, area));
}

TEST_F(SearchViewTest, FieldPressFocusesAndDragMovesTheCaretByWholeCharacters) {
  view.query.setText("a\xC3\xA9\xE2\x82\xAC" "b");  // a, é (2 bytes), € (3 bytes), b
  const float fieldX = area.inner.x + 8;
  EXPECT_FALSE(view.focused);
  // The text begins 4 into the field, so a press at 2 is left of the first character and puts the
  // caret at 0.
  EXPECT_EQ(press(fieldX + 2, area.inner.y + 12).kind, Kind::none);
  EXPECT_TRUE(view.focused);
  EXPECT_TRUE(view.query.mouse_selecting);
  EXPECT_EQ(view.query.cursor, 0u);
  const std::string_view text = view.query.text;
  auto width = [&](std::size_t bytes) { return canvas->measureText(rendering::FontSlot::ui, text.substr(0, bytes)); };
  // Byte offsets at which a character begins or the text ends. The caret may stop only at these,
  // since any other offset would split a UTF-8 sequence.
  const std::vector<std::size_t> bounds = {0, 1, 3, 6, 7};
  for (std::size_t k = 1; k < bounds.size(); ++k) {
    // The caret changes sides at the middle of a character, so a quarter unit either way picks the
    // boundary before or after it.
    const float mid = (width(bounds[k - 1]) + width(bounds[k])) / 2;
    view.handleMouseDrag(area, *canvas, fieldX + 4 + mid - 0.25f);
    EXPECT_EQ(view.query.cursor, bounds[k - 1]) << k;
    view.handleMouseDrag(area, *canvas, fieldX + 4 + mid + 0.25f);
    EXPECT_EQ(view.query.cursor, bounds[k]) << k;
  }
  view.handleMouseDrag(area, *canvas, fieldX + 500);
  EXPECT_EQ(view.query.cursor, text.size());
  view.handleMouseDrag(area, *canvas, fieldX + 4);
  EXPECT_EQ(view.query.cursor, 0u);
  // The anchor stayed where the press put it: the drag extends a selection.
  view.handleMouseDrag(area, *canvas, fieldX + 4 + width(3) + 0.5f);
  EXPECT_TRUE(view.query.hasSelection());
  EXPECT_EQ(view.query.selectedText(), "a\xC3\xA9");
  // Without the field's mouse selection a drag does nothing.
  view.query.mouse_selecting = false;
  view.handleMouseDrag(area, *canvas, fieldX + 500);
  // The caret is still where the previous drag left it; a working drag that far right would have
  // moved it to the end, 7.
  EXPECT_EQ(view.query.cursor, 3u);
}

TEST_F(SearchViewTest, TypingReplacesTheSelectionAndDropsLineBreaks) {
  view.handleTextInput("ignored");
  EXPECT_EQ(view.query.text, "");  // not focused
  view.focused = true;
  view.handleTextInput("ab\r\ncd\n");
  EXPECT_EQ(view.query.text, "abcd");
  // Selects bytes 1 to 3, "bc". The typed text takes their place and the caret ends up behind it,
  // at 2.
  view.query.anchor = 1;
  view.query.cursor = 3;
  view.query.has_anchor = true;
  view.handleTextInput("X");
  EXPECT_EQ(view.query.text, "aXd");
  EXPECT_EQ(view.query.cursor, 2u);
  EXPECT_TRUE(view.results.groups().empty());
}

// Compares alpha as well, because the highlight differs from its theme colour only there.
bool sameColor(const rendering::SpriteData& s, rendering::Color c) {
  return std::fabs(s.r - c.r) < 1e-6 && std::fabs(s.g - c.g) < 1e-6 && std::fabs(s.b - c.b) < 1e-6 &&
         std::fabs(s.a - c.a) < 1e-6;
}

TEST_F(SearchViewTest, PaintsMatchRowsWithTheHighlightAfterTheShownText) {
  const config::Theme& theme = config::Theme::themes[0];
  view.results.scanFile("    let foo = 1\n", "/p/a.qorl", "/p", "foo", {});
  // The match starts at 1 and the shown text at 3, so its column is 0. The group is collapsed
  // below, so it must add a chevron but no highlight.
  view.results.scanFile("   x\n", "/p/b.qorl", "/p", "  x", ui::SearchOptions{});
  view.results.groups()[1].collapsed = true;
  view.hoveredMatch = 0;
  ASSERT_TRUE(canvas->beginFrame());
  ASSERT_TRUE(view.paint(*canvas, area, theme));
  ASSERT_TRUE(canvas->endFrame());
  const float tx = area.inner.x + 8 + 5 * A;
  // Row 0 is the group's header, which puts the first match one line height below the top of the
  // rows.
  const float firstMatchTop = area.inner.y + 60 + L;
  int highlights = 0, hovered = 0, chevrons = 0;
  for (const auto& inst : canvas->instances()) {
    const auto& s = inst.sprite;
    // Sprites are told apart by depth: 0.55 for the highlight, 0.5 for the hovered row, and 0.9
    // with the icon texture for chevrons. Changing a depth in paint makes these counts fail.
    if (s.z == 0.55f) {
      ++highlights;
      // The highlight is offset by the width of "let ", the shown text before the match, and not
      // by the four spaces that were trimmed.
      EXPECT_FLOAT_EQ(s.x, tx + canvas->measureText(rendering::FontSlot::ui, "let "));
      EXPECT_FLOAT_EQ(s.y, firstMatchTop);
      EXPECT_FLOAT_EQ(s.width, canvas->measureText(rendering::FontSlot::ui, "foo"));
      EXPECT_TRUE(sameColor(s, {theme.find_bar.match_border.r, theme.find_bar.match_border.g,
                                theme.find_bar.match_border.b, 0.4f}));
    }
    if (s.z == 0.5f) {
      ++hovered;
      EXPECT_FLOAT_EQ(s.y, firstMatchTop);
      EXPECT_FLOAT_EQ(s.width, area.inner.width);
    }
    if (inst.texture == canvas->iconAtlas().texture && s.z == 0.9f) {
      ++chevrons;
      EXPECT_FLOAT_EQ(s.width, 0.6f * L);
    }
  }
  EXPECT_EQ(highlights, 1);
  EXPECT_EQ(hovered, 1);
  // One for each header, whether its group is open or collapsed.
  EXPECT_EQ(chevrons, 2);
}

TEST_F(SearchViewTest, PaintSkipsRowsOutsideTheArea) {
  const config::Theme& theme = config::Theme::themes[0];
  std::string many;
  // One header and 200 matches give enough rows to fill the area even when scrolled down by 100,
  // and the header is then out of sight.
  for (int i = 0; i < 200; ++i) many += "foo\n";
  view.results.scanFile(many, "/p/a.qorl", "/p", "foo", {});
  area.scroll = 100 * L;
  ASSERT_TRUE(canvas->beginFrame());
  ASSERT_TRUE(view.paint(*canvas, area, theme));
  ASSERT_TRUE(canvas->endFrame());
  const float rowsTop = area.inner.y + 60;
  const float rowsBottom = area.inner.y + area.inner.height - 8;
  int rows = 0;
  for (const auto& inst : canvas->instances()) {
    if (inst.sprite.z == 0.55f) {
      ++rows;
      // A row that is partly inside still has to be drawn; one that merely touches an edge does
      // not.
      EXPECT_GT(inst.sprite.y + L, rowsTop);
      EXPECT_LT(inst.sprite.y, rowsBottom);
    }
  }
  // The scroll is a whole number of rows, so the first one starts exactly at the top and only the
  // last can be cut off. A height of 530 with rows of 20 would give 26.5, hence 27 rows.
  EXPECT_EQ(rows, static_cast<int>(std::ceil((rowsBottom - rowsTop) / L)));
}

}  // namespace
