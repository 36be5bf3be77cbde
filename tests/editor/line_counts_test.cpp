// The status bar's per-line word counts after edits: whatever lines an edit
// inserts, removes or replaces, and however a line's words cross the one-byte
// limit, the totals and the list of many-word lines are those of the text
// counted anew, and an edit inside a huge line counts that line only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/text_buffer.h"
#include "editor/line_counts.h"
#include "support/test_support.h"

namespace {

using editor::LineCounts;
using ManyWords = LineCounts::ManyWords;

// A line of `n` one-letter words.
std::string wordsLine(std::size_t n) {
  std::string line;
  line.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) line += i == 0 ? "w" : " w";
  return line;
}

// The counts of `lines` made from nothing, to compare an updated one with.
void expectCountedAnew(const LineCounts& counts, const core::LineStore& lines, const std::string& what) {
  LineCounts fresh;
  fresh.update(lines);
  std::size_t words = 0, bytes = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    words += LineCounts::wordsIn(lines[i]);
    bytes += lines[i].size();
  }
  ASSERT_EQ(fresh.words(), words) << what;
  EXPECT_EQ(counts.words(), words) << what;
  EXPECT_EQ(counts.chars(), bytes + (lines.size() > 0 ? lines.size() - 1 : 0)) << what;
  EXPECT_EQ(std::vector<ManyWords>(counts.manyWordLines().begin(), counts.manyWordLines().end()),
            std::vector<ManyWords>(fresh.manyWordLines().begin(), fresh.manyWordLines().end()))
      << what;
}

TEST(LineCounts, WordsIn) {
  EXPECT_EQ(LineCounts::wordsIn(""), 0u);
  EXPECT_EQ(LineCounts::wordsIn(" \t "), 0u);
  EXPECT_EQ(LineCounts::wordsIn("\ta  b\tc "), 3u);
  EXPECT_EQ(LineCounts::wordsIn(wordsLine(300)), 300u);
}

