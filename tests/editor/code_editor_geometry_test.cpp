// Geometry, hit zones, mouse presses, the status bar and the minimap.
#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.h"
#include "support/editor_peer.h"

namespace editortest {
namespace {

using editor::HitZone;
using P = core::Position;

TEST_F(EditorTest, GutterColumnsFollowTheLineCountAndNumberMode) {
  struct Case {
    std::size_t lines;
    std::uint8_t number_mode;
    std::size_t columns;
  } cases[] = {{1, 0, 7}, {9999, 0, 7}, {10000, 0, 8}, {100000, 1, 9}, {10000, 2, 4}, {1, 2, 4}};
  for (const auto& c : cases) {
    load(std::string(c.lines - 1, '\n'));
    testsupport::EditorPeer::vim(*editor).settings.line_number_mode = c.number_mode;
    EXPECT_EQ(testsupport::EditorPeer::gutterColumns(*editor), c.columns)
        << c.lines << " lines, mode " << int(c.number_mode);
    EXPECT_FLOAT_EQ(editor->margins(rect, font).gutter_width, cell() * static_cast<float>(c.columns));
  }
  EXPECT_FLOAT_EQ(editor->margins(rect, nullptr).gutter_width, 0.0f);
}

TEST_F(EditorTest, BindingMovesTheListenerToTheNewBuffer) {
  load("abc");
  EXPECT_EQ(buffer->listeners.size(), 1u);
  core::TextBuffer other;
  testsupport::EditorPeer::setCollapsedIds(*editor, {{0, 0, 17}});
  testsupport::EditorPeer::setCountsDirty(*editor, false);
  editor->setTextBuffer(other);
  EXPECT_EQ(buffer->listeners.size(), 0u);
  EXPECT_EQ(other.listeners.size(), 1u);
  EXPECT_TRUE(editor->status().counts.dirty);
  EXPECT_TRUE(editor->lexed().collapsed_ids.empty());
  editor->setTextBuffer(other);  // already bound: nothing
  EXPECT_EQ(other.listeners.size(), 1u);
  // A recorded change marks the counts and forgets the cursor-rest time
  // (with a file shown, a tick times the rest of a cursor it sees move).
  testsupport::EditorPeer::setCountsDirty(*editor, false);
  editor->setPath("scene.qorl");
  (void)editor->tick(5);
  EXPECT_EQ(editor->nextTickMs(5), 5 + editor::CodeEditor::kPeekRestMs);
  type("x");
  EXPECT_TRUE(editor->status().counts.dirty);
  EXPECT_FALSE(editor->nextTickMs(5));
  editor->setPath(std::nullopt);
  // Changes of the old buffer no longer reach the editor.
  testsupport::EditorPeer::setCountsDirty(*editor, false);
  ASSERT_TRUE(buffer->insertText("y"));
  EXPECT_FALSE(editor->status().counts.dirty);
  editor->setTextBuffer(*buffer);
}

TEST_F(EditorTest, HitZonesInTheirOrder) {
  load("a\nb\n");
  const float gutterRight = 10 + editor->margins(rect, font).gutter_width;
  struct Case {
    float x, y;
    bool minimap;
    HitZone zone;
  } cases[] = {
      {5, 590, true, HitZone::status_bar},       // the bottom 24 points win over everything
      {790, 5, true, HitZone::top_margin},       // above the rows, also over the minimap strip
      {790, 100, true, HitZone::minimap},        // the right 32 points
      {790, 100, false, HitZone::text},          // hidden minimap: its strip is text
      {gutterRight - 1, 100, true, HitZone::gutter},
      {gutterRight, 100, true, HitZone::text},
      {5, 100, true, HitZone::gutter},           // the left margin counts as gutter
  };
  for (const auto& c : cases) {
    editor->setViewSettings({.sticky_scroll = editor->viewSettings().sticky_scroll, .minimap = c.minimap});
    EXPECT_EQ(editor->hitTest(rect, font, c.x, c.y, 0).zone, c.zone) << c.x << "," << c.y;
  }
}

TEST_F(EditorTest, PointsMapToPositions) {
  load("alpha\n\tbeta\nz");
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(2), yOf(0), 0), (P{0, 2}));
  // Left of the text: the row's first column; below the last row: the last row.
  EXPECT_EQ(editor->screenToTextPos(rect, font, 0, yOf(1), 0), (P{1, 0}));
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(40), 580, 0), (P{2, 1}));
  // A tab is four cells: the fifth cell is the "b" after it.
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(4), yOf(1), 0), (P{1, 1}));
  // Scrolled by one line, the first row shows line 1.
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(1), yOf(0), lineHeight()), (P{1, 0}));
  // Sticky rows push the text down.
  testsupport::EditorPeer::setStickyCount(*editor, 1);
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(0), yOf(1), 0), (P{0, 0}));
  EXPECT_FALSE(editor->screenToTextPos(rect, nullptr, xOf(0), yOf(0), 0));
}

