// Find and replace on a generated story of 100,000 lines: a full search with
// each option, a pathological long line, and Replace All with its undo.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text_buffer.h"
#include "core/text_search.h"
#include "editor/find_replace_bar.h"
#include "story_gen.h"

namespace {

const core::TextBuffer& storyBuffer() {
  static core::TextBuffer* b = [] {
    auto* buffer = new core::TextBuffer;
    if (!buffer->load(bench::generateStoryLines(100000))) std::abort();
    return buffer;
  }();
  return *b;
}

// arg: 0 match case, 1 ignore case, 2 whole word (ignoring case).
void BM_SearchAll(benchmark::State& state) {
  const auto& b = storyBuffer();
  core::text_search::SearchOptions o;
  o.match_case = state.range(0) == 0;
  o.whole_word = state.range(0) == 2;
  std::size_t found = 0;
  for (auto _ : state) found = core::text_search::searchLines(b.lines(), "Narrat", o)->size();
  state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchAll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_SearchLongLine(benchmark::State& state) {
  const core::LineStore lines{std::string(5 << 20, 'a')};
  core::text_search::SearchOptions o;
  o.match_case = state.range(0) == 1;
  for (auto _ : state) benchmark::DoNotOptimize(core::text_search::searchLines(lines, "aaab", o)->size());
}
BENCHMARK(BM_SearchLongLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Replace All of 10,000 matches (0) and its undo (1).
void BM_ReplaceAll10k(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "    :Mara: \"gold here and there\" #tag" + std::to_string(i) + "\n";
  core::TextBuffer b;
  if (!b.load(text)) std::abort();
  editor::FindReplaceBar bar;
  bar.query.setText("gold");
  bar.replacement.setText("silver");
  const bool undo = state.range(0) == 1;
  for (auto _ : state) {
    if (undo) state.PauseTiming();
    bar.search(b.lines());
    bar.replaceAllMatches(b);
    if (undo) {
      state.ResumeTiming();
      b.undo();
    } else {
      state.PauseTiming();
      b.undo();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ReplaceAll10k)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
