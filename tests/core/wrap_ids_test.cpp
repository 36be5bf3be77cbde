// Wrapping with collapsed line IDs: the first ID of a line counts, a refresh
// after edits, folds and ID changes equals a whole rewrap.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text_buffer.h"
#include "core/wrap_map.h"

namespace {

using core::CollapsedId;
using core::WrapMap;

void expectSameRows(const WrapMap& a, const WrapMap& b, int step) {
  ASSERT_EQ(a.breaks, b.breaks) << "step " << step;
  ASSERT_EQ(a.row_starts, b.row_starts) << "step " << step;
  ASSERT_EQ(a.spans, b.spans) << "step " << step;
}

TEST(WrapIds, FirstIdOfALineIsSkipped) {
  core::LineStore lines{"@ABCDEFGH-12345678 abcd @ZZZZZZZZ-00000000 x"};
  WrapMap m;
  // Two IDs on line 0: only the first takes one cell.
  const std::vector<CollapsedId> ids{{0, 0, 18}, {0, 24, 18}};
  m.recomputeWithIds(lines, ids, 100, 10);
  ASSERT_EQ(m.spans.size(), 1u);
  EXPECT_EQ(m.spans[0].range.start, 0u);
  // "@ abcd " is 7 cells, then the second ID in full does not fit on row 0.
  ASSERT_FALSE(m.breaks[0].empty());
  EXPECT_EQ(m.breaks[0][0], 24u);
}

TEST(WrapIds, RefreshAfterEditsFoldsAndIdChangesEqualsARewrap) {
  std::mt19937 rng(5);
  core::TextBuffer buffer;
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + " @ABCDEFGH-12345678 some words here\n";
  ASSERT_TRUE(buffer.load(text));
  core::SpanTracker tracker;
  buffer.attachTracker(&tracker);
  WrapMap m;
  std::vector<CollapsedId> ids;
  const auto pickIds = [&] {
    ids.clear();
    for (std::size_t l = 0; l < buffer.lineCount(); ++l) {
      const std::string_view s = buffer.line(l);
      const auto at = s.find('@');
      if (at != std::string::npos && rng() % 4 != 0) ids.push_back({l, at, 18});
    }
  };
  pickIds();
  m.recomputeWithIds(buffer.lines(), ids, 150, 10);
  for (int step = 0; step < 400; ++step) {
    const std::size_t line = rng() % buffer.lineCount();
    buffer.cursors.collapse();
    buffer.primary() = core::Cursor::at(line, std::min<std::size_t>(buffer.line(line).size(), rng() % 30));
    switch (rng() % 4) {
      case 0:
        ASSERT_TRUE(buffer.insertText("xy "));
        break;
      case 1:
        ASSERT_TRUE(buffer.insertText("\n"));
        break;
      case 2:
        m.foldRegion(line, line + 2, buffer.lines());
        break;
      default:
        break;
    }
    if (step % 3 == 0) {
      // A second edit elsewhere before catching up: two disjoint spans.
      const std::size_t other = rng() % buffer.lineCount();
      buffer.primary() = core::Cursor::at(other, 0);
      ASSERT_TRUE(buffer.insertText(rng() % 2 ? "\n" : "zz "));
    }
    m.catchUp(buffer.lines(), tracker.takeSpans());
    pickIds();
    m.refreshIds(buffer.lines(), ids);
    WrapMap whole;
    whole.recomputeWithIds(buffer.lines(), ids, 150, 10);
    whole.folds = m.folds;
    whole.rebuildFoldedLines();
    whole.recomputeWithIds(buffer.lines(), ids, 150, 10);
    expectSameRows(m, whole, step);
  }
  buffer.detachTracker(&tracker);
}

}  // namespace
