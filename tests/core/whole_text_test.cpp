// Replacing a buffer's whole text (formatting, stamping, reloading, renames):
// cursors stay on their text, only the changed lines are touched, and one
// undo brings the old text back with the cursors as they were.
// MIRVEL_SEED=N runs one seed of the random check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/line_map.h"
#include "core/text_buffer.h"
#include "support/test_support.h"

namespace {

using core::Cursor;
using core::Position;
using core::TextBuffer;

// A text with cursors written as "|" (and a selection's anchor as "^"), as
// {text, cursors}. At most one anchor, belonging to the first cursor.
struct Marked {
  std::string text;
  std::vector<Position> cursors;
  std::optional<Position> anchor;
};

Marked parse(std::string_view marked) {
  Marked out;
  Position at;
  for (const char ch : marked) {
    if (ch == '|') {
      out.cursors.push_back(at);
    } else if (ch == '^') {
      out.anchor = at;
    } else {
      out.text.push_back(ch);
      if (ch == '\n') {
        ++at.line;
        at.col = 0;
      } else {
        ++at.col;
      }
    }
  }
  return out;
}

void load(TextBuffer& b, std::string_view marked) {
  const Marked m = parse(marked);
  ASSERT_TRUE(b.load(m.text));
  b.cursors.cursors.clear();
  for (const Position& p : m.cursors) b.cursors.cursors.push_back(Cursor::at(p.line, p.col));
  if (m.anchor) b.cursors.cursors.front().setAnchor(m.anchor->line, m.anchor->col);
}

// The buffer's text with its cursors marked as parse() reads them.
std::string marked(const TextBuffer& b) {
  std::string out;
  for (std::size_t line = 0; line < b.lineCount(); ++line) {
    if (line) out.push_back('\n');
    const std::string_view text = b.line(line);
    for (std::size_t col = 0; col <= text.size(); ++col) {
      const Cursor& first = b.cursors.cursors.front();
      if (first.hasSelection() && *first.anchor_line == line && *first.anchor_col == col) out.push_back('^');
      for (const Cursor& c : b.cursors.cursors) {
        if (c.line == line && c.col == col) out.push_back('|');
      }
      if (col < text.size()) out.push_back(text[col]);
    }
  }
  return out;
}

TEST(WholeText, CursorsStayOnTheirText) {
  struct Case {
    std::string before;  // with cursors
    std::string text;    // the new text
    std::string after;   // with cursors
  };
  const Case cases[] = {
      // Blank lines inserted above follow the cursor down.
      {"=== a {\n}\n=== b {\n  :N: \"h|i\"\n}", "=== a {\n}\n\n=== b {\n  :N: \"hi\"\n}",
       "=== a {\n}\n\n=== b {\n  :N: \"h|i\"\n}"},
      // An indented line keeps the cursor on the same character.
      {"x\n      :N: \"h|i\"\ny", "x\n    :N: \"hi\"\ny", "x\n    :N: \"h|i\"\ny"},
      // A stamped ID after the cursor leaves it where it is, also when the
      // cursor stood at the line's end.
      {"\"hi|\"\n\"yo\"|", "\"hi\" @ABC\n\"yo\" @DEF", "\"hi|\" @ABC\n\"yo\"| @DEF"},
      // Blanks taken out before a word: the cursor at its end stays there.
      {"x\n    =>   shed|", "x\n    => shed", "x\n    => shed|"},
      // A removed line puts the cursor at the start of the line after it.
      {"a\nb|b\nc", "a\nc", "a\n|c"},
      // A selection keeps both ends on their text; other cursors follow too.
      {"one\n^tw|o\nthree|", "zero\none\ntwo\nthree", "zero\none\n^tw|o\nthree|"},
      // Lines with nothing in common: line and column kept, limited to the text.
      {"alpha\nbe|ta", "x\nyy", "x\nyy|"},
      // Text appended and taken away at the end.
      {"a|", "a\nb\nc", "a|\nb\nc"},
      {"a\nb\nc|", "a", "a|"},
  };
  for (const Case& c : cases) {
    TextBuffer b;
    load(b, c.before);
    ASSERT_TRUE(b.replaceWholeText(c.text));
    EXPECT_EQ(b.text(), c.text);
    EXPECT_EQ(marked(b), c.after) << c.before;
    // Redo puts the cursors back there too; undo as they were.
    b.undo();
    EXPECT_EQ(marked(b), c.before) << c.before;
    b.redo();
    EXPECT_EQ(marked(b), c.after) << c.before;
  }
}

TEST(WholeText, OneUndoStepThatLeavesNoSelectionAndDoesNotSwallowTyping) {
  TextBuffer b;
  load(b, "line one\nline| two\nline three");
  ASSERT_TRUE(b.insertText("!"));  // typed before the replacement, its own step
  ASSERT_TRUE(b.replaceWholeText("line one\n\nline! two\nline three\n"));
  b.undo();
  EXPECT_EQ(marked(b), "line one\nline!| two\nline three");
  EXPECT_FALSE(b.primary().hasSelection());
  // The next letter is inserted, not typed over a selection.
  ASSERT_TRUE(b.insertText("X"));
  EXPECT_EQ(b.text(), "line one\nline!X two\nline three");
  b.undo();
  b.undo();
  EXPECT_EQ(b.text(), "line one\nline two\nline three");
}

TEST(WholeText, OnlyTheChangedBytesAreRecordedAndReported) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  TextBuffer b;
  ASSERT_TRUE(b.load(text));
  core::SpanTracker tracker;
  b.attachTracker(&tracker);
  int announced = 0;
  b.listeners.subscribe(&announced, [&] { ++announced; });
  std::string changed = text;
  changed.replace(changed.find("line 10\n"), 8, "line 10\n\n");  // a blank line after line 10
  changed.replace(changed.find("line 150"), 8, "  line 150");   // line 150 indented
  auto moved = b.replaceWholeText(changed);
  ASSERT_TRUE(moved);
  EXPECT_EQ(b.text(), changed);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(moved->hunks, (std::vector<core::LineHunk>{{11, 0, 11, 1}, {150, 1, 151, 1}}));
  EXPECT_EQ(moved->mapLine(5), 5u);
  EXPECT_EQ(moved->mapLine(160), 161u);
  // Two insertions of the differing bytes only, in one group.
  ASSERT_EQ(b.history.undo_stack.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(b.history.undo_stack[i].is_delete);
    EXPECT_EQ(b.history.undo_stack[i].group, b.history.undo_stack[0].group);
  }
  EXPECT_EQ(b.history.undo_stack[0].text, "  ");
  EXPECT_EQ(b.history.undo_stack[1].text, "\n");
  // The changed lines are reported apart, not as one span over everything between.
  const auto spans = tracker.takeSpans();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_LE(spans[1].first + spans[1].added, 152u);
  EXPECT_GE(spans[1].first, 150u);
  b.detachTracker(&tracker);
}

