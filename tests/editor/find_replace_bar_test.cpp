/*
 * Drives the find and replace bar directly on small texts, without an editor around it. The text
 * tests load a buffer, let the bar search it, and compare the match list, the selection, the folds
 * and the undo steps with hand-counted results. Replacing refreshes the match list, but after a
 * plain edit or an undo it is stale until search or catchUp runs, so tests either search again or
 * feed the bar spans from a tracker attached to the buffer. The layout test checks the bar's
 * arithmetic, and the mouse tests then click the rectangles that the same layout function returns.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/multi_cursor.h"
#include "editor/find_replace_bar.h"
#include "ui/widget_fixture.h"

namespace {

using core::Cursor;
using core::TextBuffer;
using editor::FindBarClick;
using editor::FindBarControl;
using editor::FindReplaceBar;
using Lines = std::vector<std::string>;

struct Bar {
  TextBuffer b;
  core::WrapMap map;
  FindReplaceBar bar;
  explicit Bar(std::string_view text, std::string_view query = "") {
    EXPECT_TRUE(b.load(text));
    map.recompute(b.lines(), 0, 10);
    // The query has to be set before openBar, which runs the search; with no selection in the
    // fresh buffer the query is kept as given.
    bar.query.setText(query);
    bar.openBar(b);
  }
};

TEST(FindReplaceBar, OpenTakesAOneLineSelection) {
  Bar t("foo bar\nbar foo", "foo");
  EXPECT_EQ(t.bar.matches.size(), 2u);
  // Cursor at column 7 and anchor at 4 select "bar" backwards from the cursor. The query takes
  // that text and its own caret goes to the end, 3.
  t.b.primary() = Cursor::at(0, 7);
  t.b.primary().setAnchor(0, 4);
  t.bar.openBar(t.b);
  EXPECT_EQ(t.bar.query.text, "bar");
  EXPECT_EQ(t.bar.query.cursor, 3u);
  EXPECT_EQ(t.bar.matches.size(), 2u);
  t.b.primary() = Cursor::at(1, 2);
  t.b.primary().setAnchor(0, 4);  // two lines: the query stays
  t.bar.openBar(t.b);
  EXPECT_EQ(t.bar.query.text, "bar");
}

TEST(FindReplaceBar, NextAndPreviousWrapAndCloseKeepsTheQuery) {
  // The matches are (0,0), (1,0), (1,2) and (2,0). Stepping back from index 0 wraps to 3, and
  // stepping on from there wraps to 0.
  Bar t("x\nx x\nx", "x");
  ASSERT_EQ(t.bar.matches.size(), 4u);
  t.bar.previousMatch(t.b, t.map);
  EXPECT_EQ(t.bar.current_match, 3u);
  EXPECT_EQ(*t.b.primary().selectionRange(), (core::SelectionRange{2, 0, 2, 1}));
  EXPECT_TRUE(t.bar.reveal_request);
  t.bar.nextMatch(t.b, t.map);
  EXPECT_EQ(t.bar.current_match, 0u);
  t.bar.replace_row = true;
  t.bar.replacement.setText("y");
  t.bar.close();
  EXPECT_FALSE(t.bar.open || t.bar.replace_row || t.bar.focused);
  EXPECT_TRUE(t.bar.matches.empty());
  EXPECT_EQ(t.bar.query.text, "x");
  EXPECT_EQ(t.bar.replacement.text, "y");
}

TEST(FindReplaceBar, TogglesSearchAgain) {
  Bar t("Foo foo foobar", "foo");
  EXPECT_EQ(t.bar.matches.size(), 3u);
  // Case drops "Foo", which leaves "foo" and the start of "foobar"; whole word then drops the
  // latter.
  t.bar.toggleMatchCase(t.b.lines());
  EXPECT_EQ(t.bar.matches.size(), 2u);
  t.bar.toggleWholeWord(t.b.lines());
  EXPECT_EQ(t.bar.matches.size(), 1u);
}

TEST(FindReplaceBar, SelectingAHiddenMatchOpensOneFold) {
  Bar t("a\nb\nc\nfind\ne", "find");
  t.map.foldRegion(0, 4, t.b.lines());
  t.map.foldRegion(2, 3, t.b.lines());
  t.bar.selectCurrentMatch(t.b, t.map);
  EXPECT_EQ(t.map.folds, (std::vector<core::Fold>{{0, 4}}));
}

TEST(FindReplaceBar, ReplacingTheLastMatchLeavesTheCursorAfterIt) {
  Bar t("one foo two", "foo");
  t.bar.replacement.setText("bar");
  t.bar.replaceCurrentMatch(t.b, t.map);
  EXPECT_EQ(t.b.line(0), "one bar two");
  EXPECT_TRUE(t.bar.matches.empty());
  // The match began at column 4 and "bar" is 3 long, so the cursor stands at 7.
  EXPECT_EQ(t.b.primary().position(), (core::Position{0, 7}));
  EXPECT_FALSE(t.b.primary().hasSelection());
}

TEST(FindReplaceBar, AReplacementHoldingTheQueryMovesOn) {
  Bar t("foo foo", "foo");
  t.bar.replacement.setText("foobar");
  t.bar.replaceCurrentMatch(t.b, t.map);
  EXPECT_EQ(t.b.line(0), "foobar foo");
  // The search goes on behind the inserted text, which ends at column 6. Otherwise the "foo"
  // inside "foobar" would be picked again and the second word never reached.
  EXPECT_EQ(*t.b.primary().selectionRange(), (core::SelectionRange{0, 7, 0, 10}));
  t.bar.replaceCurrentMatch(t.b, t.map);
  EXPECT_EQ(t.b.line(0), "foobar foobar");
  // Only the inserted "foo"s remain: the one before the replacement is selected.
  EXPECT_EQ(*t.b.primary().selectionRange(), (core::SelectionRange{0, 0, 0, 3}));
}

TEST(FindReplaceBar, ReplaceAllReplacesEachOriginalMatchOnce) {
  Bar t("foo x foo\nfoo", "foo");
  t.bar.replacement.setText("foofoo");
  t.bar.replaceAllMatches(t.b);
  EXPECT_EQ(t.b.lines(), (Lines{"foofoo x foofoo", "foofoo"}));
  EXPECT_EQ(t.bar.current_match, 0u);
  // Three matches were replaced and each "foofoo" holds two new ones. Replacing until nothing
  // matched would never end with this text.
  EXPECT_EQ(t.bar.matches.size(), 6u);
}

TEST(FindReplaceBar, ReplaceAndReplaceAllEachUndoInOneStep) {
  Bar t("foo foo", "foo");
  t.b.primary() = Cursor::at(0, 7);
  ASSERT_TRUE(t.b.insertText("!"));  // typing before, in the open group
  t.bar.search(t.b.lines());
  t.bar.replacement.setText("x");
  t.bar.replaceCurrentMatch(t.b, t.map);
  EXPECT_EQ(t.b.line(0), "x foo!");
  // The undo takes back the replacement but keeps the "!", so the replace did not join the typing
  // group that was still open.
  t.b.undo();
  EXPECT_EQ(t.b.line(0), "foo foo!");
  // Nothing tells this bar about the undo, so its list still describes "x foo!" with one match.
  // Without a new search Replace All would miss the restored first "foo".
  t.bar.search(t.b.lines());
  t.bar.replaceAllMatches(t.b);
  EXPECT_EQ(t.b.line(0), "x x!");
  t.b.undo();
  EXPECT_EQ(t.b.line(0), "foo foo!");
}

TEST(FindReplaceBar, ReplaceCollapsesOtherCursors) {
  Bar t("foo\nfoo", "foo");
  t.b.cursors.cursors.push_back(Cursor::at(1, 0));
  t.bar.replacement.setText("x");
  t.bar.replaceCurrentMatch(t.b, t.map);
  EXPECT_EQ(t.b.cursors.size(), 1u);
}

// The matches caught up from change spans equal a full search.
TEST(FindReplaceBar, CatchUpEqualsAFullSearch) {
  // "fo" and "o" let an edit form or break a match across a piece border, "\n" splits and joins
  // lines, "Foo" matters for match case, and "x" and "_" can touch a match for whole word.
  const char* pieces[] = {"foo", " ", "fo", "o", "\n", "Foo", "x", "_"};
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    TextBuffer b;
    std::string text;
    for (int i = 0; i < 60; ++i) text += pieces[rng() % std::size(pieces)];
    ASSERT_TRUE(b.load(text));
    core::SpanTracker spans;
    b.attachTracker(&spans);
    FindReplaceBar live;
    live.query.setText("foo");
    // The two options and the way spans are handed over depend on the seed modulo 4 and modulo 3,
    // so any twelve seeds in a row cover all eight combinations.
    live.whole_word = seed / 2 % 2;
    live.match_case = seed % 3 == 0;
    live.search(b.lines());
    for (int step = 0; step < 150; ++step) {
      const int op = static_cast<int>(rng() % 5);
      if (op == 0) {
        b.cursors.collapse();
        b.primary() = Cursor::at(rng() % b.lineCount(), rng() % 8);
        if (rng() % 2) core::multi_cursor::addCursorBelow(b);
        // Cursors far apart, so one edit leaves several spans.
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
          b.cursors.cursors.push_back(Cursor::at(rng() % b.lineCount(), rng() % 8));
        }
      } else if (op <= 2) {
        core::UndoGroup g(b);
        ASSERT_TRUE(b.insertTextMulti(pieces[rng() % std::size(pieces)]));
      } else if (op == 3) {
        core::UndoGroup g(b);
        b.deleteCharBeforeMulti();
      } else {
        rng() % 2 ? b.undo() : b.redo();
      }
      if (seed % 2) {
        live.catchUp(b.lines(), spans.takeSpans());  // span by span
      } else if (auto span = spans.take()) {
        // A step that only moved cursors gives no covering span, and the matches stay as they are.
        live.catchUp(b.lines(), *span);  // one covering span
      }
      // The copy carries the query and the options. Searching on the live bar instead would repair
      // its list at each step and hide a catch-up error.
      FindReplaceBar full = live;
      full.search(b.lines());
      ASSERT_EQ(live.matches, full.matches) << "seed " << seed << " step " << step;
    }
  }
}

// The editor's listener catches the bar up after every announced edit, also
// during Replace and Replace All: the matches still come out as a full search
// gives them, each change counted once.
TEST(FindReplaceBar, ReplaceUnderAnEagerListener) {
  TextBuffer b;
  ASSERT_TRUE(b.load("foo x foo\nbar\nfoo foo foo\n\nfoo"));
  core::SpanTracker spans;
  b.attachTracker(&spans);
  core::WrapMap map;
  map.recompute(b.lines(), 0, 10);
  FindReplaceBar bar;
  bar.query.setText("foo");
  bar.openBar(b);
  int calls = 0;
  // The bar's address is the key under which the listener is removed at the end.
  b.listeners.subscribe(&bar, [&] {
    ++calls;
    bar.catchUp(b.lines(), spans.takeSpans());
  });
  const auto full = [&] {
    FindReplaceBar fresh = bar;
    fresh.search(b.lines());
    return fresh.matches;
  };
  bar.replacement.setText("foo\nfoo");  // more lines and more matches
  bar.replaceCurrentMatch(b, map);
  EXPECT_EQ(bar.matches, full());
  EXPECT_EQ(b.line(1), "foo x foo");
  bar.replacement.setText("g");
  bar.replaceAllMatches(b);
  // Only eight replacements are made, one and then seven, so more than ten calls show that the bar
  // is also caught up in the middle of them.
  EXPECT_GT(calls, 10);
  EXPECT_EQ(b.text(), "g\ng x g\nbar\ng g g\n\ng");
  EXPECT_TRUE(bar.matches.empty());
  b.undo();
  EXPECT_EQ(bar.matches, full());
  // Undo takes back Replace All alone: the six original matches, with the first turned into two,
  // make seven.
  EXPECT_EQ(bar.matches.size(), 7u);
  // The bar and the tracker are declared after the buffer and destroyed before it, so the callback
  // that refers to them is taken off first.
  b.listeners.removeByContext(&bar);
}

TEST(FindBarLayout, Widths) {
  // With cells of 10, "Replace All" is 11 * 10 + 16 = 126 wide and "Replace" 7 * 10 + 16 = 86.
  // Both are placed from the right edge, 700.
  const auto l = editor::layoutFindBar(10, 100, 50, 600, true);
  EXPECT_EQ(l.height, 56);
  EXPECT_FLOAT_EQ(l.replace_all.width, 126);
  EXPECT_FLOAT_EQ(l.replace_all.x, 100 + 600 - 8 - 126);
  EXPECT_FLOAT_EQ(l.replace.width, 86);
  EXPECT_FLOAT_EQ(l.replace.x, l.replace_all.x - 8 - 86);
  // W = 600 - (150 + 80 + 16) - 16 = 338; the replace row allows 472 - 108 - 8.
  EXPECT_FLOAT_EQ(l.query.width, 338);
  EXPECT_FLOAT_EQ(l.match_case.x, 108 + 338 + 8);
  EXPECT_FLOAT_EQ(l.close.x + l.close.width, 100 + 600 - 16);
  // 350 narrower than above, the same sum would give 338 - 350 = -12.
  const auto narrow = editor::layoutFindBar(10, 0, 0, 250, true);
  EXPECT_FLOAT_EQ(narrow.query.width, 0);  // never below 0
  const auto tight = editor::layoutFindBar(4, 0, 0, 450, true);  // small cells: the buttons take more
  EXPECT_FLOAT_EQ(tight.query.width, tight.replace.x - 8 - 8);  // the replace row limits it
}

class FindBarMouse : public widgettest::WidgetTest {};

TEST_F(FindBarMouse, ClicksHoversAndTooltips) {
  FindReplaceBar bar;
  bar.open = true;
  bar.replace_row = true;
  const float c = canvas->fontAtlas(rendering::FontSlot::ui)->cellWidth();
  const float bw = 700;
  // The height depends on replace_row, so the flag is set first. Box and layout share origin and
  // width, which makes the layout's rectangles usable as click positions.
  const ui::Rect box{0, 0, bw, bar.height()};  // where the bar is painted
  const auto l = editor::layoutFindBar(c, 0, 0, bw, true);
  const auto mid = [](const ui::Rect& r) { return std::pair{r.x + r.width / 2, r.y + r.height / 2}; };
  const std::pair<ui::Rect, FindBarClick> clicks[] = {
      {l.close, FindBarClick::close},        {l.next, FindBarClick::next},
      {l.previous, FindBarClick::previous},  {l.match_case, FindBarClick::match_case},
      {l.whole_word, FindBarClick::whole_word}, {l.replace, FindBarClick::replace},
      {l.replace_all, FindBarClick::replace_all}, {l.query, FindBarClick::query_field},
      {l.replacement, FindBarClick::replacement_field}};
  for (const auto& [control, expected] : clicks) {
    auto [x, y] = mid(control);
    EXPECT_EQ(bar.handleMouseDown(box, *canvas, x, y, false), expected);
  }
  // This holds because the replacement field is the last entry of the table.
  EXPECT_TRUE(bar.replace_focused);
  EXPECT_FALSE(bar.handleMouseDown(box, *canvas, 10, 60, false));  // below the bar

  auto [hx, hy] = mid(l.next);
  bar.handleMouseMove(box, *canvas, hx, hy);
  EXPECT_EQ(bar.hovered, FindBarControl::next);
  auto tip = bar.tooltipInfo(box, *canvas);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text, "Next Match");
  EXPECT_FLOAT_EQ(tip->anchor.x, l.next.x);
  std::tie(hx, hy) = mid(l.replace_all);
  bar.handleMouseMove(box, *canvas, hx, hy);
  EXPECT_EQ(bar.tooltipInfo(box, *canvas)->text, "Replace All");
  // The second row starts at 28, half of the two-row height of 56.
  EXPECT_FLOAT_EQ(bar.tooltipInfo(box, *canvas)->anchor.y, 28);
  std::tie(hx, hy) = mid(l.query);
  bar.handleMouseMove(box, *canvas, hx, hy);
  EXPECT_FALSE(bar.tooltipInfo(box, *canvas));

  bar.replace_row = false;  // the second row is not there
  // The box still has its two-row height, so y = 40 lies inside it; the click is refused because
  // of the flag.
  EXPECT_FALSE(bar.handleMouseDown(box, *canvas, 10, 40, false));
}

TEST_F(FindBarMouse, DragPlacesTheCaretAndReleaseDropsAnEmptySelection) {
  FindReplaceBar bar;
  bar.open = true;
  bar.query.setText("abcdef");
  const float c = canvas->fontAtlas(rendering::FontSlot::ui)->cellWidth();
  const auto l = editor::layoutFindBar(c, 0, 0, 700, false);
  const ui::Rect box{0, 0, 700, bar.height()};
  ASSERT_EQ(bar.handleMouseDown(box, *canvas, l.query.x + 5, 10, false), FindBarClick::query_field);
  ASSERT_TRUE(bar.query.mouse_selecting);
  // The field starts at 8 and its text 4 further in. One point past the border after "abc" gives
  // caret 3, while positions beyond either end of the text clamp to 0 and 6.
  const float x3 = 8 + 4 + width("abc");
  bar.handleMouseDrag(box, *canvas, x3 + 1, 10);
  EXPECT_EQ(bar.query.cursor, 3u);
  bar.handleMouseDrag(box, *canvas, 2, 10);
  EXPECT_EQ(bar.query.cursor, 0u);
  bar.handleMouseDrag(box, *canvas, 650, 10);
  EXPECT_EQ(bar.query.cursor, 6u);
  // An anchor equal to the caret is a selection of no length, which the release has to drop.
  bar.query.has_anchor = true;
  bar.query.anchor = 6;
  bar.handleMouseUp();
  EXPECT_FALSE(bar.query.mouse_selecting);
  EXPECT_FALSE(bar.query.has_anchor);
}

TEST(FindBarWithoutFont, NothingIsHit) {
  // No fonts are loaded on this canvas, so there is no cell width to lay the bar out with. The
  // same spot hits the query field in the drag test.
  auto created = rendering::RecordingCanvas::create();
  ASSERT_TRUE(created);
  FindReplaceBar bar;
  bar.open = true;
  const ui::Rect box{0, 0, 700, bar.height()};
  EXPECT_FALSE(bar.handleMouseDown(box, **created, 10, 10, false));
  bar.handleMouseMove(box, **created, 690, 10);
  EXPECT_FALSE(bar.hovered);
}

}  // namespace
