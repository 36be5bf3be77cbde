// The flow graph of a generated file of 1,500 boughs in groups of ten, each
// bough diverting ahead within its group, every third one through a fork of
// four choices (about 2,400 nodes and 4,200 edges, long edges through
// placeholders). Goals: rebuild with the parse < 100 ms, the layout alone
// < 30 ms; a "Current File" rebuild of a 2,000-line file < 10 ms.
//
// The view: a laid-out graph of about 2,000 nodes and 3,000 edges (ten file
// groups, forks of three choices, labelled edges) painted on the recording
// canvas in a 600 x 900 panel at zoom 1.0 and at 0.25 (the laid-out graph is
// about 13,500 x 2,750 points at 0.25, so the panel shows part of it), and at
// 0.25 in a panel holding all of it: goal under 2 ms a frame and no heap
// allocation per steady frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/flow_graph.h"
#include "analysis/flow_layout.h"
#include "analysis/symbol_index.h"

#include "alloc_counter.h"
#include "config/theme.h"
#include "rendering/recording_canvas.h"
#include "ui/views/flow_graph_view.h"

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
  analysis::SymbolIndex index;
};

Project& project() {
  static Project p;
  return p;
}

void BM_FlowGraphRebuild(benchmark::State& state) {
  auto& p = project();
  analysis::FlowGraph graph;
  for (auto _ : state) graph.rebuild(p.index, p.big);
  state.counters["nodes"] = static_cast<double>(graph.nodes.size());
  state.counters["edges"] = static_cast<double>(graph.edges.size());
}
BENCHMARK(BM_FlowGraphRebuild)->Unit(benchmark::kMillisecond);

void BM_FlowGraphLayoutOnly(benchmark::State& state) {
  auto& p = project();
  analysis::FlowGraph graph;
  graph.rebuild(p.index, p.big);
  for (auto _ : state) analysis::flow_layout::layoutGraph(graph);
  state.counters["nodes"] = static_cast<double>(graph.nodes.size());
}
BENCHMARK(BM_FlowGraphLayoutOnly)->Unit(benchmark::kMillisecond);

void BM_FlowGraphCurrentFile2000Lines(benchmark::State& state) {
  auto& p = project();
  analysis::FlowGraph graph;
  for (auto _ : state) graph.rebuild(p.index, p.small);
  std::size_t lines = 0;
  std::ifstream in(p.small);
  for (std::string line; std::getline(in, line);) ++lines;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["nodes"] = static_cast<double>(graph.nodes.size());
}
BENCHMARK(BM_FlowGraphCurrentFile2000Lines)->Unit(benchmark::kMillisecond);

// Ten files of 150 boughs; every third bough holds a fork of three choices;
// each bough leads to the next (every fourth edge with a condition), each
// fork's choices lead 1, 2 and 4 boughs ahead, and each file ends in a fin.
analysis::FlowGraph viewGraph() {
  using analysis::FlowGraph;
  FlowGraph g;
  auto add = [&](FlowGraph::NodeKind kind, std::string id, std::string label, std::optional<std::size_t> parent) {
    FlowGraph::Node n;
    n.kind = kind;
    n.id = std::move(id);
    n.label = std::move(label);
    n.file = "/story/file.qorl";
    n.start_line = g.nodes.size() + 1;
    n.parent = parent;
    g.nodes.push_back(std::move(n));
    if (parent) g.nodes[*parent].children.push_back(g.nodes.size() - 1);
    return g.nodes.size() - 1;
  };
  auto link = [&](std::size_t from, std::size_t to, FlowGraph::EdgeKind kind, std::optional<std::string> condition,
                  std::optional<std::uint16_t> choice) {
    FlowGraph::Edge e;
    e.from = from;
    e.to = to;
    e.kind = kind;
    e.condition = std::move(condition);
    e.in_choice = choice.has_value();
    e.choice_index = choice.value_or(0);
    g.edges.push_back(std::move(e));
  };
  for (int f = 0; f < 10; ++f) {
    const std::size_t file = add(FlowGraph::NodeKind::file, "__file_" + std::to_string(f),
                                 "chapter" + std::to_string(f) + ".qorl", std::nullopt);
    std::vector<std::size_t> boughs, forks;
    for (int b = 0; b < 150; ++b) {
      const std::string name = "scene_" + std::to_string(f) + "_" + std::to_string(b);
      boughs.push_back(add(FlowGraph::NodeKind::bough, name, name, file));
    }
    for (int b = 0; b < 150; b += 3) {
      const std::size_t fork = add(FlowGraph::NodeKind::fork, g.nodes[boughs[b]].id + ".menu", "menu", boughs[b]);
      for (const char* text : {"\"Open the door\"", "\"Wait a little longer\"", "\"Leave\""}) {
        FlowGraph::ChoiceInfo c;
        c.text = text;
        c.unique = text[1] == 'L';
        g.nodes[fork].choices.push_back(std::move(c));
      }
      forks.push_back(fork);
    }
    const std::size_t end = add(FlowGraph::NodeKind::end, "__end_" + std::to_string(f), "fin", file);
    auto ahead = [&](std::size_t b, std::size_t n) { return b + n < boughs.size() ? boughs[b + n] : end; };
    for (std::size_t b = 0; b < boughs.size(); ++b) {
      link(boughs[b], ahead(b, 1), FlowGraph::EdgeKind::plain,
           b % 4 == 0 ? std::optional<std::string>("gold > " + std::to_string(b)) : std::nullopt, std::nullopt);
    }
    for (std::size_t k = 0; k < forks.size(); ++k) {
      const std::size_t b = k * 3;
      for (std::uint16_t c = 0; c < 3; ++c) {
        link(forks[k], ahead(b, c == 2 ? 4 : c + 1), FlowGraph::EdgeKind::choice, std::nullopt, c);
      }
    }
  }
  analysis::flow_layout::layoutGraph(g);
  return g;
}

