/*
 * Checks that an edit made at several cursors at once leaves the right text and cursor places and
 * is undone in one step, and that the input helpers give the right answers for a cursor or a list
 * of them. A test typically loads a short text, replaces the buffer's cursor list, runs one
 * operation and compares lines and positions. Columns are byte offsets, and an expected position
 * includes the shifts caused by edits at the other cursors. Where undo is checked, the edit runs
 * in a block that holds an UndoGroup, and the block ends before undo is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input_helpers.h"
#include "core/multi_cursor.h"
#include "core/text_buffer.h"
#include "core/wrap_map.h"

namespace {

using core::Cursor;
using core::Position;
using core::TextBuffer;
using Lines = std::vector<std::string>;

// Keeps the order of the cursor list, not the order in the text, so a comparison also checks where
// a new cursor was put in the list.
std::vector<Position> positions(const TextBuffer& b) {
  std::vector<Position> out;
  for (const auto& c : b.cursors.cursors) out.push_back(c.position());
  return out;
}

// The cursor stands at col and the anchor at anchor_col; an anchor_col greater than col makes a
// backwards selection.
Cursor selecting(std::size_t line, std::size_t anchor_col, std::size_t col) {
  Cursor c = Cursor::at(line, col);
  c.setAnchor(line, anchor_col);
  return c;
}

std::string sixLines() { return "line0 abc\nline1 abcd\nline2 abcd\nline3 abcd\nline4 abcd\nline5 abc"; }

void typeAtThreeCursorsThenUndo(TextBuffer& b) {
  b.cursors.cursors = {Cursor::at(1, 5), Cursor::at(2, 5), Cursor::at(3, 5)};
  {
    // The group must close before the undo below, so that the three insertions count as one step.
    core::UndoGroup group(b);
    ASSERT_TRUE(b.insertTextMulti("x"));
  }
  EXPECT_EQ(b.line(1), "line1x abcd");
  EXPECT_EQ(b.line(3), "line3x abcd");
  EXPECT_EQ(positions(b), (std::vector<Position>{{1, 6}, {2, 6}, {3, 6}}));
  b.undo();
  EXPECT_EQ(b.line(2), "line2 abcd");
  EXPECT_EQ(positions(b), (std::vector<Position>{{1, 5}, {2, 5}, {3, 5}}));
  b.redo();
  EXPECT_EQ(positions(b), (std::vector<Position>{{1, 6}, {2, 6}, {3, 6}}));
}

TEST(MultiCursor, TypingAtThreeCursorsUndoesInOneStepWithEveryCursor) {
  TextBuffer b;
  ASSERT_TRUE(b.load(sixLines()));
  typeAtThreeCursorsThenUndo(b);
}

TEST(MultiCursor, UndoRestoresEveryCursorAfterTheHistoryDroppedRecords) {
  TextBuffer b;
  ASSERT_TRUE(b.load(sixLines()));
  b.primary() = Cursor::at(5, 9);
  for (int i = 0; i < 1000; ++i) {
    core::UndoGroup group(b);
    ASSERT_TRUE(b.insertText("."));
  }
  typeAtThreeCursorsThenUndo(b);
}

// The first cursor removes "c", leaving "abdef"; the second, at column 0, joins "XYZ" to that
// line. Its new column is 5, the length after the first removal, not the 6 of the loaded line.
TEST(MultiCursor, BackspaceJoinAndDeleteInOneLine) {
  TextBuffer b;
  ASSERT_TRUE(b.load("a\nb\nc\nd\nabcdef\nXYZ"));
  b.cursors.cursors = {Cursor::at(4, 3), Cursor::at(5, 0)};
  {
    core::UndoGroup group(b);
    b.deleteCharBeforeMulti();
  }
  EXPECT_EQ(b.line(4), "abdefXYZ");
  EXPECT_EQ(b.lineCount(), 5u);
  EXPECT_EQ(positions(b), (std::vector<Position>{{4, 2}, {4, 5}}));
  b.undo();
  EXPECT_EQ(b.line(4), "abcdef");
  EXPECT_EQ(positions(b), (std::vector<Position>{{4, 3}, {5, 0}}));
}

TEST(MultiCursor, ReturnAtCursorsOnOneLine) {
  TextBuffer b;
  ASSERT_TRUE(b.load("abcdef\nxy"));
  b.cursors.cursors = {Cursor::at(0, 2), Cursor::at(0, 4), Cursor::at(1, 1)};
  ASSERT_TRUE(b.insertTextMulti("\n"));
  EXPECT_EQ(b.lines(), (Lines{"ab", "cd", "ef", "x", "y"}));
  EXPECT_EQ(positions(b), (std::vector<Position>{{1, 0}, {2, 0}, {4, 0}}));
}

TEST(MultiCursor, CursorsMeetingAreMerged) {
  TextBuffer b;
  ASSERT_TRUE(b.load("ab"));
  b.cursors.cursors = {Cursor::at(0, 1), Cursor::at(0, 2)};
  b.deleteCharBeforeMulti();
  EXPECT_EQ(b.line(0), "");
  EXPECT_EQ(positions(b), (std::vector<Position>{{0, 0}}));
}

TEST(MultiCursor, DeleteSelectionsSkipsCursorsWithout) {
  TextBuffer b;
  ASSERT_TRUE(b.load("aaXXbb\nccYYdd\neeZZff"));
  b.cursors.cursors = {selecting(0, 2, 4), Cursor::at(1, 5), selecting(2, 4, 2)};
  {
    core::UndoGroup group(b);
    EXPECT_TRUE(b.deleteSelectionMulti());
  }
  EXPECT_EQ(b.lines(), (Lines{"aabb", "ccYYdd", "eeff"}));
  EXPECT_EQ(positions(b), (std::vector<Position>{{0, 2}, {1, 5}, {2, 2}}));
  b.undo();
  EXPECT_EQ(b.lines(), (Lines{"aaXXbb", "ccYYdd", "eeZZff"}));
  EXPECT_TRUE(b.cursors.cursors[0].hasSelection());

  b.cursors.cursors = {Cursor::at(0, 1), Cursor::at(1, 1)};
  EXPECT_FALSE(b.deleteSelectionMulti());
}

// The first selection removes "b", the line break and "c", so the cursors below move up one line.
// The last one also deletes "g" from its own line and ends at (2, 0).
TEST(MultiCursor, DeletingAcrossLinesMovesTheCursorsBelow) {
  TextBuffer b;
  ASSERT_TRUE(b.load("ab\ncd\nef\ngh"));
  Cursor top = Cursor::at(1, 1);
  top.setAnchor(0, 1);
  Cursor low = selecting(3, 0, 1);
  b.cursors.cursors = {top, Cursor::at(2, 1), low};
  EXPECT_TRUE(b.deleteSelectionMulti());
  EXPECT_EQ(b.lines(), (Lines{"ad", "ef", "h"}));
  EXPECT_EQ(positions(b), (std::vector<Position>{{0, 1}, {1, 1}, {2, 0}}));
}

TEST(MultiCursor, OverlappingSelectionsJoinBeforeDeleting) {
  // Two cursors extended to the right on one line overlap: one deletion of
  // their union, never of bytes outside it.
  TextBuffer b;
  ASSERT_TRUE(b.load("0123456789"));
  // The ranges 2 to 5 and 4 to 7 share byte 4. Their union removes the five bytes "23456";
  // deleting three bytes for each cursor would take one too many.
  b.cursors.cursors = {selecting(0, 2, 5), selecting(0, 4, 7)};
  {
    core::UndoGroup group(b);
    EXPECT_TRUE(b.deleteSelectionMulti());
  }
  EXPECT_EQ(b.line(0), "01789");
  EXPECT_EQ(positions(b), (std::vector<Position>{{0, 2}}));
  b.undo();
  EXPECT_EQ(b.line(0), "0123456789");

  // A backwards selection swallowing another one and a bare cursor inside.
  Cursor wide = Cursor::at(0, 1);
  wide.setAnchor(0, 6);
  // The selections 1 to 6 and 3 to 8 join to 1 to 8, which removes seven bytes. The cursor at 9
  // moves to 2, and the bare one at 2 falls to 1, where it merges with the cursor of the deletion.
  b.cursors.cursors = {Cursor::at(0, 9), wide, selecting(0, 3, 8), Cursor::at(0, 2)};
  EXPECT_TRUE(b.deleteSelectionMulti());
  EXPECT_EQ(b.line(0), "089");
  EXPECT_EQ(positions(b), (std::vector<Position>{{0, 1}, {0, 2}}));
}

TEST(MultiCursor, AThousandFiveHundredCursorKeystrokeUndoesWhole) {
  TextBuffer b;
  std::string text;
  for (int i = 0; i < 1500; ++i) text += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(b.load(text));
  b.cursors.cursors.clear();
  for (std::size_t i = 0; i < 1500; ++i) b.cursors.cursors.push_back(Cursor::at(i, 4));
  {
    core::UndoGroup group(b);
    ASSERT_TRUE(b.insertTextMulti("!"));
  }
  EXPECT_EQ(b.line(1499), "line! 1499");
  // The history holds one record per cursor, yet the single undo below must take back the whole
  // group.
  EXPECT_EQ(b.history.undo_stack.size(), 1500u);
  b.undo();
  EXPECT_EQ(b.text(), text);
  EXPECT_EQ(b.cursors.size(), 1500u);
  EXPECT_EQ(b.cursors.cursors[1499].position(), (Position{1499, 4}));
}

TEST(MultiCursor, AddBelowThenAboveShrinksBack) {
  TextBuffer b;
  ASSERT_TRUE(b.load("aaaaaaaaaa\nbbbbbbbbbb\ncccccccccc\nd\neeeeeeeeee\nffffffffff\ngggggggggg\nh"));
  b.primary() = Cursor::at(2, 6);
  for (int i = 0; i < 4; ++i) core::multi_cursor::addCursorBelow(b);
  EXPECT_EQ(positions(b), (std::vector<Position>{{2, 6}, {3, 1}, {4, 6}, {5, 6}, {6, 6}}));
  core::multi_cursor::addCursorAbove(b);
  EXPECT_EQ(b.cursors.size(), 4u);
  EXPECT_EQ(b.cursors.cursors.back().line, 5u);
  for (int i = 0; i < 3; ++i) core::multi_cursor::addCursorAbove(b);
  EXPECT_EQ(positions(b), (std::vector<Position>{{2, 6}}));
  EXPECT_FALSE(b.cursors.vertical_origin);
  core::multi_cursor::addCursorAbove(b);
  EXPECT_EQ(positions(b), (std::vector<Position>{{2, 6}, {1, 6}}));
}

TEST(MultiCursor, AddingAtTheEdgesDoesNothing) {
  TextBuffer b;
  ASSERT_TRUE(b.load("a\nb"));
  b.primary() = Cursor::at(1, 0);
  core::multi_cursor::addCursorBelow(b);
  EXPECT_EQ(b.cursors.size(), 1u);
  b.cursors.collapse();
  b.primary() = Cursor::at(0, 0);
  core::multi_cursor::addCursorAbove(b);
  EXPECT_EQ(b.cursors.size(), 1u);
}

// In UTF-8 "é" takes bytes 1 and 2 of its line, so column 2 would split it and the cursor steps
// back to 1.
TEST(MultiCursor, AddedCursorLandsOnASequenceStart) {
  TextBuffer b;
  ASSERT_TRUE(b.load("abcd\naé"));
  b.primary() = Cursor::at(0, 2);
  core::multi_cursor::addCursorBelow(b);
  EXPECT_EQ(b.cursors.cursors[1].position(), (Position{1, 1}));
}

TEST(MultiCursor, NextOccurrence) {
  TextBuffer b;
  ASSERT_TRUE(b.load("foo bar bar"));
  b.primary() = Cursor::at(0, 5);
  // With nothing selected, the first call only selects the word around the cursor and keeps it as
  // the search text; later calls add cursors.
  core::multi_cursor::addCursorNextOccurrence(b);
  ASSERT_EQ(b.cursors.size(), 1u);
  EXPECT_EQ(*b.primary().selectionRange(), (core::SelectionRange{0, 4, 0, 7}));
  EXPECT_EQ(b.cursors.search_text, "bar");
  core::multi_cursor::addCursorNextOccurrence(b);
  ASSERT_EQ(b.cursors.size(), 2u);
  EXPECT_EQ(*b.cursors.cursors[1].selectionRange(), (core::SelectionRange{0, 8, 0, 11}));
  core::multi_cursor::addCursorNextOccurrence(b);
  EXPECT_EQ(b.cursors.size(), 2u);  // every match taken
}

TEST(MultiCursor, NextOccurrenceWrapsToTheTopAndUsesASelection) {
  TextBuffer b;
  ASSERT_TRUE(b.load("x.y\nnone\nx.y x.y"));
  b.primary() = selecting(2, 4, 7);
  core::multi_cursor::addCursorNextOccurrence(b);
  ASSERT_EQ(b.cursors.size(), 2u);
  EXPECT_EQ(*b.cursors.cursors[1].selectionRange(), (core::SelectionRange{0, 0, 0, 3}));
  core::multi_cursor::addCursorNextOccurrence(b);
  EXPECT_EQ(*b.cursors.cursors[2].selectionRange(), (core::SelectionRange{2, 0, 2, 3}));
  b.cursors.collapse();
  EXPECT_FALSE(b.cursors.search_text);
  b.primary() = Cursor::at(1, 4);  // after "none": the word before the cursor
  core::multi_cursor::addCursorNextOccurrence(b);
  EXPECT_EQ(b.cursors.search_text, "none");
  b.cursors.collapse();
  b.primary() = Cursor::at(0, 1);  // on "." with a non-word byte before: nothing
  // Column 3 is the space after "x.y". The word before it is just "y", since "." ends a word.
  b.primary() = Cursor::at(2, 3);
  core::multi_cursor::addCursorNextOccurrence(b);
  EXPECT_EQ(b.cursors.search_text, "y");
}

// A shut fold is one row to cursor adding: no cursor is added on a line it
// hides, so typing next never edits text the writer cannot see.
TEST(MultiCursor, AddingPassesOverFoldedLines) {
  // Lines 1..3 hidden by the fold 0..3, line 6 by the fold 5..6.
  TextBuffer b;
  ASSERT_TRUE(b.load("gold {\n  gold\n  gold gold\n}\ngold\nx {\n gold }\ngold end"));
  core::WrapMap folds;
  folds.recompute(b.lines(), 1000, 10);
  folds.foldRegion(0, 3, b.lines());
  folds.foldRegion(5, 6, b.lines());
  struct Case {
    const char* name;
    Position from;
    int below;  // adds: positive below, negative above
    std::vector<Position> cursors;
  };
  const Case cases[] = {
      {"below from a folded header", {0, 2}, 1, {{0, 2}, {4, 2}}},
      {"below over two folds", {0, 2}, 3, {{0, 2}, {4, 2}, {5, 2}, {7, 2}}},
      {"above from under a fold", {7, 1}, -2, {{7, 1}, {5, 1}, {4, 1}}},
      {"above up to a folded header", {4, 3}, -1, {{4, 3}, {0, 3}}},
      {"nothing shown below", {7, 0}, 1, {{7, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.cursors.collapse();
    b.primary() = Cursor::at(c.from.line, c.from.col);
    for (int i = 0; i < std::abs(c.below); ++i) {
      c.below > 0 ? core::multi_cursor::addCursorBelow(b, &folds) : core::multi_cursor::addCursorAbove(b, &folds);
    }
    EXPECT_EQ(positions(b), c.cursors);
  }

  // The next occurrence of "gold" from line 4: line 7, then round to line
  // 0; the four on hidden lines never.
  b.cursors.collapse();
  b.primary() = Cursor::at(4, 1);
  for (int i = 0; i < 5; ++i) core::multi_cursor::addCursorNextOccurrence(b, &folds);
  EXPECT_EQ(positions(b), (std::vector<Position>{{4, 4}, {7, 4}, {0, 4}}));
  for (const Cursor& c : b.cursors.cursors) EXPECT_FALSE(folds.isHidden(c.line));
}

TEST(InputHelpers, PasteIndentFollowsTheCursor) {
  TextBuffer b;
  ASSERT_TRUE(b.load("  "));
  b.primary() = Cursor::at(0, 2);
  const std::string text = "    first\r\n        second\n\n    third\r";
  // The first line is kept as pasted. Later lines shift together so that the shallowest gets the
  // cursor line's indentation of 2: 8 and 4 blanks become 6 and 2. Carriage returns are dropped,
  // and the empty line gets no blanks.
  EXPECT_EQ(core::input_handler::adjustPasteIndent(text, b, 4), "    first\n      second\n\n  third");
  EXPECT_FALSE(core::input_handler::adjustPasteIndent("one line", b, 4));
  ASSERT_TRUE(b.load("x = 1"));  // a line starting with a non-blank gives no indentation
  b.primary() = Cursor::at(0, 4);
  // With a tab counted as 4 columns, the later lines go from 8 and 4 to 4 and 0.
  EXPECT_EQ(core::input_handler::adjustPasteIndent("a\n\t\tb\n\tc", b, 4), "a\n    b\nc");
}

TEST(InputHelpers, SmartBackspaceRemovesToThePreviousTabStop) {
  TextBuffer b;
  ASSERT_TRUE(b.load("        \n  x"));
  b.primary() = Cursor::at(0, 6);
  // From column 6 the stop before is 4, so 2 bytes go; from column 8, itself a stop, a full 4 go.
  // After a non-blank byte or at column 0 there is no count.
  EXPECT_EQ(core::input_handler::smartBackspace(b, 4), 2u);
  b.primary() = Cursor::at(0, 8);
  EXPECT_EQ(core::input_handler::smartBackspace(b, 4), 4u);
  b.primary() = Cursor::at(1, 3);
  EXPECT_FALSE(core::input_handler::smartBackspace(b, 4));
  b.primary() = Cursor::at(0, 0);
  EXPECT_FALSE(core::input_handler::smartBackspace(b, 4));
}

TEST(InputHelpers, AutocloseBackspaceSeesAPairAroundTheCursor) {
  TextBuffer b;
  ASSERT_TRUE(b.load("f() [x] \"\" ||"));
  // Columns 2, 9 and 12 lie between the two halves of a pair. Column 5 has "[" before it but "x"
  // after it, and columns 0 and 13 have a byte on one side only.
  const std::pair<std::size_t, bool> cases[] = {{2, true}, {5, false}, {9, true}, {12, true}, {0, false}, {13, false}};
  for (auto [col, expected] : cases) {
    b.primary() = Cursor::at(0, col);
    EXPECT_EQ(core::input_handler::autocloseBackspace(b), expected) << col;
  }
}

TEST(InputHelpers, AdjustUpperCursorsFollowsTheText) {
  std::vector<Cursor> cs = {Cursor::at(2, 7), Cursor::at(2, 1), Cursor::at(5, 3)};
  cs[0].anchor_line = 2;  // half an anchor: its column counts as 0
  // A cursor behind the edit on its line keeps its distance from it: (2, 7) is 3 bytes past (2, 4)
  // and lands on (3, 3). Lower lines only change their line number.
  core::input_handler::adjustUpperCursors(cs, {2, 4}, {3, 0});  // a Return at (2, 4)
  EXPECT_EQ(cs[0].position(), (Position{3, 3}));
  EXPECT_EQ(cs[1].position(), (Position{2, 1}));
  EXPECT_EQ(cs[2].position(), (Position{6, 3}));
  EXPECT_EQ(cs[0].anchor_line, 2u);  // (2, 0) lies before the edit
  EXPECT_FALSE(cs[0].anchor_col);
  // A place exactly at the edit moves too: the half anchor, read as (2, 0), becomes (2, 2) and
  // gets a real column.
  core::input_handler::adjustUpperCursors(cs, {2, 0}, {2, 2});  // two bytes typed at (2, 0)
  EXPECT_EQ(cs[1].position(), (Position{2, 3}));
  EXPECT_EQ(cs[0].anchor_col, 2u);
}

TEST(InputHelpers, CopySelectionPutsTheTextOnTheClipboard) {
  TextBuffer b;
  ASSERT_TRUE(b.load("ab\ncd"));
  std::string clip = "old";
  auto put = [&](std::string_view t) -> Result<void> {
    clip = t;
    return {};
  };
  b.primary() = Cursor::at(1, 1);
  // Without a selection the copy succeeds but leaves the clipboard as it was.
  ASSERT_TRUE(core::input_handler::copySelection(b, put));
  EXPECT_EQ(clip, "old");
  b.primary().setAnchor(0, 1);
  ASSERT_TRUE(core::input_handler::copySelection(b, put));
  EXPECT_EQ(clip, "b\nc");
  auto refuse = [](std::string_view) -> Result<void> { return std::unexpected(Error::SdlError); };
  // A refusal by the clipboard must reach the caller as the same error.
  EXPECT_EQ(core::input_handler::copySelection(b, refuse).error(), Error::SdlError);
}

}  // namespace
