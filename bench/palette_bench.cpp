// The command palette's file mode over a project of 10,000 ".qorl" files in
// nested folders: the walk when the palette opens, and the filter that runs
// after every keystroke (goal: at most 1 ms for queries of 1 to 12 bytes,
// with no allocation, and at most 20 ms for the walk on a warm cache).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "alloc_counter.h"
#include "input/key_bindings.h"
#include "ui/views/command_palette.h"

namespace {

constexpr std::size_t kFiles = 10'000;

// A generated project folder, made once and removed at exit.
class Project {
 public:
  Project() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-palette-bench-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    constexpr std::array<std::string_view, 12> areas = {"chapters", "act_one", "act-two", "side_quests", "npcs",
                                                         "locations", "tutorial", "endings", "flashbacks",
                                                         "epilogue", "shared", "drafts"};
    constexpr std::array<std::string_view, 16> words = {"tavern", "harbour", "market", "intro", "meeting",
                                                        "ambush", "confession", "farewell", "dream", "rescue",
                                                        "council", "storm", "garden", "letter", "duel", "feast"};
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < kFiles; ++i) {
      std::string folder(areas[rng() % areas.size()]);
      if (rng() % 2) folder += "/" + std::string(areas[rng() % areas.size()]) + "_" + std::to_string(rng() % 8);
      std::string name(words[rng() % words.size()]);
      name += rng() % 2 ? "_" : "-";
      name += words[rng() % words.size()];
      name += "_" + std::to_string(i) + ".qorl";
      std::filesystem::create_directories(root_ + "/" + folder);
      std::ofstream(root_ + "/" + folder + "/" + name) << "== start\n";
    }
    // Hidden folders and other files the walk must pass over.
    std::filesystem::create_directories(root_ + "/.mirvel/cache");
    std::ofstream(root_ + "/.mirvel/project.json") << "{}";
    std::ofstream(root_ + "/notes.md") << "notes";
  }
  ~Project() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

const Project& project() {
  static Project p;
  return p;
}

struct Host : ui::PaletteHost {
  std::string root = project().root();
  input::BindingTable table = input::defaultKeyBindings();
  std::string_view projectRoot() const override { return root; }
  const input::BindingTable& bindings() const override { return table; }
  std::string toggleLabel(input::AppAction) const override { return "Open Files"; }
};

// Queries of 1 to 12 bytes, typed as a user would look for a file.
constexpr std::array<std::string_view, 12> kQueries = {
    "t", "ta", "tav", "tave", "taver", "tavern", "tavern_", "tavern_m", "tavern_ma", "tavern_mar", "chmeeting_1",
    "act_tavern12"};

void BM_PaletteWalk(benchmark::State& state) {
  Host host;
  ui::CommandPalette palette;
  palette.setHost(&host);
  palette.openFiles();  // warm the cache
  for (auto _ : state) {
    palette.openFiles();
    benchmark::DoNotOptimize(palette.files().data());
  }
  state.counters["files"] = static_cast<double>(palette.files().size());
}
BENCHMARK(BM_PaletteWalk)->Unit(benchmark::kMillisecond);

void BM_PaletteFilter(benchmark::State& state) {
  Host host;
  ui::CommandPalette palette;
  palette.setHost(&host);
  palette.openFiles();
  const std::string_view query = kQueries[static_cast<std::size_t>(state.range(0)) - 1];
  palette.handleTextInput(query);  // sizes the scratch lists once
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    palette.rebuildFilter();
    allocs = bench::gAllocations.load() - before;
    benchmark::DoNotOptimize(palette.filtered().data());
  }
  state.counters["matches"] = static_cast<double>(palette.filtered().size());
  state.counters["allocs/filter"] = static_cast<double>(allocs);
}
BENCHMARK(BM_PaletteFilter)->DenseRange(1, 12)->Unit(benchmark::kMicrosecond);

// One keystroke from an empty query: the text goes in and the filter runs.
void BM_PaletteKeystroke(benchmark::State& state) {
  Host host;
  ui::CommandPalette palette;
  palette.setHost(&host);
  palette.openFiles();
  for (auto _ : state) {
    state.PauseTiming();
    palette.openFiles();
    state.ResumeTiming();
    palette.handleTextInput("m");
    benchmark::DoNotOptimize(palette.filtered().data());
  }
}
BENCHMARK(BM_PaletteKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
