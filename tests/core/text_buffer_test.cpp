#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text_buffer.h"

namespace {

using core::Cursor;
using core::TextBuffer;
using Lines = std::vector<std::string>;

void place(TextBuffer& b, std::size_t line, std::size_t col) {
  b.primary() = Cursor::at(line, col);
}

TEST(TextBuffer, StartsWithOneEmptyLineAndOneCursor) {
  TextBuffer b;
  EXPECT_EQ(b.lines(), Lines{""});
  EXPECT_EQ(b.cursors.size(), 1u);
  EXPECT_EQ(b.primary().position(), (core::Position{0, 0}));
  EXPECT_TRUE(b.history.recording);
  EXPECT_FALSE(b.read_only);
}

TEST(TextBuffer, InsertSplitsAtLineFeedsAndRecordsThemWithoutTheirCarriageReturns) {
  struct Case {
    std::string text;
    Lines lines;
    core::Position cursor;
    std::string recorded;
  };
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}, {1, 1}, "a\nb"},
      {"a\rb", {"a\rb"}, {0, 3}, "a\rb"},                   // a lone CR is a byte of its line
      {"a\r\r\nb\r", {"a\r", "b\r"}, {1, 2}, "a\r\nb\r"},  // only the CR of a CR LF pair goes
      {"x\n", {"x", ""}, {1, 0}, "x\n"},
      {"\n\n", {"", "", ""}, {2, 0}, "\n\n"},
  };
  for (const auto& c : cases) {
    TextBuffer b;
    int calls = 0;
    b.listeners.subscribe(&calls, [&] { ++calls; });
    ASSERT_TRUE(b.insertText(c.text, core::LineEnd::crlf));  // as clipboard text
    EXPECT_EQ(b.lines(), c.lines) << c.text;
    EXPECT_EQ(b.primary().position(), c.cursor) << c.text;
    ASSERT_EQ(b.history.undo_stack.size(), 1u);
    EXPECT_EQ(b.history.undo_stack[0].text, c.recorded);
    EXPECT_EQ(calls, 1);
  }
  // Text from the buffer itself goes back byte for byte: a line ending in a
  // carriage return keeps it.
  TextBuffer b;
  ASSERT_TRUE(b.insertText("two\r\nx"));
  EXPECT_EQ(b.lines(), (Lines{"two\r", "x"}));
  EXPECT_EQ(b.history.undo_stack[0].text, "two\r\nx");
}

TEST(TextBuffer, InsertInsideALineKeepsTheTail) {
  TextBuffer b;
  ASSERT_TRUE(b.load("hello world"));
  place(b, 0, 5);
  ASSERT_TRUE(b.insertText(",\nbig"));
  EXPECT_EQ(b.lines(), (Lines{"hello,", "big world"}));
  EXPECT_EQ(b.primary().position(), (core::Position{1, 3}));
}

TEST(TextBuffer, EmptyInsertRecordsNothingButAnnounces) {
  TextBuffer b;
  int calls = 0;
  b.listeners.subscribe(&calls, [&] { ++calls; });
  ASSERT_TRUE(b.insertText(""));
  ASSERT_TRUE(b.insertText("\r"));  // a lone CR is inserted as a byte
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(b.history.undo_stack.size(), 1u);
  EXPECT_EQ(b.lines(), Lines{"\r"});
}

TEST(TextBuffer, InsertClampsTheCursorIntoTheBuffer) {
  TextBuffer b;
  ASSERT_TRUE(b.load("one\ntwo\nthree"));
  place(b, 9, 7);
  ASSERT_TRUE(b.insertText("!"));
  EXPECT_EQ(b.lines(), (Lines{"one", "two", "three!"}));
  EXPECT_EQ(b.history.undo_stack[0].position, (core::Position{2, 5}));
}

