// The project analysis on a generated project of 200 files and about 100,000
// lines, one thread. Goals: the whole project into a fresh index < 150 ms;
// re-indexing one 500-line file into the full index < 1 ms; the semantic-token
// refresh of a 10,000-line active file from its text < 8 ms; recompiling every
// file for the diagnostics < 250 ms, one file < 5 ms; a reference search
// without cap for a name used in 100 files < 20 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/diagnostics.h"
#include "analysis/symbol_index.h"
#include "project_gen.h"

namespace {

constexpr std::size_t kFiles = 200;
constexpr std::size_t kLinesPerFile = 500;
constexpr std::size_t kSharedFiles = 100;

const bench::GeneratedProject& project() {
  static const bench::GeneratedProject p(kFiles, kLinesPerFile, kSharedFiles);
  return p;
}

analysis::SymbolIndex fullIndex() {
  analysis::SymbolIndex index;
  for (const std::string& path : project().paths()) index.indexFile(path);
  return index;
}

void BM_IndexProject(benchmark::State& state) {
  const auto& p = project();
  std::size_t uses = 0;
  for (auto _ : state) {
    analysis::SymbolIndex index;
    for (const std::string& path : p.paths()) index.indexFile(path);
    uses = 0;
    for (const auto& [path, list] : index.ident_uses) uses += list.size();
    benchmark::DoNotOptimize(index);
  }
  state.counters["files"] = static_cast<double>(p.paths().size());
  state.counters["lines"] = static_cast<double>(p.lines());
  state.counters["ident_uses"] = static_cast<double>(uses);
}
BENCHMARK(BM_IndexProject)->Unit(benchmark::kMillisecond);

void BM_ReindexOneFile(benchmark::State& state) {
  auto index = fullIndex();
  const std::string& path = project().paths()[kFiles / 2];
  for (auto _ : state) index.indexFile(path);
}
BENCHMARK(BM_ReindexOneFile)->Unit(benchmark::kMicrosecond);

void BM_SemanticTokenRefresh10kLines(benchmark::State& state) {
  auto index = fullIndex();
  std::size_t bough = 0;
  const std::string text = bench::GeneratedProject::fileText(bough, 10000, false);
  const std::string& path = project().paths()[0];
  for (auto _ : state) {
    if (!index.refreshSemanticTokens(path, text)) {
      state.SkipWithError("the generated text does not parse");
      break;
    }
  }
  state.counters["tokens"] = static_cast<double>(index.semantic_tokens.at(path).size());
}
BENCHMARK(BM_SemanticTokenRefresh10kLines)->Unit(benchmark::kMillisecond);

void BM_DiagnosticsRebuildAll(benchmark::State& state) {
  const auto& paths = project().paths();
  analysis::Diagnostics store;
  for (auto _ : state) store.rebuildFromChanges(paths, {});
  state.counters["files_with_diagnostics"] = static_cast<double>(store.files.size());
}
BENCHMARK(BM_DiagnosticsRebuildAll)->Unit(benchmark::kMillisecond);

void BM_DiagnosticsRebuildOne(benchmark::State& state) {
  const auto& paths = project().paths();
  analysis::Diagnostics store;
  store.rebuildFromChanges(paths, {});
  const std::vector<std::string> one{paths[kFiles / 2]};
  for (auto _ : state) store.rebuildFromChanges(one, {});
}
BENCHMARK(BM_DiagnosticsRebuildOne)->Unit(benchmark::kMicrosecond);

void BM_ReferencesUncapped(benchmark::State& state) {
  auto index = fullIndex();
  std::size_t found = 0;
  for (auto _ : state) {
    auto refs = index.findReferencesInternal("shared_counter", analysis::SymbolIndex::kRenameCap);
    found = refs.size();
    benchmark::DoNotOptimize(refs);
  }
  state.counters["references"] = static_cast<double>(found);
}
BENCHMARK(BM_ReferencesUncapped)->Unit(benchmark::kMillisecond);

}  // namespace
