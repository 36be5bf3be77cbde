// Typing and polling through the whole window headless (recording canvas,
// fake host, fake clock). Goals: each of 1,000 keystrokes into a 10,000-line
// story, with the update and frame after it, under 8 ms at the 99th
// percentile; an update with nothing pending makes no heap allocation; the
// two-second external-change poll of a 200-file project with nothing changed
// and the three-second rescan of a 2,000-entry tree each under 5 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "anim/animator.h"
#include "app/app.h"
#include "config/project.h"
#include "input/keys.h"
#include "platform/fake_host.h"
#include "rendering/recording_canvas.h"
#include "support/app_peer.h"

namespace {
using testsupport::peer;

// Missing parent folders are made first, so a caller can name a nested path such as
// part3/scene70.qorl directly. Text already in the file is replaced.
void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A started window on a fresh project; `files(project)` fills the project
// before it is opened.
class Window {
 public:
  template <typename Fill>
  explicit Window(Fill files) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-input-bench-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    project_ = root_ + "/project";
    std::filesystem::create_directories(project_);
    config::Project::createProject(project_, "Bench");
    files(project_);
    auto created = app::App::create([this](int w, int h) -> Result<app::Surface> {
      auto canvas = rendering::RecordingCanvas::create();
      if (!canvas) return std::unexpected(canvas.error());
      auto host = std::make_unique<platform::FakeHost>(canvas->get(), platform::Size{w, h});
      // Taken before the unique_ptr moves into the Surface. `host_` owns nothing; it is how the
      // clock and window size are reached afterwards.
      host_ = host.get();
      return app::Surface{std::move(*canvas), std::move(host)};
    });
    if (!created) std::abort();
    app_ = std::move(*created);
    // Replaces the size the host was created with before the project opens, so the frames below
    // run at 1600 by 1000.
    host_->size = {1600, 1000};
    peer(app_).projects.openPath(project_);
    if (!peer(app_).project.root()) std::abort();
    // No frame runs while the index is built, so the loop hands its result over itself. It sleeps
    // half a millisecond a turn, about ten seconds at most.
    for (int i = 0; i < 20000 && peer(app_).project.indexing(); ++i) {
      peer(app_).projects.handOverIndex();
      ::usleep(500);
    }
    frames(30);
  }
  // The folder goes last, once the App that had it open is gone. The animator is global and
  // outlives the App, so it is reset here for the next Window in the process. The error_code keeps
  // a failed removal from throwing out of the destructor.
  ~Window() {
    app_->shutdown();
    app_.reset();
    anim::Animator::global().deinit();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  std::uint64_t now() const { return static_cast<std::uint64_t>(host_->wall_ns / 1'000'000); }
  void advance(std::uint64_t ms) { host_->wall_ns += static_cast<std::int64_t>(ms) * 1'000'000; }
  // The clock moves before the update, so each frame sees a time 16 ms later than the last,
  // however long it really took.
  void frame() {
    advance(16);
    app_->update(now());
    if (!app_->render()) std::abort();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void send(const platform::Event& e) { app_->handleEvent(e); }
  app::App& app() { return *app_; }
  const std::string& project() const { return project_; }

 private:
  std::string root_;
  std::string project_;
  std::unique_ptr<app::App> app_;
  platform::FakeHost* host_ = nullptr;
};

// Leaves out waiting and the work of other threads. Only the difference between two calls on the
// same thread means anything.
double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A valid story of about `lines` lines: boughs of eight spoken lines each.
std::string story(int lines) {
  std::string text;
  for (int n = 0, b = 0; n < lines; ++b) {
    text += "=== bough" + std::to_string(b) + " {\n";
    for (int l = 0; l < 8; ++l) {
      text += "    :Guide: \"The path turns north past the old mill, line " + std::to_string(l) + ".\"\n";
    }
    text += "    fin\n}\n";
    // A header, eight spoken lines, `fin` and the closing brace make 11 lines. Whole boughs are
    // written, so 10,000 asked for gives 910 boughs and 10,010 lines.
    n += 11;
  }
  return text;
}

void BM_KeystrokeUpdateFrame(benchmark::State& state) {
  Window w([](const std::string& project) { write(project + "/main.qorl", story(10'000)); });
  app::App& a = w.app();
  if (!peer(a).documents.open(w.project() + "/main.qorl")) std::abort();
  peer(a).panels.focus(app::PanelId::editor);
  // Near the middle of the story, after the four-space indent of a spoken line, so the letters go
  // in just before `:Guide:`.
  peer(a).code_editor->buffer().primary() = core::Cursor::at(5000, 4);
  w.frames(10);

  platform::Event text;
  text.type = platform::EventType::text_input;
  text.text = "x";
  platform::Event backspace;
  backspace.type = platform::EventType::key_down;
  backspace.scancode = input::scancode::backspace;

  // Wall time, and the thread's CPU time (the machine may be shared).
  std::vector<double> ms;
  std::vector<double> cpu;
  // Room for a whole pass, which clear() keeps, so storing a sample never allocates inside the
  // timed stretch.
  ms.reserve(1000);
  cpu.reserve(1000);
  std::size_t idleAllocs = 0;
  for (auto _ : state) {
    ms.clear();
    cpu.clear();
    for (int i = 0; i < 1000; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = threadCpuMs();
      w.send(i % 4 == 3 ? backspace : text);
      w.frame();
      // CPU time is read inside the wall-clock span, at both ends, so the wall figure also holds
      // the cost of reading it.
      cpu.push_back(threadCpuMs() - cpuStart);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // An update with nothing pending.
    w.frames(5);
    // The steps of frame() are spelled out here so that only update() falls between the two
    // readings of the counter; rendering comes after.
    w.advance(16);
    const std::size_t before = bench::gAllocations.load();
    a.update(w.now());
    idleAllocs = bench::gAllocations.load() - before;
    if (!a.render()) std::abort();
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  // With 1,000 sorted samples this is index 990, leaving nine samples after it.
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["p50_cpu_ms"] = cpu[cpu.size() / 2];
  state.counters["p99_cpu_ms"] = cpu[cpu.size() * 99 / 100];
  state.counters["idle_update_allocs"] = static_cast<double>(idleAllocs);
}
// One iteration is the whole pass of 1,000 keystrokes, so the reported time is for all of them and
// the counters give the time per key. A second pass would start from a longer line and replace the
// first one's samples.
BENCHMARK(BM_KeystrokeUpdateFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExternalChangePoll200Files(benchmark::State& state) {
  Window w([](const std::string& project) {
    for (int f = 0; f < 200; ++f) {
      write(project + "/part" + std::to_string(f / 20) + "/scene" + std::to_string(f) + ".qorl", story(40));
    }
  });
  app::App& a = w.app();
  for (auto _ : state) {
    // Moves the fake clock on by the poll's two seconds, so every iteration has a poll due without
    // waiting.
    w.advance(2'000);
    peer(a).file_changes.poll(w.now(), app::timing::kExternalPollMs);
  }
  // Checked after the timing: a queued change, or fewer than 200 cached files, would mean the
  // figure measured something other than a quiet poll of the whole project.
  if (peer(a).project.externalChangesQueued() || peer(a).project.fileCache()->entries.size() < 200) {
    state.SkipWithError("the poll saw changes or missed files");
  }
}
BENCHMARK(BM_ExternalChangePoll200Files)->Unit(benchmark::kMillisecond);

void BM_TreeRescan2000Entries(benchmark::State& state) {
  Window w([](const std::string& project) {
    for (int f = 0; f < 1960; ++f) {
      write(project + "/folder" + std::to_string(f / 49) + "/scene" + std::to_string(f) + ".qorl", "=== s\n");
    }
  });
  ui::FileTree& tree = peer(w.app()).views.file_tree;
  // Every folder open: 40 folders and their 1,960 scripts.
  for (std::size_t i = 0; i < tree.entries().size(); ++i) {
    // Opening a folder adds its scripts to the list being walked, so the size is read again each
    // turn and the depth test passes over the added rows.
    if (tree.entries()[i].depth == 0 && tree.entries()[i].isDirectory) (void)tree.toggleExpand(i);
  }
  (void)tree.checkForChanges();  // settles the hash of the opened folders
  bool changed = false;
  // `|=` still calls checkForChanges() once `changed` is true, so every iteration does the full
  // rescan.
  for (auto _ : state) changed |= tree.checkForChanges();
  state.counters["entries"] = static_cast<double>(tree.entries().size());
  if (changed) state.SkipWithError("the rescan saw a change");
}
BENCHMARK(BM_TreeRescan2000Entries)->Unit(benchmark::kMillisecond);

}  // namespace
