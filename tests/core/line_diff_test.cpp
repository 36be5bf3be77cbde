#include "core/line_diff.h"
#include "core/text_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using core::LineStore;
using core::line_diff::FileDiff;
using core::line_diff::Op;

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Marks written as one character per line ('.' unchanged, 'a' added, 'm'
// modified) and one per gap ('.' or 'v').
struct Marks {
  std::string lines;
  std::string gaps;
  friend bool operator==(const Marks&, const Marks&) = default;
};

std::ostream& operator<<(std::ostream& os, const Marks& m) { return os << "lines " << m.lines << " gaps " << m.gaps; }

Marks render(const FileDiff& diff) {
  Marks m;
  for (auto b : diff.allChangeMarks()) m.lines += b == 0 ? '.' : b == 1 ? 'a' : 'm';
  for (auto b : diff.allDeletionMarkers()) m.gaps += b ? 'v' : '.';
  return m;
}

Marks diffOf(const std::string& baseline, const std::vector<std::string>& current,
             core::line_diff::LineHash hash = &core::line_diff::fnv1a) {
  FileDiff diff;
  EXPECT_TRUE(diff.setBaseline(baseline, hash).has_value());
  EXPECT_TRUE(diff.stale);
  const LineStore lines(current);
  EXPECT_TRUE(diff.recompute(lines).has_value());
  EXPECT_FALSE(diff.stale);
  return render(diff);
}

TEST(LineDiff, Fnv1aKnownValues) {
  EXPECT_EQ(core::line_diff::fnv1a(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(core::line_diff::fnv1a("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(core::line_diff::fnv1a("foobar"), 0x85944171f73967e8ULL);
}

TEST(LineDiff, MarksForTypicalEdits) {
  struct Case {
    const char* name;
    std::string baseline;
    std::vector<std::string> current;
    Marks expected;
  };
  const std::vector<Case> cases = {
      {"unchanged", "a\nb\nc", {"a", "b", "c"}, {"...", "...."}},
      {"line appended", "a\nb", {"a", "b", "c"}, {"..a", "...."}},
      {"last line removed", "a\nb\nc", {"a", "b"}, {"..", "..v"}},
      {"one line changed", "a\nb\nc", {"a", "B", "c"}, {".m.", "...."}},
      {"two lines become three", "a\nb\nc\nd", {"a", "B", "C", "X", "d"}, {".mma.", "......"}},
      {"three lines become one", "a\nb\nc\nd\ne", {"a", "X", "e"}, {".m.", "..v."}},
      {"middle line deleted", "a\nb\nc", {"a", "c"}, {"..", ".v."}},
      {"first line deleted", "a\nb\nc", {"b", "c"}, {"..", "v.."}},
      {"line inserted at top", "a\nb", {"x", "a", "b"}, {"a..", "...."}},
      {"trailing newline matches empty last line", "a\nb\n", {"a", "b", ""}, {"...", "...."}},
      {"empty baseline is one empty line", "", {""}, {".", ".."}},
      {"empty baseline, text typed", "", {"hello"}, {"m", ".."}},
      {"everything replaced", "a\nb", {"x", "y"}, {"mm", "..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diffOf(c.baseline, c.current), c.expected);
  }
}

// Every line hashes to the same value: all lines count as equal, so a text
// of the same length shows no change at all.
std::uint64_t collide(std::string_view) noexcept { return 42; }

TEST(LineDiff, CollidingHashesCountAsEqual) {
  EXPECT_EQ(diffOf("a\nb\nc", {"x", "y", "z"}, &collide), (Marks{"...", "...."}));
  EXPECT_EQ(diffOf("a\nb", {"x", "y", "z"}, &collide), (Marks{"..a", "...."}));
}

TEST(LineDiff, MoreThanTheBoundMarksEverythingModified) {
  std::vector<std::string> current;
  std::string baseline;
  for (int i = 0; i < 1500; ++i) {
    if (i > 0) baseline += '\n';
    baseline += "old " + std::to_string(i);
    current.push_back("new " + std::to_string(i));
  }
  // 1,500 removals and 1,500 insertions: beyond 2,000 steps.
  const Marks m = diffOf(baseline, current);
  EXPECT_EQ(m.lines, std::string(1500, 'm'));
  EXPECT_EQ(m.gaps, std::string(1501, '.'));

  // 1,000 lines each side still fits.
  current.resize(1000);
  baseline = join(std::vector<std::string>(1000, "x"));
  const Marks small = diffOf(baseline, current);
  EXPECT_EQ(small.lines, std::string(1000, 'm'));
}

TEST(LineDiff, EmptyCurrentTextMarksTheFirstGap) {
  FileDiff diff;
  diff.setBaseline("a\nb");
  LineStore none;
  ASSERT_TRUE(diff.recompute(none).has_value());
  EXPECT_TRUE(diff.change_marks.empty());
  EXPECT_EQ(diff.deletion_markers, std::vector<std::uint8_t>{1});
}

TEST(LineDiff, NewBaselineClearsMarksAndSetsStale) {
  FileDiff diff;
  diff.setBaseline("a");
  ASSERT_TRUE(diff.recompute(LineStore{"b", "c"}).has_value());
  EXPECT_EQ(render(diff), (Marks{"ma", "..."}));
  diff.setBaseline("b\nc");
  EXPECT_TRUE(diff.stale);
  EXPECT_TRUE(diff.change_marks.empty());
  EXPECT_TRUE(diff.deletion_markers.empty());
  ASSERT_TRUE(diff.recompute(LineStore{"b", "c"}).has_value());
  EXPECT_EQ(render(diff), (Marks{"..", "..."}));
}

// The same search written plainly: one V of 2(N + M) + 1 entries, a copy of
// it saved at the start of every step, backtracking through the copies.
std::optional<std::vector<Op>> fullTraceScript(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b,
                                               std::size_t maxSteps) {
  const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
  const long dMax = std::min(n + m, static_cast<long>(maxSteps));
  const long off = n + m;
  std::vector<long> v(static_cast<std::size_t>(2 * (n + m) + 1), 0);
  std::vector<std::vector<long>> trace;
  auto V = [&](std::vector<long>& vec, long k) -> long& { return vec[static_cast<std::size_t>(k + off)]; };
  long end = -1;
  for (long d = 0; d <= dMax && end < 0; ++d) {
    trace.push_back(v);
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && V(v, k - 1) < V(v, k + 1))) ? V(v, k + 1) : V(v, k - 1) + 1;
      long y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
      V(v, k) = x;
      if (x >= n && y >= m) {
        end = d;
        break;
      }
    }
  }
  if (end < 0) return std::nullopt;
  std::vector<Op> ops;
  long x = n, y = m;
  for (long d = end; d >= 1; --d) {
    auto& vd = trace[static_cast<std::size_t>(d)];
    const long k = x - y;
    const long pk = (k == -d || (k != d && V(vd, k - 1) < V(vd, k + 1))) ? k + 1 : k - 1;
    const long px = V(vd, pk), py = px - pk;
    while (x > px && y > py) ops.push_back(Op::equal), --x, --y;
    if (x == px) {
      ops.push_back(Op::insert), --y;
    } else {
      ops.push_back(Op::remove), --x;
    }
  }
  while (x >= 1 && y >= 1) ops.push_back(Op::equal), --x, --y;
  std::reverse(ops.begin(), ops.end());
  return ops;
}

// Seeded random edits of a random text: the compact search gives the same
// script (and so the same marks) as the full-trace one, and the script turns
// the old lines into the new ones. MIRVEL_SEED replays one seed.
TEST(LineDiff, SameScriptAsTheFullTraceSearch) {
  std::vector<unsigned> seeds;
  if (const char* s = std::getenv("MIRVEL_SEED")) {
    seeds.push_back(static_cast<unsigned>(std::strtoul(s, nullptr, 10)));
  } else {
    for (unsigned i = 1; i <= 300; ++i) seeds.push_back(i);
  }
  int bounded = 0;
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("MIRVEL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A small alphabet of lines, so equal lines recur as in real text.
    const int alphabet = pick(2, 12);
    std::vector<std::uint64_t> a(static_cast<std::size_t>(pick(0, 60)));
    for (auto& h : a) h = static_cast<std::uint64_t>(pick(0, alphabet));
    std::vector<std::uint64_t> b = a;
    const int edits = pick(0, 25);
    for (int e = 0; e < edits; ++e) {
      const int kind = pick(0, 2);
      const auto at = static_cast<std::size_t>(pick(0, static_cast<int>(b.size())));
      if (kind == 0) {
        b.insert(b.begin() + static_cast<long>(at), static_cast<std::uint64_t>(pick(0, alphabet)));
      } else if (at < b.size()) {
        if (kind == 1) {
          b.erase(b.begin() + static_cast<long>(at));
        } else {
          b[at] = static_cast<std::uint64_t>(pick(0, alphabet));
        }
      }
    }
    const std::size_t bound = static_cast<std::size_t>(pick(4, 40));
    auto compact = core::line_diff::editScript(a, b, bound);
    ASSERT_TRUE(compact.has_value());
    const auto full = fullTraceScript(a, b, bound);
    ASSERT_EQ(compact->has_value(), full.has_value());
    if (!full) {
      ++bounded;
      continue;
    }
    ASSERT_EQ(**compact, *full);
    // Replaying the script rebuilds the new sequence.
    std::vector<std::uint64_t> rebuilt;
    std::size_t x = 0, y = 0;
    for (const Op op : *full) {
      if (op == Op::equal) {
        ASSERT_EQ(a[x], b[y]);
        rebuilt.push_back(a[x]);
        ++x, ++y;
      } else if (op == Op::insert) {
        rebuilt.push_back(b[y++]);
      } else {
        ++x;
      }
    }
    EXPECT_EQ(x, a.size());
    EXPECT_EQ(rebuilt, b);
  }
  if (seeds.size() > 1) {
    EXPECT_GT(bounded, 0);  // some runs hit the bound,
    EXPECT_LT(bounded, static_cast<int>(seeds.size()) / 2);  // most do not
  }
}

}  // namespace

namespace {

// Marks from the buffer's own text, hashed whole.
Marks freshMarks(const std::string& baseline, const core::TextBuffer& buffer) {
  FileDiff diff;
  diff.setBaseline(baseline);
  EXPECT_TRUE(diff.recompute(buffer.lines()).has_value());
  return render(diff);
}

}  // namespace

// Typing in a long file rehashes only the lines each edit touched; the marks
// stay exactly those of a whole rehash, whatever edits came between two
// recomputes (in one line, across lines, joins, splits, a reload).
TEST(LineDiff, RecomputeFromChangeSpansMatchesAWholeRehash) {
  std::vector<unsigned> seeds;
  if (const char* s = std::getenv("MIRVEL_SEED")) {
    seeds.push_back(static_cast<unsigned>(std::strtoul(s, nullptr, 10)));
  } else {
    for (unsigned i = 1; i <= 120; ++i) seeds.push_back(i);
  }
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("MIRVEL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::string> start;
    for (int i = pick(1, 30); i > 0; --i) start.push_back(std::string(static_cast<std::size_t>(pick(0, 3)), 'a'));
    const std::string baseline = join(start);
    core::TextBuffer buffer;
    ASSERT_TRUE(buffer.load(baseline));
    FileDiff diff;
    diff.setBaseline(baseline);
    ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.take()).has_value());
    for (int round = 0; round < 12; ++round) {
      for (int e = pick(0, 4); e > 0; --e) {
        const auto line = static_cast<std::size_t>(pick(0, static_cast<int>(buffer.lineCount()) - 1));
        const std::size_t col = std::min<std::size_t>(static_cast<std::size_t>(pick(0, 3)), buffer.line(line).size());
        buffer.primary() = core::Cursor::at(line, col);
        switch (pick(0, 4)) {
          case 0:
            ASSERT_TRUE(buffer.insertText("b"));
            break;
          case 1:
            ASSERT_TRUE(buffer.insertText("x\ny\n"));
            break;
          case 2:
            buffer.deleteCharBefore();
            break;
          case 3: {
            const std::size_t to = std::min(buffer.lineCount() - 1, line + static_cast<std::size_t>(pick(0, 3)));
            buffer.primary().setAnchor(to, 0);
            (void)buffer.deleteSelection();
            break;
          }
          default:
            if (pick(0, 5) == 0) {
              ASSERT_TRUE(buffer.load(join(start)));
            }
            break;
        }
      }
      ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.take()).has_value());
      ASSERT_EQ(render(diff), freshMarks(baseline, buffer)) << "round " << round;
    }
  }
}

