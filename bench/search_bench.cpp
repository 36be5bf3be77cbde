// Find in files over a generated project of 200 script files of 500 lines
// (100,000 lines, about 4 MB), end to end from the folder walk: a rare query
// and one that matches about 20,000 lines, with Match Case and Match Whole
// Word off and on; and painting a page of the results.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "alloc_counter.h"
#include "config/theme.h"
#include "embedded/assets.h"
#include "rendering/recording_canvas.h"
#include "ui/views/search_view.h"

namespace {

class Project {
 public:
  Project() {
    root_ = std::filesystem::temp_directory_path() / ("mirvel-search-bench-" + std::to_string(::getpid()));
    std::size_t bytes = 0;
    for (int f = 0; f < 200; ++f) {
      const auto folder = root_ / ("part_" + std::to_string(f % 10));
      std::filesystem::create_directories(folder);
      std::ofstream out(folder / ("scene_" + std::to_string(f) + ".qorl"));
      for (int i = 0; i < 500; ++i) {
        std::string line;
        const int n = f * 500 + i;
        if (n % 5 == 0) {
          // One line in five names the gardener: about 20,000 matches.
          line = "    Gardener: \"The roses want water before the sun is high.\" #mood";
        } else if (n % 3 == 0) {
          line = "    * [Walk along the hedge] -> hedge_walk_" + std::to_string(n % 97);
        } else {
          line = "    ~ visits = visits + " + std::to_string(n % 13) + " // counting the evening walks";
        }
        if (n == 77777) line += " moonflower";  // the rare word
        out << line << '\n';
        bytes += line.size() + 1;
      }
    }
    bytes_ = bytes;
  }
  ~Project() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string root() const { return root_.string(); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::filesystem::path root_;
  std::size_t bytes_ = 0;
};

Project& project() {
  static Project p;
  return p;
}

void run(benchmark::State& state, std::string_view query) {
  const ui::SearchOptions options{.matchCase = state.range(0) != 0, .wholeWord = state.range(1) != 0};
  ui::SearchResults results;
  const std::string root = project().root();
  for (auto _ : state) {
    results.clear();
    results.searchDir(root, root, query, options);
    benchmark::DoNotOptimize(results.total());
  }
  state.counters["matches"] = static_cast<double>(results.total());
  state.counters["files"] = static_cast<double>(results.groups().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project().bytes()));
}

void BM_RareQuery(benchmark::State& state) { run(state, "moonflower"); }
void BM_CommonQuery(benchmark::State& state) { run(state, "Gardener"); }

BENCHMARK(BM_RareQuery)->ArgNames({"case", "word"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommonQuery)->ArgNames({"case", "word"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// One sidebar page of the common query's results, scrolled into the middle,
// with a hovered match: time and heap allocations per steady frame.
void BM_PaintResults(benchmark::State& state) {
  auto created = rendering::RecordingCanvas::create();
  if (!created) {
    state.SkipWithError("canvas");
    return;
  }
  auto& canvas = **created;
  if (!canvas.updateAtlas(rendering::FontSlot::ui, embedded::assets::find("fonts/Barlow-Medium.ttf"), 15)) {
    state.SkipWithError("font");
    return;
  }
  ui::SearchView view;
  view.query.setText("Gardener");
  view.search(project().root());
  const float L = canvas.fontAtlas(rendering::FontSlot::ui)->lineHeight();
  const auto area = ui::ViewArea::fromRect({48, 36, 360, 1000}, 0, 36, 10000 * L);
  view.handleMouseMove(area, canvas, 100, 500);
  const config::Theme& theme = config::Theme::themes[0];
  auto frame = [&] {
    (void)canvas.beginFrame();
    if (!view.paint(canvas, area, theme)) state.SkipWithError("paint");
    (void)canvas.endFrame();
  };
  frame();
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    frame();
    allocs = bench::gAllocations.load() - before;
  }
  state.counters["matches"] = static_cast<double>(view.results.total());
  state.counters["allocs/frame"] = static_cast<double>(allocs);
}
BENCHMARK(BM_PaintResults)->Unit(benchmark::kMicrosecond);

}  // namespace
