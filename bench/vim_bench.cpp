// Vim commands through the code editor's key and text input on a
// 100,000-line file: plain NORMAL moves (a pair of keys per iteration),
// visual > over 10,000 lines and its undo, 100J, 5000dd, and dw at 500
// cursors. Undoing an edit to restore the text is not timed, except where the
// undo is what is measured.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "config/settings.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "input/keys.h"
#include "platform/clipboard.h"
#include "support/editor_peer.h"

namespace {

namespace sc = input::scancode;

constexpr std::size_t kLines = 100'000;

// Takes lower-case letters only and counts on consecutive scancodes from a to z: 'c' gives sc::a +
// 2.
std::uint16_t letter(char c) { return static_cast<std::uint16_t>(sc::a + (c - 'a')); }

std::string makeText() {
  std::string text;
  // The longest line takes 44 bytes with its newline, so 48 per line is enough to build the text
  // without reallocating.
  text.reserve(kLines * 48);
  for (std::size_t i = 0; i < kLines; ++i) {
    text += "    :Mara: \"word_" + std::to_string(i % 97) + " (line " + std::to_string(i) + ") walks on.\"\n";
  }
  text.pop_back();
  return text;
}

// Member order matters: the editor is built on the buffer and the clipboard, and since members are
// destroyed in reverse, it goes before both.
struct Fixture {
  platform::MemoryClipboard clipboard;
  core::TextBuffer buffer;
  std::unique_ptr<editor::CodeEditor> ed;

  Fixture() {
    config::Settings::program = {};
    // The settings are global, so Vim mode is switched on before the editor is constructed and the
    // destructor puts the defaults back for the next benchmark.
    config::Settings::program.vim_mode_enabled = true;
    (void)buffer.load(makeText());
    ed = std::make_unique<editor::CodeEditor>(buffer, true, true, &clipboard);
    testsupport::EditorPeer::wrap(*ed).char_width = 8;
    // Column 12 is the w of word_, after four spaces, the speaker, a space and the quote. Starting
    // at the beginning of a word lets b return here after w or e.
    buffer.primary() = core::Cursor::at(kLines / 2, 12);
  }
  ~Fixture() { config::Settings::program = {}; }

  // One key press and, for a key that produces text, its text input.
  void key(char c) {
    // A capital is sent as its lower-case key with shift: 'J' becomes the code of j, shift held,
    // followed by the text "J". Likewise '>' is a shifted period.
    const bool upper = c >= 'A' && c <= 'Z';
    std::uint16_t code = 0;
    if (c >= 'a' && c <= 'z') code = letter(c);
    if (upper) code = letter(static_cast<char>(c - 'A' + 'a'));
    if (c >= '1' && c <= '9') code = static_cast<std::uint16_t>(sc::n1 + (c - '1'));
    if (c == '0') code = sc::n0;
    if (c == '>') code = sc::period;
    ed->handleKeyDown(code, {.shift = upper || c == '>'});
    // The view points at the parameter c, so it is valid only during this call.
    ed->handleTextInput(std::string_view(&c, 1));
  }
  void keys(std::string_view ks) {
    for (char c : ks) key(c);
  }
  // Empties the undo stack, so the loaded text returns however many steps a command recorded. The
  // cursor stays where undo leaves it, which is why the benchmarks place it again.
  void undoAll() {
    while (!buffer.history.undo_stack.empty()) buffer.undo();
  }
};

// Two keys that undo each other's move, so the cursor stays in the middle.
void BM_NormalKeyPair(benchmark::State& state, std::string_view pair) {
  Fixture f;
  for (auto _ : state) {
    f.keys(pair);
    benchmark::DoNotOptimize(f.buffer.primary().col);
  }
  // Counts every character as a key, digits included, so "3j3k" adds four items per iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pair.size()));
  state.SetLabel("items = keys");
}
BENCHMARK_CAPTURE(BM_NormalKeyPair, hl, std::string_view("hl"));
BENCHMARK_CAPTURE(BM_NormalKeyPair, jk, std::string_view("jk"));
BENCHMARK_CAPTURE(BM_NormalKeyPair, wb, std::string_view("wb"));
BENCHMARK_CAPTURE(BM_NormalKeyPair, eb, std::string_view("eb"));
BENCHMARK_CAPTURE(BM_NormalKeyPair, count_3j_3k, std::string_view("3j3k"));
BENCHMARK_CAPTURE(BM_NormalKeyPair, count_2w_2b, std::string_view("2w2b"));

// Selects 10,000 lines in VISUAL LINE.
void selectBlock(Fixture& f) {
  const std::size_t first = kLines / 2 - 5'000, last = first + 9'999;
  // The mode is set directly, without pressing V, so the selection has to be built to match it:
  // anchor at the start of the first line, cursor at the end of the last.
  testsupport::EditorPeer::vim(*f.ed).mode = editor::vim::Mode::visual_line;
  core::Cursor& c = f.buffer.primary();
  c = core::Cursor::at(last, f.buffer.line(last).size());
  c.setAnchor(first, 0);
}

void BM_VisualIndent10k(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    // The selection is rebuilt every time because > ends VISUAL mode.
    selectBlock(f);
    state.ResumeTiming();
    f.key('>');
    state.PauseTiming();
    f.undoAll();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_VisualIndent10k)->Unit(benchmark::kMillisecond);

void BM_VisualIndent10kUndo(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    selectBlock(f);
    f.key('>');
    state.ResumeTiming();
    // A single u has to take back the whole indent, so that the next iteration starts from
    // unindented text with an empty undo stack.
    f.key('u');
  }
}
BENCHMARK(BM_VisualIndent10kUndo)->Unit(benchmark::kMillisecond);

void BM_Join100(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.keys("100J");
    state.PauseTiming();
    f.undoAll();
    f.buffer.primary() = core::Cursor::at(kLines / 2, 12);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Join100)->Unit(benchmark::kMillisecond);

void BM_Delete5000Lines(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // All six key presses are timed, the count's digits among them, though nearly all the work
    // belongs to the final d.
    f.keys("5000dd");
    state.PauseTiming();
    f.undoAll();
    f.buffer.primary() = core::Cursor::at(kLines / 2, 12);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Delete5000Lines)->Unit(benchmark::kMillisecond);

void BM_DwAt500Cursors(benchmark::State& state) {
  Fixture f;
  const auto place = [&] {
    f.buffer.cursors.collapse();
    f.buffer.primary() = core::Cursor::at(1'000, 4);
    for (std::size_t i = 1; i < 500; ++i) f.buffer.cursors.addCursorFull(core::Cursor::at(1'000 + i * 150, 4));
  };
  for (auto _ : state) {
    state.PauseTiming();
    place();
    state.ResumeTiming();
    f.keys("dw");
    state.PauseTiming();
    f.undoAll();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DwAt500Cursors)->Unit(benchmark::kMillisecond);

}  // namespace