// A span that does not fit the lines last hashed (changes the marks never
// saw) is not trusted: every line is hashed again.
TEST(LineDiff, ASpanThatDoesNotFitHashesEveryLine) {
  const LineStore before({"a", "b", "c"});
  FileDiff diff;
  diff.setBaseline("a\nb\nc");
  ASSERT_TRUE(diff.recompute(before, core::ChangeSpan{0, 3, 3}).has_value());
  const LineStore after({"a", "B", "c", "d"});
  // Claims one line changed in place, yet the count grew.
  ASSERT_TRUE(diff.recompute(after, core::ChangeSpan{0, 1, 1}).has_value());
  EXPECT_EQ(render(diff), (Marks{".m.a", "....."}));
}

// The baseline is kept as line hashes: taken from a buffer's lines it equals
// the one taken from the buffer's text, and an edit that puts a line back as
// it was leaves no mark.
TEST(LineDiff, BaselineFromLinesMatchesTheJoinedText) {
  for (const std::string text : {"", "a", "a\nb", "a\n", "\n\n", "one\n\ntwo\n"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    core::TextBuffer buffer;
    ASSERT_TRUE(buffer.load(text));
    FileDiff fromLines;
    ASSERT_TRUE(fromLines.setBaseline(buffer.lines()).has_value());
    EXPECT_EQ(fromLines.baseline, buffer.text());
    EXPECT_EQ(fromLines.baseline.hashes.size(), buffer.lineCount());
    ASSERT_TRUE(fromLines.recompute(buffer.lines()).has_value());
    EXPECT_EQ(render(fromLines), freshMarks(buffer.text(), buffer));
  }
  FileDiff diff;
  ASSERT_TRUE(diff.setBaseline("a\nb").has_value());
  EXPECT_FALSE(diff.baseline == "a\nB");
  EXPECT_FALSE(diff.baseline == "a\nb\n");
  EXPECT_FALSE(diff.baseline == "a");
}

TEST(LineDiff, ALineTypedBackToItsOldTextIsUnmarked) {
  core::TextBuffer buffer;
  ASSERT_TRUE(buffer.load("alpha\nbeta\ngamma"));
  FileDiff diff;
  ASSERT_TRUE(diff.setBaseline(buffer.lines()).has_value());
  ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.take()).has_value());

  buffer.primary() = core::Cursor::at(1, 4);
  ASSERT_TRUE(buffer.insertText("X"));
  ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.take()).has_value());
  EXPECT_EQ(render(diff), (Marks{".m.", "...."}));

  buffer.deleteCharBefore();
  ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.take()).has_value());
  EXPECT_EQ(render(diff), (Marks{"...", "...."}));

  // The same through undo and redo of a line split.
  buffer.primary() = core::Cursor::at(0, 2);
  ASSERT_TRUE(buffer.insertText("\n"));
  ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.take()).has_value());
  EXPECT_EQ(render(diff), (Marks{"ma..", "....."}));
  buffer.undo();
  ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.take()).has_value());
  EXPECT_EQ(render(diff), (Marks{"...", "...."}));
  buffer.redo();
  ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.take()).has_value());
  EXPECT_EQ(render(diff), (Marks{"ma..", "....."}));
}

