// The project change pipeline. Goals: a file-cache refresh of a 2,000-file,
// 40 MB project (warm page cache) < 30 ms with nothing or 10 files changed;
// the idle change check of a 20,000-file project under 2 % of a core at one
// check every 2 seconds (core_pct), shown beside the same check walking the
// tree by metadata and reading every file;
// recompiling one saved file of a project whose every file holds compiler
// diagnostics costs that file's compile, not a walk of the whole store
// (files = 250..4000: flat, not rising with the files);
// the spell check of a 100,000-line project < 60 ms and of one 500-line file
// < 1 ms; building the dictionary from the embedded list < 5 ms; a lookup of
// a word in it (shuffled, one in eight misspelt) < 100 ns; suggestions for an
// 8-letter misspelling < 2 ms.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/diagnostics.h"
#include "analysis/file_cache.h"
#include "analysis/spell_check.h"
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
  analysis::FileCache cache(p.root());
  cache.use_watch = false;  // the walk itself (a watched project is not walked when idle)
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
  analysis::FileCache cache(p.root());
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
    std::this_thread::sleep_for(std::chrono::nanoseconds(analysis::kRacyWindowNs));
    return p.root();
  }();
  return root;
}

double threadCpuSeconds() {
  struct timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void idleRefresh(benchmark::State& state, bool watch, std::int64_t racyWindowNs) {
  analysis::FileCache cache(idleProjectRoot());
  cache.use_watch = watch;
  cache.racy_window_ns = racyWindowNs;
  (void)cache.refresh();
  std::size_t walks = 0;
  const double cpu0 = threadCpuSeconds();
  for (auto _ : state) {
    auto r = cache.refresh();
    if (!r || !r->changed.empty()) state.SkipWithError("unexpected changes");
    walks += cache.last_walked;
  }
  const double cpuPerCheck = (threadCpuSeconds() - cpu0) / static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(cache.entries.size());
  state.counters["walked_share"] = static_cast<double>(walks) / static_cast<double>(state.iterations());
  // Share of one core at one check every 2 seconds.
  state.counters["core_pct"] = 100.0 * cpuPerCheck / 2.0;
}

// Watched: a check told of nothing walks nothing (every 30th walks anyway).
void BM_FileCacheRefreshIdle20k(benchmark::State& state) { idleRefresh(state, true, analysis::kRacyWindowNs); }
BENCHMARK(BM_FileCacheRefreshIdle20k)->Unit(benchmark::kMillisecond)->Iterations(300);

// Not watched: every check walks, and knows every file by its metadata.
void BM_FileCacheRefreshIdle20kWalk(benchmark::State& state) { idleRefresh(state, false, analysis::kRacyWindowNs); }
BENCHMARK(BM_FileCacheRefreshIdle20kWalk)->Unit(benchmark::kMillisecond);

// Neither: every check reads and hashes every file.
void BM_FileCacheRefreshIdle20kHashAll(benchmark::State& state) {
  idleRefresh(state, false, std::numeric_limits<std::int64_t>::max());
}
BENCHMARK(BM_FileCacheRefreshIdle20kHashAll)->Unit(benchmark::kMillisecond);

// `files` one-bough stories, each with 20 markers that hold no line ID (20
// compiler warnings a file), in a scratch folder removed again.
class MarkedProject {
 public:
  explicit MarkedProject(std::size_t files) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-bench-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    for (std::size_t f = 0; f < files; ++f) {
      std::string text = "=== marked_" + std::to_string(f) + " {\n";
      for (int k = 0; k < 20; ++k) text += "    :: \"Line.\" @bad\n";
      text += "}\n";
      paths_.push_back(root_ + "/chapter_" + std::to_string(f) + ".qorl");
      std::ofstream(paths_.back(), std::ios::binary) << text;
    }
  }
  ~MarkedProject() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  MarkedProject(const MarkedProject&) = delete;
  MarkedProject& operator=(const MarkedProject&) = delete;
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::string root_;
  std::vector<std::string> paths_;
};

void BM_DiagnosticsRecompileOneOf(benchmark::State& state) {
  const MarkedProject p(static_cast<std::size_t>(state.range(0)));
  analysis::Diagnostics store;
  store.rebuildFromChanges(p.paths(), {});
  std::size_t held = 0;
  for (const auto& [path, list] : store.files) held += list.size();
  const std::vector<std::string> one{p.paths()[p.paths().size() / 2]};
  for (auto _ : state) store.rebuildFromChanges(one, {});
  state.counters["diagnostics"] = static_cast<double>(held);
}
BENCHMARK(BM_DiagnosticsRecompileOneOf)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_SpellCheckProject(benchmark::State& state) {
  const auto& p = storyProject();
  std::optional<analysis::SpellCheck> checker;
  analysis::Diagnostics store;
  analysis::runSpellCheckOnChanges(checker, &store, p.root(), true, p.paths(), {});
  for (auto _ : state) analysis::runSpellCheckOnChanges(checker, &store, p.root(), true, p.paths(), {});
  state.counters["lines"] = static_cast<double>(p.lines());
  state.counters["files_with_findings"] = static_cast<double>(store.files.size());
}
BENCHMARK(BM_SpellCheckProject)->Unit(benchmark::kMillisecond);

void BM_SpellCheckOneFile(benchmark::State& state) {
  const auto& p = storyProject();
  std::optional<analysis::SpellCheck> checker;
  analysis::Diagnostics store;
  const std::vector<std::string> one{p.paths()[0]};
  analysis::runSpellCheckOnChanges(checker, &store, p.root(), true, one, {});
  for (auto _ : state) analysis::runSpellCheckOnChanges(checker, &store, p.root(), true, one, {});
}
BENCHMARK(BM_SpellCheckOneFile)->Unit(benchmark::kMicrosecond);

void BM_DictionaryBuild(benchmark::State& state) {
  std::size_t words = 0;
  for (auto _ : state) {
    auto sc = analysis::SpellCheck::init();
    words = sc->dictionarySize();
    benchmark::DoNotOptimize(sc);
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_DictionaryBuild)->Unit(benchmark::kMillisecond);

// Lookups of every dictionary word in a shuffled order, one in eight with a
// letter changed (mostly a miss): what the check of a story's prose costs
// beyond its lexing.
void BM_DictionaryLookup(benchmark::State& state) {
  auto sc = analysis::SpellCheck::init();
  const std::string_view list = analysis::SpellCheck::builtinWordList();
  std::vector<std::string> queries;
  for (std::size_t pos = 0; pos < list.size();) {
    std::size_t nl = list.find('\n', pos);
    if (nl == std::string_view::npos) nl = list.size();
    if (nl > pos) queries.emplace_back(list.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::mt19937_64 next(0x9E3779B97F4A7C15ull);
  for (std::size_t i = queries.size(); i > 1; --i) std::swap(queries[i - 1], queries[next() % i]);
  for (std::size_t i = 0; i < queries.size(); i += 8) {
    std::string& q = queries[i];
    q[next() % q.size()] = static_cast<char>('a' + next() % 26);
  }
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& q : queries) found += sc->inDictionary(q) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["per_lookup"] = benchmark::Counter(static_cast<double>(queries.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_DictionaryLookup)->Unit(benchmark::kMillisecond);

void BM_SuggestEightLetters(benchmark::State& state) {
  auto sc = analysis::SpellCheck::init();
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
    auto sc = analysis::SpellCheck::init();
    auto s = sc->suggest("mountian");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DictionaryBuildThenFirstSuggest)->Unit(benchmark::kMillisecond);

}  // namespace
