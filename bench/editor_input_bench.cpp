// Keystrokes through the code editor on a 100,000-line story with the project
// index present, the cursor inside a 5,000-line block: a typed letter (its key
// press, then its text) and a Backspace, each followed by the bracket match
// the frame recomputes, without and with soft wrap and an open find bar. Also one completion update over 5,000 project symbols
// with a one-letter prefix.
#include <benchmark/benchmark.h>

#include <string>

#include "alloc_counter.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"
#include "analysis/symbol_index.h"
#include "story_gen.h"
#include "support/editor_peer.h"

namespace {

constexpr std::uint16_t kScanA = 4;
constexpr std::uint16_t kBackspace = 42;

struct Fixture {
  core::TextBuffer buffer;
  analysis::SymbolIndex index;
  std::unique_ptr<editor::CodeEditor> ed;
  std::string source;
  std::size_t line = 0;

  Fixture() {
    std::size_t lines = 0;
    const std::string head = bench::generateStoryLines(47'500, &lines);
    std::string block = "=== long_block {\n";
    for (int i = 0; i < 5'000; ++i) block += "    :Mara: \"Line " + std::to_string(i) + " of the long walk.\"\n";
    block += "}\n";
    source = head + block + bench::generateStoryLines(47'500);
    const std::string path = "/bench/story.qorl";
    index.read_file = [this](const std::string&) -> Result<std::string> { return source; };
    index.indexFile(path);
    (void)buffer.load(source);
    ed = std::make_unique<editor::CodeEditor>(buffer);
    testsupport::EditorPeer::setSymbolIndex(*ed, &index);
    ed->setPath(path);
    testsupport::EditorPeer::retokenize(*ed);
    line = lines + 2'500;  // the middle of the block
    buffer.primary() = core::Cursor::at(line, 11);
  }
};

// arg 0: no wrap, find bar closed; 1: soft wrap at 40 columns and the find bar
// open (not focused) on a query with about 1,000 matches.
void BM_TypeAndBackspace(benchmark::State& state) {
  Fixture f;
  if (state.range(0) == 1) {
    testsupport::EditorPeer::wrap(*f.ed).recompute(f.buffer.lines(), 40 * 8.0f, 8.0f);
    testsupport::EditorPeer::findBar(*f.ed).query.setText("Line 3");
    testsupport::EditorPeer::findBar(*f.ed).openBar(f.buffer);
    f.ed->unfocusFindBar();
    state.counters["matches"] = static_cast<double>(f.ed->findBar().matches.size());
    state.counters["rows"] = static_cast<double>(f.ed->wrapMap().totalRows());
  }
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    f.ed->handleKeyDown(kScanA, {});
    f.ed->handleTextInput("a");
    f.ed->updateBracketMatch();
    f.ed->handleKeyDown(kBackspace, {});
    f.ed->updateBracketMatch();
    allocs += bench::gAllocations.load() - before;
  }
  benchmark::DoNotOptimize(f.buffer.line(f.line).size());
  state.counters["keystrokes"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs/keystroke"] = static_cast<double>(allocs) / (2.0 * static_cast<double>(state.iterations()));
  state.counters["lines"] = static_cast<double>(f.buffer.lineCount());
}
BENCHMARK(BM_TypeAndBackspace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CompletionOneLetter(benchmark::State& state) {
  core::TextBuffer buffer;
  analysis::SymbolIndex index;
  auto& syms = index.symbols["/bench/a.qorl"];
  const char* stems[] = {"gold", "reward", "chapter", "mara", "road", "coin", "step", "items", "dusk", "north"};
  for (int i = 0; i < 5'000; ++i) {
    analysis::SymbolIndex::Symbol s;
    s.name = index.names.intern(std::string(stems[i % 10]) + "_" + std::to_string(i));
    s.kind = i % 3 == 0 ? analysis::SymbolIndex::SymbolKind::function : analysis::SymbolIndex::SymbolKind::variable;
    syms.push_back(std::move(s));
  }
  (void)buffer.load("c");
  editor::CodeEditor ed(buffer);
  testsupport::EditorPeer::setSymbolIndex(ed, &index);
  buffer.primary() = core::Cursor::at(0, 1);
  for (auto _ : state) {
    testsupport::EditorPeer::updateAutocomplete(ed);
    benchmark::DoNotOptimize(ed.completion().items.size());
  }
  state.counters["rows"] = static_cast<double>(ed.completion().items.size());
}
BENCHMARK(BM_CompletionOneLetter)->Unit(benchmark::kMicrosecond);

}  // namespace