TEST_F(EditorTest, CollapsedLineIdCountsOneCellUnlessBeingEdited) {
  load("x #ABCDEFGH-ABCDEFGH y");
  testsupport::EditorPeer::setCollapsedIds(*editor, {{0, 3, 17}});
  place(0, 0);
  // "x #", the ID as one cell, then " y": the cell after the ID is the space.
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(4), yOf(0), 0), (P{0, 20}));
  // With the cursor inside the ID it is shown whole.
  place(0, 5);
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(4), yOf(0), 0), (P{0, 4}));
  // The ellipsis box follows the collapsed width.
  place(0, 0);
  const auto box = testsupport::EditorPeer::ellipsisHitRange(*editor, 0, rect, font);
  ASSERT_TRUE(box);
  EXPECT_FLOAT_EQ(box->first, editor->margins(rect, font).text_left + cell() * 7);
  EXPECT_FLOAT_EQ(box->second - box->first, cell() * 3);
}

TEST_F(EditorTest, ClicksPlaceTheCursorAndSelectOnlyWhenDragged) {
  load("one two\nthree four\nfive");
  click(0, 4);
  release();
  EXPECT_EQ(cursor().position(), (P{0, 4}));
  EXPECT_FALSE(cursor().hasSelection());  // a click without movement
  // Shift-click selects from the earlier position.
  click(1, 5, true);
  release();
  ASSERT_TRUE(cursor().selectionRange());
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{0, 4, 1, 5}));
  // A drag selects from the pressed point.
  click(2, 1);
  EXPECT_TRUE(editor->pointer().selecting);
  drag(1, 2);
  release();
  EXPECT_FALSE(editor->pointer().selecting);
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{1, 2, 2, 1}));
}

TEST_F(EditorTest, CtrlClickAddsACursorUnlessOneIsThere) {
  load("abc\ndef\nghi");
  place(0, 1);
  click(1, 2, false, true);
  click(1, 2, false, true);  // already a cursor there
  EXPECT_EQ(positions(), (std::vector<P>{{0, 1}, {1, 2}}));
  // A plain click collapses to one cursor.
  click(2, 0);
  EXPECT_EQ(positions(), (std::vector<P>{{2, 0}}));
}

TEST_F(EditorTest, MousePressClosesThePopupAndMatchesBrackets) {
  load("f(a, (b))");
  testsupport::EditorPeer::setCompletionOpen(*editor, true);
  testsupport::EditorPeer::setVisualGoalX(*editor, 12.0f);
  click(0, 1);
  EXPECT_FALSE(editor->completion().open);
  EXPECT_FALSE(testsupport::EditorPeer::visualGoalX(*editor));
  ASSERT_TRUE(editor->bracketMatch());
  EXPECT_EQ(*editor->bracketMatch(), (editor::BracketMatch{0, 1, 0, 8}));
}

