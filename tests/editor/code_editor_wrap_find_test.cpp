// The editor over the wrap map (wrapped rows, folds) and with the find bar
// taking its keys and text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.h"
#include "support/editor_peer.h"

namespace editortest {
namespace {

using P = core::Position;

TEST_F(EditorTest, WrappedRowsTakeClicksAndVerticalMoves) {
  load("abcdefghij\nxy\n");
  testsupport::EditorPeer::wrap(*editor).recompute(buffer->lines(), 4.5f * cell(), cell());  // four cells a row
  ASSERT_EQ(editor->wrapMap().breaks[0], (std::vector<std::size_t>{4, 8}));
  // Rows: "abcd" "efgh" "ij" | "xy" | "".
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(2), yOf(1), 0), (P{0, 6}));
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(3), yOf(2), 0), (P{0, 10}));  // past the row's end
  EXPECT_EQ(editor->screenToTextPos(rect, font, xOf(1), yOf(3), 0), (P{1, 1}));
  click(1, 1);
  EXPECT_EQ(cursor().position(), (P{0, 5}));

  place(0, 1);
  const std::vector<P> down = {{0, 5}, {0, 9}, {1, 1}, {2, 0}};
  for (const P& want : down) {
    key(sc::down);
    EXPECT_EQ(cursor().position(), want);
  }
  place(1, 1);
  editor->forgetVisualGoal();
  const std::vector<P> up = {{0, 9}, {0, 5}, {0, 1}};
  for (const P& want : up) {
    key(sc::up);
    EXPECT_EQ(cursor().position(), want);
  }

  // Typing lengthens line 0 to four rows; the map catches up before the next click.
  place(0, 0);
  type("ZZZ");
  EXPECT_EQ(editor->wrapMap().breaks[0], (std::vector<std::size_t>{4, 8, 12}));
  EXPECT_EQ(editor->wrapMap().totalRows(), 6u);
  click(4, 0);
  EXPECT_EQ(cursor().position(), (P{1, 0}));
}

TEST_F(EditorTest, FoldKeysGutterAndEllipsis) {
  load("a {\n  b\n  c\n}\nd\n");
  testsupport::EditorPeer::setFoldRegions(*editor, {{0, 3}, {1, 2}});
  // Ctrl+[ folds the smallest region around the cursor; Ctrl+] opens it again.
  place(2, 1);
  key(sc::left_bracket, ctrlKey());
  EXPECT_EQ(editor->wrapMap().folds, (std::vector<core::Fold>{{1, 2}}));
  place(0, 0);
  key(sc::left_bracket, ctrlKey());
  EXPECT_EQ(editor->wrapMap().folds.size(), 2u);
  EXPECT_TRUE(editor->wrapMap().isHidden(1) && editor->wrapMap().isHidden(3));
  // The row below the fold is line 4, by click and by Down.
  click(1, 0);
  EXPECT_EQ(cursor().position(), (P{4, 0}));
  key(sc::up);
  EXPECT_EQ(cursor().line, 0u);
  key(sc::right_bracket, ctrlKey());
  EXPECT_EQ(editor->wrapMap().folds, (std::vector<core::Fold>{{1, 2}}));
  EXPECT_FALSE(editor->wrapMap().isHidden(1));
  EXPECT_TRUE(editor->wrapMap().isHidden(2));

  // A press on the ellipsis after a folded header unfolds it.
  const auto box = testsupport::EditorPeer::ellipsisHitRange(*editor, 1, rect, font);
  ASSERT_TRUE(box);
  EXPECT_TRUE(editor->hitTest(rect, font, box->first + 1, yOf(1), 0).clickable);
  EXPECT_TRUE(editor->handleMouseDown(rect, font, false, false, box->first + 1, yOf(1), 0));
  EXPECT_TRUE(editor->wrapMap().folds.empty());

  // The gutter's toggle cell folds and unfolds the region starting on its row.
  EXPECT_TRUE(gutterClick(0, 0.99f));
  EXPECT_EQ(editor->wrapMap().folds, (std::vector<core::Fold>{{0, 3}}));
  EXPECT_TRUE(gutterClick(0, 0.99f));
  EXPECT_TRUE(editor->wrapMap().folds.empty());

  // A change of the line count drops the folds.
  key(sc::left_bracket, ctrlKey());
  ASSERT_FALSE(editor->wrapMap().folds.empty());
  place(4, 1);
  key(sc::return_);
  EXPECT_TRUE(editor->wrapMap().folds.empty());
  EXPECT_EQ(editor->wrapMap().totalRows(), buffer->lineCount());
}

