// Lexes a generated story of about 1 MB; reports bytes per second (goal: at
// least 200 MB/s) and tokens per second.
#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "frontend/lexer.h"
#include "story_gen.h"

namespace {

// Each iteration builds a fresh lexer over the same story and pulls tokens up to eof; the text is
// generated before the loop, so its cost is not timed.
void BM_LexStory(benchmark::State& state) {
  const std::string story = bench::generateStory(1 << 20);
  std::size_t tokens = 0;
  // Read after the story is built, so the difference taken below leaves out the story's own
  // allocations but includes those of constructing each lexer.
  const std::size_t allocsBefore = bench::gAllocations.load();
  for (auto _ : state) {
    auto lx = frontend::lexer::Lexer::init(story);
    std::size_t n = 0;
    for (;;) {
      const auto t = lx.next(0);
      ++n;
      // Tested after the increment, so eof counts as a token.
      if (t.type == frontend::token::TokenType::eof) break;
    }
    tokens += n;
    benchmark::DoNotOptimize(n);
  }
  const std::size_t allocs = bench::gAllocations.load() - allocsBefore;
  state.counters["allocs/token"] = static_cast<double>(allocs) / static_cast<double>(tokens ? tokens : 1);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * story.size()));
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LexStory)->Unit(benchmark::kMillisecond);

}  // namespace
