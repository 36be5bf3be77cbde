// The project change pipeline. Goals: a file-cache refresh of a 2,000-file,
// 40 MB project (warm page cache) < 30 ms with nothing or 10 files changed;
// the spell check of a 100,000-line project < 60 ms and of one 500-line file
// < 1 ms; building the dictionary from the embedded list < 5 ms; suggestions
// for an 8-letter misspelling < 2 ms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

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
