// The project change pipeline. Goals: a file-cache refresh of a 2,000-file,
// 40 MB project (warm page cache) < 30 ms with nothing or 10 files changed;
// the idle change check of a 20,000-file project (every file known by its
// metadata) < 40 ms, under 2 % of a core at one check every 2 seconds (the
// same check reading every file is shown beside it);
// the spell check of a 100,000-line project < 60 ms and of one 500-line file
// < 1 ms; building the dictionary from the embedded list < 5 ms; suggestions
// for an 8-letter misspelling < 2 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "editor/diagnostics.h"
#include "editor/file_cache.h"
#include "editor/spell_check.h"
#include "project_gen.h"

namespace {

const bench::GeneratedProject& bigProject() {
  static const bench::GeneratedProject p(2000, 700);
  return p;
}

const bench::GeneratedProject& storyProject() {
  static const bench::GeneratedProject p(200, 500);
  return p;
}

void BM_FileCacheRefreshUnchanged(benchmark::State& state) {
  const auto& p = bigProject();
  editor::FileCache cache(p.root());
  (void)cache.refresh();
  std::size_t bytes = 0;
  for (const auto& [path, e] : cache.entries) bytes += std::ifstream(path, std::ios::ate).tellg();
  for (auto _ : state) {
    auto r = cache.refresh();
    if (!r || !r->changed.empty()) state.SkipWithError("unexpected changes");
  }
  state.counters["files"] = static_cast<double>(cache.entries.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_FileCacheRefreshUnchanged)->Unit(benchmark::kMillisecond);

void BM_FileCacheRefreshTenChanged(benchmark::State& state) {
  const auto& p = bigProject();
  editor::FileCache cache(p.root());
  (void)cache.refresh();
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    for (std::size_t i = 0; i < 10; ++i) {
      std::ofstream(p.paths()[i * 150], std::ios::app) << "// edit " << round << "\n";
    }
    state.ResumeTiming();
    auto r = cache.refresh();
    if (!r || r->changed.size() != 10) state.SkipWithError("expected ten changes");
  }
}
BENCHMARK(BM_FileCacheRefreshTenChanged)->Unit(benchmark::kMillisecond);

// 20,000 small script files in 20 folders, old enough for their metadata
// to be trusted.
const std::string& idleProjectRoot() {
  static const bench::GeneratedProject p(0, 0);
  static const std::string root = [] {
    std::size_t bough = 0;
    for (std::size_t d = 0; d < 20; ++d) {
      const std::string folder = p.root() + "/part" + std::to_string(d);
      std::filesystem::create_directories(folder);
      for (std::size_t f = 0; f < 1000; ++f) {
        std::ofstream(folder + "/s" + std::to_string(f) + ".qorl", std::ios::binary)
            << bench::GeneratedProject::fileText(bough, 30, false);
      }
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(editor::kRacyWindowNs));
    return p.root();
  }();
  return root;
}

void idleRefresh(benchmark::State& state, std::int64_t racyWindowNs) {
  editor::FileCache cache(idleProjectRoot());
  cache.racy_window_ns = racyWindowNs;
  (void)cache.refresh();
  for (auto _ : state) {
    auto r = cache.refresh();
    if (!r || !r->changed.empty()) state.SkipWithError("unexpected changes");
  }
  state.counters["files"] = static_cast<double>(cache.entries.size());
  state.counters["hashed"] = static_cast<double>(cache.last_hashed);
  // Share of one core at one check every 2 seconds: 100 × (seconds per check) / 2.
  state.counters["core_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) / 50.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FileCacheRefreshIdle20k(benchmark::State& state) { idleRefresh(state, editor::kRacyWindowNs); }
BENCHMARK(BM_FileCacheRefreshIdle20k)->Unit(benchmark::kMillisecond);

// The same check when no metadata is trusted: every file read and hashed.
void BM_FileCacheRefreshIdle20kHashAll(benchmark::State& state) {
  idleRefresh(state, std::numeric_limits<std::int64_t>::max());
}
BENCHMARK(BM_FileCacheRefreshIdle20kHashAll)->Unit(benchmark::kMillisecond);

void BM_SpellCheckProject(benchmark::State& state) {
  const auto& p = storyProject();
  std::optional<editor::SpellCheck> checker;
  editor::Diagnostics store;
  editor::runSpellCheckOnChanges(checker, &store, p.root(), true, p.paths(), {});
  for (auto _ : state) editor::runSpellCheckOnChanges(checker, &store, p.root(), true, p.paths(), {});
  state.counters["lines"] = static_cast<double>(p.lines());
  state.counters["files_with_findings"] = static_cast<double>(store.files.size());
}
BENCHMARK(BM_SpellCheckProject)->Unit(benchmark::kMillisecond);

void BM_SpellCheckOneFile(benchmark::State& state) {
  const auto& p = storyProject();
  std::optional<editor::SpellCheck> checker;
  editor::Diagnostics store;
  const std::vector<std::string> one{p.paths()[0]};
  editor::runSpellCheckOnChanges(checker, &store, p.root(), true, one, {});
  for (auto _ : state) editor::runSpellCheckOnChanges(checker, &store, p.root(), true, one, {});
}
BENCHMARK(BM_SpellCheckOneFile)->Unit(benchmark::kMicrosecond);

void BM_DictionaryBuild(benchmark::State& state) {
  std::size_t words = 0;
  for (auto _ : state) {
    auto sc = editor::SpellCheck::init();
    words = sc->dictionarySize();
    benchmark::DoNotOptimize(sc);
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_DictionaryBuild)->Unit(benchmark::kMillisecond);

void BM_SuggestEightLetters(benchmark::State& state) {
  auto sc = editor::SpellCheck::init();
  std::size_t found = 0;
  for (auto _ : state) {
    auto s = sc->suggest("mountian");
    found = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["suggestions"] = static_cast<double>(found);
}
BENCHMARK(BM_SuggestEightLetters)->Unit(benchmark::kMillisecond);

// The first hover over a misspelling: the dictionary built and the first
// request's one-off grouping of the words by length.
void BM_DictionaryBuildThenFirstSuggest(benchmark::State& state) {
  for (auto _ : state) {
    auto sc = editor::SpellCheck::init();
    auto s = sc->suggest("mountian");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DictionaryBuildThenFirstSuggest)->Unit(benchmark::kMillisecond);

}  // namespace
