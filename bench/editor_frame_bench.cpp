// The code editor's frame on a generated 100,000-line story (boughs, forks,
// dialogue with line IDs, lines that wrap, 500 diagnostics, two cursors with
// a selection), a 1280x800 editor scrolled to the middle, drawn through the
// recording canvas:
// - a steady frame (time and heap allocations per frame),
// - one typed character: the re-lexing alone, and typed to drawn frame,
// - a full re-lexing (a newly opened buffer) and the lexer alone for scale.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "alloc_counter.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "analysis/diagnostics.h"
#include "editor/render.h"
#include "frontend/lexer.h"
#include "rendering/recording_canvas.h"
#include "story_gen.h"
#include "support/editor_peer.h"

namespace {

constexpr editor::Rect kRect{0, 0, 1280, 800};

// A line ID derived from a number.
std::string lineId(std::size_t n) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string id = "@";
  std::uint64_t x = n * 0x9E3779B97F4A7C15ull + 1;
  for (int i = 0; i < 17; ++i) {
    if (i == 8) {
      id += '-';
      continue;
    }
    id += kAlphabet[x % 36];
    x /= 36;
    if (x == 0) x = n + 7;
  }
  return id;
}

// The story with an ID on every dialogue line and every 25th dialogue line
// long enough to wrap.
std::string generate(std::size_t& dialogue_line) {
  const std::string base = bench::generateStoryLines(100'000);
  std::string out;
  out.reserve(base.size() * 3 / 2);
  std::size_t n = 0, line = 0;
  for (std::size_t pos = 0; pos < base.size();) {
    std::size_t end = base.find('\n', pos);
    if (end == std::string::npos) end = base.size();
    std::string_view l(base.data() + pos, end - pos);
    out += l;
    if (l.find(": \"") != std::string_view::npos) {
      if (++n % 25 == 0) {
        out += " // and then the road went on and on, past the mill, the river, the old stone bridge and the inn";
      }
      out += ' ';
      out += lineId(n);
      if (line > 50'000 && dialogue_line == 0) dialogue_line = line;
    }
    out += '\n';
    ++line;
    pos = end + 1;
  }
  return out;
}

struct Fixture {
  std::unique_ptr<rendering::RecordingCanvas> canvas;
  core::TextBuffer buffer;
  analysis::Diagnostics diagnostics;
  std::unique_ptr<editor::CodeEditor> ed;
  std::size_t line = 0;  // a dialogue line in the middle, on screen
  float scroll = 0;

  Fixture() {
    auto c = rendering::RecordingCanvas::create();
    if (!c || !(*c)->loadFonts(14, 15)) std::abort();
    canvas = std::move(*c);
    const std::string text = generate(line);
    if (!buffer.load(text)) std::abort();
    ed = std::make_unique<editor::CodeEditor>(buffer);
    ed->setPath(std::string("/bench/story.qorl"));
    testsupport::EditorPeer::setDiagnostics(*ed, &diagnostics);
    const std::size_t step = buffer.lineCount() / 500;
    for (std::size_t i = 0; i < 500; ++i) {
      analysis::Diagnostics::Diagnostic d;
      d.line = (i * step + line - 250 * step + buffer.lineCount()) % buffer.lineCount();
      if (i % 50 == 0) d.line = line - 10 + i / 50;  // some on screen
      d.start_column = 4;
      d.end_column = 12;
      d.message = "unknown name";
      d.severity = i % 2 ? frontend::error::Severity::warning : frontend::error::Severity::error;
      diagnostics.add("/bench/story.qorl", d);
    }
    testsupport::EditorPeer::retokenize(*ed);
    buffer.primary() = core::Cursor::at(line, 10);
    buffer.primary().setAnchor(line - 3, 2);
    buffer.cursors.addCursorFull(core::Cursor::at(line + 4, 6));
    frame();  // the first frame wraps
    const float lh = canvas->fontAtlas(rendering::FontSlot::code)->lineHeight();
    scroll = static_cast<float>(ed->wrapMap().visualRowOf(line, 0)) * lh - 300;
    frame();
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

void BM_SteadyFrame(benchmark::State& state) {
  Fixture f;
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    f.frame();
    allocs += bench::gAllocations.load() - before;
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["instances"] = static_cast<double>(f.canvas->frame().batches().size());
  state.counters["lines"] = static_cast<double>(f.buffer.lineCount());
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);

void BM_TypedCharacterRetokenize(benchmark::State& state) {
  Fixture f;
  f.buffer.primary() = core::Cursor::at(f.line, 10);
  f.buffer.cursors.collapse();
  bool insert = true;
  for (auto _ : state) {
    state.PauseTiming();
    f.keystroke(insert);
    insert = !insert;
    state.ResumeTiming();
    testsupport::EditorPeer::retokenize(*f.ed);
  }
  state.counters["tokens"] = static_cast<double>(f.ed->tokens().size());
}
BENCHMARK(BM_TypedCharacterRetokenize)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeToFrame(benchmark::State& state) {
  Fixture f;
  f.buffer.cursors.collapse();
  f.buffer.primary() = core::Cursor::at(f.line, 10);
  bool insert = true;
  for (auto _ : state) {
    f.keystroke(insert);
    insert = !insert;
    testsupport::EditorPeer::retokenize(*f.ed);
    f.frame();
  }
}
BENCHMARK(BM_KeystrokeToFrame)->Unit(benchmark::kMicrosecond);

void BM_FullRetokenize(benchmark::State& state) {
  Fixture f;
  core::TextBuffer other;
  if (!other.load(f.buffer.text())) std::abort();
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    f.ed->setTextBuffer(flip ? f.buffer : other);  // a newly bound buffer is lexed whole
    flip = !flip;
    state.ResumeTiming();
    testsupport::EditorPeer::retokenize(*f.ed);
  }
  state.counters["bytes"] = static_cast<double>(f.ed->lexed().text_bytes);
}
BENCHMARK(BM_FullRetokenize)->Unit(benchmark::kMillisecond);

void BM_LexerAlone(benchmark::State& state) {
  Fixture f;
  const std::string text = f.ed->sourceText();
  for (auto _ : state) {
    auto lx = frontend::lexer::Lexer::init(text);
    std::size_t n = 0;
    while (lx.next(0).type != frontend::token::TokenType::eof) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LexerAlone)->Unit(benchmark::kMillisecond);

}  // namespace
