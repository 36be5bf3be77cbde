// Start-up with the real renderer (needs a display; run under Xvfb): building
// the application (settings, themes, window, GL pipeline, four font atlases,
// editor) up to its first presented frame. Goal: process start to the first
// frame under 150 ms. Also reports, after some idle frames, the heap the
// program holds (mallinfo2) and the resident set, whose difference is mostly
// the GL driver's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "anim/animator.h"
#include "config/project_files.h"
#include "project_gen.h"
#include "app/app.h"
#include "platform/fake_host.h"
#include "platform/sdl_host.h"
#include "rendering/recording_canvas.h"
#include "rendering/renderer.h"

namespace {

Result<app::Surface> openSurface(int width, int height) {
  auto renderer = rendering::Renderer::init(width, height);
  if (!renderer) return std::unexpected(renderer.error());
  app::Surface surface;
  surface.host = std::make_unique<platform::SdlHost>(**renderer);
  surface.canvas = std::move(*renderer);
  return surface;
}

// Seconds since boot at which this process started.
double processStartSeconds() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = stat.rfind(')');
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  unsigned long long start = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) start = std::stoull(field);
  }
  return static_cast<double>(start) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double bootSecondsNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double residentMegabytes() {
  std::ifstream in("/proc/self/statm");
  unsigned long long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

struct ConfigHome {
  ConfigHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-startup-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    std::filesystem::create_directories(path + "/mirvel");
    std::ofstream(path + "/mirvel/settings.json") << R"({"window_width": 1200, "window_height": 760})";
  }
  ~ConfigHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

void BM_StartToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display (run under Xvfb)");
    return;
  }
  ConfigHome home;
  bool first = true;
  for (auto _ : state) {
    auto created = app::App::create(openSurface);
    if (!created) {
      state.SkipWithError("create failed");
      return;
    }
    app::App& a = **created;
    a.update(static_cast<std::uint64_t>(a.host->wallClockNs() / 1'000'000));
    if (!a.render()) state.SkipWithError("render failed");
    if (first) {
      state.counters["process_start_to_first_frame_ms"] = (bootSecondsNow() - processStartSeconds()) * 1000.0;
      first = false;
    }
    state.PauseTiming();
    if (state.iterations() == 0) {
      for (int i = 0; i < 30; ++i) {
        a.update(static_cast<std::uint64_t>(a.host->wallClockNs() / 1'000'000));
        (void)a.render();
      }
      const struct mallinfo2 info = ::mallinfo2();
      state.counters["idle_heap_MB"] = static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
      state.counters["idle_rss_MB"] = residentMegabytes();
    }
    a.shutdown();
    created->reset();
    anim::Animator::global().deinit();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same without a window or GL (recording canvas, fake host): the program's
// own share of start-up, and the heap it holds itself after idle frames.
void BM_StartHeadless(benchmark::State& state) {
  ConfigHome home;
  for (auto _ : state) {
    platform::FakeHost* host = nullptr;
    auto created = app::App::create([&host](int w, int h) -> Result<app::Surface> {
      auto canvas = rendering::RecordingCanvas::create();
      if (!canvas) return std::unexpected(canvas.error());
      auto fake = std::make_unique<platform::FakeHost>(canvas->get(), platform::Size{w, h});
      host = fake.get();
      return app::Surface{std::move(*canvas), std::move(fake)};
    });
    if (!created) {
      state.SkipWithError("create failed");
      return;
    }
    app::App& a = **created;
    a.update(1'000'000);
    if (!a.render()) state.SkipWithError("render failed");
    state.PauseTiming();
    if (state.iterations() == 0) {
      for (int i = 0; i < 30; ++i) {
        host->wall_ns += 16'000'000;
        a.update(static_cast<std::uint64_t>(host->wall_ns / 1'000'000));
        (void)a.render();
      }
      const struct mallinfo2 info = ::mallinfo2();
      state.counters["idle_heap_MB"] = static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
    }
    a.shutdown();
    created->reset();
    anim::Animator::global().deinit();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartHeadless)->Unit(benchmark::kMillisecond)->Iterations(5);

// A project the writer opened before (its file hashes written at the last open)
// opened from the welcome page's recent card, up to the first frame that shows it:
// 200 files of 300 lines, five of them open in the workspace. Indexing goes on in
// its own thread. `first_open` runs the same with no hash file, so every file is
// checked for diagnostics before the frame.
void openProjectFromCard(benchmark::State& state, bool firstOpen, bool headless = false) {
  if (!headless && !std::getenv("DISPLAY")) {
    state.SkipWithError("no display (run under Xvfb)");
    return;
  }
  ConfigHome home;
  bench::GeneratedProject project(200, 300);
  const std::string& root = project.root();
  std::filesystem::create_directories(root + "/.mirvel");
  std::ofstream(root + "/.mirvel/project.json") << R"({"name": "Bench"})";
  config::project_files::Workspace workspace;
  for (std::size_t i = 0; i < 5; ++i) workspace.open_tabs.push_back(project.paths()[i * 40]);
  workspace.active_tab_index = 2;
  std::ofstream(root + "/.mirvel/workspace.json") << config::project_files::serializeWorkspace(workspace);

  platform::FakeHost* fake = nullptr;
  auto created = headless ? app::App::create([&fake](int w, int h) -> Result<app::Surface> {
    auto canvas = rendering::RecordingCanvas::create();
    if (!canvas) return std::unexpected(canvas.error());
    auto host = std::make_unique<platform::FakeHost>(canvas->get(), platform::Size{w, h});
    fake = host.get();
    return app::Surface{std::move(*canvas), std::move(host)};
  })
                          : app::App::create(openSurface);
  if (!created) {
    state.SkipWithError("create failed");
    return;
  }
  app::App& a = **created;
  auto frame = [&a, &fake] {
    if (fake != nullptr) fake->wall_ns += 16'000'000;
    a.update(static_cast<std::uint64_t>(a.host->wallClockNs() / 1'000'000));
    (void)a.render();
  };
  frame();
  if (!firstOpen) {
    a.openProjectPath(root);
    frame();
    a.closeProject();
    frame();
  }
  for (auto _ : state) {
    if (firstOpen) std::filesystem::remove(root + "/.mirvel/cache/file_hashes.json");
    a.openProjectPath(root);
    frame();
    state.PauseTiming();
    if (a.tab_bar.tabs.size() != 5) state.SkipWithError("the workspace's tabs did not open");
    a.closeProject();
    frame();
    state.ResumeTiming();
  }
  // The project open again and idle: the heap held then (the GL driver's
  // allocations included) and the resident set.
  a.openProjectPath(root);
  for (int i = 0; i < 30; ++i) frame();
  a.indexer.join();
  frame();
  const struct mallinfo2 info = ::mallinfo2();
  state.counters["idle_heap_MB"] = static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
  state.counters["idle_rss_MB"] = residentMegabytes();
  a.shutdown();
  created->reset();
  anim::Animator::global().deinit();
}
void BM_OpenProjectFromCard(benchmark::State& state) { openProjectFromCard(state, false); }
void BM_OpenProjectFromCardFirstOpen(benchmark::State& state) { openProjectFromCard(state, true); }
// Headless (recording canvas, fake host): the program's own heap with the project open.
void BM_OpenProjectHeadless(benchmark::State& state) { openProjectFromCard(state, false, true); }
BENCHMARK(BM_OpenProjectFromCard)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_OpenProjectFromCardFirstOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenProjectHeadless)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
