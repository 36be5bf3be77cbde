// The editor's viewport: the row a text position is drawn on, and the scroll
// that reveals or centres a row in the text area below the insets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/line_store.h"
#include "core/wrap_map.h"
#include "editor/viewport.h"

namespace {

// A panel 300 points high with a 40-point inset above its text: 260 points of
// 20-point rows (13 rows), of which the last 20 points draw no row; 100 rows
// of text, a margin of 3 rows.
editor::Viewport::Area area() {
  return {.height = 300.0f, .top_inset = 40.0f, .bottom_inset = 20.0f, .line_height = 20.0f, .margin_rows = 3.0f, .total_rows = 100};
}

TEST(Viewport, RevealMovesTheLeastThatKeepsTheMargin) {
  struct Case {
    const char* name;
    float scroll;
    std::size_t row;
    float after;
  };
  const Case cases[] = {
      {"in view, margins kept: no move", 100.0f, 10, 100.0f},
      {"above: its top a margin below the view's", 400.0f, 10, 140.0f},
      {"near the start: never above the text", 400.0f, 1, 0.0f},
      // Its bottom (1000 + 20) a margin above the view's: 1020 - 260 + 60.
      {"below: its bottom a margin above the view's", 0.0f, 50, 820.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float scroll = c.scroll;
    editor::Viewport(scroll, area()).reveal(c.row);
    EXPECT_FLOAT_EQ(scroll, c.after);
  }
}

TEST(Viewport, CentreKeepsTheRowsMiddleInTheTextAreasMiddle) {
  struct Case {
    const char* name;
    std::size_t row;
    std::size_t total_rows;
    float after;
  };
  const Case cases[] = {
      // 50 * 20 - (260 - 20) / 2
      {"in the middle of the text", 50, 100, 880.0f},
      {"near the start: never above the text", 3, 100, 0.0f},
      // The last row drawn at the bottom of the rows: 100 * 20 - (300 - 40 - 20).
      {"near the end: the last row at the bottom", 99, 100, 1760.0f},
      {"a text shorter than the view stays at the top", 5, 8, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float scroll = 321.0f;
    editor::Viewport::Area a = area();
    a.total_rows = c.total_rows;
    editor::Viewport(scroll, a).centre(c.row);
    EXPECT_FLOAT_EQ(scroll, c.after);
  }
}

// A folded line is drawn on its fold's header row; without a wrap map every
// line is its own row.
TEST(Viewport, ARowIsTheWrapMapsOrTheLine) {
  EXPECT_EQ(editor::Viewport::rowOf(core::WrapMap{}, 7, 3), 7u);
  core::LineStore lines;
  for (int i = 0; i < 10; ++i) lines.push_back("line " + std::to_string(i));
  core::WrapMap wrap;
  wrap.recompute(lines, 1000, 10);
  wrap.foldRegion(2, 5, lines);
  EXPECT_EQ(editor::Viewport::rowOf(wrap, 4, 0), 2u);
  EXPECT_EQ(editor::Viewport::rowOf(wrap, 6, 0), 3u);
}

}  // namespace
