// Loads and parses a generated story of about 100,000 lines (goal: at least
// 1,000,000 lines per second for lexing and parsing). Reports lines per
// second and heap allocations per syntax-tree statement.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "alloc_counter.h"
#include "module/module.h"
#include "story_gen.h"

namespace {

// Counts the statements of a tree, nested ones included.
std::size_t countStatements(utils::arena::Slice<frontend::ast::Statement> list);

std::size_t countBody(const frontend::ast::Statement& s) {
  using namespace frontend::ast;
  switch (s.kind()) {
    case StatementKind::bough_statement: return countStatements(s.as<BoughStatement>().body);
    case StatementKind::fork_statement: return countStatements(s.as<ForkStatement>().body);
    case StatementKind::choice_statement: return countStatements(s.as<ChoiceStatement>().body);
    case StatementKind::function_statement: return countStatements(s.as<FunctionStatement>().body);
    case StatementKind::for_statement: return countStatements(s.as<ForStatement>().body);
    case StatementKind::if_statement: {
      const auto& x = s.as<IfStatement>();
      return countStatements(x.then_branch) + (x.else_branch ? countStatements(*x.else_branch) : 0);
    }
    default: return 0;
  }
}

std::size_t countStatements(utils::arena::Slice<frontend::ast::Statement> list) {
  std::size_t n = list.size();
  for (const auto& s : list) n += countBody(s);
  return n;
}

// In-memory: lex and parse only.
void BM_ParseStory(benchmark::State& state) {
  std::size_t lines = 0;
  const std::string story = bench::generateStoryLines(100000, &lines);
  std::size_t statements = 0;
  std::size_t allocs = 0;
  // The first parse on a thread also pays for mapping fresh memory; later
  // modules reuse the blocks of earlier ones. Report that first parse apart.
  {
    const auto start = std::chrono::steady_clock::now();
    auto m = module::Module::initWithoutRoot();
    auto* f = *m->addFileAtPath("story.qorl");
    f->setSource(story);
    benchmark::DoNotOptimize(f->buildTree());
    state.counters["first_parse_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  for (auto _ : state) {
    auto m = module::Module::initWithoutRoot();
    auto* f = *m->addFileAtPath("story.qorl");
    f->setSource(story);
    const std::size_t before = bench::gAllocations.load();
    const auto r = f->buildTree();
    allocs += bench::gAllocations.load() - before;
    if (!r) state.SkipWithError("the generated story does not parse");
    statements = countStatements(f->statements);
  }
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["allocs/statement"] =
      static_cast<double>(allocs) / static_cast<double>(statements * state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * story.size()));
}
BENCHMARK(BM_ParseStory)->Unit(benchmark::kMillisecond);

// From disk: init, read, include walk and parse, as a user of modules does.
void BM_LoadAndParseStory(benchmark::State& state) {
  std::size_t lines = 0;
  const std::string story = bench::generateStoryLines(100000, &lines);
  char dir[] = "/tmp/mirvel-parse-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  const std::string path = std::string(dir) + "/story.qorl";
  std::ofstream(path, std::ios::binary) << story;
  for (auto _ : state) {
    auto m = module::Module::init(path);
    if (!m || !(*m)->main_file->loadSource() || !(*m)->resolveIncludes() || !(*m)->main_file->buildTree()) {
      state.SkipWithError("loading failed");
      break;
    }
  }
  std::remove(path.c_str());
  ::rmdir(dir);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadAndParseStory)->Unit(benchmark::kMillisecond);

}  // namespace