TEST(TextBuffer, ReadOnlyChangesNothingAndCallsNoListener) {
  TextBuffer b;
  ASSERT_TRUE(b.load("abc\ndef"));
  b.read_only = true;
  int calls = 0;
  b.listeners.subscribe(&calls, [&] { ++calls; });
  place(b, 1, 2);
  b.primary().setAnchor(0, 1);
  ASSERT_TRUE(b.insertText("x"));
  EXPECT_FALSE(b.deleteSelection());
  b.deleteCharBefore();
  ASSERT_TRUE(b.insertTextMulti("y"));
  b.undo();
  EXPECT_EQ(b.lines(), (Lines{"abc", "def"}));
  EXPECT_EQ(calls, 0);
  b.moveCursorLeft();  // moves still work
  EXPECT_EQ(b.primary().col, 1u);
}

TEST(TextBuffer, DeleteSelectionAcrossLines) {
  TextBuffer b;
  ASSERT_TRUE(b.load("abcdefg\nhij\nklmnopq"));
  place(b, 0, 1);
  b.primary().setAnchor(2, 5);  // backwards selection: anchor after the cursor
  EXPECT_TRUE(b.deleteSelection());
  EXPECT_EQ(b.lines(), Lines{"apq"});
  EXPECT_EQ(b.primary(), Cursor::at(0, 1));
  const auto& e = b.history.undo_stack.back();
  EXPECT_TRUE(e.is_delete);
  EXPECT_EQ(e.text, "bcdefg\nhij\nklmno");
  EXPECT_EQ(e.before.cursor, (core::CursorState{0, 1, 2, 5}));

  // An empty selection deletes nothing but is cleared.
  b.primary().setAnchor(0, 1);
  EXPECT_TRUE(b.deleteSelection());
  EXPECT_FALSE(b.primary().hasSelection());
  EXPECT_FALSE(b.deleteSelection());
}

TEST(TextBuffer, Backspace) {
  struct Case {
    std::string text;
    core::Position at;
    Lines lines;
    core::Position after;
  };
  const Case cases[] = {
      {"ab\ncd", {0, 0}, {"ab", "cd"}, {0, 0}},
      {"ab\ncd", {1, 0}, {"abcd"}, {0, 2}},
      {"aé", {0, 3}, {"a"}, {0, 1}},              // both bytes of é
      {"a\xF0\x9F\x98\x80", {0, 5}, {"a"}, {0, 1}},  // a 4-byte emoji
      {"abc", {0, 9}, {"ab"}, {0, 2}},              // clamped first
  };
  for (const auto& c : cases) {
    TextBuffer b;
    ASSERT_TRUE(b.load(c.text));
    place(b, c.at.line, c.at.col);
    int calls = 0;
    b.listeners.subscribe(&calls, [&] { ++calls; });
    b.deleteCharBefore();
    EXPECT_EQ(b.lines(), c.lines) << c.text;
    EXPECT_EQ(b.primary().position(), c.after) << c.text;
    EXPECT_EQ(calls, 1) << c.text;  // announced even when nothing changed
  }
}

TEST(TextBuffer, BackspaceJoinRecordsALineFeed) {
  TextBuffer b;
  ASSERT_TRUE(b.load("ab\ncd"));
  place(b, 1, 0);
  b.deleteCharBefore();
  const auto& e = b.history.undo_stack.back();
  EXPECT_EQ(e.text, "\n");
  EXPECT_EQ(e.position, (core::Position{0, 2}));
  EXPECT_EQ(e.before.cursor, (core::CursorState{1, 0}));
}

TEST(TextBuffer, ExtractClampsEndColumns) {
  TextBuffer b;
  ASSERT_TRUE(b.load("abc\ndef\nghi"));
  EXPECT_EQ(b.extractTextInternal(0, 1, 0, 99), "bc");
  EXPECT_EQ(b.extractTextInternal(0, 2, 2, 1), "c\ndef\ng");
  EXPECT_EQ(b.extractTextInternal(1, 0, 2, 99), "def\nghi");
  EXPECT_EQ(b.extractTextZ(0, 0, 0, 3)->c_str(), std::string("abc"));
  EXPECT_EQ(b.extractTextInternal(7, 0, 9, 0), "");
}

