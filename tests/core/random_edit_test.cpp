// Seeded random edit sequences over multilingual text: cursors placed
// anywhere, multi-cursor typing and deletion, undo and redo. After every step
// the lines are valid UTF-8, every cursor lies in the buffer, and the span the
// tracker reports explains every changed line; at the end undoing everything
// gives the original text back and redoing everything the final one.
// MIRVEL_SEED=N runs one seed; MIRVEL_STEPS=N sets the steps per seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/multi_cursor.h"
#include "core/text_buffer.h"
#include "core/utf8.h"

namespace {

using core::Cursor;
using core::TextBuffer;

const char* const kPieces[] = {"a", "Z", "_", " ", "\t", "é", "日本", "😀", "ß", "\n", "\r\n", "\r", "(", ")", "x y", "ab\ncd", "ü\n"};

std::string randomText(std::mt19937& rng, int maxPieces) {
  std::string out;
  const int n = std::uniform_int_distribution<int>(0, maxPieces)(rng);
  for (int i = 0; i < n; ++i) out += kPieces[rng() % std::size(kPieces)];
  return out;
}

Cursor randomCursor(std::mt19937& rng, const TextBuffer& b) {
  // Anywhere, also past the last line or inside a sequence.
  auto pos = [&](std::size_t& line, std::size_t& col) {
    line = rng() % (b.lineCount() + 2);
    const std::size_t len = line < b.lineCount() ? b.line(line).size() : 4;
    col = rng() % (len + 3);
  };
  Cursor c;
  pos(c.line, c.col);
  if (rng() % 2) {
    std::size_t l, k;
    pos(l, k);
    c.setAnchor(l, k);
  }
  return c;
}

void checkSpan(const std::vector<std::string>& before, const TextBuffer& b, const std::optional<core::ChangeSpan>& span,
               const std::string& where) {
  const auto after = b.lines().toVector();
  if (!span) {
    ASSERT_EQ(before, after) << where << ": a change went unreported";
    return;
  }
  ASSERT_LE(span->first + span->removed, before.size()) << where;
  ASSERT_EQ(after.size(), before.size() - span->removed + span->added) << where;
  for (std::size_t i = 0; i < span->first; ++i) ASSERT_EQ(before[i], after[i]) << where << " line " << i;
  for (std::size_t i = span->first + span->removed, j = span->first + span->added; i < before.size(); ++i, ++j) {
    ASSERT_EQ(before[i], after[j]) << where << " line " << i;
  }
}

void runSeed(std::uint32_t seed, int steps) {
  std::mt19937 rng(seed);
  TextBuffer b;
  std::int64_t now = 0;
  b.history.clock = [&] { return now += static_cast<std::int64_t>(rng() % 700); };
  std::string initial;
  for (int i = 0; i < 12; ++i) initial += randomText(rng, 6) + "\n";
  ASSERT_TRUE(b.load(initial));
  const std::string original = b.text();
  core::SpanTracker spans;
  b.attachTracker(&spans);

  for (int step = 0; step < steps; ++step) {
    const auto before = b.lines().toVector();
    const int op = static_cast<int>(rng() % 12);
    const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                              std::to_string(op);
    // Multi-cursor edits clamp every cursor; single edits the primary one.
    std::size_t clamped = 0;
    {
      std::optional<core::UndoGroup> group;
      if (rng() % 4) group.emplace(b);
      switch (op) {
        case 0: {
          b.cursors.collapse();
          b.cursors.cursors.clear();
          const int n = 1 + static_cast<int>(rng() % 5);
          for (int i = 0; i < n; ++i) b.cursors.cursors.push_back(randomCursor(rng, b));
          break;
        }
        case 1:
        case 2:
          ASSERT_TRUE(b.insertTextMulti(randomText(rng, 4)));
          clamped = b.cursors.size();
          break;
        case 3:
          b.deleteCharBeforeMulti();
          clamped = b.cursors.size();
          break;
        case 4:
          // One cursor without a selection: nothing to delete, nothing clamped.
          if (b.cursors.size() > 1 || b.primary().hasSelection()) clamped = b.cursors.size();
          b.deleteSelectionMulti();
          clamped = std::min(clamped, b.cursors.size());
          break;
        case 5: {
          b.deleteSelectionMulti();
          ASSERT_TRUE(b.insertTextMulti(randomText(rng, 3)));
          clamped = b.cursors.size();
          break;
        }
        case 6: b.undo(); break;
        case 7: b.redo(); break;
        case 8:
          ASSERT_TRUE(b.insertText(randomText(rng, 2)));
          clamped = 1;
          break;
        case 9:
          b.deleteCharBefore();
          clamped = 1;
          break;
        case 10:
          rng() % 2 ? core::multi_cursor::addCursorBelow(b) : core::multi_cursor::addCursorNextOccurrence(b);
          break;
        default:
          rng() % 2 ? b.moveCursorsRight() : b.moveCursorWordLeft();
          break;
      }
    }
    checkSpan(before, b, spans.take(), where);
    for (std::size_t i = 0; i < b.lineCount(); ++i) {
      ASSERT_TRUE(core::utf8::isValid(b.line(i))) << where << " line " << i;
    }
    for (std::size_t i = 0; i < clamped; ++i) {
      const Cursor& c = b.cursors.cursors[i];
      ASSERT_LT(c.line, b.lineCount()) << where;
      ASSERT_LE(c.col, b.line(c.line).size()) << where;
    }
  }

  while (!b.history.redo_stack.empty()) b.redo();  // steps undone at the end count as done
  const std::string final = b.text();
  while (!b.history.undo_stack.empty()) b.undo();
  ASSERT_EQ(b.text(), original) << "seed " << seed;
  while (!b.history.redo_stack.empty()) b.redo();
  ASSERT_EQ(b.text(), final) << "seed " << seed;
}

TEST(RandomEdits, UndoRestoresSpansCoverAndTextStaysValid) {
  const char* seedEnv = std::getenv("MIRVEL_SEED");
  const char* stepsEnv = std::getenv("MIRVEL_STEPS");
  const int steps = stepsEnv ? std::atoi(stepsEnv) : 300;
  if (seedEnv) {
    runSeed(static_cast<std::uint32_t>(std::strtoul(seedEnv, nullptr, 10)), steps);
    return;
  }
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    runSeed(seed, steps);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
