// Text buffer work per keystroke and per large edit on a generated story of
// 100,000 lines, with a change listener and a span tracker subscribed, as the
// editor subscribes them. Counters: heap allocations per keystroke and the
// bytes the undo history holds.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "alloc_counter.h"
#include "core/multi_cursor.h"
#include "core/text_buffer.h"
#include "story_gen.h"

namespace {

const std::string& story() {
  static const std::string text = bench::generateStoryLines(100000);
  return text;
}

// A loaded buffer with a listener and a span tracker, as the editor has them.
struct Loaded {
  core::TextBuffer b;
  core::SpanTracker spans;
  std::size_t calls = 0;
  explicit Loaded(const std::string& text) {
    if (!b.load(text)) std::abort();
    b.listeners.subscribe(this, [this] { ++calls; });
    b.attachTracker(&spans);
  }
};

void placeCursors(core::TextBuffer& b, std::size_t count, std::size_t col) {
  b.cursors.collapse();
  b.cursors.cursors.clear();
  const std::size_t step = b.lineCount() / count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t line = i * step;
    b.cursors.cursors.push_back(core::Cursor::at(line, std::min(col, b.line(line).size())));
  }
}

// One typed character at one cursor; arg: lines in the buffer.
void BM_TypeCharacter(benchmark::State& state) {
  std::string text = state.range(0) == 100000 ? story() : bench::generateStoryLines(1000);
  Loaded l(text);
  l.b.primary() = core::Cursor::at(l.b.lineCount() / 2, 4);
  const std::size_t before = bench::gAllocations.load();
  std::size_t typed = 0;
  for (auto _ : state) {
    if (!l.b.insertText("x")) state.SkipWithError("insert failed");
    if (++typed % 64 == 0) l.b.primary() = core::Cursor::at((l.b.primary().line + 1) % l.b.lineCount(), 4);  // keep lines short
    l.spans.take();
  }
  state.counters["allocs/key"] =
      benchmark::Counter(static_cast<double>(bench::gAllocations.load() - before) / static_cast<double>(typed));
  state.counters["lines"] = static_cast<double>(l.b.lineCount());
}
BENCHMARK(BM_TypeCharacter)->Arg(1000)->Arg(100000)->Unit(benchmark::kNanosecond);

// One keystroke at 1,000 cursors spread over the file: 0 a character,
// 1 Backspace, 2 Return.
void BM_Keystroke1000Cursors(benchmark::State& state) {
  Loaded l(story());
  const char* texts[] = {"x", nullptr, "\n"};
  const char* text = texts[state.range(0)];
  std::size_t groupBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    placeCursors(l.b, 1000, 4);
    state.ResumeTiming();
    {
      core::UndoGroup group(l.b);
      if (text) {
        if (!l.b.insertTextMulti(text)) state.SkipWithError("insert failed");
      } else {
        l.b.deleteCharBeforeMulti();
      }
    }
    state.PauseTiming();
    groupBytes = l.b.history.undo_stack.bytes();
    l.b.undo();
    l.spans.take();
    state.ResumeTiming();
  }
  state.counters["group_bytes"] = static_cast<double>(groupBytes);
}
BENCHMARK(BM_Keystroke1000Cursors)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Undo (0) and redo (1) of a 1,000-cursor Return.
void BM_UndoRedo1000Cursors(benchmark::State& state) {
  Loaded l(story());
  const bool redo = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    placeCursors(l.b, 1000, 4);
    {
      core::UndoGroup group(l.b);
      (void)l.b.insertTextMulti("\n");
    }
    if (redo) l.b.undo();
    state.ResumeTiming();
    redo ? l.b.redo() : l.b.undo();
    state.PauseTiming();
    if (redo) l.b.undo();
    l.spans.take();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UndoRedo1000Cursors)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// 1,000 cursors added at the next occurrence of a common word.
void BM_NextOccurrence1000(benchmark::State& state) {
  Loaded l(story());
  for (auto _ : state) {
    l.b.cursors.collapse();
    l.b.primary() = core::Cursor::at(6, 6);  // inside "Narrator"
    for (int i = 0; i <= 1000; ++i) core::multi_cursor::addCursorNextOccurrence(l.b);
  }
  state.counters["cursors"] = static_cast<double>(l.b.cursors.size());
}
BENCHMARK(BM_NextOccurrence1000)->Unit(benchmark::kMillisecond);

