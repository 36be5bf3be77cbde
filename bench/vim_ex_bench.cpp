// Vim's ex line and search on large files, and the keymap file:
// - :%s/e/E/g on 10,000 lines holding 100,000 matches (goal: under 30 ms, and
//   one undo restores the file);
// - one typed byte of incremental search, and *, on 100,000 lines (goal: under
//   3 ms each);
// - loading a keymap of 500 mappings (goal: under 1 ms) and matching one key
//   press against them (goal: under 1 us).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "editor/vim/ex_commands.h"
#include "editor/vim/mapping.h"
#include "editor/vim/search.h"
#include "support/editor_peer.h"

namespace {

// `lines` lines of prose; every line holds `e_per_line` letters e.
std::string prose(std::size_t lines, int e_per_line) {
  std::string out;
  for (std::size_t i = 0; i < lines; ++i) {
    out += "    :Mara: \"";
    for (int k = 0; k < e_per_line; ++k) out += "we ";
    out += "walk " + std::to_string(i) + "\"\n";
  }
  return out;
}

void BM_SubstituteEveryMatch(benchmark::State& state) {
  const std::string text = prose(10'000, 10);
  core::TextBuffer buffer;
  editor::CodeEditor ed(buffer);
  for (auto _ : state) {
    state.PauseTiming();
    (void)buffer.load(text);
    testsupport::EditorPeer::catchUpWithBuffer(ed);
    state.ResumeTiming();
    editor::vim::ex_commands::runExLine(testsupport::EditorPeer::vimContext(ed), "%s/e/E/g");
  }
  buffer.undo();
  if (buffer.text() != text) {
    std::fprintf(stderr, "one undo did not restore the file\n");
    std::abort();
  }
  state.counters["matches"] = 100'000;
}
BENCHMARK(BM_SubstituteEveryMatch)->Unit(benchmark::kMillisecond);

struct LargeFile {
  core::TextBuffer buffer;
  std::unique_ptr<editor::CodeEditor> ed;
  LargeFile() {
    (void)buffer.load(prose(100'000, 1));
    ed = std::make_unique<editor::CodeEditor>(buffer);
    buffer.primary() = core::Cursor::at(50'000, 12);
  }
};

void BM_IncsearchOneByte(benchmark::State& state) {
  LargeFile f;
  auto& vim = testsupport::EditorPeer::vim(*f.ed);
  vim.mode = editor::vim::Mode::search;
  vim.search_start = {50'000, 12};
  for (auto _ : state) {
    state.PauseTiming();
    vim.command_len = 0;
    editor::vim::command_line::handleText(testsupport::EditorPeer::vimContext(*f.ed), "walk 7");
    state.ResumeTiming();
    // One byte with its search and preview.
    editor::vim::command_line::handleText(testsupport::EditorPeer::vimContext(*f.ed), "7");
  }
  state.counters["matches"] = static_cast<double>(f.ed->findBar().matches.size());
}
BENCHMARK(BM_IncsearchOneByte)->Unit(benchmark::kMillisecond);

void BM_StarOnTheWordUnderTheCursor(benchmark::State& state) {
  LargeFile f;
  for (auto _ : state) {
    editor::vim::search::searchWordUnderCursor(testsupport::EditorPeer::vimContext(*f.ed), true);
  }
  state.counters["matches"] = static_cast<double>(f.ed->findBar().matches.size());
}
BENCHMARK(BM_StarOnTheWordUnderTheCursor)->Unit(benchmark::kMillisecond);

// 500 mappings of two and three keys, none of them on z.
std::string keymapFile() {
  std::string out = "\" a large keymap\nleader <Space>\nset rnu\n";
  const char* actions[] = {"format", "save", "find", "goto_definition", "next_tab"};
  for (int i = 0; i < 500; ++i) {
    const char a = static_cast<char>('a' + i % 25);
    const char b = static_cast<char>('a' + (i / 25) % 25);
    out += (i % 2 ? "nnoremap <Leader>" : "noremap g");
    out += a;
    out += b;
    out += std::string(" :action ") + actions[i % 5] + "   \" mapping\n";
  }
  return out;
}

void BM_LoadKeymap500(benchmark::State& state) {
  const std::string text = keymapFile();
  editor::vim::Keymap km;
  for (auto _ : state) {
    km.parse(text);
    benchmark::DoNotOptimize(km.mappings.data());
  }
  state.counters["mappings"] = static_cast<double>(km.mappings.size());
}
BENCHMARK(BM_LoadKeymap500)->Unit(benchmark::kMicrosecond);

void BM_TryCustomKeymap500(benchmark::State& state) {
  core::TextBuffer buffer;
  (void)buffer.load("text\n");
  editor::CodeEditor ed(buffer);
  testsupport::EditorPeer::keymap(ed).parse(keymapFile());
  testsupport::EditorPeer::keymap(ed).loaded = true;
  // z begins no mapping; g begins 250 and waits; after g, y completes none of
  // them: every applying mapping is compared before the keys are replayed.
  constexpr std::uint32_t kScanZ = 29, kScanG = 10, kScanY = 28;
  const std::uint32_t keys[] = {kScanZ, kScanG, kScanY};
  for (auto _ : state) {
    for (std::uint32_t k : keys) {
      auto v =
          editor::vim::handler::tryCustomKeymap(testsupport::EditorPeer::vimContext(ed), k, false, false, false, false);
      benchmark::DoNotOptimize(v);
    }
  }
  state.counters["per_key_ns"] = benchmark::Counter(3.0, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_TryCustomKeymap500)->Unit(benchmark::kNanosecond);

}  // namespace