TEST_F(EditorTest, GutterPressesFoldRunOrSelectTheLine) {
  load("bough START {\n  hi\n}\nx = 1\n");
  testsupport::EditorPeer::setFoldRegions(*editor, {{0, 2}});
  // The fold toggle cell is the gutter's last cell.
  EXPECT_TRUE(gutterClick(0, 0.99f));
  EXPECT_EQ(editor->wrapMap().folds, (std::vector<core::Fold>{{0, 2}}));
  EXPECT_TRUE(editor->wrapMap().isHidden(1) && editor->wrapMap().isHidden(2));
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(0), yOf(1), 0), (P{3, 0}));  // the row below the fold
  EXPECT_TRUE(gutterClick(0, 0.99f));
  EXPECT_TRUE(editor->wrapMap().folds.empty());
  EXPECT_FALSE(editor->wrapMap().isHidden(1));
  // The run marker (left half) on a bough line asks to play or, with Alt, test.
  EXPECT_FALSE(gutterClick(0, 0.1f));
  EXPECT_EQ(commands.playFromLine(), 0u);
  EXPECT_FALSE(gutterClick(0, 0.1f, true));
  EXPECT_EQ(commands.testFromLine(), 0u);
  EXPECT_EQ(cursor().position(), (P{0, 0}));
  // Fall-throughs: a toggle cell without a region, a marker without a bough.
  for (float fraction : {0.99f, 0.1f}) {
    place(0, 0);
    EXPECT_FALSE(gutterClick(3, fraction));
    EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{3, 0, 3, 5})) << fraction;
  }
  EXPECT_TRUE(editor->hitTest(rect, font, 10 + 1, yOf(0), 0).clickable);
  EXPECT_FALSE(editor->hitTest(rect, font, 10 + 1, yOf(3), 0).clickable);
}

TEST_F(EditorTest, StickyHeaderRowsNameTheirRegionsLine) {
  load("a\nb\nc\nd\ne");
  testsupport::EditorPeer::setFoldRegions(*editor, {{0, 4}, {2, 3}});
  EXPECT_FALSE(editor->hitTest(rect, font, 100, 15, 0).sticky_line);
  testsupport::EditorPeer::setStickyLines(*editor, {0, 1});
  EXPECT_EQ(editor->hitTest(rect, font, 100, 10 + lineHeight() * 1.5f, 0).sticky_line, 2u);
  EXPECT_EQ(editor->hitTest(rect, font, 100, 11, 0).sticky_line, 0u);
  EXPECT_FALSE(editor->hitTest(rect, font, 100, 10 + lineHeight() * 2.5f, 0).sticky_line);
  EXPECT_FALSE(editor->hitTest(rect, nullptr, 100, 11, 0).sticky_line);
}

TEST_F(EditorTest, StatusBarClicks) {
  testsupport::EditorPeer::statusItems(*editor).placeKeymap(7, 100, 200, 580, 20);
  testsupport::EditorPeer::statusItems(*editor).placeDiag("unknown name \"x\"", 300, 500, 580, 20);
  EXPECT_TRUE(editor->handleStatusBarClick(150, 590));
  EXPECT_EQ(pendingCommand(), input::Command::openKeymapFile);
  EXPECT_EQ(pendingLine(), 7u);
  EXPECT_TRUE(editor->handleStatusBarClick(400, 590));
  EXPECT_EQ(clipboard.text(), "unknown name \"x\"");
  EXPECT_FALSE(editor->handleStatusBarClick(250, 590));
  EXPECT_EQ(clipboard.writes(), 1);
}

TEST_F(EditorTest, MinimapPressCentresOrGrabsTheBox) {
  editor::Minimap m;  // the strip as drawing placed it
  m.strip_y = 0;
  m.track_height = 300;
  m.box_y = 50;
  m.box_height = 100;
  m.scroll_range = 1000;
  // On the box: only the grab offset.
  EXPECT_FALSE(m.handleMouseDown(70));
  EXPECT_FLOAT_EQ(m.grab_offset, 20);
  EXPECT_TRUE(m.dragging);
  // Elsewhere: the box centred on the point, clamped to the track.
  EXPECT_FLOAT_EQ(*m.handleMouseDown(250), 1000 * (250 - 50) / 200.0f);
  EXPECT_FLOAT_EQ(m.grab_offset, 50);
  EXPECT_FLOAT_EQ(*m.handleMouseDown(299), 1000);
  m.track_height = 80;  // no taller than the box
  EXPECT_FALSE(m.handleMouseDown(250));
  m.visible = false;
  m.dragging = false;
  EXPECT_FALSE(m.handleMouseDown(250));
  EXPECT_FALSE(m.dragging);
}

}  // namespace
}  // namespace editortest