// Pasting 100,000 lines mid-file (0) and undoing that paste (1).
void BM_Paste100kLines(benchmark::State& state) {
  Loaded l(story());
  const bool undo = state.range(0) == 1;
  std::size_t historyBytes = 0;
  for (auto _ : state) {
    if (undo) state.PauseTiming();
    l.b.primary() = core::Cursor::at(50000, 3);
    {
      core::UndoGroup group(l.b);
      if (!l.b.insertText(story())) state.SkipWithError("insert failed");
    }
    historyBytes = l.b.history.undo_stack.bytes();
    if (undo) {
      state.ResumeTiming();
    } else {
      state.PauseTiming();
    }
    l.b.undo();
    if (!undo) state.ResumeTiming();
    l.spans.take();
  }
  state.counters["paste_bytes"] = static_cast<double>(story().size());
  state.counters["history_bytes"] = static_cast<double>(historyBytes);
}
BENCHMARK(BM_Paste100kLines)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Deleting a selection of 50,000 lines.
void BM_Delete50kLines(benchmark::State& state) {
  Loaded l(story());
  for (auto _ : state) {
    l.b.primary() = core::Cursor::at(75000, 0);
    l.b.primary().setAnchor(25000, 0);
    l.b.deleteSelection();
    state.PauseTiming();
    l.b.undo();
    l.spans.take();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Delete50kLines)->Unit(benchmark::kMillisecond);

// Deleting 1 MB from the middle of a 2 MB line.
void BM_Delete1MBInLine(benchmark::State& state) {
  Loaded l(std::string(2 << 20, 'a'));
  for (auto _ : state) {
    l.b.primary() = core::Cursor::at(0, 1536 << 10);
    l.b.primary().setAnchor(0, 512 << 10);
    l.b.deleteSelection();
    state.PauseTiming();
    l.b.undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Delete1MBInLine)->Unit(benchmark::kMicrosecond);

// Loading 5 MB of story as the shell opens a file.
void BM_Load5MB(benchmark::State& state) {
  const std::string text = bench::generateStory(5 << 20);
  for (auto _ : state) {
    core::TextBuffer b;
    if (!b.load(text)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(b.lineCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Load5MB)->Unit(benchmark::kMillisecond);

// Bytes of a one-byte typed record (it has no heap block of its own).
void BM_TypedRecordSize(benchmark::State& state) {
  core::TextBuffer b;
  for (auto _ : state) {
    b.history.undo_stack.clear();
    core::UndoGroup group(b);
    (void)b.insertText("x");
  }
  state.counters["record_bytes"] = static_cast<double>(b.history.undo_stack.back().footprint());
}
BENCHMARK(BM_TypedRecordSize);

// What a save of a 50 MB story costs the window's thread: the snapshot taken
// on Ctrl+S (one line typed into first, as a save follows an edit), and
// taking the prepared rewrite of its first format (a blank line added after
// every 50th line) as one undo step when the save lands.
const std::string& story50() {
  static const std::string text = bench::generateStory(50 << 20);
  return text;
}

void BM_Snapshot50MB(benchmark::State& state) {
  core::TextBuffer b;
  if (!b.load(story50())) state.SkipWithError("load failed");
  (void)b.insertText("typed");
  for (auto _ : state) {
    auto taken = b.snapshot();
    benchmark::DoNotOptimize(taken.lines.size());
    state.PauseTiming();
    { auto gone = std::move(taken); }
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(b.lineCount());
}
BENCHMARK(BM_Snapshot50MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first line break typed into the first line of a loaded 50 MB story:
// the lines gain a gap where the new line goes.
void BM_FirstNewLine50MB(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<core::TextBuffer>();
    if (!b->load(story50())) state.SkipWithError("load failed");
    b->primary() = core::Cursor::at(0, 2);
    state.ResumeTiming();
    (void)b->insertText("\n");
    benchmark::DoNotOptimize(b->lineCount());
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstNewLine50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ApplyFormat50MB(benchmark::State& state) {
  std::string formatted;
  {
    std::string_view rest = story50();
    std::size_t n = 0;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      const std::size_t take = nl == std::string_view::npos ? rest.size() : nl + 1;
      formatted += rest.substr(0, take);
      if (++n % 50 == 0 && nl != std::string_view::npos) formatted += '\n';
      rest.remove_prefix(take);
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<core::TextBuffer>();
    if (!b->load(story50())) state.SkipWithError("load failed");
    auto prepared = core::PreparedText::prepare(b->lines(), formatted);
    if (!prepared) state.SkipWithError("prepare failed");
    state.ResumeTiming();
    auto map = b->replaceWholeText(std::move(*prepared));
    benchmark::DoNotOptimize(map);
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyFormat50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

