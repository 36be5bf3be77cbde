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
// BM_OpenWithJournal: a project holding BM_RecoverJournal's journal of N
// files, opened in the window's frame loop (the folder picker's answer
// taken by a frame) until it is open and indexed; the counter
// longest_frame_ms is the longest a frame took meanwhile, which the window
// spends without drawing. Goal: under 1.5 s at 150,000 files, whatever the
// settling takes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/main_loop.h"
#include "config/file_transaction.h"
#include "headless_app.h"
#include "support/app_peer.h"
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

void BM_OpenWithJournal(benchmark::State& state) {
  using testsupport::peer;
  bench::ScratchProject scratch("mirvel-bench-open");
  const std::string root = std::filesystem::canonical(scratch.project).string();
  for (int i = 0; i < 100; ++i) std::filesystem::create_directories(root + "/sub" + std::to_string(i));
  writeText(root + "/main.qorl", "var gold = 1\n");
  const std::string text = journalText(static_cast<std::size_t>(state.range(0)));
  platform::FakeHost* host = nullptr;
  std::unique_ptr<app::App> app = bench::makeHeadlessApp(host);
  app::main_loop::FrameClock loop;
  double longestMs = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    writeText(root + "/.mirvel/journal-7.json", text);
    state.ResumeTiming();
    peer(*app).project.offerFolder(root);
    bool opened = false;
    // The fake host's waits take no time: a turn with nothing to do is
    // followed by a real millisecond, and the whole opening by two minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!opened && std::chrono::steady_clock::now() < deadline) {
      const auto start = std::chrono::steady_clock::now();
      if (!app::main_loop::runFrame(*app, loop)) {
        state.SkipWithError("a frame failed");
        return;
      }
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      longestMs = std::max(longestMs, took.count());
      const app::ProjectModel& project = peer(*app).project;
      opened = project.isOpen() && !project.indexing() && project.index() != nullptr;
      if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!opened) {
      state.SkipWithError("the project did not open");
      return;
    }
    if (std::filesystem::exists(root + "/.mirvel/journal-7.json")) {
      state.SkipWithError("the journal stayed");
      return;
    }
  }
  state.counters["longest_frame_ms"] = longestMs;
}

}  // namespace

BENCHMARK(BM_OpenWithJournal)->Arg(150'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverFirstFormat)->Arg(40'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseLargeFirstFormat)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJournal)->Arg(15'000)->Arg(150'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverJournal)->Arg(15'000)->Arg(150'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
