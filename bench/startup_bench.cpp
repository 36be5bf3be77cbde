// Start-up with the real renderer (needs a display; run under Xvfb): building
// the application (settings, themes, window, GL pipeline, four font atlases,
// editor) up to its first presented frame. Goal: process start to the first
// frame under 150 ms. Also reports, after some idle frames, the heap the
// program holds (mallinfo2) and the resident set, whose difference is mostly
// the GL driver's.
//
// BM_IdleFrameWindowed counts the heap allocations of a steady idle frame with
// the real window, GL device and event queue (operator new; the driver's own
// mallocs are not counted).
//
// BM_ProcessStartToFirstFrame starts fresh processes and reports the median of
// each kind from process start to the first presented frame: `startup_floor`, a
// bare window (SDL and GL called directly, one clear, nothing of ours; the floor
// this machine's windowing and GL driver allow any program); this program as the
// same bare window (the floor plus loading our libraries); and this program
// through the application's own start-up as its main runs it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "alloc_counter.h"
#include "anim/animator.h"
#include "app/main_loop.h"
#include "config/project_files.h"
#include "project_gen.h"
#include "startup_child.h"
#include "app/app.h"
#include "log/crash.h"
#include "log/log.h"
#include "platform/fake_host.h"
#include "platform/gl_preload.h"
#include "platform/sdl_host.h"
#include "rendering/recording_canvas.h"
#include "rendering/renderer.h"
#include "updates/checker.h"
#include "utils/memory.h"
#include "support/app_peer.h"