TEST(TextBuffer, RawInsertAndDeleteAreInverse) {
  TextBuffer b;
  ASSERT_TRUE(b.load("hello\nworld"));
  int calls = 0;
  b.listeners.subscribe(&calls, [&] { ++calls; });
  const std::string text = "X\r\nYY\nZ";
  b.rawInsertAt(0, 2, text);
  EXPECT_EQ(b.lines(), (Lines{"heX\r", "YY", "Zllo", "world"}));  // raw keeps a CR as a byte
  b.rawDeleteText(0, 2, text);
  EXPECT_EQ(b.lines(), (Lines{"hello", "world"}));
  b.rawInsertAt(0, 99, "!");  // column clamped
  EXPECT_EQ(b.line(0), "hello!");
  b.rawInsertAt(5, 0, "?");   // past the last line: nothing
  b.rawDeleteText(1, 0, "a\nb\nc");  // would end past the last line: nothing
  EXPECT_EQ(b.lines(), (Lines{"hello!", "world"}));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(b.history.undo_stack.empty());
}

TEST(TextBuffer, CharacterMovesStepOverSequences) {
  TextBuffer b;
  ASSERT_TRUE(b.load("aé\nb"));
  place(b, 0, 1);
  b.moveCursorRight();
  EXPECT_EQ(b.primary().col, 3u);
  b.moveCursorLeft();
  EXPECT_EQ(b.primary().col, 1u);
  place(b, 0, 3);
  b.moveCursorRight();
  EXPECT_EQ(b.primary().position(), (core::Position{1, 0}));
  b.moveCursorLeft();
  EXPECT_EQ(b.primary().position(), (core::Position{0, 3}));
  place(b, 0, 0);
  b.moveCursorLeft();
  EXPECT_EQ(b.primary().position(), (core::Position{0, 0}));
}

TEST(TextBuffer, WordMoves) {
  struct Case {
    std::string line;
    std::size_t from;
    bool right;
    std::size_t to;
  };
  const Case cases[] = {
      {"foo_bar  baz", 0, true, 9},   {"foo_bar  baz", 9, false, 0}, {"(x)", 0, true, 1},
      {"foo", 1, true, 3},            {"a  ,b", 1, true, 3},         {"a, b", 4, false, 3},
      {"  x", 3, false, 2},           {"Café x", 0, true, 3},        {"Café x", 3, true, 4},  {"Café x", 4, true, 6},
  };
  for (const auto& c : cases) {
    TextBuffer b;
    ASSERT_TRUE(b.load(c.line));
    place(b, 0, c.from);
    c.right ? b.moveCursorWordRight() : b.moveCursorWordLeft();
    EXPECT_EQ(b.primary().col, c.to) << c.line << " from " << c.from;
  }
}

TEST(TextBuffer, TypingAtAWordStopInsideASequenceDoesNotSplitIt) {
  TextBuffer b;
  ASSERT_TRUE(b.load("Café x"));
  b.moveCursorWordRight();
  b.moveCursorWordRight();
  EXPECT_EQ(b.primary().col, 4u);  // between the two bytes of é
  ASSERT_TRUE(b.insertText("!"));
  EXPECT_EQ(b.line(0), "Caf!é x");
}

TEST(TextBuffer, VerticalMovesKeepTheGoalColumnAndSnap) {
  TextBuffer b;
  ASSERT_TRUE(b.load(std::string(30, 'a') + "\n" + "abcd\n" + std::string(30, 'b') + "\nxé"));
  place(b, 2, 20);
  b.moveCursorUp();
  EXPECT_EQ(b.primary().position(), (core::Position{1, 4}));
  b.moveCursorUp();
  EXPECT_EQ(b.primary().position(), (core::Position{0, 20}));
  b.moveCursorDown();
  b.moveCursorDown();
  EXPECT_EQ(b.primary().position(), (core::Position{2, 20}));
  place(b, 2, 2);
  b.moveCursorDown();  // column 2 falls inside é: back to its start
  EXPECT_EQ(b.primary().position(), (core::Position{3, 1}));
  EXPECT_EQ(b.primary().goal_col, 2u);
  b.moveCursorLeft();
  EXPECT_FALSE(b.primary().goal_col);
}

