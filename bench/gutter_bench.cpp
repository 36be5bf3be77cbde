// Gutter change marks: recomputing one file's marks against its baseline on a
// generated story of 10,000 and 100,000 lines, with 10 and 2,000 lines
// inserted (spread evenly), and one keystroke in a 10,000-line file. The
// "peak_MB" counter is the most heap the first recompute held at once beyond
// what was live before it (the search's block is kept for later runs).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/line_diff.h"
#include "core/line_store.h"
#include "story_gen.h"

namespace {
std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t live = gLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = gPeak.load(std::memory_order_relaxed);
  while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  if (p) gLive.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
#pragma GCC diagnostic pop

namespace {

std::vector<std::string> storyLines(std::size_t count) {
  const std::string text = bench::generateStoryLines(count);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (lines.size() < count) {
    const auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// args: line count, inserted lines.
void BM_Recompute(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto inserted = static_cast<std::size_t>(state.range(1));
  std::vector<std::string> lines = storyLines(count);
  core::line_diff::FileDiff diff;
  diff.setBaseline(join(lines));
  const std::size_t step = lines.size() / inserted;
  for (std::size_t i = inserted; i-- > 0;) {
    lines.insert(lines.begin() + static_cast<long>(i * step), "    :Mara: \"A new line " + std::to_string(i) + "\"");
  }
  const core::LineStore current(lines);
  // The first run hashes the current lines and sizes the arrays kept for later runs:
  // its peak is the one reported.
  core::line_diff::releaseSearchMemory();
  const std::size_t before = gLive.load();
  gPeak = before;
  if (!diff.recompute(current)) std::abort();
  const std::size_t peak = gPeak.load() - before;
  for (auto _ : state) {
    if (!diff.recompute(current)) std::abort();
  }
  std::size_t added = 0;
  for (auto m : diff.allChangeMarks()) added += m == core::line_diff::kAdded;
  if (added != inserted) state.SkipWithError("unexpected marks");
  state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Recompute)
    ->Args({10000, 10})
    ->Args({10000, 2000})
    ->Args({100000, 10})
    ->Args({100000, 2000})
    ->Unit(benchmark::kMillisecond);

// One character typed into a line of a 10,000-line file that was already
// diffed: the recompute the next frame makes.
void BM_Keystroke(benchmark::State& state) {
  std::vector<std::string> lines = storyLines(10000);
  core::line_diff::FileDiff diff;
  diff.setBaseline(join(lines));
  core::LineStore current(lines);
  if (!diff.recompute(current)) std::abort();
  std::size_t n = 0;
  for (auto _ : state) {
    const std::size_t line = 5000 + n % 100;
    current.splice(line, current[line].size(), 0, "x");
    ++n;
    if (!diff.recompute(current)) std::abort();
  }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

// What a frame after a keystroke does: the change spans since the last
// recompute are handed over, so only the edited line is hashed again. A
// character is typed into, or taken back from, a line in the middle; with
// arg 1 the file also has an older change near its top, so the search runs
// over every line between the two. args: line count, older change.
void BM_KeystrokeWithSpans(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> lines = storyLines(count);
  core::line_diff::FileDiff diff;
  diff.setBaseline(join(lines));
  core::LineStore current(lines);
  if (state.range(1) != 0) current.splice(10, current[10].size(), 0, " (changed)");
  if (!diff.recompute(current)) std::abort();
  const std::size_t line = count / 2;
  std::size_t n = 0;
  for (auto _ : state) {
    if (n++ % 2 == 0) {
      current.splice(line, current[line].size(), 0, "x");
    } else {
      current.splice(line, current[line].size() - 1, 1, "");
    }
    if (!diff.recompute(current, core::ChangeSpan{line, 1, 1})) std::abort();
  }
  if (diff.changeMark(line) != (n % 2 == 1 ? core::line_diff::kModified : core::line_diff::kUnchanged)) {
    state.SkipWithError("unexpected marks");
  }
}
BENCHMARK(BM_KeystrokeWithSpans)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
