// Reading the journal of a step over many files at a project's opening.
//
// BM_ParseJournal: a journal naming N files parsed (one line per file).
// BM_RecoverJournal: the opening's whole look at it: read, each entry
// confined to the project (folders resolved once each), each file compared
// with the journal (here none exists: nothing to do). Goal: time in
// proportion to N; 150,000 files well under a second.
// BM_RecoverFirstFormat: the same for a journal as an older version wrote
// it (one document, absolute paths). Goal: 40,000 files in at most 1.5 s.
// BM_RefuseLargeFirstFormat: a 30 MB journal of the first format, over
// that format's size: refused by its size, unread. Goal: a millisecond.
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

std::string scratchFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  return std::filesystem::canonical(tmpl).string();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A journal as the first format wrote it (one document, absolute paths) of
// `files` files below `root`, as BM_RecoverJournal's: none of them is there.
std::string firstFormatText(const std::string& root, std::size_t files) {
  constexpr pid_t kDead = 999'999'999;
  std::string text = R"({"version": 1, "pid": 999999999, "what": "the rename of gold to coins", "files": [)";
  for (std::size_t i = 0; i < files; ++i) {
    const std::string target = root + "/sub" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".qorl";
    if (i > 0) text += ", ";
    text += R"({"target": ")" + target + R"(", "temp": ")" + utils::tempPathFor(target, kDead, static_cast<unsigned>(2 * i)) +
            R"(", "kept": ")" + utils::tempPathFor(target, kDead, static_cast<unsigned>(2 * i + 1)) +
            R"(", "hash": "0123456789abcdef", "size": 1})";
  }
  return text + "]}";
}

void BM_RecoverFirstFormat(benchmark::State& state) {
  const std::string root = scratchFolder();
  for (int i = 0; i < 100; ++i) std::filesystem::create_directories(root + "/sub" + std::to_string(i));
  std::filesystem::create_directories(root + "/.mirvel");
  const std::string text = firstFormatText(root, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    writeText(root + "/.mirvel/journal-7.json", text);
    state.ResumeTiming();
    auto recovered = config::recoverUnfinishedSteps(root);
    if (recovered.size() != 1 || recovered[0].outcome == config::StepRecovery::Outcome::unreadable) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["bytes"] = static_cast<double>(text.size());
  std::filesystem::remove_all(root);
}

void BM_RefuseLargeFirstFormat(benchmark::State& state) {
  const std::string root = scratchFolder();
  std::filesystem::create_directories(root + "/.mirvel");
  const std::string journal = root + "/.mirvel/journal-7.json";
  // One document of 30 MB: a hundred thousand entries naming files not there.
  std::string text = R"({"version": 1, "pid": 999999999, "what": "x", "files": [)";
  for (std::size_t i = 0; text.size() < 30'000'000; ++i) {
    const std::string target = root + "/f" + std::to_string(i) + ".qorl";
    if (i > 0) text += ", ";
    text += R"({"target": ")" + target + R"(", "temp": ")" + utils::tempPathFor(target, 999'999'999, 0) +
            R"(", "kept": null, "hash": "0123456789abcdef", "size": 1, "note": ")" + std::string(200, 'x') + R"("})";
  }
  text += "]}";
  writeText(journal, text);
  for (auto _ : state) {
    auto recovered = config::recoverUnfinishedSteps(root);
    if (recovered.size() != 1 || recovered[0].outcome != config::StepRecovery::Outcome::unreadable) std::abort();
    state.PauseTiming();
    std::filesystem::rename(recovered[0].journal + ".bad", journal);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  std::filesystem::remove_all(root);
}

}  // namespace

BENCHMARK(BM_RecoverFirstFormat)->Arg(40'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseLargeFirstFormat)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJournal)->Arg(15'000)->Arg(150'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverJournal)->Arg(15'000)->Arg(150'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