TEST(TextBuffer, MovesAtEveryCursorMerge) {
  TextBuffer b;
  ASSERT_TRUE(b.load("ab\ncd"));
  b.cursors.cursors = {Cursor::at(1, 0), Cursor::at(0, 2), Cursor::at(0, 1)};
  b.moveCursorsRight();
  // (1,0)->(1,1), (0,2)->(1,0), (0,1)->(0,2): sorted, top-most first.
  ASSERT_EQ(b.cursors.size(), 3u);
  EXPECT_EQ(b.primary().position(), (core::Position{0, 2}));
  b.moveCursorsLeft();
  b.moveCursorsLeft();
  b.moveCursorsLeft();
  ASSERT_EQ(b.cursors.size(), 2u);  // two reached (0,0)
  EXPECT_EQ(b.cursors.cursors[0].position(), (core::Position{0, 0}));
}

TEST(TextBuffer, SelectionRangeOrdersAnchorAndCursor) {
  Cursor c = Cursor::at(1, 2);
  EXPECT_FALSE(c.selectionRange());
  c.anchor_line = 0;
  EXPECT_FALSE(c.selectionRange());  // half an anchor is no selection
  c.anchor_col = 5;
  EXPECT_EQ(*c.selectionRange(), (core::SelectionRange{0, 5, 1, 2}));
  c.setAnchor(1, 2);
  EXPECT_EQ(*c.selectionRange(), (core::SelectionRange{1, 2, 1, 2}));
  c.setAnchor(3, 0);
  EXPECT_EQ(*c.selectionRange(), (core::SelectionRange{1, 2, 3, 0}));
}

TEST(TextBuffer, ColumnFromX) {
  EXPECT_EQ(TextBuffer::colFromVisualXWithCollapse("abc", std::nullopt, 14, 10, 4), 1u);
  EXPECT_EQ(TextBuffer::colFromVisualXWithCollapse("abc", std::nullopt, 16, 10, 4), 2u);
  EXPECT_EQ(TextBuffer::colFromVisualXWithCollapse("abc", std::nullopt, 500, 10, 4), 3u);
  EXPECT_EQ(TextBuffer::colFromVisualXWithCollapse("\tb", std::nullopt, 19, 10, 4), 0u);
  EXPECT_EQ(TextBuffer::colFromVisualXWithCollapse("\tb", std::nullopt, 21, 10, 4), 1u);
  EXPECT_EQ(TextBuffer::colFromVisualXWithCollapse("éb", std::nullopt, 6, 10, 4), 2u);
  // Bytes 2..5 of "ab#XXXXcd" are hidden: '#' still forms a cell.
  EXPECT_EQ(TextBuffer::colFromVisualXWithCollapse("ab#XXXXcd", core::HiddenRange{2, 7}, 26, 10, 4), 7u);
  EXPECT_EQ(TextBuffer::colFromVisualXWithCollapse("ab#XXXXcd", core::HiddenRange{2, 7}, 24, 10, 4), 2u);
}

TEST(TextBuffer, SnapToCollapsedIdStartOnlyWithTheSetting) {
  TextBuffer b;
  ASSERT_TRUE(b.load("x\nsay hi #ABCDEFGH-12345678\nz"));
  const std::vector<core::CollapsedId> ids = {{0, 0, 1}, {1, 7, 18}, {2, 0, 1}};
  place(b, 1, 10);
  core::snapCursorToIdStart(b, ids, false);
  EXPECT_EQ(b.primary().col, 10u);
  core::snapCursorToIdStart(b, ids, true);
  EXPECT_EQ(b.primary().col, 7u);
  place(b, 1, 7);  // on the first byte: stays
  core::snapCursorToIdStart(b, ids, true);
  EXPECT_EQ(b.primary().col, 7u);
  place(b, 1, 25);  // at the end: outside
  core::snapCursorToIdStart(b, ids, true);
  EXPECT_EQ(b.primary().col, 25u);
}

