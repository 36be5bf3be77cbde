/*
 * Drives undo and redo through a real text buffer to pin down which insertions share a record,
 * which records one undo takes back, and when old steps are dropped. A record is one entry on the
 * undo stack; a group number ties records into one step. Text typed without an UndoGroup stays in
 * the current group, so tests that need separate steps open a group around each edit. Most tests
 * set the clock by hand, which makes the merge window exact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_buffer.h"

namespace {

using core::Cursor;
using core::TextBuffer;
using Lines = std::vector<std::string>;

// A buffer whose history reads a clock the test sets.
struct Clocked {
  TextBuffer b;
  std::int64_t now = 1'000'000;
  Clocked() {
    // The lambda holds this, so a Clocked must stay where it was built: a copy's history would go
    // on reading the first object's now.
    b.history.clock = [this] { return now; };
  }
  // The clock moves before the insertion, so after_ms is the gap since the previous edit. The
  // default of 10 lies well within the merge window, which leaves other causes to split records.
  void type(std::string_view text, std::int64_t after_ms = 10) {
    now += after_ms;
    ASSERT_TRUE(b.insertText(text));
  }
};

TEST(UndoHistory, TypedCharactersMergeWithinTheWindow) {
  struct Case {
    std::int64_t gap;
    std::size_t records;
  };
  // 500 ms still merges; 501 does not; a clock that went back merges.
  for (const Case c : {Case{500, 1}, Case{501, 2}, Case{-3000, 1}}) {
    Clocked t;
    t.type("a");
    t.type("b", c.gap);
    EXPECT_EQ(t.b.history.undo_stack.size(), c.records) << c.gap;
  }
}

TEST(UndoHistory, OneGroupUndoesTogetherAcrossRecords) {
  Clocked t;
  t.type("a");
  t.type("b");
  t.type("c");
  ASSERT_EQ(t.b.history.undo_stack.size(), 1u);
  EXPECT_EQ(t.b.history.undo_stack[0].text, "abc");
  t.type("d", 600);
  EXPECT_EQ(t.b.history.undo_stack.size(), 2u);
  t.b.undo();  // no command raised the group: all four go
  EXPECT_EQ(t.b.lines(), Lines{""});
}

TEST(UndoHistory, LineFeedsNeverMerge) {
  Clocked t;
  t.type("a");
  t.type("\n");
  t.type("b");
  EXPECT_EQ(t.b.history.undo_stack.size(), 3u);
}

TEST(UndoHistory, AMovedCursorStartsANewRecord) {
  Clocked t;
  t.type("ab");
  // Typing "ab" left the cursor at column 2. The gap is still only 10 ms, so the move alone must
  // cause the second record.
  t.b.primary() = Cursor::at(0, 0);
  t.type("x");
  EXPECT_EQ(t.b.history.undo_stack.size(), 2u);
}

TEST(UndoHistory, UndoThenRedoRestoresTextAndCursor) {
  Clocked t;
  ASSERT_TRUE(t.b.load("hello"));
  t.b.primary() = Cursor::at(0, 5);
  int calls = 0;
  t.b.listeners.subscribe(&calls, [&] { ++calls; });
  {
    core::UndoGroup group(t.b);
    t.type(" world\nagain");
  }
  t.b.undo();
  EXPECT_EQ(t.b.lines(), Lines{"hello"});
  EXPECT_EQ(t.b.primary().position(), (core::Position{0, 5}));
  t.b.redo();
  EXPECT_EQ(t.b.lines(), (Lines{"hello world", "again"}));
  EXPECT_EQ(t.b.primary().position(), (core::Position{1, 5}));
  EXPECT_EQ(calls, 3);  // the edit, one per replay
  // A replay that left recording off would keep later edits out of the history.
  EXPECT_TRUE(t.b.history.recording);
}

TEST(UndoHistory, ANewEditEmptiesRedo) {
  Clocked t;
  t.type("a");
  t.b.undo();
  EXPECT_EQ(t.b.history.redo_stack.size(), 1u);
  t.type("b");
  EXPECT_TRUE(t.b.history.redo_stack.empty());
  t.b.redo();  // nothing to redo
  EXPECT_EQ(t.b.lines(), Lines{"b"});
}

TEST(UndoHistory, PasteOverASelectionUndoesInOneStepWithTheSelectionBack) {
  Clocked t;
  ASSERT_TRUE(t.b.load("one two three"));
  t.b.primary() = Cursor::at(0, 7);
  // With the cursor at 7 and the anchor at 4, the selection is "two".
  t.b.primary().setAnchor(0, 4);
  {
    // Deleting and inserting make separate records; the shared group lets one undo take back both.
    core::UndoGroup group(t.b);
    t.b.deleteSelection();
    ASSERT_TRUE(t.b.insertText("2\n2"));
  }
  EXPECT_EQ(t.b.lines(), (Lines{"one 2", "2 three"}));
  t.b.undo();
  EXPECT_EQ(t.b.lines(), Lines{"one two three"});
  EXPECT_EQ(t.b.primary().position(), (core::Position{0, 7}));
  EXPECT_EQ(t.b.primary().anchor_line, 0u);
  EXPECT_EQ(t.b.primary().anchor_col, 4u);
}

TEST(UndoHistory, UndoGroupIsNotRaisedWhenReadOnly) {
  TextBuffer b;
  b.read_only = true;
  { core::UndoGroup group(b); }
  EXPECT_EQ(b.history.group, 0u);
  b.read_only = false;
  { core::UndoGroup group(b); }
  // One writable scope takes the counter from 0 to 2, while the read-only scope above left it at
  // 0.
  EXPECT_EQ(b.history.group, 2u);
}

TEST(UndoHistory, KeepsAtMostAThousandStepsAndDropsTheOldest) {
  Clocked t;
  for (int i = 0; i < 1001; ++i) {
    // Without a group for each letter, the 10 ms gaps would let them all merge into one step.
    core::UndoGroup group(t.b);
    t.type("x");
  }
  EXPECT_EQ(t.b.history.undo_stack.groups(), 1000u);
  // One undo more than there are steps: the last finds an empty stack and changes nothing, so redo
  // holds 1000.
  for (int i = 0; i < 1001; ++i) t.b.undo();
  EXPECT_EQ(t.b.lines(), Lines{"x"});  // the oldest step is gone
  EXPECT_EQ(t.b.history.redo_stack.size(), 1000u);
  for (int i = 0; i < 1000; ++i) t.b.redo();
  EXPECT_EQ(t.b.line(0).size(), 1001u);
}

TEST(UndoHistory, ALargeStepIsKeptWholeWhileOlderOnesGo) {
  // A single step over the byte limit stays; the ones before it are dropped.
  Clocked t;
  t.type("a");
  {
    core::UndoGroup group(t.b);
    // The two halves come to about the byte limit in text alone, and the records' own size takes
    // the step over it.
    t.type(std::string(core::UndoHistory::kMaxBytes / 2, 'b'));
    t.type(std::string(core::UndoHistory::kMaxBytes / 2, 'c'));
  }
  EXPECT_EQ(t.b.history.undo_stack.groups(), 1u);
  EXPECT_EQ(t.b.history.undo_stack.size(), 2u);
  // Only the record of "a" was dropped, not its text, so the letter remains after the undo.
  t.b.undo();
  EXPECT_EQ(t.b.lines(), Lines{"a"});
}

TEST(UndoHistory, RecordingOffRecordsAndAnnouncesNothing) {
  TextBuffer b;
  int calls = 0;
  b.listeners.subscribe(&calls, [&] { ++calls; });
  b.history.recording = false;
  ASSERT_TRUE(b.insertText("abc"));
  b.deleteCharBefore();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(b.history.undo_stack.empty());
  EXPECT_EQ(b.lines(), Lines{"ab"});
}

TEST(UndoHistory, ATypedRecordIsSmall) {
  // One byte fits the string's own storage: no heap block per record.
  Clocked t;
  t.type("x");
  const auto& e = t.b.history.undo_stack.back();
  EXPECT_LE(sizeof(core::Edit), 192u);
  // A footprint equal to the record's own size means that its text adds nothing to the count.
  EXPECT_EQ(e.footprint(), sizeof(core::Edit));
}

}  // namespace