namespace {

std::vector<std::uint64_t> hashesOf(const std::vector<std::string>& lines) {
  std::vector<std::uint64_t> out;
  for (const auto& l : lines) out.push_back(core::line_diff::fnv1a(l));
  return out;
}

// Hunks read off a script: runs of insertions and removals between equal pairs.
std::vector<core::LineHunk> hunksOfScript(const std::vector<Op>& script) {
  std::vector<core::LineHunk> out;
  std::size_t x = 0, y = 0;
  bool open = false;
  for (const Op op : script) {
    if (op == Op::equal) {
      open = false;
      ++x, ++y;
      continue;
    }
    if (!open) out.push_back({x, 0, y, 0});
    open = true;
    if (op == Op::insert) {
      ++out.back().new_count, ++y;
    } else {
      ++out.back().old_count, ++x;
    }
  }
  return out;
}

// Whether some edit script from `before` to `after` gives these marks: each
// unmarked line is the next baseline line kept; a run of marked lines with
// m of them modified replaced exactly m baseline lines when its gap below is
// not marked, and more lines than it holds when it is.
bool marksFitAnEditScript(const std::vector<std::string>& before, const std::vector<std::string>& after,
                          const FileDiff& diff) {
  std::vector<bool> at(before.size() + 1, false);  // baseline lines used so far
  at[0] = true;
  std::size_t y = 0;
  while (y <= after.size()) {
    std::size_t run = 0, modified = 0;
    while (y + run < after.size() && diff.changeMark(y + run) != 0) {
      modified += diff.changeMark(y + run) == core::line_diff::kModified;
      ++run;
    }
    const bool gap = diff.deletionAbove(y + run);
    std::vector<bool> next(at.size(), false);
    for (std::size_t x = 0; x < at.size(); ++x) {
      if (!at[x]) continue;
      if (gap) {
        for (std::size_t to = x + run + 1; to < at.size(); ++to) next[to] = true;
      } else if (x + modified < at.size()) {
        next[x + modified] = true;
      }
    }
    at = next;
    y += run;
    if (y == after.size()) break;
    // Line y is unmarked: it keeps the next baseline line.
    std::vector<bool> kept(at.size(), false);
    for (std::size_t x = 0; x + 1 < at.size(); ++x) kept[x + 1] = at[x] && before[x] == after[y];
    at = kept;
    ++y;
  }
  return at.back();
}

}  // namespace