TEST(TextBuffer, LoadIsNeitherRecordedNorAnnounced) {
  TextBuffer b;
  int calls = 0;
  b.listeners.subscribe(&calls, [&] { ++calls; });
  core::SpanTracker spans;
  b.attachTracker(&spans);
  ASSERT_TRUE(b.insertText("old"));
  place(b, 0, 2);
  ASSERT_TRUE(b.load("a\nb\n"));
  EXPECT_EQ(b.lines(), (Lines{"a", "b", ""}));  // a final line feed gives an empty last line
  EXPECT_EQ(b.primary().position(), (core::Position{0, 0}));
  EXPECT_TRUE(b.history.undo_stack.empty());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(spans.take(), (core::ChangeSpan{0, 1, 3}));
  ASSERT_TRUE(b.load("a\rb\r\nc"));  // a lone CR stays in its line
  EXPECT_EQ(b.lines(), (Lines{"a\rb", "c"}));
}

// A file's bytes come back from fileText exactly: its line-end style is
// taken from its first line end, a lone line feed of a CR LF file is
// remembered, and every other carriage return is a byte of its line.
TEST(TextBuffer, FileTextGivesBackTheLoadedBytes) {
  struct Case {
    const char* name;
    std::string file;
    Lines lines;
    core::LineEnd end;
  };
  const Case cases[] = {
      {"LF", "one\ntwo\n", {"one", "two", ""}, core::LineEnd::lf},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two", ""}, core::LineEnd::crlf},
      {"CR LF first, then LF", "one\r\ntwo\nthree\r\n", {"one", "two", "three", ""}, core::LineEnd::crlf},
      {"LF first, then CR LF", "one\ntwo\r\nthree\n", {"one", "two\r", "three", ""}, core::LineEnd::lf},
      {"lone CR in a string", ":: \"a\rb\"\n", {":: \"a\rb\"", ""}, core::LineEnd::lf},
      {"lone CR in a CR LF file", "a\rb\r\nc\r\r\n", {"a\rb", "c\r", ""}, core::LineEnd::crlf},
      {"CR at the very end", "x\r", {"x\r"}, core::LineEnd::lf},
      {"NUL bytes", std::string("a\0b\nc\0\n", 7), {std::string("a\0b", 3), std::string("c\0", 2), ""},
       core::LineEnd::lf},
      {"invalid UTF-8", "\xff\xfe\x80" "abc\r\n\xc3(\r\n", {"\xff\xfe\x80" "abc", "\xc3(", ""}, core::LineEnd::crlf},
      {"no final line end", "one\r\ntwo", {"one", "two"}, core::LineEnd::crlf},
      {"empty", "", {""}, core::LineEnd::lf},
      {"only a CR LF", "\r\n", {"", ""}, core::LineEnd::crlf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextBuffer b;
    ASSERT_TRUE(b.load(c.file));
    EXPECT_EQ(b.lines(), c.lines);
    EXPECT_EQ(b.line_end, c.end);
    EXPECT_EQ(b.fileText(), c.file);
  }
}

// Edits keep the file's line ends: a new line break is written in the file's
// style, and a lone line feed of a CR LF file stays with the line it ends
// when lines are split or joined before it.
TEST(TextBuffer, EditsKeepEachLinesEnd) {
  TextBuffer b;
  ASSERT_TRUE(b.load("a\r\nb\nc\r\nd"));  // b ends in a lone line feed
  EXPECT_EQ(b.bareLineFeeds(), (std::vector<std::size_t>{1}));
  place(b, 0, 1);
  ASSERT_TRUE(b.insertText("\nx"));  // a split above b
  EXPECT_EQ(b.fileText(), "a\r\nx\r\nb\nc\r\nd");
  place(b, 2, 1);
  ASSERT_TRUE(b.insertText("y\nz"));  // a split of b itself: its end stays after the tail
  EXPECT_EQ(b.fileText(), "a\r\nx\r\nby\r\nz\nc\r\nd");
  place(b, 1, 0);
  b.deleteCharBefore();  // joins x onto a, above the lone line feed
  EXPECT_EQ(b.fileText(), "ax\r\nby\r\nz\nc\r\nd");
  b.primary() = Cursor::at(2, 1);
  b.primary().setAnchor(1, 2);  // from the end of "by" to the end of "z": the lone end stays
  ASSERT_TRUE(b.deleteSelection());
  EXPECT_EQ(b.fileText(), "ax\r\nby\nc\r\nd");
  place(b, 2, 0);
  b.deleteCharBefore();  // the lone line feed itself goes
  EXPECT_EQ(b.fileText(), "ax\r\nbyc\r\nd");
  EXPECT_TRUE(b.bareLineFeeds().empty());
  // Undo and redo replay the same texts.
  while (!b.history.undo_stack.empty()) b.undo();
  EXPECT_EQ(b.text(), "a\nb\nc\nd");
  while (!b.history.redo_stack.empty()) b.redo();
  EXPECT_EQ(b.text(), "ax\nbyc\nd");
}

TEST(TextBuffer, LineEndsOfATextAndOfAFile) {
  EXPECT_EQ(TextBuffer::detectLineEnd("a\r\nb\n"), core::LineEnd::crlf);
  EXPECT_EQ(TextBuffer::detectLineEnd("a\nb\r\n"), core::LineEnd::lf);
  EXPECT_EQ(TextBuffer::detectLineEnd("a\rb"), core::LineEnd::lf);
  EXPECT_EQ(TextBuffer::detectLineEnd("\n"), core::LineEnd::lf);
  EXPECT_EQ(TextBuffer::withLineEnds("a\nb\r\n\n", core::LineEnd::crlf), "a\r\nb\r\n\r\n");
  EXPECT_EQ(TextBuffer::withLineEnds("a\nb\r\n", core::LineEnd::lf), "a\nb\r\n");
  EXPECT_EQ(TextBuffer::bareLineFeedsOf("a\r\nb\nc\nd\r\n"), (std::vector<std::size_t>{1, 2}));
}

TEST(TextBuffer, ListenersRunInOrderAndAreRemovedByContext) {
  TextBuffer b;
  std::string order;
  int first = 0, second = 0;
  b.listeners.subscribe(&first, [&] { order += "1"; });
  b.listeners.subscribe(&second, [&] { order += "2"; });
  ASSERT_TRUE(b.insertText("a"));
  b.listeners.removeByContext(&first);
  ASSERT_TRUE(b.insertText("b"));
  EXPECT_EQ(order, "122");
}

TEST(ChangeSpans, MergeCoversBothChanges) {
  struct Case {
    core::ChangeSpan earlier, later, merged;
  };
  const Case cases[] = {
      {{5, 1, 1}, {5, 1, 1}, {5, 1, 1}},
      {{5, 1, 3}, {2, 1, 1}, {2, 4, 6}},      // later one above
      {{5, 1, 1}, {9, 1, 2}, {5, 5, 6}},      // later one below
      {{5, 3, 1}, {5, 2, 1}, {5, 4, 1}},      // joined lines twice
      {{0, 10, 1}, {0, 1, 10}, {0, 10, 10}},  // replaced and restored
  };
  for (const auto& c : cases) EXPECT_EQ(core::mergeSpans(c.earlier, c.later), c.merged);
}

// Random changes over numbered lines: the tracker's spans are ascending and
// apart, every line outside them is an old line in its old order, and their
// cover is the span that merging every change gives.
TEST(ChangeSpans, TrackerListsDisjointSpans) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    std::vector<int> old(1 + rng() % 40);
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<int>(i);
    std::vector<int> now = old;
    core::SpanTracker tracker;
    std::optional<core::ChangeSpan> merged;
    int fresh = -1;
    const int changes = 1 + static_cast<int>(rng() % 30);
    for (int c = 0; c < changes; ++c) {
      // Mostly edits at one line, some line breaks and joins, now and then a wider one.
      const std::size_t f = rng() % now.size();
      std::size_t r = 1 + (rng() % 4 == 0 ? rng() % 3 : 0);
      r = std::min(r, now.size() - f);
      const std::size_t a = rng() % 3 == 0 ? 1 + rng() % 3 : 1;
      now.erase(now.begin() + static_cast<std::ptrdiff_t>(f), now.begin() + static_cast<std::ptrdiff_t>(f + r));
      for (std::size_t k = 0; k < a; ++k) now.insert(now.begin() + static_cast<std::ptrdiff_t>(f + k), fresh--);
      const core::ChangeSpan span{f, r, a};
      tracker.note(span);
      merged = merged ? core::mergeSpans(*merged, span) : span;
    }
    EXPECT_EQ(tracker.pending(), merged) << "seed " << seed;
    const auto spans = tracker.takeSpans();
    ASSERT_FALSE(spans.empty());
    EXPECT_FALSE(tracker.dirty());
    std::size_t oldAt = 0, nowAt = 0;
    std::vector<bool> covered(now.size(), false);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const auto& s = spans[i];
      if (i > 0) {
        ASSERT_LT(spans[i - 1].first + spans[i - 1].added, s.first) << "seed " << seed;
      }
      ASSERT_LE(nowAt, s.first);
      for (; nowAt < s.first; ++nowAt, ++oldAt) {
        ASSERT_EQ(now[nowAt], old[oldAt]) << "seed " << seed;
      }
      for (std::size_t k = 0; k < s.added; ++k) covered[s.first + k] = true;
      nowAt += s.added;
      oldAt += s.removed;
      ASSERT_LE(oldAt, old.size()) << "seed " << seed;
    }
    ASSERT_EQ(old.size() - oldAt, now.size() - nowAt) << "seed " << seed;
    for (; nowAt < now.size(); ++nowAt, ++oldAt) {
      ASSERT_EQ(now[nowAt], old[oldAt]) << "seed " << seed;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i] < 0) {
        EXPECT_TRUE(covered[i]) << "seed " << seed << " line " << i;
      }
    }
  }
}

