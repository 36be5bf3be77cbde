// Lexes, parses and compiles a generated story of about 100,000 lines (goal:
// at least 500,000 lines per second end to end). Reports lines per second and
// the size of the compiled program.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/bytecode.h"
#include "backend/compiler.h"
#include "module/module.h"
#include "story_gen.h"

namespace {

// Times the whole path: every round starts from a new module, so setting the source, building the
// tree, compiling and freeing the results all count, while generating the story does not.
void BM_LexParseCompileStory(benchmark::State& state) {
  std::size_t lines = 0;
  const std::string story = bench::generateStoryLines(100000, &lines, true);
  std::size_t code_bytes = 0;
  std::size_t constants = 0;
  for (auto _ : state) {
    auto m = module::Module::initWithoutRoot();
    auto* f = *m->addFileAtPath("story.qorl");
    f->setSource(story);
    if (!f->buildTree()) {
      state.SkipWithError("the generated story does not parse");
      // SkipWithError only marks the run as failed; the loop has to be left by hand. The counters
      // below are still set, with both sizes at 0 if the first round fails.
      break;
    }
    auto bytecode = backend::compiler::compileModule(*m, story.size());
    if (!bytecode) {
      state.SkipWithError("the generated story does not compile");
      break;
    }
    // Overwritten each round, so the counters show the size of the last compiled program, not a
    // sum.
    code_bytes = bytecode->instructions.size();
    constants = bytecode->constants.size();
    benchmark::DoNotOptimize(bytecode);
  }
  // kIsRate divides the total by the measured time: 20 rounds of 100,000 lines in 4 s give 500,000
  // lines per second, or 200 ms a round.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["code_bytes"] = static_cast<double>(code_bytes);
  state.counters["constants"] = static_cast<double>(constants);
}
BENCHMARK(BM_LexParseCompileStory)->Unit(benchmark::kMillisecond);

// The compile phase alone, on a tree parsed once.
void BM_CompileStory(benchmark::State& state) {
  std::size_t lines = 0;
  const std::string story = bench::generateStoryLines(100000, &lines, true);
  auto m = module::Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("story.qorl");
  f->setSource(story);
  // Runs before the loop, so lexing and parsing stay out of the timing.
  if (!f->buildTree()) {
    state.SkipWithError("the generated story does not parse");
    return;
  }
  for (auto _ : state) {
    auto bytecode = backend::compiler::compileModule(*m, story.size());
    if (!bytecode) {
      state.SkipWithError("the generated story does not compile");
      break;
    }
    benchmark::DoNotOptimize(bytecode);
    // The module is shared by all rounds, so its error list is emptied before the next compile;
    // this is timed too.
    m->errors.clear();
  }
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileStory)->Unit(benchmark::kMillisecond);

}  // namespace
