// The story commands of the whole window, headless (recording canvas, fake
// host), on a 200-file project whose open story has 10,000 lines.
//
// Play From Cursor: from the F5 key to the built frame that shows the story's
// first line, with an unsaved edit in the tab, so the time holds the bough
// lookup, the save with format on save, the file-cache refresh, the compile
// and the first line. Goal: under 100 ms.
//
// Stamp All and Export All of the locale panel over the same 200 files: every
// file stamped and rewritten atomically (the open story then reloaded as one
// undo step), and every file exported with a merge into its existing CSV,
// which is replaced atomically. Goal: under 1 s each. Arg 0 skips fsync (the
// work of the command itself), arg 1 includes it.
//
// `StoryProject` is the shared fixture: other story, symbol and localization
// commands add their cases below with it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "anim/animator.h"
#include "app/actions.h"
#include "app/app.h"
#include "app/main_loop.h"
#include "app/qorl_playback.h"
#include "config/project.h"
#include "config/settings.h"
#include "editor/editor_geometry.h"
#include "input/keys.h"
#include "platform/fake_host.h"
#include "project_gen.h"
#include "rendering/recording_canvas.h"
#include "utils/atomic_file.h"
#include "headless_app.h"
#include "support/app_peer.h"

namespace {
using testsupport::peer;

class StoryProject {
 public:
  static constexpr std::size_t kFiles = 200;
  static constexpr std::size_t kMainLines = 10'000;

  StoryProject() : files_(kFiles - 1, 60, 40) {
    const std::string root = files_.root();
    ::setenv("XDG_CONFIG_HOME", (root + "/.config-home").c_str(), 1);
    config::Project::createProject(root, "Bench");
    std::size_t bough = 100'000;  // apart from the other files' boughs
    mainText_ = bench::GeneratedProject::fileText(bough, kMainLines, false);
    mainPath_ = root + "/main.qorl";
    std::ofstream(mainPath_, std::ios::binary) << mainText_;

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
    config::Settings::program.format_on_save = true;
    peer(app_).projects.openPath(root);
    for (int i = 0; i < 2000 && peer(app_).project.indexing(); ++i) frame();
    if (!peer(app_).documents.open(mainPath_)) std::abort();
    frames(30);  // tokens, atlases, slides
  }
  ~StoryProject() {
    app_->shutdown();
    app_.reset();
    anim::Animator::global().deinit();
  }
  StoryProject(const StoryProject&) = delete;
  StoryProject& operator=(const StoryProject&) = delete;

