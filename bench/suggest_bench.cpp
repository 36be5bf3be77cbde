// "Did you mean": one misspelt name against 5,000 long names of the same
// length (the worst case for the length filter). Goal: well under a
// millisecond per look-up, so a large story with many typos checks quickly.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "module/suggest.h"

namespace {

void BM_ClosestAmongLongNames(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    std::string n = "v";
    for (int k = 0; k < 480; ++k) n += static_cast<char>('a' + rng() % 10);
    names.push_back(n);
  }
  std::string typo = names[10];
  typo.back() = typo.back() == 'q' ? 'r' : 'q';
  for (auto _ : state) {
    auto found = module::suggest::closest(typo, std::span<const std::string>(names));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ClosestAmongLongNames)->Unit(benchmark::kMicrosecond);

}  // namespace
