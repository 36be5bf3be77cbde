// Saving and opening through the whole application, headless (recording
// canvas, fake host).
//
// BM_SaveStory: Ctrl+S on a 10,000-line story with Format On Save and Stamp
// Ids On Save on: the write, the format pass that adds the missing line IDs
// and rewrites file and buffer, the new baseline, then the cache refresh that
// re-indexes, re-diagnoses and spell-checks the file. Goal: under 40 ms.
// Arg 0 skips fsync (the work of the save itself), arg 1 includes it.
//
// BM_OpenProject: opening a 200-file project with a cold hash cache: every
// file hashed, diagnosed and spell-checked on the main thread, the first
// index started on its thread (waited for apart, "index_ms"). Goal: 300 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "anim/animator.h"
#include "app/app.h"
#include "config/project.h"
#include "headless_app.h"
#include "config/settings.h"
#include "project_gen.h"
#include "story_gen.h"
#include "utils/atomic_file.h"
#include "support/app_peer.h"

namespace {

using bench::makeHeadlessApp;
using bench::noSync;
using testsupport::peer;

void BM_SaveStory(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  bench::GeneratedProject project(1, 10000);
  config::Project::createProject(project.root(), "Bench");
  const std::string path = project.root() + "/chapter_0.qorl";
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto app = makeHeadlessApp(project.root() + "/config");
  config::Settings::program.format_on_save = true;
  config::Settings::program.stamp_ids_on_save = true;
  peer(app).projects.openPath(project.root());
  while (peer(app).project.indexing()) {
    peer(app).projects.handOverIndex();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!peer(app).documents.open(path)) std::abort();
  const auto saved = utils::atomicWriteCalls();
  if (!sync) utils::atomicWriteCalls().fsync = &noSync;
  for (auto _ : state) {
    state.PauseTiming();
    // The text as typed: no line IDs, one edit away from the file.
    if (!peer(app).tabs.buffer(0)->load(text)) std::abort();
    (void)peer(app).tabs.buffer(0)->insertText(" ");
    state.ResumeTiming();
    peer(app).documents.saveActive();
    // The save's work is done on the writer's thread: timed until it landed.
    peer(app).documents.settleSaves();
  }
  utils::atomicWriteCalls() = saved;
  if (peer(app).tabs.bar().tabs[0].modified || peer(app).tabs.buffer(0)->text().find(" @") == std::string::npos) {
    state.SkipWithError("the save did not format and stamp");
  }
  state.counters["lines"] = static_cast<double>(peer(app).tabs.buffer(0)->lineCount());
  app->shutdown();
  app.reset();
  anim::Animator::global().deinit();
}
BENCHMARK(BM_SaveStory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenProject(benchmark::State& state) {
  bench::GeneratedProject project(200, 100);
  config::Project::createProject(project.root(), "Bench");
  auto app = makeHeadlessApp(project.root() + "/config");
  double indexMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peer(app).projects.close();
    std::filesystem::remove_all(project.root() + "/.mirvel/cache");
    state.ResumeTiming();
    peer(app).projects.openPath(project.root());
    state.PauseTiming();
    const auto t0 = std::chrono::steady_clock::now();
    while (peer(app).project.indexing()) {
      peer(app).projects.handOverIndex();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    indexMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.ResumeTiming();
  }
  if (!peer(app).project.index() || peer(app).project.index()->symbols.size() != 200) state.SkipWithError("not indexed");
  state.counters["index_ms"] = indexMs / static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(project.lines());
  app->shutdown();
  app.reset();
  anim::Animator::global().deinit();
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
