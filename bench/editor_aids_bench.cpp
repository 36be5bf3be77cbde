// The editor aids on a generated 100,000-line story, drawn through the
// recording canvas on a 1280x800 editor scrolled into a choice inside a fork
// inside a bough (three sticky rows), with the minimap, 100,000 find matches,
// 2,000 diagnostics, word and bracket outlines and a 10-row completion popup:
// - a steady frame (time and heap allocations per frame),
// - the fold-region rebuild from the tokens,
// - the status counts after one keystroke,
// - one keystroke to the drawn frame (re-lexing, fold rebuild, counts, frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "alloc_counter.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "analysis/diagnostics.h"
#include "editor/render.h"
#include "rendering/recording_canvas.h"
#include "story_gen.h"
#include "support/editor_peer.h"

namespace {

constexpr editor::Rect kRect{0, 0, 1280, 800};

struct Fixture {
  std::unique_ptr<rendering::RecordingCanvas> canvas;
  core::TextBuffer buffer;
  analysis::Diagnostics diagnostics;
  std::unique_ptr<editor::CodeEditor> ed;
  std::size_t line = 0;  // the top line, three blocks deep
  float scroll = 0;

  Fixture() {
    auto c = rendering::RecordingCanvas::create();
    if (!c || !(*c)->loadFonts(14, 15)) std::abort();
    canvas = std::move(*c);
    if (!buffer.load(bench::generateStoryLines(100'000))) std::abort();
    ed = std::make_unique<editor::CodeEditor>(buffer);
    ed->setPath(std::string("/bench/story.qorl"));
    testsupport::EditorPeer::setDiagnostics(*ed, &diagnostics);
    testsupport::EditorPeer::retokenize(*ed);
    frame();  // wraps and builds the regions
    const float lh = canvas->fontAtlas(rendering::FontSlot::code)->lineHeight();
    // A line in the middle under three open blocks: a choice's body.
    for (std::size_t i = buffer.lineCount() / 2; i < buffer.lineCount(); ++i) {
      if (buffer.line(i).starts_with("            => ")) {
        line = i;
        break;
      }
    }
    scroll = static_cast<float>(ed->wrapMap().visualRowOf(line, 0)) * lh;
    const std::size_t n = buffer.lineCount();
    for (std::size_t i = 0; i < 2000; ++i) {
      analysis::Diagnostics::Diagnostic d;
      d.line = i % 20 == 0 ? line + i / 20 % 40 : i * (n / 2000);
      d.start_column = 4;
      d.end_column = 12;
      d.message = "unknown name";
      d.severity = i % 2 ? frontend::error::Severity::warning : frontend::error::Severity::error;
      diagnostics.add("/bench/story.qorl", d);
    }
    auto& matches = testsupport::EditorPeer::findBar(*ed).matches;
    for (std::size_t i = 0; i < n && matches.size() < 100'000; ++i) {
      if (buffer.line(i).size() < 8) continue;
      matches.push_back({i, 0, 2});
      matches.push_back({i, 4, 4});
    }
    testsupport::EditorPeer::findBar(*ed).current_match = matches.size() / 2;
    ed->setPointer({.highlight_word = "gold"});
    testsupport::EditorPeer::setBracketMatch(*ed, editor::BracketMatch{line + 1, 8, line + 2, 8});
    using K = editor::autocomplete::Kind;
    std::vector<editor::autocomplete::Item> items;
    for (int i = 0; i < 9; ++i) items.push_back({"chapter_" + std::to_string(i), K::bough, 0});
    items.push_back({"Ignore \"chapte\"", K::ignore_word, 0});
    testsupport::EditorPeer::setCompletionItems(*ed, std::move(items));
    testsupport::EditorPeer::setCompletionOpen(*ed, true);
    testsupport::EditorPeer::setCompletionSelected(*ed, 2);
    buffer.primary() = core::Cursor::at(line + 1, 10);
    frame();
    frame();
    if (ed->folds().sticky_lines.size() != 3) std::abort();
  }
  void frame() {
    if (!canvas->beginFrame()) std::abort();
    if (!editor::render::render(*ed, *canvas, kRect, scroll)) std::abort();
    if (!canvas->endFrame()) std::abort();
  }
  // One keystroke at the primary cursor: a letter, or a Backspace taking it back.
  void keystroke(bool insert) {
    core::Cursor& c = buffer.primary();
    c.clearAnchor();
    if (insert) {
      (void)buffer.insertText("x");
    } else {
      c.setAnchor(c.line, c.col - 1);
      (void)buffer.deleteSelection();
    }
  }
};

void BM_AidsSteadyFrame(benchmark::State& state) {
  Fixture f;
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    f.frame();
    allocs += bench::gAllocations.load() - before;
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["sticky_rows"] = static_cast<double>(f.ed->folds().sticky_lines.size());
  state.counters["matches"] = static_cast<double>(f.ed->findBar().matches.size());
}
BENCHMARK(BM_AidsSteadyFrame)->Unit(benchmark::kMicrosecond);

void BM_FoldRegionRebuild(benchmark::State& state) {
  Fixture f;
  const auto frame = editor::render::frameValues(*f.ed, *f.canvas->fontAtlas(rendering::FontSlot::code), kRect, 0);
  for (auto _ : state) {
    testsupport::EditorPeer::refindFoldRegions(*f.ed);
    if (!editor::render::aids::rebuildFoldRegions(*f.ed, frame)) std::abort();
  }
  state.counters["tokens"] = static_cast<double>(f.ed->tokens().size());
  state.counters["regions"] = static_cast<double>(f.ed->folds().regions.size());
}
BENCHMARK(BM_FoldRegionRebuild)->Unit(benchmark::kMicrosecond);

void BM_StatusCountsAfterKeystroke(benchmark::State& state) {
  Fixture f;
  f.buffer.cursors.collapse();
  f.buffer.primary() = core::Cursor::at(f.line, 10);
  bool insert = true;
  for (auto _ : state) {
    state.PauseTiming();
    f.keystroke(insert);
    insert = !insert;
    state.ResumeTiming();
    editor::render::aids::updateCounts(*f.ed);
  }
  state.counters["words"] = static_cast<double>(f.ed->status().counts.words);
}
BENCHMARK(BM_StatusCountsAfterKeystroke)->Unit(benchmark::kMicrosecond);

void BM_StatusCountsFull(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    testsupport::EditorPeer::recountAll(*f.ed);
    editor::render::aids::updateCounts(*f.ed);
  }
}
BENCHMARK(BM_StatusCountsFull)->Unit(benchmark::kMicrosecond);

void BM_AidsKeystrokeToFrame(benchmark::State& state) {
  Fixture f;
  f.buffer.cursors.collapse();
  f.buffer.primary() = core::Cursor::at(f.line + 1, 10);
  bool insert = true;
  for (auto _ : state) {
    f.keystroke(insert);
    insert = !insert;
    testsupport::EditorPeer::retokenize(*f.ed);
    testsupport::EditorPeer::refindFoldRegions(*f.ed);  // the tokens changed
    f.frame();
  }
}
BENCHMARK(BM_AidsKeystrokeToFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