TEST(WholeText, TheSameTextChangesNothingAndReadOnlyRefuses) {
  TextBuffer b;
  load(b, "a\nb|");
  ASSERT_TRUE(b.replaceWholeText("a\nb"));
  EXPECT_TRUE(b.history.undo_stack.empty());
  b.read_only = true;
  ASSERT_TRUE(b.replaceWholeText("c"));
  EXPECT_EQ(b.text(), "a\nb");
}

TEST(WholeText, UnrecordedItIsNeitherUndoneNorAnnounced) {
  TextBuffer b;
  load(b, "a\nb|b");
  int announced = 0;
  b.listeners.subscribe(&announced, [&] { ++announced; });
  b.history.recording = false;
  ASSERT_TRUE(b.replaceWholeText("new\na\nbb"));
  b.history.recording = true;
  EXPECT_EQ(marked(b), "new\na\nb|b");
  EXPECT_TRUE(b.history.undo_stack.empty());
  EXPECT_EQ(announced, 0);
}

// Line feeds break lines; a carriage return is a byte of its line, as in an
// insertion (a CR LF file's line ends are taken off before, by its reader).
TEST(WholeText, CarriageReturnsStayBytesAsInInsertion) {
  TextBuffer b;
  load(b, "a|");
  ASSERT_TRUE(b.replaceWholeText("a\r\nb\rc"));
  EXPECT_EQ(b.lineCount(), 2u);
  EXPECT_EQ(b.text(), "a\r\nb\rc");
  b.undo();
  EXPECT_EQ(b.text(), "a");
}

TEST(LineMap, MapsLinesAroundHunks) {
  core::LineMap map;
  map.old_lines = 10;
  map.new_lines = 10;
  map.hunks = {{2, 0, 2, 2}, {5, 3, 7, 1}};  // two lines added before 2; lines 5-7 became one
  struct Case {
    std::size_t old, now;
  };
  for (const Case c : {Case{0, 0}, {1, 1}, {2, 4}, {4, 6}, {5, 7}, {6, 7}, {7, 7}, {8, 8}, {9, 9}, {40, 9}}) {
    EXPECT_EQ(map.mapLine(c.old), c.now) << c.old;
  }
}