namespace {
using testsupport::peer;

Result<app::Surface> openSurface(int width, int height) {
  auto renderer = rendering::Renderer::init(width, height);
  if (!renderer) return std::unexpected(renderer.error());
  app::Surface surface;
  surface.host = std::make_unique<platform::SdlHost>((*renderer)->window(), **renderer);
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
    a.update(static_cast<std::uint64_t>(peer(a).host->wallClockNs() / 1'000'000));
    if (!a.render()) state.SkipWithError("render failed");
    if (first) {
      state.counters["process_start_to_first_frame_ms"] = (bootSecondsNow() - processStartSeconds()) * 1000.0;
      first = false;
    }
    state.PauseTiming();
    if (state.iterations() == 0) {
      for (int i = 0; i < 30; ++i) {
        a.update(static_cast<std::uint64_t>(peer(a).host->wallClockNs() / 1'000'000));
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

// The welcome page idle in a real window at 60 frames a second (so that what
// runs on a timer runs, as it would for the user): each frame drains the
// (empty) event queue, updates and draws, as the frame loop does while the
// caret blinks or a tween runs. Goal: no allocation at all once the first
// second of frames has grown the frame's storage.
void BM_IdleFrameWindowed(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display (run under Xvfb)");
    return;
  }
  ConfigHome home;
  auto created = app::App::create(openSurface);
  if (!created) {
    state.SkipWithError("create failed");
    return;
  }
  app::App& a = **created;
  auto next = std::chrono::steady_clock::now();
  auto frame = [&a, &next] {
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(next);
    (void)app::main_loop::drainEvents(a);
    a.update(static_cast<std::uint64_t>(peer(a).host->wallClockNs() / 1'000'000));
    a.requestFrame();
    if (!a.render()) std::abort();
  };
  for (int i = 0; i < 60; ++i) frame();
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    frame();
    allocs += bench::gAllocations.load() - before;
  }
  state.counters["allocs/frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.counters["allocs"] = static_cast<double>(allocs);
  a.shutdown();
  created->reset();
  anim::Animator::global().deinit();
}
BENCHMARK(BM_IdleFrameWindowed)->Unit(benchmark::kMicrosecond)->Iterations(300);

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
    a.update(static_cast<std::uint64_t>(peer(a).host->wallClockNs() / 1'000'000));
    (void)a.render();
  };
  frame();
  if (!firstOpen) {
    peer(a).projects.openPath(root);
    frame();
    peer(a).projects.close();
    frame();
  }
  for (auto _ : state) {
    if (firstOpen) std::filesystem::remove(root + "/.mirvel/cache/file_hashes.json");
    peer(a).projects.openPath(root);
    frame();
    state.PauseTiming();
    if (peer(a).tabs.bar().tabs.size() != 5) state.SkipWithError("the workspace's tabs did not open");
    peer(a).projects.close();
    frame();
    state.ResumeTiming();
  }
  // The project open again and idle: the heap held then (the GL driver's
  // allocations included) and the resident set.
  peer(a).projects.openPath(root);
  for (int i = 0; i < 30; ++i) frame();
  peer(a).project.joinIndexing();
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

// ---- Fresh processes: the bare window against the program's own start-up ----

constexpr std::string_view kChildFlag = "--startup-child";

void ignoreSignal(int) {}

// The program's start-up as its main runs it, up to the first presented frame.
int runProgramStart(bench::PhaseStamps& stamps) {
  utils::memory::shareOneHeap();
  logging::panic::installAlternateSignalStack();
  if (SDL_Init(0) != 0) return 2;
  const std::jthread glLibraries = platform::preloadGlLibrariesAsync();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  stamps.mark("sdl_init");
  struct sigaction action {};
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  (void)sigaction(SIGIO, &action, nullptr);
  (void)sigaction(SIGPIPE, &action, nullptr);
  logging::Logger::initGlobal();
  logging::panic::installCrashHandlers();
  logging::scoped(logging::Scope::app).info("init starting");
  stamps.mark("log");
  auto created = app::App::create([&stamps](int width, int height) -> Result<app::Surface> {
    stamps.mark("settings_themes");
    auto surface = openSurface(width, height);
    stamps.mark("window_gl_pipeline");
    return surface;
  });
  if (!created) return 2;
  stamps.mark("fonts_editor");
  logging::scoped(logging::Scope::app).info("init complete");
  app::App& a = **created;
  peer(a).overlays.command_palette.setHost(&peer(a).bridges.palette);
  config::ProgramSettings& settings = config::Settings::program;
  const std::int64_t nowUnix = peer(a).host->wallClockNs() / 1'000'000'000;
  if (updates::automaticCheckDue(settings.update_check_enabled, settings.update_last_check_unix, nowUnix)) {
    settings.update_last_check_unix = nowUnix;
    peer(a).workers.update_checker.checkAsync();
  }
  a.update(static_cast<std::uint64_t>(peer(a).host->wallClockNs() / 1'000'000));
  if (!a.render()) return 2;
  glFinish();
  stamps.mark("first_frame");
  a.shutdown();
  created->reset();
  anim::Animator::global().deinit();
  logging::Logger::deinitGlobal();
  SDL_Quit();
  return 0;
}

// argv: --startup-child bare|app <parent's boot-clock stamp in ns> <fd for the report>
int runChild(int argc, char** argv) {
  if (argc != 5) return 2;
  bench::PhaseStamps stamps(std::stoll(argv[3]));
  stamps.mark("main");
  const std::string_view mode = argv[2];
  const int rc = mode == "bare" ? bench::runBareWindow(stamps) : mode == "app" ? runProgramStart(stamps) : 2;
  return rc != 0 ? rc : bench::reportStamps(stamps, std::stoi(argv[4]));
}

// startup_floor beside this program.
std::string floorProgram() {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "startup_floor").string();
}

// Starts this program in child mode (or, for "floor", startup_floor) and returns
// the phases it reported.
std::optional<std::vector<std::pair<std::string, double>>> startChild(std::string_view mode) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const int childFd = ::fcntl(fds[1], F_DUPFD, 10);  // without close-on-exec, the child writes here
  ::close(fds[1]);
  std::string exe = mode == "floor" ? floorProgram() : "/proc/self/exe";
  std::string flag(kChildFlag);
  std::string modeText(mode);
  std::string fdText = std::to_string(childFd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The stamp is the last thing taken before the process starts.
  std::string stampText = std::to_string(bench::bootNanosNow());
  char* childArgs[] = {exe.data(), flag.data(), modeText.data(), stampText.data(), fdText.data(), nullptr};
  char* floorArgs[] = {exe.data(), stampText.data(), fdText.data(), nullptr};
  char** args = mode == "floor" ? floorArgs : childArgs;
  const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(childFd);
  if (spawned != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::vector<std::pair<std::string, double>> phases;
  std::istringstream in(text);
  for (std::string item; in >> item;) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) return std::nullopt;
    phases.emplace_back(item.substr(0, eq), std::stod(item.substr(eq + 1)));
  }
  if (phases.empty() || phases.back().first != "first_frame") return std::nullopt;
  return phases;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Each phase's own duration (from the previous stamp), median over the runs,
// as counters named "<prefix><phase>_ms"; returns the median of the total.
double reportPhases(benchmark::State& state, const std::string& prefix,
                    const std::vector<std::vector<std::pair<std::string, double>>>& runs) {
  std::map<std::string, std::vector<double>> durations;
  std::vector<double> totals;
  for (const auto& run : runs) {
    double previous = 0.0;
    for (const auto& [name, at] : run) {
      durations[name].push_back(at - previous);
      previous = at;
    }
    totals.push_back(run.back().second);
  }
  for (const auto& [name, values] : durations) state.counters[prefix + name + "_ms"] = median(values);
  return median(totals);
}

// Runs alternate between the two kinds so a change of machine load touches both alike.
void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display (run under Xvfb)");
    return;
  }
  ConfigHome home;
  const int runs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::vector<std::pair<std::string, double>>> bare, linked, program;
    for (int i = 0; i < runs; ++i) {
      auto floor = startChild("floor");
      auto floorLinked = startChild("bare");
      auto ours = startChild("app");
      if (!floor || !floorLinked || !ours) {
        state.SkipWithError("a child process failed (is startup_floor built beside this program?)");
        return;
      }
      bare.push_back(std::move(*floor));
      linked.push_back(std::move(*floorLinked));
      program.push_back(std::move(*ours));
    }
    const double floorMs = reportPhases(state, "floor.", bare);
    const double linkedMs = reportPhases(state, "floor_linked.", linked);
    const double oursMs = reportPhases(state, "app.", program);
    state.counters["floor_ms"] = floorMs;
    state.counters["floor_linked_ms"] = linkedMs;
    state.counters["app_ms"] = oursMs;
    state.counters["app_above_floor_ms"] = oursMs - floorMs;
    state.counters["app_over_floor"] = oursMs / floorMs;
  }
}
BENCHMARK(BM_ProcessStartToFirstFrame)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1] == kChildFlag) return runChild(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