// Edits at many cursors far apart stay separate spans; edits that touch merge.
TEST(ChangeSpans, TrackerKeepsFarEditsApart) {
  core::SpanTracker tracker;
  for (std::size_t line = 900; line >= 100; line -= 100) tracker.note({line, 1, 2});  // bottom up, as multi-cursor edits go
  auto spans = tracker.takeSpans();
  ASSERT_EQ(spans.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(spans[i], (core::ChangeSpan{100 + i * 101, 1, 2}));
  tracker.note({10, 1, 1});
  tracker.note({12, 1, 1});
  tracker.note({11, 1, 1});  // touches both
  tracker.note({20, 1, 1});
  spans = tracker.takeSpans();
  EXPECT_EQ(std::vector<core::ChangeSpan>(spans.begin(), spans.end()),
            (std::vector<core::ChangeSpan>{{10, 3, 3}, {20, 1, 1}}));
}

TEST(LineStore, GapMovesKeepOrder) {
  core::LineStore s{"a", "b", "c"};
  s.insertEmpty(1, 2);
  s.assign(1, "x"), s.assign(2, "y");
  s.erase(3, 1);
  s.insert(0, "0");
  s.insert(s.size(), "z");
  EXPECT_EQ(s, (Lines{"0", "a", "x", "y", "c", "z"}));
  s.erase(0, 6);
  EXPECT_TRUE(s.empty());
}

}  // namespace