// Random texts and random replacements: the text is always the new one, one
// undo gives the old one back exactly, redo the new one, and every cursor
// lies in the text.
void runSeed(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"a", "bb", "  ", "", "ccc", "=== x {", "}", "\"hi\"", "é"};
  auto randomText = [&] {
    std::string t;
    const int lines = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int i = 0; i < lines; ++i) {
      if (i) t += '\n';
      const int n = std::uniform_int_distribution<int>(0, 3)(rng);
      for (int k = 0; k < n; ++k) t += words[rng() % std::size(words)];
    }
    return t;
  };
  TextBuffer b;
  ASSERT_TRUE(b.load(randomText()));
  std::vector<std::string> texts{b.text()};
  for (int step = 0; step < 20; ++step) {
    // Cursors anywhere, some with selections.
    b.cursors.cursors.clear();
    const int n = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int k = 0; k < n; ++k) {
      Cursor c = Cursor::at(rng() % b.lineCount(), 0);
      c.col = rng() % (b.line(c.line).size() + 1);
      b.clampCursor(c);
      b.cursors.cursors.push_back(c);
    }
    std::string next = rng() % 3 == 0 ? randomText() : texts.back();
    if (next == texts.back() && !next.empty()) next.insert(rng() % next.size(), rng() % 2 ? "\n" : "z");
    ASSERT_TRUE(b.replaceWholeText(next));
    ASSERT_EQ(b.text(), next) << "seed " << seed << " step " << step;
    texts.push_back(next);
    for (const Cursor& c : b.cursors.cursors) {
      ASSERT_LT(c.line, b.lineCount()) << "seed " << seed;
      ASSERT_LE(c.col, b.line(c.line).size()) << "seed " << seed;
    }
  }
  for (std::size_t i = texts.size() - 1; i > 0; --i) {
    const std::string& before = texts[i - 1];
    if (before == texts[i]) continue;
    b.undo();
    ASSERT_EQ(b.text(), before) << "seed " << seed << " undo to " << i - 1;
  }
  for (std::size_t i = 1; i < texts.size(); ++i) {
    if (texts[i] == texts[i - 1]) continue;
    b.redo();
    ASSERT_EQ(b.text(), texts[i]) << "seed " << seed << " redo to " << i;
  }
}

TEST(WholeText, RandomReplacementsUndoAndRedoExactly) {
  testsupport::forEachSeed(200, [](std::uint32_t seed) { runSeed(seed); });
}

// The rewrite's lines are taken whole, not edited in: the buffer's
// bookkeeping must still come out as the recorded edits, replayed one by one
// on a twin buffer, leave it: the same lines, the lone line feeds of a CR LF
// text moved with their lines, and the same spans told to a tracker.
void runTwinSeed(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"a", "bb", "  ", "", "ccc", "=== x {", "}"};
  auto randomLine = [&] {
    std::string l;
    const int n = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int k = 0; k < n; ++k) l += words[rng() % std::size(words)];
    return l;
  };
  std::vector<std::string> lines(std::uniform_int_distribution<std::size_t>(1, 30)(rng));
  for (auto& l : lines) l = randomLine();
  // CR LF, with some lone line feeds.
  std::string file;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) file += rng() % 4 == 0 ? "\n" : "\r\n";
    file += lines[i];
  }
  file = "x\r\n" + file;
  lines.insert(lines.begin(), "x");
  TextBuffer b, twin;
  ASSERT_TRUE(b.load(file));
  ASSERT_TRUE(twin.load(file));
  core::SpanTracker spans, twinSpans;
  b.attachTracker(&spans);
  twin.attachTracker(&twinSpans);
  for (int step = 0; step < 6; ++step) {
    // Lines inserted, removed and changed here and there.
    std::vector<std::string> next = lines;
    const int changes = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int c = 0; c < changes; ++c) {
      const std::size_t at = rng() % (next.size() + 1);
      switch (rng() % 3) {
        case 0: next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), randomLine()); break;
        case 1: if (at < next.size() && next.size() > 1) next.erase(next.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: if (at < next.size()) next[at] += words[rng() % std::size(words)]; break;
      }
    }
    std::string joined;
    for (std::size_t i = 0; i < next.size(); ++i) joined += (i ? "\n" : "") + next[i];
    (void)spans.takeSpans();
    (void)twinSpans.takeSpans();
    const std::size_t recorded = b.history.undo_stack.size();
    ASSERT_TRUE(b.replaceWholeText(joined)) << "seed " << seed;
    for (std::size_t i = recorded; i < b.history.undo_stack.size(); ++i) {
      const core::Edit& e = b.history.undo_stack[i];
      if (e.is_delete) {
        twin.rawDeleteText(e.position.line, e.position.col, e.text);
      } else {
        twin.rawInsertAt(e.position.line, e.position.col, e.text);
      }
    }
    ASSERT_EQ(b.text(), joined) << "seed " << seed << " step " << step;
    ASSERT_EQ(twin.text(), joined) << "seed " << seed << " step " << step;
    ASSERT_EQ(b.bareLineFeeds(), twin.bareLineFeeds()) << "seed " << seed << " step " << step;
    const auto taken = spans.takeSpans();
    const std::vector<core::ChangeSpan> got(taken.begin(), taken.end());
    const auto twinTaken = twinSpans.takeSpans();
    ASSERT_EQ(got, std::vector<core::ChangeSpan>(twinTaken.begin(), twinTaken.end())) << "seed " << seed << " step " << step;
    ASSERT_EQ(b.fileText(), twin.fileText()) << "seed " << seed << " step " << step;
    lines = std::move(next);
  }
  b.detachTracker(&spans);
  twin.detachTracker(&twinSpans);
}

TEST(WholeText, TakenWholeItLeavesWhatItsEditsWouldLeave) {
  testsupport::forEachSeed(200, [](std::uint32_t seed) { runTwinSeed(seed); });
}

}  // namespace
