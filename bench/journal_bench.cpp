// Reading the journal of a step over many files at a project's opening.
//
// BM_ParseJournal: a journal naming N files parsed (one line per file).
// BM_RecoverJournal: the opening's whole look at it: read, each entry
// confined to the project (folders resolved once each), each file compared
// with the journal (here none exists: nothing to do). Goal: time in
// proportion to N; 150,000 files well under a second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/file_transaction.h"
#include "utils/atomic_file.h"

namespace {

std::string journalText(std::size_t files) {
  config::Journal j;
  j.pid = 999'999'999;
  j.what = "the rename of gold to coins";
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = "f" + std::to_string(i) + ".qorl";
    j.files.push_back({"sub" + std::to_string(i % 100) + "/" + name, utils::tempFileName(name, 7, static_cast<unsigned>(2 * i)),
                       utils::tempFileName(name, 7, static_cast<unsigned>(2 * i + 1)), 1, 1, true, 2, 2});
  }
  return config::serializeJournal(j);
}

void BM_ParseJournal(benchmark::State& state) {
  const std::string text = journalText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto journal = config::parseJournal(text);
    if (!journal || journal->files.size() != static_cast<std::size_t>(state.range(0))) std::abort();
    benchmark::DoNotOptimize(journal);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_RecoverJournal(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  const std::string root = std::filesystem::canonical(tmpl).string();
  for (int i = 0; i < 100; ++i) std::filesystem::create_directories(root + "/sub" + std::to_string(i));
  std::filesystem::create_directories(root + "/.mirvel");
  const std::string text = journalText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(root + "/.mirvel/journal-7.json", std::ios::binary) << text;
    state.ResumeTiming();
    auto recovered = config::recoverUnfinishedSteps(root);
    if (recovered.size() != 1) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::filesystem::remove_all(root);
}

}  // namespace

BENCHMARK(BM_ParseJournal)->Arg(15'000)->Arg(150'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverJournal)->Arg(15'000)->Arg(150'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
