// Edit actions over large selections, as one undo step each: toggling comments
// on a 10,000-line selection (adding, then removing), moving a 10,000-line
// selection down and up, and pasting 1 MB over a selection. The story has
// 12,000 lines; arg 0 edits the bare buffer, arg 1 the buffer bound to the
// code editor with soft wrap on (its change listener runs on every edit, as in
// the program). Each timed action is undone outside the timing; the first
// iteration checks that one undo restores the text.
//
// BM_SymbolRename: renaming a symbol with 500 uses in 50 files, 10 of them
// open in tabs, through the whole application headless (recording canvas,
// fake host): every use verified and replaced, open buffers edited as one
// undo step each and written, closed files rewritten atomically, every file
// re-indexed. Goal: under 150 ms. Arg 0 skips fsync (the work of the rename
// itself), arg 1 includes it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "anim/animator.h"
#include "app/app.h"
#include "editor/edit_lines.h"
#include "app/symbol_rename.h"
#include "config/project.h"
#include "headless_app.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "utils/atomic_file.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace {
using testsupport::peer;

constexpr std::size_t kLines = 12'000;
constexpr std::size_t kFirst = 1'000;
constexpr std::size_t kSelected = 10'000;

std::string storyText() {
  std::string text;
  for (std::size_t i = 0; i < kLines; ++i) {
    if (i % 50 == 0) {
      text += "=== scene_" + std::to_string(i) + " {\n";
    } else if (i % 50 == 49) {
      text += "}\n";
    } else {
      text += "    :Mara: \"Line " + std::to_string(i) + " of the long walk home.\"\n";
    }
  }
  text.pop_back();
  return text;
}

struct Fixture {
  core::TextBuffer buffer;
  std::unique_ptr<editor::CodeEditor> ed;
  std::string original;

  explicit Fixture(bool bound) {
    original = storyText();
    (void)buffer.load(original);
    if (bound) {
      ed = std::make_unique<editor::CodeEditor>(buffer);
      testsupport::EditorPeer::wrap(*ed).recompute(buffer.lines(), 80 * 8.0f, 8.0f);
    }
  }
  void selectBlock() {
    core::Cursor& c = buffer.primary();
    c.setAnchor(kFirst, 4);
    c.line = kFirst + kSelected - 1;
    c.col = 2;
  }
  // Undoes the timed action; the first time, checks that one step restored it.
  void undoAndCheck(benchmark::State& state, bool check) {
    buffer.undo();
    if (check && buffer.text() != original) state.SkipWithError("one undo did not restore the text");
  }
};

void BM_ToggleComment(benchmark::State& state) {
  Fixture f(state.range(0) == 1);
  bool first = true;
  for (auto _ : state) {
    f.selectBlock();
    editor::edit_lines::toggleComment(f.buffer);  // adds
    state.PauseTiming();
    const bool added = f.buffer.line(kFirst).find("// ") != std::string::npos;
    if (first && !added) state.SkipWithError("no comment added");
    f.selectBlock();
    state.ResumeTiming();
    editor::edit_lines::toggleComment(f.buffer);  // removes
    state.PauseTiming();
    f.undoAndCheck(state, false);
    f.undoAndCheck(state, first);
    first = false;
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(kSelected);
  state.counters["toggles"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToggleComment)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MoveLines(benchmark::State& state) {
  Fixture f(state.range(0) == 1);
  bool first = true;
  for (auto _ : state) {
    f.selectBlock();
    const bool down = editor::edit_lines::moveLines(f.buffer, true);
    state.PauseTiming();
    if (!down) state.SkipWithError("the block did not move");
    state.ResumeTiming();
    const bool up = editor::edit_lines::moveLines(f.buffer, false);
    state.PauseTiming();
    if (!up) state.SkipWithError("the block did not move back");
    f.undoAndCheck(state, false);
    f.undoAndCheck(state, first);
    first = false;
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(kSelected);
  state.counters["moves"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MoveLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Paste1MB(benchmark::State& state) {
  Fixture f(state.range(0) == 1);
  std::string clip;
  while (clip.size() < (1u << 20)) clip += "    :Bo: \"A pasted line that goes on for a while.\"\n";
  clip.resize(1u << 20);
  bool first = true;
  for (auto _ : state) {
    f.selectBlock();
    if (!editor::edit_lines::pasteText(f.buffer, clip)) state.SkipWithError("paste failed");
    state.PauseTiming();
    f.undoAndCheck(state, first);
    first = false;
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(clip.size());
}
BENCHMARK(BM_Paste1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

namespace fs = std::filesystem;

using bench::makeHeadlessApp;
using bench::noSync;

void BM_SymbolRename(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  constexpr int kFiles = 50;
  constexpr int kOpen = 10;
  char tmpl[] = "/tmp/mirvel-action-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  const std::string root = tmpl;
  config::Project::createProject(root, "Bench");
  // Each file: 100 other lines and ten uses (a declaration, four lines with two, one more).
  for (int f = 0; f < kFiles; ++f) {
    std::string text = "var mood = 0\n";
    for (int i = 0; i < 100; ++i) {
      text += "var other_" + std::to_string(f) + "_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
      if (i % 25 == 12 && i < 100) text += "mood = mood + 1\n";
    }
    text += "mood = 1\n";
    if (!utils::writeFileAtomic(root + "/scene_" + std::to_string(f) + ".qorl", text)) std::abort();
  }
  auto app = makeHeadlessApp(root + "/config");
  peer(app).projects.openPath(root);
  while (peer(app).project.indexing()) {
    peer(app).projects.handOverIndex();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int f = 0; f < kOpen; ++f) {
    if (!peer(app).documents.open(root + "/scene_" + std::to_string(f) + ".qorl")) std::abort();
  }
  const std::size_t uses = peer(app).project.index() ? peer(app).project.index()->findReferencesInternal("mood", 0).size() : 0;
  const auto saved = utils::atomicWriteCalls();
  if (!sync) utils::atomicWriteCalls().fsync = &noSync;
  std::size_t replaced = 0;
  bool forward = true;
  for (auto _ : state) {
    // Back and forth, so every round renames the same 500 uses.
    const auto outcome = forward ? app::renameSymbolEverywhere(peer(app).symbolRenaming(), "mood", "spirit")
                                 : app::renameSymbolEverywhere(peer(app).symbolRenaming(), "spirit", "mood");
    replaced = outcome.replaced;
    forward = !forward;
  }
  utils::atomicWriteCalls() = saved;
  state.counters["uses"] = static_cast<double>(uses);
  state.counters["replaced"] = static_cast<double>(replaced);
  if (replaced != uses || uses != 500) state.SkipWithError("not every use was renamed");
  app->shutdown();
  app.reset();
  anim::Animator::global().deinit();
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_SymbolRename)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