// The marks set aside the common leading and trailing lines before searching.
// Over random edits of texts full of repeated lines: the hunks the search
// reports are exactly the whole script's; the marks describe a shortest edit
// script (as many lines marked as the whole search inserts, and the unmarked
// lines, in order, a run of baseline lines with gaps); and where no line
// repeats there is only one such script and the marks are the whole search's.
TEST(LineDiff, TrimmedMarksAreAShortestEditScript) {
  std::vector<unsigned> seeds;
  if (const char* s = std::getenv("MIRVEL_SEED")) {
    seeds.push_back(static_cast<unsigned>(std::strtoul(s, nullptr, 10)));
  } else {
    for (unsigned i = 1; i <= 400; ++i) seeds.push_back(i);
  }
  int differed = 0;
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("MIRVEL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const bool distinct = seed % 3 == 0;
    int fresh = 1000;
    const int alphabet = pick(1, 6);
    auto line = [&] { return distinct ? "u" + std::to_string(fresh++) : std::string(1, static_cast<char>('a' + pick(0, alphabet))); };
    std::vector<std::string> before(static_cast<std::size_t>(pick(1, 40)));
    for (auto& l : before) l = line();
    std::vector<std::string> after = before;
    for (int e = pick(0, 12); e > 0; --e) {
      const auto at = static_cast<std::size_t>(pick(0, static_cast<int>(after.size())));
      const int kind = pick(0, 2);
      if (kind == 0) {
        after.insert(after.begin() + static_cast<long>(at), line());
      } else if (at < after.size()) {
        if (kind == 1) {
          after.erase(after.begin() + static_cast<long>(at));
        } else {
          after[at] = line();
        }
      }
    }
    if (after.empty()) after.push_back(line());
    const auto a = hashesOf(before);
    const auto b = hashesOf(after);
    const auto script = core::line_diff::editScript(a, b, core::line_diff::kMaxEditSteps);
    ASSERT_TRUE(script.has_value() && script->has_value());
    const auto hunks = core::line_diff::changeHunks(a, b, core::line_diff::kMaxEditSteps);
    ASSERT_TRUE(hunks.has_value() && hunks->has_value());
    EXPECT_EQ(**hunks, hunksOfScript(**script));

    FileDiff diff;
    ASSERT_TRUE(diff.setBaseline(join(before)).has_value());
    ASSERT_TRUE(diff.recompute(LineStore(after)).has_value());
    const auto inserted = static_cast<std::size_t>(std::ranges::count(**script, Op::insert));
    const auto marked = static_cast<std::size_t>(std::ranges::count_if(diff.allChangeMarks(), [](auto m) { return m != 0; }));
    EXPECT_EQ(marked, inserted);
    EXPECT_TRUE(marksFitAnEditScript(before, after, diff));
    std::vector<std::uint8_t> wholeMarks, wholeGaps;
    core::line_diff::marksFromScript(**script, after.size(), wholeMarks, wholeGaps);
    if (distinct) {
      EXPECT_EQ(diff.allChangeMarks(), wholeMarks);
      EXPECT_EQ(diff.allDeletionMarkers(), wholeGaps);
    } else {
      differed += diff.allChangeMarks() != wholeMarks || diff.allDeletionMarkers() != wholeGaps;
    }
  }
  if (seeds.size() > 1) {
    EXPECT_GT(differed, 0);  // the repeated lines do leave a choice
  }
}