TEST_F(EditorTest, FindBarTypingReturnTabAndReplace) {
  load("cat dog\n  cat\nbird cat\n");
  testsupport::EditorPeer::setFoldRegions(*editor, {{0, 1}});
  place(0, 0);
  key(sc::left_bracket, ctrlKey());  // hides line 1
  ASSERT_TRUE(editor->wrapMap().isHidden(1));
  testsupport::EditorPeer::findBar(*editor).openBar(*buffer);
  type("cat");
  EXPECT_EQ(editor->findBar().query.text, "cat");
  EXPECT_EQ(text(), "cat dog\n  cat\nbird cat\n");  // the buffer took none of it
  ASSERT_EQ(editor->findBar().matches.size(), 3u);
  // Return goes to the next match, opening the fold that hides it.
  key(sc::return_);
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{1, 2, 1, 5}));
  EXPECT_FALSE(editor->wrapMap().isHidden(1));
  key(sc::return_);
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{2, 5, 2, 8}));
  key(sc::return_, shift());
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{1, 2, 1, 5}));
  // Backspace edits the query and searches again.
  key(sc::backspace);
  EXPECT_EQ(editor->findBar().query.text, "ca");
  type("t");

  // Tab moves to the replacement field; Return there replaces the current match as one undo step.
  testsupport::EditorPeer::findBar(*editor).replace_row = true;
  key(sc::tab);
  ASSERT_TRUE(editor->findBar().replace_focused);
  type("cow");
  EXPECT_EQ(editor->findBar().query.text, "cat");
  key(sc::return_);
  EXPECT_EQ(text(), "cat dog\n  cow\nbird cat\n");
  EXPECT_EQ(editor->findBar().matches.size(), 2u);
  buffer->undo();
  EXPECT_EQ(text(), "cat dog\n  cat\nbird cat\n");
  EXPECT_EQ(editor->findBar().matches.size(), 3u);  // caught up from the undo's change
  key(sc::tab);
  EXPECT_FALSE(editor->findBar().replace_focused);

  // Edits from outside the bar: the matches follow the changed lines only.
  select(2, 0, 2, 8);
  ASSERT_TRUE(buffer->deleteSelection());
  EXPECT_EQ(editor->findBar().matches.size(), 2u);
  EXPECT_LT(editor->findBar().current_match, 2u);

  key(sc::escape);
  EXPECT_FALSE(editor->findBar().open);
  place(0, 0);
  type("x");
  EXPECT_EQ(buffer->line(0), "xcat dog");
}

// Typing, Return and Backspace at several cursors, and Replace All: the wrap
// map and the open bar's matches catch up once after each edit and read as a
// full recompute and search would leave them.
TEST_F(EditorTest, ManyCursorEditsCatchUpOnce) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "cat and a longer tail " + std::to_string(i) + "\n";
  load(text);
  testsupport::EditorPeer::wrap(*editor).recompute(buffer->lines(), 10.5f * cell(), cell());
  testsupport::EditorPeer::findBar(*editor).query.setText("cat");
  testsupport::EditorPeer::findBar(*editor).openBar(*buffer);
  editor->unfocusFindBar();
  const auto expectCurrent = [&](const char* step) {
    core::WrapMap full = editor->wrapMap();
    full.recompute(buffer->lines(), full.wrap_width, full.char_width);
    EXPECT_EQ(editor->wrapMap().breaks, full.breaks) << step;
    EXPECT_EQ(editor->wrapMap().row_starts, full.row_starts) << step;
    editor::FindReplaceBar fresh = editor->findBar();
    fresh.search(buffer->lines());
    EXPECT_EQ(editor->findBar().matches, fresh.matches) << step;
  };
  place(1, 0);
  for (std::size_t line : {4u, 7u, 10u}) buffer->cursors.cursors.push_back(core::Cursor::at(line, 3));
  type("cat ");
  expectCurrent("typed");
  key(sc::return_);
  expectCurrent("return");
  key(sc::backspace);
  key(sc::backspace);
  expectCurrent("backspace");
  buffer->undo();
  expectCurrent("undo");
  buffer->cursors.collapse();
  testsupport::EditorPeer::findBar(*editor).replacement.setText("a dog in\nthe house");
  testsupport::EditorPeer::findBar(*editor).replaceAllMatches(*buffer);
  expectCurrent("replace all");
  EXPECT_TRUE(editor->findBar().matches.empty());
}