// Spans replacing lines of a store, each line given by its word count.
TEST(LineCounts, SpansKeepTheCountsOfTheTextCountedAnew) {
  struct Edit {
    std::size_t first, removed;
    std::vector<std::size_t> added;  // the new lines' word counts
  };
  struct Case {
    const char* name;
    std::vector<std::size_t> lines;
    std::vector<Edit> edits;
  } cases[] = {
      {"lines inserted before a many-word line move its entry", {3, 300, 2}, {{0, 0, {1, 1}}, {1, 0, {0}}}},
      {"lines removed before it move it back", {3, 4, 300, 2, 255}, {{0, 2, {}}, {1, 1, {}}}},
      {"a line crossing up to the limit", {3, 254, 2}, {{1, 1, {255}}, {1, 1, {256}}, {0, 1, {255}}}},
      {"a line crossing down from the limit", {255, 400, 2}, {{1, 1, {254}}, {0, 1, {0}}, {2, 1, {1000}}}},
      {"a span holding several listed lines, replaced by fewer",
       {300, 1, 256, 2, 255, 9, 999},
       {{1, 4, {260}}, {0, 2, {}}, {1, 1, {1, 2, 3}}}},
      {"listed lines inserted between listed lines", {300, 400, 500}, {{1, 0, {255, 7, 256}}, {5, 0, {600}}}},
      {"every line replaced", {300, 1, 500}, {{0, 3, {2, 255}}, {0, 2, {}}, {0, 0, {254, 255, 256}}}},
      {"an empty text", {}, {{0, 0, {300}}, {0, 1, {}}, {0, 0, {}}}},
      {"a span at the text's end", {1, 300}, {{2, 0, {255, 255}}, {1, 3, {4}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::LineStore lines;
    for (std::size_t n : c.lines) lines.push_back(wordsLine(n));
    LineCounts counts;
    counts.update(lines);
    expectCountedAnew(counts, lines, "loaded");
    for (std::size_t k = 0; k < c.edits.size(); ++k) {
      const Edit& e = c.edits[k];
      lines.erase(e.first, e.removed);
      for (std::size_t i = 0; i < e.added.size(); ++i) lines.insert(e.first + i, wordsLine(e.added[i]));
      counts.tracker.note({e.first, e.removed, e.added.size()});
      counts.update(lines);
      expectCountedAnew(counts, lines, "edit " + std::to_string(k));
    }
  }
}

// Seeded runs of edits made by a buffer (typing, line breaks, pasted runs
// of lines, deletions across lines, several between two updates) on lines
// whose words sit around the one-byte limit. MIRVEL_SEED=N runs one seed.
TEST(LineCounts, BufferEditsKeepTheCountsOfTheTextCountedAnew) {
  const auto run = [](std::uint32_t seed) {
    SCOPED_TRACE("MIRVEL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t upTo) { return std::uniform_int_distribution<std::size_t>(0, upTo)(rng); };
    const std::size_t sizes[] = {0, 3, 253, 254, 255, 256, 400};
    std::string text;
    for (int i = 0; i < 30; ++i) text += (i ? "\n" : "") + wordsLine(sizes[pick(6)]);
    core::TextBuffer buffer;
    ASSERT_TRUE(buffer.load(text));
    LineCounts counts;
    buffer.attachTracker(&counts.tracker);
    counts.update(buffer.lines());
    const std::string pieces[] = {"w", " ", " w", "\n", "w\nw", " " + wordsLine(2) + "\n" + wordsLine(255) + " "};
    for (int step = 0; step < 150; ++step) {
      for (std::size_t k = pick(2) + 1; k > 0; --k) {
        const std::size_t line = pick(buffer.lineCount() - 1);
        const std::size_t col = pick(buffer.line(line).size());
        if (pick(1) == 0) {
          buffer.rawInsertAt(line, col, pieces[pick(5)]);
        } else {
          const std::size_t across = pick(1) == 0 ? 0 : pick(2);
          const std::size_t end_line = std::min(buffer.lineCount() - 1, line + across);
          const std::size_t end_col = end_line == line ? std::min(buffer.line(line).size(), col + pick(6))
                                                       : pick(buffer.line(end_line).size());
          const auto removed = buffer.extractTextInternal(line, col, end_line, end_col);
          ASSERT_TRUE(removed);
          buffer.rawDeleteText(line, col, *removed);
        }
      }
      counts.update(buffer.lines());
      expectCountedAnew(counts, buffer.lines(), "step " + std::to_string(step));
      if (::testing::Test::HasFailure()) return;
    }
    buffer.detachTracker(&counts.tracker);
  };
  testsupport::forEachSeed(20, run);
}

// A story of one line of 100,000 words among short ones: edits in it keep
// the totals exact, its entry moves with the lines before it, and an update
// reads only the changed lines (a change the counts were not told of stays
// uncounted until the next full count).
TEST(LineCounts, EditsInAHugeLineCountThatLineOnly) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "a b\n";
  text += wordsLine(100'000);
  for (int i = 0; i < 500; ++i) text += "\nc";
  core::TextBuffer buffer;
  ASSERT_TRUE(buffer.load(text));
  LineCounts counts;
  buffer.attachTracker(&counts.tracker);
  counts.update(buffer.lines());
  ASSERT_EQ(counts.words(), 1000u + 100'000u + 500u);
  ASSERT_EQ(counts.manyWordLines().size(), 1u);
  EXPECT_EQ(counts.manyWordLines()[0], (ManyWords{500, 100'000}));

  const auto edit = [&](const char* what, auto&& change) {
    change();
    counts.update(buffer.lines());
    expectCountedAnew(counts, buffer.lines(), what);
  };
  edit("a word typed inside it", [&] { buffer.rawInsertAt(500, 100'001, " z"); });
  EXPECT_EQ(counts.manyWordLines()[0], (ManyWords{500, 100'001}));
  edit("split in two", [&] { buffer.rawInsertAt(500, 100'000, "\n"); });
  ASSERT_EQ(counts.manyWordLines().size(), 2u);
  EXPECT_EQ(counts.manyWordLines()[1].line, 501u);
  edit("lines inserted before it", [&] { buffer.rawInsertAt(10, 0, "x\ny\n"); });
  ASSERT_EQ(counts.manyWordLines().size(), 2u);
  EXPECT_EQ(counts.manyWordLines()[0].line, 502u);
  edit("joined again", [&] { buffer.rawDeleteText(502, buffer.line(502).size(), "\n"); });
  EXPECT_EQ(counts.manyWordLines()[0], (ManyWords{502, 100'001}));
  edit("all but a few words deleted", [&] {
    const auto removed = buffer.extractTextInternal(502, 6, 502, buffer.line(502).size());
    ASSERT_TRUE(removed);
    buffer.rawDeleteText(502, 6, *removed);
  });
  EXPECT_TRUE(counts.manyWordLines().empty());
  edit("grown again", [&] { buffer.rawInsertAt(502, 0, wordsLine(100'000) + " "); });
  EXPECT_EQ(counts.manyWordLines()[0], (ManyWords{502, 100'003}));

  // A short line far from it changes unseen; the next edit, in the huge
  // line, counts that line alone.
  buffer.detachTracker(&counts.tracker);
  buffer.rawInsertAt(900, 0, "unseen ");
  buffer.attachTracker(&counts.tracker);
  const std::size_t before = counts.words();
  buffer.rawInsertAt(502, 0, "q ");
  counts.update(buffer.lines());
  EXPECT_EQ(counts.words(), before + 1);
  counts.invalidate();
  counts.update(buffer.lines());
  EXPECT_EQ(counts.words(), before + 2);
  buffer.detachTracker(&counts.tracker);
}

// The counts made of a loaded text on another thread move over whole, the
// list of many-word lines with them.
TEST(LineCounts, TakenCountsCarryTheManyWordLines) {
  const core::LineStore lines{"a b", wordsLine(300), "c", wordsLine(70'000)};
  LineCounts loaded;
  loaded.update(lines);
  LineCounts shown;
  shown.tracker.note({0, 0, 5});
  shown.takeCountsOf(loaded);
  EXPECT_FALSE(shown.tracker.dirty());
  expectCountedAnew(shown, lines, "taken");
  EXPECT_EQ(shown.manyWordLines().size(), 2u);
}

// A line's count takes one byte; a many-word line adds its list entry.
TEST(LineCounts, HeldBytesAreAByteALine) {
  std::vector<std::string> text(10'000, "a few words");
  text[7] = wordsLine(300);
  const core::LineStore lines(text);
  LineCounts counts;
  EXPECT_EQ(counts.heldBytes(), 0u);
  counts.update(lines);
  EXPECT_GE(counts.heldBytes(), 10'000 + sizeof(ManyWords));
  EXPECT_LT(counts.heldBytes(), 2 * 10'000u);
}

}  // namespace
