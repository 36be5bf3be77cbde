// The story machine: recursive fib, a loop of arithmetic and globals, loops
// of plain and of interpolated dialogue lines (with the heap allocations
// they make), the same with a locale table installed, and a walk
// through a generated story of 500 boughs (dialogue, visit counts and forks)
// driven by a runner that always picks a choice.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "alloc_counter.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "runtime/vm.h"

namespace {

namespace fs = std::filesystem;

struct Compiled {
  std::unique_ptr<module::Module> mod;
  backend::bytecode::Bytecode bytecode;
};

Compiled compile(const std::string& name, const std::string& source) {
  const fs::path dir = fs::temp_directory_path() / "mirvel_vm_bench";
  fs::create_directories(dir);
  const fs::path file = dir / name;
  std::ofstream(file) << source;
  Compiled c;
  c.mod = std::move(*module::Module::init(file.string()));
  auto bc = backend::pipeline::generateBytecode(*c.mod);
  if (!bc) std::abort();
  c.bytecode = std::move(*bc);
  return c;
}

struct Counter {
  runtime::vm::Runner runner;
  std::uint64_t lines = 0;
  std::uint64_t forks = 0;
};

Counter counter() {
  Counter c;
  c.runner.onLine = [](runtime::vm::Runner& r, runtime::vm::Vm& m, const runtime::vm::StoryLine&) {
    ++reinterpret_cast<Counter&>(r).lines;
    m.paused = false;
  };
  c.runner.onChoices = [](runtime::vm::Runner& r, runtime::vm::Vm& m, std::span<const runtime::vm::StoryChoice> cs) {
    auto& self = reinterpret_cast<Counter&>(r);
    (void)m.choose(cs.empty() ? 0 : self.forks++ % cs.size());
  };
  return c;
}

void runToEnd(const backend::bytecode::Bytecode& bc, const char* bough) {
  Counter c = counter();
  auto m = std::move(*runtime::vm::Vm::init(bc, c.runner));
  if (!m->start(bough)) std::abort();
  while (m->canContinue() && !m->paused) {
    if (!m->run()) std::abort();
  }
}

void BM_Fib(benchmark::State& state) {
  const auto c = compile("fib.qorl",
                         "var result = 0\n"
                         "fn fib |n| {\n  if n < 2 {\n    return n\n  }\n  return fib(n - 1) + fib(n - 2)\n}\n"
                         "=== main {\n  result = fib(25)\n}\n");
  for (auto _ : state) runToEnd(c.bytecode, "main");
}
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);

void BM_ArithmeticLoop(benchmark::State& state) {
  const auto c = compile("loop.qorl",
                         "var total = 0\nvar i = 0\n"
                         "=== main {\n  i = 0\n  while i < 1000000 {\n    total = total + i * 2 % 7\n    i += 1\n  }\n}\n");
  for (auto _ : state) runToEnd(c.bytecode, "main");
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond);

// Runs a story of lines from one loop, counting lines and the heap
// allocations the machine makes for them.
void linesFromLoop(benchmark::State& state, const Compiled& c, const runtime::vm::LocaleTable* table = nullptr) {
  std::uint64_t lines = 0;
  std::size_t allocs = 0;
  for (auto _ : state) {
    Counter cnt = counter();
    auto m = std::move(*runtime::vm::Vm::init(c.bytecode, cnt.runner));
    m->locale = table;
    if (!m->start("main")) std::abort();
    // The first line is past the start; count from there.
    if (!m->run()) std::abort();
    const std::size_t before = bench::gAllocations.load();
    while (m->canContinue() && !m->paused) {
      if (!m->run()) std::abort();
    }
    allocs += bench::gAllocations.load() - before;
    lines += cnt.lines;
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["allocs/line"] = static_cast<double>(allocs) / static_cast<double>(lines ? lines : 1);
}

// 100,000 lines from one loop; a plain line borrows its text from the
// bytecode, so the machine allocates nothing for it.
void BM_DialogueLines(benchmark::State& state) {
  const auto c = compile("lines.qorl",
                         "var i = 0\n"
                         "=== main {\n  while i < 100000 {\n    :Guide: \"A line.\" #tag\n    i += 1\n  }\n}\n");
  linesFromLoop(state, c);
}
BENCHMARK(BM_DialogueLines)->Unit(benchmark::kMillisecond);

// 100,000 lines interpolating a whole number: the text is built in a buffer
// the machine reuses, so these allocate nothing either.
void BM_InterpolatedLines(benchmark::State& state) {
  const auto c = compile("numbered.qorl",
                         "=== main {\n  var n = 0\n  while n < 100000 {\n    n = n + 1\n"
                         "    :Narrator: \"Line {n} of the walk\" #beat\n  }\n}\n");
  linesFromLoop(state, c);
}
BENCHMARK(BM_InterpolatedLines)->Unit(benchmark::kMillisecond);

// 100,000 lines with line IDs played with a locale table installed: 0 a
// plain line, 1 one interpolating a number. Each translation is written as
// a compiled locale file holds it (escapes as in the source), resolved when
// its line is first played.
void BM_TranslatedLines(benchmark::State& state) {
  const bool numbered = state.range(0) != 0;
  const auto c = compile(numbered ? "translated_numbered.qorl" : "translated.qorl",
                         "=== main {\n  var n = 0\n  while n < 100000 {\n    n = n + 1\n" +
                             std::string(numbered ? "    :Narrator: \"Line {n} of the walk\" #beat @LINE0000-00000002\n"
                                                  : "    :Guide: \"A line.\" #tag @LINE0000-00000001\n") +
                             "  }\n}\n");
  runtime::vm::LocaleTable table;
  table.texts["LINE0000-00000001"] = "Une \\\"ligne\\\".";
  table.texts["LINE0000-00000002"] = "Ligne {0} \\{du\\} chemin";
  linesFromLoop(state, c, &table);
}
BENCHMARK(BM_TranslatedLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 500 boughs, each with four lines (one reading a visit count) and a fork of
// two choices leading on; the walk stops after 1,000,000 lines.
std::string walkStory() {
  std::string s;
  for (int i = 0; i < 500; ++i) {
    const std::string n = std::to_string(i);
    const std::string next = std::to_string((i + 1) % 500);
    const std::string skip = std::to_string((i + 7) % 500);
    s += "=== b" + n + " {\n";
    s += "  :Guide: \"Room " + n + ", first line.\" #room\n";
    s += "  :: \"Second line of room " + n + ".\"\n";
    s += "  if b" + n + " > 3 {\n    :: \"Been here before.\"\n  } else {\n    :: \"New here.\"\n  }\n";
    s += "  :Guide: \"Choose.\"\n";
    s += "  fork {\n";
    s += "    ~ \"Onward\" { => b" + next + " }\n";
    s += "    ~ \"Leap\" { => b" + skip + " }\n";
    s += "  }\n}\n";
  }
  return s;
}

void BM_StoryWalk(benchmark::State& state) {
  const auto c = compile("walk.qorl", walkStory());
  std::uint64_t lines = 0;
  for (auto _ : state) {
    Counter cnt = counter();
    auto m = std::move(*runtime::vm::Vm::init(c.bytecode, cnt.runner));
    if (!m->start("b0")) std::abort();
    while (m->canContinue() && !m->paused && cnt.lines < 1000000) {
      if (!m->run()) std::abort();
    }
    lines += cnt.lines;
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoryWalk)->Unit(benchmark::kMillisecond);

}  // namespace