// Presses, hover, drags and the release reach the find bar through the
// editor's mouse entry points; the bar's strip lies above the text rectangle.
TEST_F(EditorTest, FindBarMouseThroughTheEditor) {
  load("cat dog\nCat\ncat cat\n");
  testsupport::EditorPeer::findBar(*editor).replace_row = true;
  testsupport::EditorPeer::findBar(*editor).query.setText("cat");
  testsupport::EditorPeer::findBar(*editor).openBar(*buffer);
  ASSERT_EQ(editor->findBar().matches.size(), 4u);
  const editor::Rect area{0, 56, 800, 544};
  const float ui = canvas->fontAtlas(rendering::FontSlot::ui)->cellWidth();
  const auto l = editor::layoutFindBar(ui, area.x, 0, area.width, true);
  const editor::Rect barBox{area.x, area.y - editor->findBar().height(), area.width, editor->findBar().height()};
  const auto press = [&](const ui::Rect& control) {
    return editor->handleFindBarMouseDown(barBox, *canvas, control.x + 1, control.y + 1, false);
  };
  EXPECT_EQ(press(l.next), editor::FindBarClick::next);
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{1, 0, 1, 3}));
  EXPECT_EQ(press(l.previous), editor::FindBarClick::previous);
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{0, 0, 0, 3}));
  EXPECT_EQ(press(l.match_case), editor::FindBarClick::match_case);
  EXPECT_EQ(editor->findBar().matches.size(), 3u);
  // Hover names the control; its tooltip sits on it.
  editor->handleFindBarMouseMove(barBox, *canvas, l.replace_all.x + 1, l.replace_all.y + 1);
  const auto tip = editor->findBarTooltip(barBox, *canvas);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text, "Replace All");
  EXPECT_FLOAT_EQ(tip->anchor.y, 28);
  // Replace All: the text, the map and the matches all current, one undo.
  testsupport::EditorPeer::wrap(*editor).recompute(buffer->lines(), 5.5f * cell(), cell());
  testsupport::EditorPeer::findBar(*editor).replacement.setText("a long bird");
  EXPECT_EQ(press(l.replace_all), editor::FindBarClick::replace_all);
  EXPECT_EQ(text(), "a long bird dog\nCat\na long bird a long bird\n");
  core::WrapMap full = editor->wrapMap();
  full.recompute(buffer->lines(), full.wrap_width, full.char_width);
  EXPECT_EQ(editor->wrapMap().breaks, full.breaks);
  EXPECT_EQ(editor->wrapMap().row_starts, full.row_starts);
  EXPECT_TRUE(editor->findBar().matches.empty());
  buffer->undo();
  EXPECT_EQ(text(), "cat dog\nCat\ncat cat\n");
  EXPECT_EQ(editor->findBar().matches.size(), 3u);
  // A press in the query field focuses it; a drag moves its caret, the release ends it.
  editor->unfocusFindBar();
  EXPECT_EQ(press(l.query), editor::FindBarClick::query_field);
  EXPECT_TRUE(editor->findBar().focused && !editor->findBar().replace_focused);
  ASSERT_TRUE(editor->findBar().query.mouse_selecting);
  editor->handleFindBarMouseMove(
      barBox, *canvas, l.query.x + 4 + canvas->measureText(editor->findBar().query.font_slot, "ca") + 0.5f, l.query.y + 5);
  EXPECT_EQ(editor->findBar().query.cursor, 2u);
  release();
  EXPECT_FALSE(editor->findBar().query.mouse_selecting);
  // Below the bar nothing is hit; close shuts it.
  EXPECT_FALSE(editor->handleFindBarMouseDown(barBox, *canvas, 10, area.y + 5, false));
  EXPECT_EQ(press(l.close), editor::FindBarClick::close);
  EXPECT_FALSE(editor->findBar().open);
  EXPECT_FALSE(press(l.close));
}

}  // namespace
}  // namespace editortest