  void frame() {
    host_->wall_ns += 16'000'000;
    host_->ticks_ns += 16'000'000;
    app_->update(static_cast<std::uint64_t>(host_->wall_ns / 1'000'000));
    if (!app_->render()) std::abort();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // One key press as the window delivers it, routed like the program does.
  void key(std::uint16_t scancode) {
    platform::Event down;
    down.type = platform::EventType::key_down;
    down.scancode = scancode;
    host_->events.push_back(down);
    platform::Event up = down;
    up.type = platform::EventType::key_up;
    host_->events.push_back(up);
    app::main_loop::drainEvents(*app_);
  }

  app::App& app() { return *app_; }
  const std::string& mainPath() const { return mainPath_; }
  const std::string& mainText() const { return mainText_; }
  const bench::GeneratedProject& files() const { return files_; }

 private:
  bench::GeneratedProject files_;
  std::string mainPath_;
  std::string mainText_;
  std::unique_ptr<app::App> app_;
  platform::FakeHost* host_ = nullptr;
};

// The first line of the main file's middle bough that holds dialogue.
std::size_t middleDialogueLine(const core::TextBuffer& buffer) {
  for (std::size_t line = buffer.lineCount() / 2; line < buffer.lineCount(); ++line) {
    if (buffer.line(line).find(":Narrator:") != std::string::npos) return line;
  }
  std::abort();
}

void BM_PlayFromCursorKeyToFrame(benchmark::State& state) {
  StoryProject p;
  app::App& a = p.app();
  core::TextBuffer& buffer = peer(a).code_editor->buffer();
  const std::size_t line = middleDialogueLine(buffer);
  for (auto _ : state) {
    state.PauseTiming();
    // An unsaved edit the save formats away again: trailing blanks.
    buffer.primary() = core::Cursor::at(line, buffer.line(line).size());
    (void)buffer.insertText("  ");
    peer(a).views.story.teardown();
    state.ResumeTiming();

    p.key(static_cast<std::uint16_t>(input::scancode::f1 + 4));
    p.frame();

    state.PauseTiming();
    if (peer(a).views.story.history.empty() || peer(a).tabs.bar().tabs[*peer(a).tabs.bar().active].modified) std::abort();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlayFromCursorKeyToFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// The share of the bough lookup: the 10,000-line text parsed alone for the
// name of the bough on a line near its end.
void BM_BoughLookup(benchmark::State& state) {
  std::size_t bough = 0;
  const std::string text = bench::GeneratedProject::fileText(bough, StoryProject::kMainLines, false);
  std::size_t line = 0;
  for (std::size_t i = 0, n = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, "=== ") == 0 && (i == 0 || text[i - 1] == '\n')) line = n;
    n += text[i] == '\n';
  }
  for (auto _ : state) {
    auto name = app::qorl_playback::findBoughInText(text, line);
    if (!name) std::abort();
    benchmark::DoNotOptimize(name);
  }
}
BENCHMARK(BM_BoughLookup)->Unit(benchmark::kMillisecond);

// Every project script's text as generated (no line IDs).
std::vector<std::pair<std::string, std::string>> unstampedScripts(const StoryProject& p) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& path : p.files().paths()) {
    std::ifstream in(path, std::ios::binary);
    out.emplace_back(path, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  out.emplace_back(p.mainPath(), p.mainText());
  return out;
}

using bench::noSync;

void BM_LocaleStampAll(benchmark::State& state) {
  StoryProject p;
  const auto scripts = unstampedScripts(p);
  const auto saved = utils::atomicWriteCalls();
  if (state.range(0) == 0) utils::atomicWriteCalls().fsync = &noSync;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& [path, text] : scripts) std::ofstream(path, std::ios::binary) << text;
    state.ResumeTiming();
    peer(p.app()).locale_commands.stampAll();
  }
  utils::atomicWriteCalls() = saved;
  if (peer(p.app()).views.locale.status != "Stamped " + std::to_string(scripts.size()) + " file(s)") {
    state.SkipWithError("not every file was stamped");
  }
  state.counters["files"] = static_cast<double>(scripts.size());
}
BENCHMARK(BM_LocaleStampAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LocaleExportAll(benchmark::State& state) {
  StoryProject p;
  peer(p.app()).locale_commands.stampAll();
  peer(p.app()).locale_commands.exportAll();  // every CSV is there before the timed runs
  const std::string expected = "Exported " + std::to_string(StoryProject::kFiles) + " file(s)";
  const auto saved = utils::atomicWriteCalls();
  if (state.range(0) == 0) utils::atomicWriteCalls().fsync = &noSync;
  for (auto _ : state) peer(p.app()).locale_commands.exportAll();
  utils::atomicWriteCalls() = saved;
  if (peer(p.app()).views.locale.status != expected) state.SkipWithError("not every file was exported");
}
BENCHMARK(BM_LocaleExportAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Find references (Shift+F12's action) of a name used 2,000 times across the
// 200 files: ten uses appended to every file, the cursor on the name. The
// list keeps 50 rows; the uncapped search a rename carries out is measured
// beside it. Goal: under 50 ms.
// The first index installed, however long the indexing thread takes under load.
void waitForIndex(StoryProject& p) {
  app::App& a = p.app();
  while (peer(a).project.indexing()) {
    peer(a).projects.handOverIndex();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!peer(a).project.index() || peer(a).project.index()->symbols.empty()) std::abort();
  p.frames(2);
}

std::vector<std::string> spreadName(StoryProject& p, std::string_view name) {
  waitForIndex(p);
  std::vector<std::string> paths = p.files().paths();
  paths.push_back(p.mainPath());
  for (std::size_t f = 0; f < paths.size(); ++f) {
    std::ofstream out(paths[f], std::ios::binary | std::ios::app);
    for (int k = 0; k < 10; ++k) out << "var wide_use_" << f << "_" << k << " = " << name << "\n";
  }
  for (const std::string& path : paths) peer(p.app()).project.index()->indexFile(path);
  return paths;
}

void BM_FindReferences2000UsesIn200Files(benchmark::State& state) {
  StoryProject p;
  app::App& a = p.app();
  spreadName(p, "wide_name");
  core::TextBuffer& buffer = peer(a).code_editor->buffer();
  buffer.primary() = core::Cursor::at(0, 0);
  (void)buffer.insertText("wide_name\n");
  buffer.primary() = core::Cursor::at(0, 4);
  for (auto _ : state) app::actions::findReferences(a);
  if (peer(a).overlays.dialog.rows.size() != analysis::SymbolIndex::kFindReferencesCap) std::abort();
  state.counters["rows"] = static_cast<double>(peer(a).overlays.dialog.rows.size());
}
BENCHMARK(BM_FindReferences2000UsesIn200Files)->Unit(benchmark::kMillisecond);

void BM_ReferenceSearchUncapped(benchmark::State& state) {
  StoryProject p;
  spreadName(p, "wide_name");
  std::size_t found = 0;
  for (auto _ : state) found = peer(p.app()).project.index()->findReferencesInternal("wide_name", 0).size();
  if (found != 2000) std::abort();
  state.counters["uses"] = static_cast<double>(found);
}
BENCHMARK(BM_ReferenceSearchUncapped)->Unit(benchmark::kMillisecond);

// One pointer motion over the editor's text, routed as the window delivers
// it, alternating between a variable and a function of the open 10,000-line
// story, so every motion finds a new name and rebuilds the popup's lines.
// Goal: under 50 us a motion.
void BM_HoverRequestPerPointerMotion(benchmark::State& state) {
  StoryProject p;
  waitForIndex(p);
  app::App& a = p.app();
  peer(a).code_editor->scrollTo(0.0f);
  p.frame();
  using Index = analysis::SymbolIndex;
  if (!peer(a).code_editor->path()) std::abort();
  const auto found = peer(a).project.index()->semantic_tokens.find(*peer(a).code_editor->path());
  if (found == peer(a).project.index()->semantic_tokens.end()) {
    std::fprintf(stderr, "no tokens for %s\n", peer(a).code_editor->path()->c_str());
    std::abort();
  }
  const std::vector<Index::SemanticToken> tokens = found->second.toVector();
  const Index::SemanticToken* names[2] = {nullptr, nullptr};
  for (const Index::SemanticToken& t : tokens) {
    if (t.line > 20) break;
    if (!names[0] && t.kind == Index::TokenClass::variable) names[0] = &t;
    if (!names[1] && t.kind == Index::TokenClass::function) names[1] = &t;
  }
  if (!names[0] || !names[1]) std::abort();
  const auto* font = peer(a).canvas->fontAtlas(rendering::FontSlot::code);
  const ui::Rect r = peer(a).window_layout.editorContentRectWithTabs();
  const editor::Rect rect{r.x, r.y, r.width, r.height};
  const float cw = font->cellWidth();
  const float lh = font->lineHeight();
  platform::Event motion[2];
  for (int i = 0; i < 2; ++i) {
    motion[i].type = platform::EventType::mouse_motion;
    motion[i].x =
        peer(a).code_editor->margins(rect, font).text_left + cw * (static_cast<float>(names[i]->column) + 0.25f);
    motion[i].y = r.y + editor::geometry::kTopMargin + lh * (static_cast<float>(names[i]->line) + 0.5f) +
                  peer(a).code_editor->margins(rect, font).sticky_height;
  }
  std::size_t n = 0;
  for (auto _ : state) a.handleEvent(motion[n++ & 1]);
  if (peer(a).overlays.hover_popup.state != app::HoverPopup::State::pending || peer(a).overlays.hover_popup.lines.empty()) std::abort();
}
BENCHMARK(BM_HoverRequestPerPointerMotion)->Unit(benchmark::kMicrosecond);

}  // namespace
