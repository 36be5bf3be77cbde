// The editor's view moves over one text area, below the tab strip and the
// find bar while it is open, whichever way a row is brought into view: a
// find bar's match, a jump, a reveal of the cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_fixture.h"
#include "editor/editor_geometry.h"
#include "ui/metrics.h"
#include "support/app_peer.h"

namespace {

using apptest::LoggedAppTest;
using testsupport::peer;

class ViewCentringTest : public LoggedAppTest {
 protected:
  // 400 lines, "mark" on lines 200 and 399 (the last).
  void openLongFile() {
    std::string text;
    for (int i = 0; i < 400; ++i) text += (i == 200 || i == 399 ? "mark " : "line ") + std::to_string(i) + "\n";
    text.pop_back();
    testsupport::writeAll(project / "long.txt", text);
    ASSERT_TRUE(peer(app).documents.open(project / "long.txt"));
    frame();
  }
  editor::CodeEditor& ed() { return *peer(app).code_editor; }
  float scroll() { return peer(app).code_editor->scroll(); }
  // The height the text rows scroll in.
  float visible() {
    const float bar = ed().findBar().open ? ed().findBar().height() : 0.0f;
    return static_cast<float>(peer(app).panels.editorPanel().height) - ui::metrics::kTabStripHeight - bar;
  }
  std::size_t cursorRow() {
    const core::Cursor& c = ed().buffer().primary();
    return ed().wrapMap().visualRowOf(c.line, c.col);
  }
  // The height the rows are drawn in: the text rectangle less its margins
  // above and below the rows and the status bar.
  float rowsHeight() { return peer(app).window_layout.editorContentRectWithTabs().height - editor::geometry::kVerticalChrome; }
  // The scroll that draws the last row at the bottom of the rows.
  float limit() { return static_cast<float>(ed().wrapMap().totalRows()) * peer(app).window_layout.codeLineHeight() - rowsHeight(); }
  // The scroll that puts `row`'s middle in the middle of the text area,
  // within the text.
  float centred(std::size_t row) {
    const float lh = peer(app).window_layout.codeLineHeight();
    return std::clamp(static_cast<float>(row) * lh - (visible() - lh) / 2, 0.0f, limit());
  }
  // Whether the whole row is drawn between the margins, above the status bar.
  bool rowShown(std::size_t row) {
    const float first = peer(app).window_layout.editorContentRectWithTabs().y + editor::geometry::kTopMargin;
    const float lh = peer(app).window_layout.codeLineHeight();
    const float top = first + static_cast<float>(row) * lh - scroll();
    return top >= first && top + lh <= first + rowsHeight();
  }
};

// The find bar's match is centred as a jump is, and a match on the last line
// leaves the view at the end of the text, not past it.
TEST_F(ViewCentringTest, AFindBarMatchIsCentredWithinTheText) {
  openLongFile();
  key("ctrl+f");
  frame();
  ASSERT_TRUE(ed().findBar().open);
  type("mark");
  frame();
  for (const std::size_t line : {200u, 399u}) {
    SCOPED_TRACE(line);
    for (int step = 0; step < 3 && ed().buffer().primary().line != line; ++step) {
      key("return");
      frame();
    }
    ASSERT_EQ(ed().buffer().primary().line, line);
    EXPECT_FLOAT_EQ(scroll(), centred(cursorRow()));
    EXPECT_TRUE(rowShown(cursorRow()));
  }
  EXPECT_FLOAT_EQ(scroll(), limit());
}

// A jump to one of the last lines shows it whole, above the status bar.
TEST_F(ViewCentringTest, AJumpToTheLastLineShowsIt) {
  openLongFile();
  for (const bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "find bar open" : "find bar closed");
    if (bar) {
      key("ctrl+f");
      frame();
      ASSERT_TRUE(ed().findBar().open);
    }
    peer(app).code_editor->scrollTo(0.0f);
    peer(app).window_layout.goToLine(400);
    ASSERT_EQ(ed().buffer().primary().line, 399u);
    EXPECT_TRUE(rowShown(399));
    EXPECT_FLOAT_EQ(scroll(), limit());
  }
}

// A jump (Go to line) and a reveal of the cursor with the find bar open keep
// the row clear of the bar: the text area is what is below it.
TEST_F(ViewCentringTest, TheFindBarIsAboveTheTextAreaForEveryMove) {
  openLongFile();
  key("ctrl+f");
  frame();
  ASSERT_TRUE(ed().findBar().open);
  ASSERT_GT(ed().findBar().height(), 0.0f);
  peer(app).window_layout.goToLine(150);
  EXPECT_FLOAT_EQ(scroll(), centred(149));

  // The cursor moved far below: its row ends the margin's five rows above
  // the text area's bottom.
  const float lh = peer(app).window_layout.codeLineHeight();
  ed().buffer().primary() = core::Cursor::at(300, 0);
  peer(app).window_layout.revealPrimaryCursor();
  EXPECT_FLOAT_EQ(scroll(), 301.0f * lh - visible() + 5.0f * lh);
  // And moved back above: its row starts five rows below the top.
  ed().buffer().primary() = core::Cursor::at(100, 0);
  peer(app).window_layout.revealPrimaryCursor();
  EXPECT_FLOAT_EQ(scroll(), 95.0f * lh);
}

}  // namespace