// Edits far apart in a long text, taken as separate spans, some putting
// lines back as they were: every recompute marks what a whole one does.
TEST(LineDiff, RecomputeFromSeveralSpansMatchesAWholeRehash) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::string> start;
    for (int i = 0; i < 300; ++i) start.push_back(i % 7 == 0 ? std::string() : "line " + std::to_string(pick(0, 40)));
    const std::string baseline = join(start);
    core::TextBuffer buffer;
    ASSERT_TRUE(buffer.load(baseline));
    FileDiff diff;
    ASSERT_TRUE(diff.setBaseline(baseline).has_value());
    ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.takeSpans()).has_value());
    for (int round = 0; round < 25; ++round) {
      for (int e = pick(0, 3); e > 0; --e) {
        const auto line = static_cast<std::size_t>(pick(0, static_cast<int>(buffer.lineCount()) - 1));
        buffer.primary() = core::Cursor::at(line, 0);
        switch (pick(0, 4)) {
          case 0:
            ASSERT_TRUE(buffer.insertText("x"));
            if (pick(0, 1) == 0) buffer.deleteCharBefore();  // typed and taken back
            break;
          case 1:
            ASSERT_TRUE(buffer.insertText("new\n"));
            break;
          case 2:
            if (line + 1 < buffer.lineCount()) {
              buffer.primary().setAnchor(line + 1, 0);
              (void)buffer.deleteSelection();
            }
            break;
          case 3:
            buffer.undo();
            break;
          default:
            buffer.redo();
            break;
        }
      }
      ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.takeSpans()).has_value());
      ASSERT_EQ(render(diff), freshMarks(baseline, buffer)) << "round " << round;
    }
  }
}