void paintFrames(benchmark::State& state, float zoom, bool wholeGraph = false) {
  static const analysis::FlowGraph graph = viewGraph();
  auto created = rendering::RecordingCanvas::create();
  if (!created || !(*created)->loadFonts(14, 15)) std::abort();
  auto canvas = std::move(*created);
  ui::FlowGraphView view;
  view.graph = &graph;
  view.zoom = zoom;
  ui::ViewArea area = ui::ViewArea::fromRect({0, 0, 600, 900}, 0, 0, 0);
  const config::Theme& theme = config::Theme::themes[0];
  if (wholeGraph) {
    // A panel as large as the graph, its top at the graph's top: nothing is culled.
    float maxX = 0, minY = 0, maxY = 0;
    for (const auto& p : graph.positions) {
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    area = ui::ViewArea::fromRect({0, 0, maxX * view.scale() + 300, (maxY - minY) * view.scale() + 200}, 0, 0, 0);
    view.panY = -(area.bounds.height - 44) / 2 - minY * view.scale() + 60;
  }
  std::size_t allocs = 0;
  std::size_t instances = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    (void)canvas->beginFrame();
    if (!view.paint(*canvas, area, theme)) std::abort();
    (void)canvas->endFrame();
    allocs = bench::gAllocations.load() - before;
    instances = 0;
    for (std::size_t b = 0; b < canvas->frame().batchesInUse(); ++b) instances += canvas->frame().batches()[b].count;
  }
  state.counters["allocs/frame"] = static_cast<double>(allocs);
  state.counters["nodes"] = static_cast<double>(graph.nodes.size());
  state.counters["edges"] = static_cast<double>(graph.edges.size());
  state.counters["instances"] = static_cast<double>(instances);
  float maxX = 0, minY = 0, maxY = 0;
  for (const auto& p : graph.positions) {
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  state.counters["extent_w_pt"] = static_cast<double>(maxX * view.scale());
  state.counters["extent_h_pt"] = static_cast<double>((maxY - minY) * view.scale());
}

void BM_FlowGraphViewFrameZoom100(benchmark::State& state) { paintFrames(state, 1.0f); }
BENCHMARK(BM_FlowGraphViewFrameZoom100)->Unit(benchmark::kMicrosecond);

void BM_FlowGraphViewFrameZoom25(benchmark::State& state) { paintFrames(state, 0.25f); }
BENCHMARK(BM_FlowGraphViewFrameZoom25)->Unit(benchmark::kMicrosecond);

// The worst case: at 0.25 in a panel as large as the whole graph, every node and edge drawn.
void BM_FlowGraphViewFrameZoom25AllVisible(benchmark::State& state) { paintFrames(state, 0.25f, true); }
BENCHMARK(BM_FlowGraphViewFrameZoom25AllVisible)->Unit(benchmark::kMicrosecond);

}  // namespace
