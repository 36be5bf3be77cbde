// A large project opened in the headless application: 2,000 generated
// scripts of about 323 lines each (645,000 lines, 24 MB), opened as from the
// recent card, with frames drawn while the first index and the first
// diagnostics and spelling are built on their threads and when the main
// thread takes them over (the flow graph's panel closed, as it is by
// default). Reported:
//   index_ms      open to the installed index (goal <= 1500 on 8 cores)
//   settled_ms    open to the installed index and diagnostics
//   worst_frame_ms the slowest frame from the click to a frame after the
//                 project settled, the opening call counted as a frame, as
//                 the writer waits on it (goal <= 100)
//   open_ms       the opening call itself
//   takeover_ms   the frame that installed the index
//   rss_x         growth of the resident set over the sources' bytes (goal <= 4)
//   pool          threads the index was built on
//   rss_raw_x     the same growth before the benchmark trims the heap (what
//                 the program itself gave back)
//   trim_ms       that trim (the call the window makes once the work has
//                 been quiet for a second)
// and where the growth goes, each over the sources' bytes: the symbol
// index's tables (ix_*: symbols, scope symbols, identifier uses, divert
// targets, speakers, semantic tokens, shared names, the per-file maps), the
// file cache, the diagnostics, the heap in use (heap_x: every live block, so
// what no structure above accounts for is left to the rest of the program)
// the spell checker built on opening (spell: a fixed size, outside the heap)
// and the free heap kept by the allocator (free_x); n_* count the index's
// records (symbols, identifier uses, semantic tokens, scope symbols).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "anim/animator.h"
#include "app/app.h"
#include "platform/fake_host.h"
#include "rendering/recording_canvas.h"
#include "headless_app.h"
#include "project_account.h"
#include "story_gen.h"
#include "support/app_peer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::peer;

std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_OpenLargeProject(benchmark::State& state) {
  const auto files = static_cast<std::size_t>(state.range(0));
  const std::size_t linesPerFile = 645'200 / 2'000;
  const bench::ScratchProject scratch("mirvel-scale-bench");
  const std::string& project = scratch.project;
  std::size_t sourceBytes = 0;
  for (std::size_t f = 0; f < files; ++f) {
    std::string text = bench::generateStoryLines(linesPerFile);
    // Names of their own per file, as in a real project.
    const std::string tag = "f" + std::to_string(f) + "_";
    std::string renamed;
    renamed.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 8, "chapter_") == 0) renamed += tag;
      renamed += text[i];
    }
    sourceBytes += renamed.size();
    const std::string dir = project + "/part" + std::to_string(f / 100);
    fs::create_directories(dir);
    std::ofstream(dir + "/scene" + std::to_string(f) + ".qorl", std::ios::binary) << renamed;
  }

  platform::FakeHost* host = nullptr;
  std::unique_ptr<app::App> app = bench::makeHeadlessApp(host);
  host->size = {1600, 1000};
  auto frame = [&] {
    const auto t0 = Clock::now();
    host->wall_ns += 16'000'000;
    app->update(static_cast<std::uint64_t>(host->wall_ns / 1'000'000));
    if (!app->render()) std::abort();
    return ms(Clock::now() - t0);
  };
  for (int i = 0; i < 5; ++i) frame();
  ::malloc_trim(0);
  const std::size_t idle = residentBytes();
  const struct mallinfo2 idleHeap = ::mallinfo2();

  double indexMs = 0, settledMs = 0, openMs = 0, worst = 0, takeover = 0;
  const auto settled = [&] { return !peer(app).project.indexing() && !peer(app).project.projectCheck().running(); };
  for (auto _ : state) {
    // The click on the recent card: the frame that opens the project.
    const auto t0 = Clock::now();
    peer(app).projects.openPath(project);
    openMs = ms(Clock::now() - t0);
    worst = openMs;
    while (!settled()) {
      const bool indexing = peer(app).project.indexing();
      const double f = frame();
      if (indexing && !peer(app).project.indexing()) {
        takeover = f;
        indexMs = ms(Clock::now() - t0);
      }
      worst = std::max(worst, f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    settledMs = ms(Clock::now() - t0);
    if (indexMs == 0) indexMs = settledMs;
    for (int i = 0; i < 3; ++i) worst = std::max(worst, frame());
  }
  const std::size_t raw = residentBytes();
  const auto trimStart = Clock::now();
  ::malloc_trim(0);
  const double trimMs = ms(Clock::now() - trimStart);
  const std::size_t open = residentBytes();
  const struct mallinfo2 openHeap = ::mallinfo2();
  const auto x = [&](std::size_t bytes) { return static_cast<double>(bytes) / static_cast<double>(sourceBytes); };
  if (peer(app).project.index()) {
    const bench::IndexAccount a = bench::accountIndex(*peer(app).project.index());
    state.counters["ix_symbols"] = x(a.symbols);
    state.counters["ix_scope"] = x(a.scope_symbols);
    state.counters["ix_uses"] = x(a.ident_uses);
    state.counters["ix_targets"] = x(a.divert_targets);
    state.counters["ix_speakers"] = x(a.speakers);
    state.counters["ix_sem_tok"] = x(a.semantic_tokens);
    state.counters["ix_names"] = x(a.names);
    state.counters["ix_tables"] = x(a.tables);
    state.counters["ix_total"] = x(a.total());
    state.counters["n_symbols"] = static_cast<double>(a.symbol_count);
    state.counters["n_uses"] = static_cast<double>(a.use_count);
    state.counters["n_sem_tok"] = static_cast<double>(a.token_count);
    state.counters["n_scope"] = static_cast<double>(a.scope_count);
  }
  if (peer(app).project.fileCache()) state.counters["file_cache"] = x(bench::accountFileCache(*peer(app).project.fileCache()));
  if (peer(app).diagnostics) state.counters["diag"] = x(bench::accountDiagnostics(*peer(app).diagnostics));
  if (peer(app).spell_check) {
    // Built when the project opens, the same size for any project: what the
    // checker holds, and the touched word list.
    const std::size_t spell = peer(app).spell_check->heldBytes() + analysis::SpellCheck::builtinWordList().size();
    state.counters["spell"] = x(spell);
  }
  const auto used = [](const struct mallinfo2& m) { return static_cast<double>(m.uordblks + m.hblkhd); };
  state.counters["heap_x"] = (used(openHeap) - used(idleHeap)) / static_cast<double>(sourceBytes);
  state.counters["free_x"] =
      (static_cast<double>(openHeap.fordblks) - static_cast<double>(idleHeap.fordblks)) / static_cast<double>(sourceBytes);
  state.counters["rss_raw_x"] = static_cast<double>(raw - idle) / static_cast<double>(sourceBytes);
  state.counters["trim_ms"] = trimMs;
  state.counters["index_ms"] = indexMs;
  state.counters["settled_ms"] = settledMs;
  state.counters["open_ms"] = openMs;
  state.counters["worst_frame_ms"] = worst;
  state.counters["takeover_ms"] = takeover;
  state.counters["source_mb"] = static_cast<double>(sourceBytes) / 1e6;
  state.counters["rss_x"] = static_cast<double>(open - idle) / static_cast<double>(sourceBytes);
  state.counters["pool"] = static_cast<double>(analysis::Indexer::poolSize(files));

  app->shutdown();
  app.reset();
  anim::Animator::global().deinit();
}
BENCHMARK(BM_OpenLargeProject)->Arg(2'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