// Only what differs from the baseline is kept beside it: a text equal to its
// baseline holds no hash or mark of its own, a keystroke holds its line's,
// two edits far apart the lines between them, and undoing them frees that
// again. The marks stay those of a whole recompute throughout.
TEST(LineDiff, AnUnchangedTextKeepsNothingBesideItsBaseline) {
  std::vector<std::string> start;
  for (int i = 0; i < 10'000; ++i) start.push_back("line " + std::to_string(i));
  const std::string baseline = join(start);
  core::TextBuffer buffer;
  ASSERT_TRUE(buffer.load(baseline));
  FileDiff diff;
  ASSERT_TRUE(diff.setBaseline(buffer.lines()).has_value());
  ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.takeSpans()).has_value());
  const std::size_t kept = diff.baseline.hashes.capacity() * sizeof(diff.baseline.hashes[0]);
  EXPECT_EQ(diff.heldBytes(), kept);
  // Four bytes a line: a large story's baseline costs a sixth of its text.
  EXPECT_EQ(kept, 10'000u * 4);
  EXPECT_EQ(diff.allChangeMarks(), std::vector<std::uint8_t>(10'000, core::line_diff::kUnchanged));
  auto recompute = [&] {
    ASSERT_TRUE(diff.recompute(buffer.lines(), buffer.change_spans.takeSpans()).has_value());
    ASSERT_EQ(render(diff), freshMarks(baseline, buffer));
  };

  buffer.primary() = core::Cursor::at(5'000, 2);
  ASSERT_TRUE(buffer.insertText("X"));
  recompute();
  EXPECT_EQ(diff.changeMark(5'000), core::line_diff::kModified);
  EXPECT_LT(diff.heldBytes() - kept, 64u);

  // A line added near each end: the lines between are kept, no more.
  buffer.primary() = core::Cursor::at(10, 0);
  ASSERT_TRUE(buffer.insertText("new\n"));
  recompute();
  buffer.primary() = core::Cursor::at(9'990, 0);
  ASSERT_TRUE(buffer.insertText("new\n"));
  recompute();
  EXPECT_EQ(diff.changeMark(10), core::line_diff::kAdded);
  EXPECT_EQ(diff.changeMark(9'990), core::line_diff::kAdded);
  EXPECT_LT(diff.heldBytes() - kept, 10 * 10'000u);

  // A removal at the very end, then everything taken back.
  buffer.primary() = core::Cursor::at(buffer.lineCount() - 2, 0);
  buffer.primary().setAnchor(buffer.lineCount() - 1, 0);
  ASSERT_TRUE(buffer.deleteSelection());
  recompute();
  EXPECT_TRUE(diff.deletionAbove(buffer.lineCount() - 1));
  for (int i = 0; i < 4; ++i) buffer.undo();
  recompute();
  EXPECT_EQ(buffer.text(), baseline);
  EXPECT_LT(diff.heldBytes() - kept, 4096u);

  // A reload from the disk hashes afresh and keeps nothing either.
  ASSERT_TRUE(buffer.load(baseline));
  recompute();
  EXPECT_LT(diff.heldBytes() - kept, 4096u);
}
