#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/multi_cursor.h"
#include "core/text_buffer.h"
#include "core/wrap_map.h"

namespace {

using core::LineStore;
using core::WrapMap;
using Breaks = std::vector<std::size_t>;

Breaks breaksOf(std::string_view line, float wrap, float cell = 10,
                std::optional<core::HiddenRange> range = std::nullopt, unsigned tab = 4) {
  LineStore lines{line};
  WrapMap m;
  m.tab_width = tab;
  const std::vector<std::optional<core::HiddenRange>> ranges{range};
  m.recompute(lines, ranges, wrap, cell);
  return m.breaks[0];
}

TEST(WrapMap, GreedyBreaks) {
  EXPECT_EQ(breaksOf(std::string(30, 'a'), 95), (Breaks{9, 18, 27}));
  EXPECT_EQ(breaksOf("aaaa bbbb cccc", 100), (Breaks{10}));
  // The second row "bbbb cccc" is 90 wide and fits: one break, at 5.
  EXPECT_EQ(breaksOf("aaaa bbbb cccc", 95), (Breaks{5}));
  EXPECT_EQ(breaksOf("\t", 95, 10, std::nullopt, 20), Breaks{});  // one wide cell is never split
  EXPECT_EQ(breaksOf("abcdef", 0), Breaks{});
  EXPECT_EQ(breaksOf("ééééé", 30), (Breaks{6}));  // a sequence is one cell
  EXPECT_EQ(breaksOf("ab\xE6\x97", 20), (Breaks{2}));  // a sequence cut short by the line's end
  EXPECT_EQ(breaksOf("\xE6\x97\xA5\xE6\x97", 10), (Breaks{3}));
  // Bytes 3..8 hidden take no width: "ab#" then "ij" fit in 60.
  EXPECT_EQ(breaksOf("ab#XXXXXij", 50, 10, core::HiddenRange{2, 8}), Breaks{});
  EXPECT_EQ(breaksOf("ab#XXXXXijk", 50, 10, core::HiddenRange{2, 8}), (Breaks{10}));
}

TEST(WrapMap, ZeroWidthGivesOneRowPerLine) {
  LineStore lines{"a long line", "", "x"};
  WrapMap m;
  m.recompute(lines, 0, 10);
  EXPECT_EQ(m.row_starts, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(m.totalRows(), 3u);
}

TEST(WrapMap, FoldsHideLinesAndMapToTheirStart) {
  LineStore lines;
  for (int i = 0; i < 10; ++i) lines.push_back("line " + std::to_string(i));
  WrapMap m;
  m.recompute(lines, 1000, 10);
  m.foldRegion(3, 7, lines);
  for (std::size_t l = 4; l <= 7; ++l) EXPECT_TRUE(m.isHidden(l));
  EXPECT_FALSE(m.isHidden(3));
  for (std::size_t l = 4; l <= 8; ++l) EXPECT_EQ(m.row_starts[l], 4u);
  EXPECT_EQ(m.visualRowOf(5, 2), m.visualRowOf(3, 0));
  EXPECT_EQ(m.totalRows(), 6u);
  m.foldRegion(5, 5, lines);  // end <= start: ignored
  EXPECT_EQ(m.folds.size(), 1u);
}

TEST(WrapMap, NestedFoldsOpenOneLevelAtATime) {
  LineStore lines;
  for (int i = 0; i < 10; ++i) lines.push_back("x");
  WrapMap m;
  m.recompute(lines, 1000, 10);
  m.foldRegion(3, 7, lines);
  m.foldRegion(5, 6, lines);
  m.unfoldLineIfNeeded(6, lines);
  EXPECT_EQ(m.folds, (std::vector<core::Fold>{{3, 7}}));
  EXPECT_TRUE(m.isHidden(6));
  m.unfoldLineIfNeeded(6, lines);
  EXPECT_TRUE(m.folds.empty());
  EXPECT_FALSE(m.isHidden(6));
}

TEST(WrapMap, RemovalMovesTheLastFoldIntoItsPlace) {
  LineStore lines;
  for (int i = 0; i < 20; ++i) lines.push_back("x");
  WrapMap m;
  m.recompute(lines, 1000, 10);
  m.foldRegion(1, 9, lines);
  m.foldRegion(2, 4, lines);  // two folds of equal size around line 3: the first in order wins
  m.foldRegion(3, 5, lines);
  EXPECT_EQ(*m.innermostFoldOf(4), 1u);
  m.unfoldRegion(1, lines);  // (3,5) moves to the front
  EXPECT_EQ(m.folds, (std::vector<core::Fold>{{3, 5}, {2, 4}}));
  EXPECT_EQ(m.folds[*m.innermostFoldOf(4)], (core::Fold{3, 5}));
}

TEST(WrapMap, ANewLineDropsEveryFold) {
  core::TextBuffer b;
  ASSERT_TRUE(b.load("a\nb\nc\nd\ne"));
  WrapMap m;
  m.recompute(b.lines(), 1000, 10);
  m.foldRegion(1, 3, b.lines());
  b.primary() = core::Cursor::at(0, 1);
  ASSERT_TRUE(b.insertText("z"));  // same line count: folds stay
  m.recompute(b.lines(), 1000, 10);
  EXPECT_EQ(m.folds.size(), 1u);
  ASSERT_TRUE(b.insertText("\n"));
  m.recompute(b.lines(), 1000, 10);
  EXPECT_TRUE(m.folds.empty());
  EXPECT_FALSE(m.isHidden(2));
}

TEST(WrapMap, AColumnAtABreakBelongsToTheNextRow) {
  LineStore lines{"x", std::string(30, 'a')};
  WrapMap m;
  m.recompute(lines, 95, 10);
  EXPECT_EQ(m.visualRowOf(1, 8), 1u);
  EXPECT_EQ(m.visualRowOf(1, 9), 2u);
  EXPECT_EQ(m.visualRowOf(1, 30), 4u);
  EXPECT_EQ(m.visualRowOf(7, 0), m.totalRows());
}

TEST(WrapMap, FoldAndUnfoldAtCursor) {
  LineStore lines;
  for (int i = 0; i < 12; ++i) lines.push_back("x");
  WrapMap m;
  m.recompute(lines, 1000, 10);
  const std::vector<core::FoldRegion> regions = {{0, 10}, {2, 8}, {4, 6}, {3, 5}};
  core::foldAtCursor(m, 5, regions, lines);  // (4,6) and (3,5) tie: the first in the list
  EXPECT_EQ(m.folds, (std::vector<core::Fold>{{4, 6}}));
  core::foldAtCursor(m, 5, regions, lines);  // already folded there
  EXPECT_EQ(m.folds.size(), 1u);
  core::foldAtCursor(m, 1, regions, lines);
  EXPECT_EQ(m.folds.size(), 2u);
  core::unfoldAtCursor(m, 5, lines);  // hidden: the innermost fold opens
  EXPECT_EQ(m.folds, (std::vector<core::Fold>{{0, 10}}));
  core::unfoldAtCursor(m, 0, lines);  // a fold starts here
  EXPECT_TRUE(m.folds.empty());
}

// Lines 0..11 with the folds 2..8 (holding 4..6, folded too) and 10..11.
struct FoldedTwelve {
  std::vector<std::string> text;
  LineStore lines;
  WrapMap m;
  FoldedTwelve() {
    for (int i = 0; i < 12; ++i) text.push_back("line " + std::to_string(i));
    lines = LineStore(text);
    m.recompute(lines, 1000, 10);
    m.foldRegion(4, 6, lines);
    m.foldRegion(2, 8, lines);
    m.foldRegion(10, 11, lines);
  }
};

TEST(WrapMap, BlocksAreAShownLineWithTheLinesHiddenAfterIt) {
  const FoldedTwelve f;
  struct Case {
    std::size_t line;
    core::LineBlock block;
  };
  for (const Case& c : {Case{0, {0, 0}}, Case{1, {1, 1}}, Case{2, {2, 8}}, Case{5, {2, 8}}, Case{8, {2, 8}},
                        Case{9, {9, 9}}, Case{10, {10, 11}}, Case{11, {10, 11}}, Case{40, {40, 40}}}) {
    EXPECT_EQ(f.m.blockOf(c.line), c.block) << "line " << c.line;
  }
  EXPECT_EQ(f.m.blocksOf(1, 5), (core::LineBlock{1, 8}));
  EXPECT_EQ(f.m.blocksOf(6, 10), (core::LineBlock{2, 11}));
  // Counts count shown rows, and stop at the end.
  EXPECT_EQ(f.m.lastOfBlocks(1, 1), 1u);
  EXPECT_EQ(f.m.lastOfBlocks(1, 2), 8u);
  EXPECT_EQ(f.m.lastOfBlocks(2, 3), 11u);
  EXPECT_EQ(f.m.lastOfBlocks(2, 30), 11u);
  // Without folds every line is its own block.
  EXPECT_EQ(WrapMap{}.blockOf(3), (core::LineBlock{3, 3}));
}

TEST(WrapMap, FoldsCarriedThroughAnEditOfWholeLines) {
  FoldedTwelve f;
  const std::vector<core::Fold> before = f.m.folds;
  struct Case {
    const char* name;
    std::size_t first, removed, added;
    std::vector<core::Fold> after;  // sorted by start
  };
  const Case cases[] = {
      {"two lines in at the top", 0, 0, 2, {{4, 10}, {6, 8}, {12, 13}}},
      {"line 1 deleted", 1, 1, 0, {{1, 7}, {3, 5}, {9, 10}}},
      {"the folded block 2..8 deleted", 2, 7, 0, {{3, 4}}},
      {"lines 5..6 deleted: the inner fold's lines are gone", 5, 2, 0, {{2, 6}, {8, 9}}},
      {"the last fold's end deleted", 11, 1, 0, {{2, 8}, {4, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> text = f.text;
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(c.first),
               text.begin() + static_cast<std::ptrdiff_t>(c.first + c.removed));
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(c.first), c.added, "new");
    const LineStore lines(text);
    WrapMap m = f.m;
    m.recompute(lines, 1000, 10);  // a changed line count drops every fold
    m.carryFolds(before, [&](std::size_t l) { return core::lineAfterSplice(l, c.first, c.removed, c.added); }, lines);
    std::vector<core::Fold> got = m.folds;
    std::ranges::sort(got, {}, &core::Fold::start);
    EXPECT_EQ(got, c.after);
    // The hidden lines and rows follow the folds, as after folding afresh.
    WrapMap fresh;
    fresh.recompute(lines, 1000, 10);
    for (const core::Fold& fold : c.after) fresh.foldRegion(fold.start, fold.end, lines);
    EXPECT_EQ(m.hidden, fresh.hidden);
    EXPECT_EQ(m.totalRows(), fresh.totalRows());
  }
  // A copy of a fold comes along; a fold past the text is dropped.
  WrapMap m = f.m;
  const std::vector<core::Fold> extra = {{0, 1}, {11, 12}};
  m.carryFolds(before, [](std::size_t l) { return std::optional(l); }, f.lines, extra);
  EXPECT_EQ(m.folds.size(), 4u);
  EXPECT_TRUE(m.isHidden(1));
}

TEST(WrapMap, CursorsNeverStayOnHiddenLines) {
  // A cursor or an anchor on a hidden line opens every fold around it, and
  // only those.
  struct Case {
    const char* name;
    core::Cursor cursor;
    std::vector<core::Fold> left;
  };
  core::Cursor anchored = core::Cursor::at(1, 0);
  anchored.setAnchor(11, 2);
  const auto selecting = [](core::Position anchor, core::Position to) {
    core::Cursor c = core::Cursor::at(to.line, to.col);
    c.setAnchor(anchor.line, anchor.col);
    return c;
  };
  const Case cases[] = {
      {"on a shown line", core::Cursor::at(9, 0), {{4, 6}, {2, 8}, {10, 11}}},
      {"on a folded header", core::Cursor::at(2, 3), {{4, 6}, {2, 8}, {10, 11}}},
      {"inside two folds", core::Cursor::at(5, 1), {{10, 11}}},
      {"inside the outer fold only", core::Cursor::at(3, 1), {{4, 6}, {10, 11}}},
      {"its anchor hidden", anchored, {{4, 6}, {2, 8}}},
      // Select All in a text that ends with a fold: the selection holds it whole.
      {"a selection holding the last fold whole", selecting({0, 0}, {11, 7}), {{4, 6}, {2, 8}, {10, 11}}},
      {"the same, backwards", selecting({11, 7}, {9, 0}), {{4, 6}, {2, 8}, {10, 11}}},
      {"a selection ending inside a fold", selecting({0, 0}, {11, 6}), {{4, 6}, {2, 8}}},
      {"a selection taking part of the fold's first line", selecting({10, 3}, {11, 7}), {{4, 6}, {2, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoldedTwelve f;
    core::CursorSet set;
    set.cursors = {c.cursor};
    EXPECT_EQ(core::revealCursors(f.m, set, f.lines), c.left.size() != 3);
    std::vector<core::Fold> got = f.m.folds, want = c.left;
    std::ranges::sort(got, {}, &core::Fold::start);
    std::ranges::sort(want, {}, &core::Fold::start);
    EXPECT_EQ(got, want);
  }
  // Folding over cursors lifts them onto the fold's shown line: two meet
  // there and merge, a hidden anchor goes there too.
  FoldedTwelve f;
  core::TextBuffer b;
  ASSERT_TRUE(b.load("0\n1\ntwo\n3\n4\n5\n6\n7\n8\n9\n10\n11"));
  b.cursors.cursors = {core::Cursor::at(5, 1), core::Cursor::at(3, 1), selecting({7, 0}, {9, 0})};
  core::liftCursors(f.m, b);
  ASSERT_EQ(b.cursors.size(), 2u);
  EXPECT_EQ(b.cursors.cursors[0].position(), (core::Position{2, 1}));
  EXPECT_FALSE(b.cursors.cursors[0].hasSelection());
  EXPECT_EQ(b.cursors.cursors[1].selectionRange(), (core::SelectionRange{2, 0, 9, 0}));
}

// Random edits (multi-cursor, undo, redo) and folds: the map caught up from
// the buffer's change spans, one by one or covered by one, equals a full
// recompute after every step.
TEST(WrapMap, CatchUpEqualsAFullRecompute) {
  const char* pieces[] = {"ab", " ", "\t", "é", "日本", "word ", "\n", "longerword", "x"};
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    core::TextBuffer b;
    std::string text;
    for (int i = 0; i < 40; ++i) text += pieces[rng() % std::size(pieces)];
    ASSERT_TRUE(b.load(text));
    core::SpanTracker spans;
    b.attachTracker(&spans);
    WrapMap live;
    live.recompute(b.lines(), 55, 10);
    for (int step = 0; step < 200; ++step) {
      const int op = static_cast<int>(rng() % 8);
      if (op == 0) {
        b.cursors.collapse();
        b.primary() = core::Cursor::at(rng() % b.lineCount(), rng() % 12);
        if (rng() % 2) core::multi_cursor::addCursorBelow(b);
        // Cursors far apart, so one edit leaves several spans.
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
          b.cursors.cursors.push_back(core::Cursor::at(rng() % b.lineCount(), rng() % 12));
        }
      } else if (op <= 2) {
        core::UndoGroup group(b);
        ASSERT_TRUE(b.insertTextMulti(pieces[rng() % std::size(pieces)]));
      } else if (op == 3) {
        core::UndoGroup group(b);
        b.deleteCharBeforeMulti();
      } else if (op == 4) {
        rng() % 2 ? b.undo() : b.redo();
      } else if (op == 5) {
        const std::size_t s = rng() % b.lineCount();
        live.foldRegion(s, s + rng() % 4, b.lines());
      } else if (op == 6 && !live.folds.empty()) {
        live.unfoldRegion(live.folds[rng() % live.folds.size()].start, b.lines());
      } else {
        b.primary() = core::Cursor::at(rng() % b.lineCount(), 0);
        b.primary().setAnchor(rng() % b.lineCount(), rng() % 5);
        b.deleteSelectionMulti();
      }
      WrapMap full = live;  // the same folds and widths, then everything rewrapped
      full.recompute(b.lines(), full.wrap_width, full.char_width);
      if (seed % 2) {
        live.catchUp(b.lines(), spans.takeSpans());  // span by span
      } else if (auto span = spans.take()) {
        live.catchUp(b.lines(), *span);  // one covering span
      }
      ASSERT_EQ(live.breaks, full.breaks) << "seed " << seed << " step " << step;
      ASSERT_EQ(live.row_starts, full.row_starts) << "seed " << seed << " step " << step;
      ASSERT_EQ(live.hidden, full.hidden) << "seed " << seed << " step " << step;
      ASSERT_EQ(live.folds, full.folds) << "seed " << seed << " step " << step;
    }
  }
}

// Only lines that wrap hold breaks: none at all without soft wrap, and a
// line typed past the width and back holds them only meanwhile.
TEST(WrapMap, OnlyLinesThatWrapHoldBreaks) {
  core::TextBuffer b;
  ASSERT_TRUE(b.load("short\n" + std::string(12, 'a') + "\n\nend"));
  WrapMap m;
  m.recompute(b.lines(), 0, 10);
  EXPECT_EQ(m.breaks.wrapped(), 0u);
  EXPECT_EQ(m.breaks.size(), 4u);
  EXPECT_EQ(m.row_starts, (std::vector<std::size_t>{0, 1, 2, 3, 4}));

  m.recompute(b.lines(), 55, 10);  // five cells a row
  EXPECT_EQ(m.breaks.wrapped(), 1u);
  EXPECT_EQ(m.breaks[1], (std::vector<std::size_t>{5, 10}));
  EXPECT_TRUE(m.breaks[0].empty());

  core::SpanTracker spans;
  b.attachTracker(&spans);
  b.primary() = core::Cursor::at(0, 5);
  ASSERT_TRUE(b.insertText("s!"));  // "shorts!" wraps
  m.catchUp(b.lines(), spans.takeSpans());
  EXPECT_EQ(m.breaks.wrapped(), 2u);
  EXPECT_EQ(m.breaks[0], (std::vector<std::size_t>{5}));
  EXPECT_EQ(m.totalRows(), 2u + 3u + 1u + 1u);
  b.deleteCharBefore();
  b.deleteCharBefore();
  m.catchUp(b.lines(), spans.takeSpans());
  EXPECT_EQ(m.breaks.wrapped(), 1u);
  EXPECT_TRUE(m.breaks[0].empty());

  // Lines added above move the wrapped line's breaks along.
  b.primary() = core::Cursor::at(0, 0);
  ASSERT_TRUE(b.insertText("x\ny\n"));
  m.catchUp(b.lines(), spans.takeSpans());
  EXPECT_EQ(m.breaks.size(), 6u);
  EXPECT_EQ(m.breaks[3], (std::vector<std::size_t>{5, 10}));
  EXPECT_TRUE(m.breaks[1].empty());
  b.undo();
  m.catchUp(b.lines(), spans.takeSpans());
  EXPECT_EQ(m.breaks[1], (std::vector<std::size_t>{5, 10}));
  WrapMap full = m;
  full.recompute(b.lines(), full.wrap_width, full.char_width);
  EXPECT_EQ(m.breaks, full.breaks);
  EXPECT_EQ(m.row_starts, full.row_starts);
  b.detachTracker(&spans);
}

}  // namespace
