// The editor's token records, packed in chunks (editor::TokenStore), beside
// the plain 8-byte records in a gap array they replaced (kept here only, as
// `Plain`), on the tokens of a generated 200,000-line story. Each case runs
// on both stores, /0 the plain one and /1 the packed one; run them with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N so
// that old and new alternate under the same load. What the editor does with
// its tokens:
// - BM_TypeInStory: a key typed somewhere in the story and taken back: the
//   re-lexed run of a few tokens replaced and the later ones moved, at a
//   place that walks down the story a line a key.
// - BM_ScreenOfLines: what drawing a screen of 60 lines reads: for each
//   line the first token ending past its start, then its tokens in order;
//   the screen scrolls 40 lines each time.
// - BM_MinimapRows: the minimap's 500 rows, the first tokens of each line.
// - BM_WholeScan: every token in order (the fold regions' rebuild).
// Counters: bytes_per_line, the store's bytes (room to grow included) over
// the story's lines; tokens_per_line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "editor/code_editor.h"
#include "editor/token_store.h"
#include "story_gen.h"
#include "utils/gap_array.h"

namespace {

using editor::TokenList;
using Record = editor::TokenRecord;

// The records as the editor kept them before they were packed: a gap array
// of 8-byte records.
struct Plain {
  using Records = utils::GapArray<Record, std::uint32_t, TokenList::MoveShift>;
  Records records;
  // Sized as the loader sized them.
  explicit Plain(const std::vector<Record>& all) {
    std::vector<Record> v;
    Records::reserveForAssign(v, all.size());
    v.assign(all.begin(), all.end());
    records.assign(std::move(v));
  }
  template <class Pred>
  std::size_t partitionPoint(Pred pred) const {
    return static_cast<std::size_t>(std::partition_point(records.begin(), records.end(), pred) - records.begin());
  }
  void replace(std::size_t pos, std::size_t removed, std::span<const Record> added, std::uint32_t delta) {
    records.replace(pos, removed, added, delta);
  }
  std::size_t bytes() const { return records.capacityBytes(); }
};

struct Packed {
  editor::TokenStore records;
  explicit Packed(const std::vector<Record>& all) { records.assign(all); }
  template <class Pred>
  std::size_t partitionPoint(Pred pred) const {
    return records.partitionPoint(pred);
  }
  void replace(std::size_t pos, std::size_t removed, std::span<const Record> added, std::uint32_t delta) {
    records.replace(pos, removed, added, delta);
  }
  std::size_t bytes() const { return records.capacityBytes(); }
};

struct Story {
  std::vector<Record> records;
  std::vector<std::uint32_t> line_starts;
};

const Story& story() {
  static const Story s = [] {
    const std::string text = bench::generateStoryLines(200'000);
    auto lexed = editor::CodeEditor::lexStory(text);
    Story out;
    out.records = lexed.records.toVector();
    out.line_starts = std::move(lexed.line_starts);
    return out;
  }();
  return s;
}

template <class Store>
void counters(benchmark::State& state, const Store& store) {
  const double lines = static_cast<double>(story().line_starts.size());
  state.counters["bytes_per_line"] = static_cast<double>(store.bytes()) / lines;
  state.counters["tokens_per_line"] = static_cast<double>(story().records.size()) / lines;
}

template <class Store>
void typeInStory(benchmark::State& state) {
  const Story& s = story();
  Store store(s.records);
  std::size_t line = s.line_starts.size() / 3;
  for (auto _ : state) {
    // A letter typed at the start of a line's first token: the token grows
    // by a byte and the rest of the text moves; then it is taken back.
    const std::uint32_t at = s.line_starts[line];
    const std::size_t i = std::min(store.partitionPoint([at](const Record& r) { return r.end() <= at; }),
                                   store.records.size() - 1);
    const Record was = store.records[i];
    const Record grown{was.start, was.length() + 1, was.type(), was.resume()};
    store.replace(i, 1, std::span<const Record>(&grown, 1), 1u);
    store.replace(i, 1, std::span<const Record>(&was, 1), 0u - 1u);
    benchmark::DoNotOptimize(store.records[i]);
    line = line + 1 < s.line_starts.size() ? line + 1 : 0;
  }
  counters(state, store);
}

// `rows` lines from a top that scrolls 40 lines each time: for each line the
// first token ending past its start, then (`whole_line`) its tokens in
// order, or only that first one.
template <class Store>
void linesFromTop(benchmark::State& state, std::size_t rows, bool whole_line) {
  const Story& s = story();
  const Store store(s.records);
  const std::size_t lines = s.line_starts.size();
  std::size_t top = 0;
  for (auto _ : state) {
    std::size_t kinds = 0;
    for (std::size_t l = top; l < std::min(lines, top + rows); ++l) {
      const std::uint32_t from = s.line_starts[l];
      const std::uint32_t to = whole_line && l + 1 < lines ? s.line_starts[l + 1] : from + 1;
      auto tok = store.records.begin() +
                 static_cast<std::ptrdiff_t>(store.partitionPoint([from](const Record& r) { return r.end() <= from; }));
      for (; tok != store.records.end() && tok->start < to; ++tok) kinds += static_cast<std::size_t>(tok->type());
    }
    benchmark::DoNotOptimize(kinds);
    top = top + 40 < lines ? top + 40 : 0;
  }
  counters(state, store);
}

template <class Store>
void screenOfLines(benchmark::State& state) {
  linesFromTop<Store>(state, 60, true);
}

template <class Store>
void minimapRows(benchmark::State& state) {
  linesFromTop<Store>(state, 500, false);
}

template <class Store>
void wholeScan(benchmark::State& state) {
  const Story& s = story();
  const Store store(s.records);
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const Record r : store.records) sum += r.start + static_cast<std::size_t>(r.type());
    benchmark::DoNotOptimize(sum);
  }
  counters(state, store);
}

#define MIRVEL_BOTH(name, body)                  \
  void name(benchmark::State& state) {           \
    if (state.range(0) == 0) {                   \
      body<Plain>(state);                        \
    } else {                                     \
      body<Packed>(state);                       \
    }                                            \
  }                                              \
  BENCHMARK(name)->Arg(0)->Arg(1)

MIRVEL_BOTH(BM_TypeInStory, typeInStory)->Unit(benchmark::kMicrosecond);
MIRVEL_BOTH(BM_ScreenOfLines, screenOfLines)->Unit(benchmark::kMicrosecond);
MIRVEL_BOTH(BM_MinimapRows, minimapRows)->Unit(benchmark::kMicrosecond);
MIRVEL_BOTH(BM_WholeScan, wholeScan)->Unit(benchmark::kMillisecond);

}  // namespace
