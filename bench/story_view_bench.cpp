// Layout and painting of a story view with a 5,000-entry history (long lines
// that wrap, 500 choice points) into the recording canvas, scrolled to the end
// as it is while a story is played. Reports heap allocations per frame (goal:
// none in a steady frame) beside the time (goal: at most 0.5 ms CPU a frame).
// Playing a 1,000,000-line story to its end a slice a frame, as the frame loop
// does: the longest slice (goal: under 10 ms, against a 6 ms budget), the
// frames it takes and the largest history kept (goal: at most 6,000 entries).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "alloc_counter.h"
#include "config/theme.h"
#include "rendering/recording_canvas.h"
#include "ui/views/story_view.h"

namespace {

using ui::StoryView;

void fill(StoryView& v) {
  const std::string words =
      "The lantern swung in the wind as the ferry crept along the dark water, and every plank of the old "
      "deck groaned under the weight of the travellers who had waited since dawn for a crossing. ";
  for (std::size_t i = 0; i < 5000; ++i) {
    StoryView::HistoryEntry e;
    e.created = 1;  // long since faded in
    if (i % 10 == 9) {
      e.kind = StoryView::EntryKind::choices;
      e.choices = {"Take the ferry", "Walk along the shore", "Wait for the morning boat"};
      e.selected = i % 3;
      v.fork_entries.push_back(v.history.size());
    } else {
      e.kind = StoryView::EntryKind::line;
      if (i % 2 == 0) e.speaker = "Ferryman";
      e.text = words + std::to_string(i) + " " + words;
    }
    v.history.push_back(std::move(e));
  }
  v.play_state = StoryView::PlayState::ended;
  v.clock = 1'000'000;
}

void BM_PaintHistory(benchmark::State& state) {
  auto canvas = std::move(*rendering::RecordingCanvas::create());
  if (!canvas->loadFonts(14, 15)) {
    state.SkipWithError("fonts");
    return;
  }
  StoryView v;
  fill(v);
  const config::Theme& theme = config::activeTheme();
  // Warm-up: wraps every entry once and sizes the frame's storage.
  float scroll = 0.0f;
  for (int i = 0; i < 3; ++i) {
    (void)canvas->beginFrame();
    scroll = v.contentHeight(*canvas) - 800.0f;
    (void)v.paint(*canvas, ui::ViewArea::fromRect({880, 40, 400, 800}, 0, 0, scroll), theme);
    (void)canvas->endFrame();
  }
  const ui::ViewArea area = ui::ViewArea::fromRect({880, 40, 400, 800}, 0, 0, scroll);
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    (void)canvas->beginFrame();
    if (!v.paint(*canvas, area, theme)) state.SkipWithError("paint failed");
    (void)canvas->endFrame();
    allocs += bench::gAllocations.load() - before;
  }
  state.counters["allocs/frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(v.history.size());
}
BENCHMARK(BM_PaintHistory)->Unit(benchmark::kMicrosecond);

// The first frame after a width change re-wraps every entry.
void BM_RewrapAfterResize(benchmark::State& state) {
  auto canvas = std::move(*rendering::RecordingCanvas::create());
  if (!canvas->loadFonts(14, 15)) {
    state.SkipWithError("fonts");
    return;
  }
  StoryView v;
  fill(v);
  const config::Theme& theme = config::activeTheme();
  int width = 400;
  for (auto _ : state) {
    width = width == 400 ? 401 : 400;
    (void)canvas->beginFrame();
    (void)v.paint(*canvas, ui::ViewArea::fromRect({880, 40, static_cast<float>(width), 800}, 0, 0, 0), theme);
    (void)canvas->endFrame();
  }
}
BENCHMARK(BM_RewrapAfterResize)->Unit(benchmark::kMillisecond);

void BM_PlayMillionLines(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "mirvel-bench-million.qorl").string();
  std::ofstream(path) << "=== start {\n    for 1..1000000 |i| {\n        :: \"line {i}\"\n    }\n}\n";
  double longest = 0.0;
  std::size_t slices = 0;
  std::size_t peak = 0;
  std::uint64_t lines = 0;
  for (auto _ : state) {
    StoryView v;
    v.startStory(path, "start", std::nullopt);
    while (v.running()) {
      const auto t0 = std::chrono::steady_clock::now();
      v.runSlice();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      peak = std::max(peak, v.history.size());
      ++slices;
    }
    if (v.play_state != StoryView::PlayState::ended || v.stopped) state.SkipWithError("did not end");
    lines = v.hidden_lines + v.history.size();
  }
  std::filesystem::remove(path);
  state.counters["slices"] = static_cast<double>(slices) / static_cast<double>(state.iterations());
  state.counters["longest_slice_ms"] = longest;
  state.counters["peak_entries"] = static_cast<double>(peak);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PlayMillionLines)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
