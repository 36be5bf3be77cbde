// The whole window headless (recording canvas, fake host): an idle frame of a
// busy window (a project with a 200-entry tree, three tabs, a 10,000-line
// story open with the minimap, 200 story lines in the right panel) and one
// keystroke in that story up to the next built frame. Goals: an idle
// update + frame under 1 ms CPU without heap allocations; a keystroke under
// 8 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "anim/animator.h"
#include "app/app.h"
#include "input/keys.h"
#include "platform/fake_host.h"
#include "rendering/recording_canvas.h"
#include "support/app_peer.h"

namespace {
using testsupport::peer;

class BusyWindow {
 public:
  BusyWindow() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-app-bench-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    project_ = root_ + "/project";
    std::filesystem::create_directories(project_ + "/.mirvel");
    write(project_ + "/.mirvel/project.json", R"({"name": "Bench"})");
    for (int f = 0; f < 10; ++f) {
      for (int i = 0; i < 19; ++i) {
        write(project_ + "/part" + std::to_string(f) + "/scene" + std::to_string(i) + ".qorl", "=== s\n");
      }
    }
    std::string story;
    for (int b = 0; b < 1000; ++b) {
      story += "=== bough" + std::to_string(b) + "\n";
      story += "var count" + std::to_string(b) + " = " + std::to_string(b) + "\n";
      for (int l = 0; l < 7; ++l) story += "Guide: \"The path turns north past the old mill, line " + std::to_string(l) + ".\"\n";
      story += "=> bough" + std::to_string((b + 1) % 1000) + "\n";
    }
    mainPath_ = project_ + "/main.qorl";
    write(mainPath_, story);

    auto created = app::App::create([this](int w, int h) -> Result<app::Surface> {
      auto canvas = rendering::RecordingCanvas::create();
      if (!canvas) return std::unexpected(canvas.error());
      auto host = std::make_unique<platform::FakeHost>(canvas->get(), platform::Size{w, h});
      host_ = host.get();
      return app::Surface{std::move(*canvas), std::move(host)};
    });
    if (!created) std::abort();
    app_ = std::move(*created);
    host_->size = {1600, 1000};
    app::App& a = *app_;
    peer(a).project.setRoot(project_);
    peer(a).panels.setSidebarView(app::SidebarView::search);
    peer(a).window_layout.switchSidebarView(app::SidebarView::files);
    for (std::size_t i = 0; i < peer(a).views.file_tree.entries().size(); ++i) (void)peer(a).views.file_tree.toggleExpand(i);
    peer(a).panels.setRightView(app::RightPanelView::story);
    peer(a).panels.toggleStoryPanel();

    // Three tabs; the story is active.
    for (const char* name : {"notes.md", "other.qorl"}) {
      auto& b = buffers_.emplace_back(std::make_unique<core::TextBuffer>());
      (void)peer(a).tabs.bar().openTab(project_ + "/" + name, name, 0, 0.0f);
      (void)b;
    }
    auto& main = buffers_.emplace_back(std::make_unique<core::TextBuffer>());
    main->history.recording = false;
    (void)main->insertText(story);
    main->history.recording = true;
    main->primary() = core::Cursor::at(5000, 6);
    (void)peer(a).tabs.bar().openTab(mainPath_, "main.qorl", 0, 0.0f);
    peer(a).code_editor->setTextBuffer(*main);
    peer(a).code_editor->setPath(mainPath_);
    peer(a).code_editor->requestRetokenize();
    peer(a).project.installIndex();
    peer(a).project.index()->indexFile(mainPath_);

    // 200 lines of story in the right panel.
    for (int i = 0; i < 200; ++i) {
      ui::StoryView::HistoryEntry e;
      e.created = 1;
      e.speaker = "Guide";
      e.text = "The path turns north past the old mill, and the river runs beside it " + std::to_string(i);
      peer(a).views.story.history.push_back(std::move(e));
    }
    peer(a).views.story.play_state = ui::StoryView::PlayState::ended;
    frames(30);  // slides end, tokens and atlases warm up
  }
  ~BusyWindow() {
    app_->shutdown();
    app_.reset();
    anim::Animator::global().deinit();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void frame() {
    host_->wall_ns += 16'000'000;
    app_->update(static_cast<std::uint64_t>(host_->wall_ns / 1'000'000));
    if (!app_->render()) std::abort();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  app::App& app() { return *app_; }

 private:
  static void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string root_;
  std::string project_;
  std::string mainPath_;
  std::vector<std::unique_ptr<core::TextBuffer>> buffers_;
  std::unique_ptr<app::App> app_;
  platform::FakeHost* host_ = nullptr;
};

void BM_IdleFrame(benchmark::State& state) {
  BusyWindow w;
  // The first seconds of frames grow the frame builder's storage to what the
  // window needs (each kind of frame once); the steady idle frame is measured.
  w.frames(300);
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    w.frame();
    allocs += bench::gAllocations.load() - before;
  }
  state.counters["allocs/frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeToFrame(benchmark::State& state) {
  BusyWindow w;
  editor::CodeEditor& ed = *peer(w.app()).code_editor;
  bool add = true;
  for (auto _ : state) {
    if (add) {
      ed.handleTextInput("x");
    } else {
      ed.handleKeyDown(input::scancode::backspace, {});
    }
    add = !add;
    // What an edit to the active story asks of the next frame.
    ed.requestRetokenize();
    w.frame();
  }
}
BENCHMARK(BM_KeystrokeToFrame)->Unit(benchmark::kMillisecond);

}  // namespace
