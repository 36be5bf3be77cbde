// The flow graph of a generated file of 1,500 boughs in groups of ten, each
// bough diverting ahead within its group, every third one through a fork of
// four choices (about 2,400 nodes and 4,200 edges, long edges through
// placeholders). Goals: rebuild with the parse < 100 ms, the layout alone
// < 30 ms; a "Current File" rebuild of a 2,000-line file < 10 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/flow_graph.h"
#include "editor/flow_layout.h"
#include "editor/symbol_index.h"

namespace {

std::string target(std::size_t i, std::size_t ahead) {
  const std::size_t base = i / 10 * 10;
  const std::size_t t = i + ahead;
  return t < base + 10 ? "=> b_" + std::to_string(t) : "fin";
}

std::string storyOfBoughs(std::size_t boughs) {
  std::string out;
  for (std::size_t i = 0; i < boughs; ++i) {
    const std::string n = std::to_string(i);
    out += "=== b_" + n + " {\n";
    out += "    :Narrator: \"Scene " + n + ".\"\n";
    if (i % 10 % 3 == 0) {
      out += "    fork menu_" + n + " {\n";
      out += "        ~ \"Onward\" #go { " + target(i, 1) + " }\n";
      out += "        ~ \"Skip\" { " + target(i, 2) + " }\n";
      out += "        ~ \"Far\" { " + target(i, 5) + " }\n";
      out += "        ~ \"Again\" { =>^ b_" + n + ".menu_" + n + " }\n";
      out += "    }\n";
    } else {
      out += "    if flag_" + n + " { " + target(i, 5) + " }\n";
      out += "    " + target(i, 1) + "\n";
    }
    out += "}\n";
  }
  return out;
}

struct Project {
  Project() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    big = root + "/big.qorl";
    std::ofstream(big) << storyOfBoughs(1500);
    small = root + "/small.qorl";
    std::ofstream(small) << storyOfBoughs(303);
    index.indexFile(big);
    index.indexFile(small);
  }
  ~Project() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root, big, small;
  editor::SymbolIndex index;
};

Project& project() {
  static Project p;
  return p;
}

void BM_FlowGraphRebuild(benchmark::State& state) {
  auto& p = project();
  editor::FlowGraph graph;
  for (auto _ : state) graph.rebuild(p.index, p.big);
  state.counters["nodes"] = static_cast<double>(graph.nodes.size());
  state.counters["edges"] = static_cast<double>(graph.edges.size());
}
BENCHMARK(BM_FlowGraphRebuild)->Unit(benchmark::kMillisecond);

void BM_FlowGraphLayoutOnly(benchmark::State& state) {
  auto& p = project();
  editor::FlowGraph graph;
  graph.rebuild(p.index, p.big);
  for (auto _ : state) editor::flow_layout::layoutGraph(graph);
  state.counters["nodes"] = static_cast<double>(graph.nodes.size());
}
BENCHMARK(BM_FlowGraphLayoutOnly)->Unit(benchmark::kMillisecond);

void BM_FlowGraphCurrentFile2000Lines(benchmark::State& state) {
  auto& p = project();
  editor::FlowGraph graph;
  for (auto _ : state) graph.rebuild(p.index, p.small);
  std::size_t lines = 0;
  std::ifstream in(p.small);
  for (std::string line; std::getline(in, line);) ++lines;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["nodes"] = static_cast<double>(graph.nodes.size());
}
BENCHMARK(BM_FlowGraphCurrentFile2000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
