// `qorl check` of a 180,000-line story whose 5,000 boughs each carry one
// warning, against the same story without them: the listing finds each
// record's line through a line table, so the warnings add little. Goal: the
// story with warnings within 1.5x of the clean one. BM_Listing times the
// listing alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "backend/bytecode.h"
#include "backend/pipeline.h"
#include "module/module.h"

namespace {

// 5,000 boughs of 36 lines; with `warn` every fork's second choice neither
// diverts nor ends ("choice has no divert or 'fin'").
std::string story(bool warn) {
  std::string out;
  for (int n = 0; n < 5000; ++n) {
    const std::string b = std::to_string(n);
    out += "=== b" + b + " {\n";
    for (int k = 0; k < 10; ++k) out += "    :Narrator: \"Line " + std::to_string(k) + " of bough " + b + ".\" #travel\n";
    out += "    var a0 = " + std::to_string(n % 7) + " + 1\n";
    for (int k = 1; k < 10; ++k)
      out += "    var a" + std::to_string(k) + " = a" + std::to_string(k - 1) + " * 2 + " + std::to_string(k) + " - a0 % 3\n";
    for (int k = 0; k < 10; ++k)
      out += "    if a" + std::to_string(k) + " > 3 { :Mara: \"Big {a" + std::to_string(k) +
             "}\" } else { :: \"Small {a0}\" }\n";
    out += "    fork {\n        ~ \"Onwards\" { => b" + std::to_string(n + 1) + " }\n";
    out += warn ? "        ~ \"Stay\" { :: \"Here.\" }\n" : "        ~ \"Stay\" { => b" + b + " }\n";
    out += "    }\n}\n";
  }
  return out + "=== b5000 {\n    fin\n}\n";
}

std::string writeStory(bool warn) {
  const auto path = std::filesystem::temp_directory_path() / (warn ? "mirvel-listing-warn.qorl" : "mirvel-listing-clean.qorl");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << story(warn);
  return path.string();
}

// What `qorl check` does: load, parse, compile, write the listing.
void BM_Check(benchmark::State& state) {
  const bool warn = state.range(0) != 0;
  const std::string path = writeStory(warn);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto mod = module::Module::init(path);
    if (!mod) {
      state.SkipWithError("load failed");
      return;
    }
    auto bc = backend::pipeline::generateBytecode(**mod);
    benchmark::DoNotOptimize(bc);
    std::ostringstream sink;
    (void)(*mod)->writeErrors(sink, module::Module::Colour::off);
    bytes = sink.str().size();
  }
  state.counters["listing_bytes"] = static_cast<double>(bytes);
  std::filesystem::remove(path);
}
BENCHMARK(BM_Check)->Arg(0)->Arg(1)->ArgName("warnings")->Unit(benchmark::kMillisecond);

// The listing of the 5,000 warnings alone.
void BM_Listing(benchmark::State& state) {
  const std::string path = writeStory(true);
  auto mod = module::Module::init(path);
  if (!mod) {
    state.SkipWithError("load failed");
    return;
  }
  (void)backend::pipeline::generateBytecode(**mod);
  const auto records = (*mod)->errors;
  for (auto _ : state) {
    state.PauseTiming();
    (*mod)->errors = records;
    std::ostringstream sink;
    state.ResumeTiming();
    (void)(*mod)->writeErrors(sink, module::Module::Colour::off);
    benchmark::DoNotOptimize(sink);
  }
  state.counters["records"] = static_cast<double>(records.size());
  std::filesystem::remove(path);
}
BENCHMARK(BM_Listing)->Unit(benchmark::kMillisecond);

}  // namespace
