// Soft wrap on a generated story of 100,000 lines at 80 columns: a full
// recompute, a row lookup on a line of 10,000 breaks, and keeping the wrap map
// and the find matches current after typing (from the buffer's change span).
#include <benchmark/benchmark.h>

#include <string>

#include "core/text_buffer.h"
#include "core/wrap_map.h"
#include "editor/find_replace_bar.h"
#include "story_gen.h"

namespace {

constexpr float kCell = 8, kWidth = 80 * kCell;

void BM_RecomputeFull(benchmark::State& state) {
  core::TextBuffer b;
  if (!b.load(bench::generateStory(5 << 20))) std::abort();
  core::WrapMap m;
  for (auto _ : state) m.recompute(b.lines(), kWidth, kCell);
  state.counters["rows"] = static_cast<double>(m.totalRows());
  state.counters["lines"] = static_cast<double>(b.lineCount());
}
BENCHMARK(BM_RecomputeFull)->Unit(benchmark::kMillisecond);

void BM_VisualRowOf(benchmark::State& state) {
  const core::LineStore lines{std::string(10000 * 80, 'a')};
  core::WrapMap m;
  m.recompute(lines, kWidth, kCell);
  std::size_t col = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.visualRowOf(0, col));
    col = (col + 7919) % (10000 * 80);
  }
  state.counters["breaks"] = static_cast<double>(m.breaks[0].size());
}
BENCHMARK(BM_VisualRowOf);

// One keystroke, then wrap map and matches caught up. arg 0: a character
// where the row count holds; 1: a character that adds a row; 2: Return;
// 3: a character at 1,000 cursors; 4: Return at 1,000 cursors.
void BM_KeystrokeCatchUp(benchmark::State& state) {
  core::TextBuffer b;
  if (!b.load(bench::generateStoryLines(100000))) std::abort();
  core::SpanTracker spans;
  b.attachTracker(&spans);
  core::WrapMap m;
  m.recompute(b.lines(), kWidth, kCell);
  editor::FindReplaceBar bar;
  bar.query.setText("Narrat");
  bar.search(b.lines());
  const int kind = static_cast<int>(state.range(0));
  const auto catchUp = [&] {
    const auto s = spans.takeSpans();
    m.catchUp(b.lines(), s);
    bar.catchUp(b.lines(), s);
  };
  for (auto _ : state) {
    state.PauseTiming();
    b.cursors.collapse();
    if (kind >= 3) {
      b.cursors.cursors.clear();
      for (std::size_t i = 0; i < 1000; ++i) b.cursors.cursors.push_back(core::Cursor::at(i * 100, 4));
    } else {
      const std::size_t line = 50000;
      const std::size_t col = kind == 1 ? std::string_view(b.line(line)).size() : 4;
      b.primary() = core::Cursor::at(line, col);
      if (kind == 1) {  // make the line exactly one row wide first
        const std::size_t len = b.line(line).size();
        if (len < 80) (void)b.insertText(std::string(80 - len, 'x'));
        catchUp();
        b.primary() = core::Cursor::at(line, 80);
      }
    }
    state.ResumeTiming();
    {
      core::UndoGroup group(b);
      (void)b.insertTextMulti(kind == 2 || kind == 4 ? "\n" : "x");
    }
    catchUp();
    state.PauseTiming();
    b.undo();
    catchUp();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KeystrokeCatchUp)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
