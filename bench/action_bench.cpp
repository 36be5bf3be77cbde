// Edit actions over large selections, as one undo step each: toggling comments
// on a 10,000-line selection (adding, then removing), moving a 10,000-line
// selection down and up, and pasting 1 MB over a selection. The story has
// 12,000 lines; arg 0 edits the bare buffer, arg 1 the buffer bound to the
// code editor with soft wrap on (its change listener runs on every edit, as in
// the program). Each timed action is undone outside the timing; the first
// iteration checks that one undo restores the text.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/edit_lines.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"

namespace {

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
      ed->wrap.recompute(buffer.lines(), 80 * 8.0f, 8.0f);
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
    app::edit_lines::toggleComment(f.buffer);  // adds
    state.PauseTiming();
    const bool added = f.buffer.line(kFirst).find("// ") != std::string::npos;
    if (first && !added) state.SkipWithError("no comment added");
    f.selectBlock();
    state.ResumeTiming();
    app::edit_lines::toggleComment(f.buffer);  // removes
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
    const bool down = app::edit_lines::moveLines(f.buffer, true);
    state.PauseTiming();
    if (!down) state.SkipWithError("the block did not move");
    state.ResumeTiming();
    const bool up = app::edit_lines::moveLines(f.buffer, false);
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
    if (!app::edit_lines::pasteText(f.buffer, clip)) state.SkipWithError("paste failed");
    state.PauseTiming();
    f.undoAndCheck(state, first);
    first = false;
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(clip.size());
}
BENCHMARK(BM_Paste1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
