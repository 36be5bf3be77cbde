// The automatic test runner on a generated story of 500 boughs (four lines a
// bough, one reading a visit count, a variable update, a fork of three
// choices diverting 1 to 10 boughs ahead; the story ends past the last
// bough): random runs from the first bough through the real runner (machine
// creation, run, visit tally). Goal: at least 1,000 runs a second (1 ms a
// run, so a frame's 10 runs fit in 10 ms), and no heap allocation per line.
// Also the cost of one runaway run stopped by the instruction budget (goal:
// at most 10 ms), and the allocations each added line costs (goal 0).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "alloc_counter.h"
#include "ui/views/test_view.h"

namespace {

template <class M>
constexpr bool kHasBudget = requires(M& m) { m.armStepLimit(1); };

std::string target(std::size_t i, std::size_t ahead) {
  return i + ahead < 500 ? "b_" + std::to_string(i + ahead) : "the_end";
}

// `extraLines` more interpolated lines in every bough.
std::string generatedStory(int extraLines = 0) {
  std::string out;
  for (std::size_t i = 0; i < 500; ++i) {
    const std::string n = std::to_string(i);
    out += "=== b_" + n + " {\n";
    out += "    :Narrator: \"Scene " + n + " begins.\"\n";
    out += "    :Mara: \"Seen {b_" + n + "} times.\"\n";
    out += "    score += 1\n";
    out += "    :: \"Score {score}.\"\n";
    for (int k = 0; k < extraLines; ++k) out += "    :: \"Still {score}.\"\n";
    out += "    :Narrator: \"Which way?\"\n";
    out += "    fork {\n";
    out += "        ~ \"Near\" { => " + target(i, 1 + i * 7 % 10) + " }\n";
    out += "        ~ \"Middle\" { => " + target(i, 1 + i * 3 % 10) + " }\n";
    out += "        ~ \"Far\" { => " + target(i, 1 + (i * 11 + 4) % 10) + " }\n";
    out += "    }\n";
    out += "}\n";
  }
  out += "=== the_end {\n    :: \"The end.\"\n    fin\n}\n";
  out += "var score = 0\n";
  return out;
}

struct Stories {
  Stories() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-runner-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    big = root + "/story.qorl";
    std::ofstream(big) << generatedStory();
    talky = root + "/talky.qorl";
    std::ofstream(talky) << generatedStory(10);
    loop = root + "/loop.qorl";
    std::ofstream(loop) << "=== start {\n    while true {\n        score += 1\n    }\n}\nvar score = 0\n";
  }
  ~Stories() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root, big, talky, loop;
};

Stories& stories() {
  static Stories s;
  return s;
}

void BM_TestRunnerRuns(benchmark::State& state) {
  ui::TestView view;
  view.setBough(stories().big, "b_0");
  view.runsField.setText("1000000000");
  view.startTest();
  if (view.state != ui::TestView::State::running) {
    state.SkipWithError("the story did not compile");
    return;
  }
  std::size_t allocs = 0;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    view.step();  // ten runs
    allocs += bench::gAllocations.load() - before;
    runs += ui::TestView::kRunsPerFrame;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(runs));
  state.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
  state.counters["allocs/run"] = static_cast<double>(allocs) / static_cast<double>(runs);
}
BENCHMARK(BM_TestRunnerRuns)->Unit(benchmark::kMillisecond);

// Allocations a run makes on a story with ten more lines in every bough, less
// those on the plain story, per line added: the per-line cost (goal 0). The
// same seeds take the same paths through both.
std::uint64_t gSeed = 0;

void BM_TestRunnerAllocationsPerLine(benchmark::State& state) {
  auto allocationsOf = [](const std::string& path) {
    ui::TestView view;
    gSeed = 1;
    view.seedSource = [] { return gSeed++; };
    view.setBough(path, "b_0");
    view.runsField.setText("100");
    view.startTest();
    const std::size_t before = bench::gAllocations.load();
    while (view.state == ui::TestView::State::running) view.step();
    return bench::gAllocations.load() - before;
  };
  double perLine = 0;
  for (auto _ : state) {
    const double plain = static_cast<double>(allocationsOf(stories().big));
    const double talky = static_cast<double>(allocationsOf(stories().talky));
    // About 90 boughs a run, ten lines more in each, 100 runs.
    perLine = (talky - plain) / (100.0 * 90.0 * 10.0);
  }
  state.counters["allocs/line"] = perLine;
}
BENCHMARK(BM_TestRunnerAllocationsPerLine)->Unit(benchmark::kMillisecond)->Iterations(1);

// Tallies into names once a test is done: 1,000 runs, then the results.
void BM_TestRunnerWholeTest1000(benchmark::State& state) {
  ui::TestView view;
  view.setBough(stories().big, "b_0");
  view.runsField.setText("1000");
  std::size_t rows = 0;
  for (auto _ : state) {
    view.startTest();
    while (view.state == ui::TestView::State::running) view.step();
    rows = view.results.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TestRunnerWholeTest1000)->Unit(benchmark::kMillisecond);

void BM_TestRunnerRunawayRun(benchmark::State& state) {
  if (!kHasBudget<runtime::vm::Vm>) {
    state.SkipWithError("the machine has no instruction budget");
    return;
  }
  ui::TestView view;
  view.setBough(stories().loop, "start");
  view.runsField.setText("1");
  for (auto _ : state) {
    view.startTest();
    view.step();
    if (view.state != ui::TestView::State::done) std::abort();
  }
}
BENCHMARK(BM_TestRunnerRunawayRun)->Unit(benchmark::kMillisecond);

}  // namespace
