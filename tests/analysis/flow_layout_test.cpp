#include "analysis/flow_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "analysis/flow_graph.h"

namespace {

using analysis::FlowGraph;
using namespace analysis::flow_layout;

std::pmr::memory_resource* heap() { return std::pmr::new_delete_resource(); }

// --- The plain algorithm, kept as the reference for the fast one ----------------

std::vector<std::uint32_t> slotsOf(const LayeredGraph& g) {
  std::vector<std::uint32_t> slot(g.nodes.size(), 0);
  for (const auto& list : g.layers) {
    for (std::size_t k = 0; k < list.size(); ++k) slot[list[k]] = static_cast<std::uint32_t>(k);
  }
  return slot;
}

std::uint64_t plainCrossings(const LayeredGraph& g, const std::vector<std::uint32_t>& slot) {
  std::uint64_t count = 0;
  for (std::uint32_t l = 0; l < g.highest; ++l) {
    for (std::size_t i = 0; i < g.links.size(); ++i) {
      for (std::size_t j = i + 1; j < g.links.size(); ++j) {
        auto ends = [&](const Link& k, std::uint32_t& top, std::uint32_t& bottom) {
          const auto la = g.nodes[k.a].layer;
          const auto lb = g.nodes[k.b].layer;
          if (la == l && lb == l + 1) {
            top = k.a;
            bottom = k.b;
            return true;
          }
          if (lb == l && la == l + 1) {
            top = k.b;
            bottom = k.a;
            return true;
          }
          return false;
        };
        std::uint32_t ti, bi, tj, bj;
        if (!ends(g.links[i], ti, bi) || !ends(g.links[j], tj, bj)) continue;
        count += (slot[ti] < slot[tj]) != (slot[bi] < slot[bj]);
      }
    }
  }
  return count;
}

std::uint64_t plainInversions(const LayeredGraph& g, const std::vector<std::uint32_t>& slot, std::uint32_t layer,
                              std::uint32_t x, std::uint32_t y) {
  // One scan of the whole link list for the pair's links, then every pair.
  std::vector<std::uint32_t> upX, upY, downX, downY;
  for (const Link& k : g.links) {
    if (layer > 0 && g.nodes[k.a].layer == layer - 1) {
      if (k.b == x) upX.push_back(slot[k.a]);
      if (k.b == y) upY.push_back(slot[k.a]);
    }
    if (layer < g.highest && g.nodes[k.b].layer == layer + 1) {
      if (k.a == x) downX.push_back(slot[k.b]);
      if (k.a == y) downY.push_back(slot[k.b]);
    }
  }
  std::uint64_t count = 0;
  for (auto p : upX) {
    for (auto q : upY) count += q < p;
  }
  for (auto s : downX) {
    for (auto t : downY) count += t < s;
  }
  return count;
}

void plainSwapPass(const LayeredGraph& g, std::pmr::vector<std::uint32_t>& list, std::vector<std::uint32_t>& slot,
                   std::uint32_t layer) {
  const std::size_t n = list.size();
  bool swapped = true;
  for (std::size_t pass = 0; swapped && pass < n; ++pass) {
    swapped = false;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const auto a = list[k];
      const auto b = list[k + 1];
      const auto before = plainInversions(g, slot, layer, a, b);
      std::swap(list[k], list[k + 1]);
      std::swap(slot[a], slot[b]);
      const auto after = plainInversions(g, slot, layer, b, a);
      if (after < before) {
        swapped = true;
      } else {
        std::swap(list[k], list[k + 1]);
        std::swap(slot[a], slot[b]);
      }
    }
  }
}

void plainMinimize(LayeredGraph& g, std::pmr::memory_resource*) {
  if (g.highest == 0) return;
  auto slot = slotsOf(g);
  auto best = g.layers;
  auto bestCount = plainCrossings(g, slot);
  auto sweep = [&](std::uint32_t l, bool down) {
    auto& list = g.layers[l];
    if (list.size() < 2) return;
    std::vector<std::pair<double, std::uint32_t>> keys;
    for (auto e : list) {
      double sum = 0;
      int count = 0;
      for (const Link& k : g.links) {
        if (down && k.b == e && g.nodes[k.a].layer + 1 == l + 0 && l > 0) {
          sum += slot[k.a];
          ++count;
        }
        if (!down && k.a == e && g.nodes[k.b].layer == l + 1) {
          sum += slot[k.b];
          ++count;
        }
      }
      keys.push_back({count ? sum / count : static_cast<double>(slot[e]), e});
    }
    std::sort(keys.begin(), keys.end(), [&](const auto& x, const auto& y) {
      return x.first != y.first ? x.first < y.first : slot[x.second] < slot[y.second];
    });
    for (std::size_t k = 0; k < list.size(); ++k) {
      list[k] = keys[k].second;
      slot[list[k]] = static_cast<std::uint32_t>(k);
    }
    plainSwapPass(g, list, slot, l);
  };
  for (int it = 0; it < 4; ++it) {
    for (std::uint32_t l = 1; l <= g.highest; ++l) sweep(l, true);
    for (std::uint32_t l = g.highest; l-- > 0;) sweep(l, false);
    const auto count = plainCrossings(g, slot);
    if (count < bestCount) {
      bestCount = count;
      best = g.layers;
    }
  }
  g.layers = best;
}

// A graph of bare nodes (parents given) and plain edges.
FlowGraph graphOf(std::size_t n, const std::vector<std::pair<std::size_t, std::size_t>>& edges,
                  const std::vector<std::pair<std::size_t, std::size_t>>& parentOf = {}) {
  FlowGraph g;
  g.nodes.resize(n);
  for (auto [child, parent] : parentOf) {
    g.nodes[child].parent = parent;
    g.nodes[parent].children.push_back(child);
  }
  for (auto [from, to] : edges) {
    FlowGraph::Edge e;
    e.from = from;
    e.to = to;
    g.edges.push_back(e);
  }
  return g;
}

using P = FlowGraph::Point;

// --- Edge cases ---------------------------------------------------------------------

TEST(FlowLayout, WithoutEdgesNodesAreStacked) {
  FlowGraph g = graphOf(3, {}, {{1, 0}});
  layoutGraph(g);
  EXPECT_EQ(g.positions, (std::vector<P>{{0, 0}, {0, 1.5f}, {0, 3.0f}}));
}

TEST(FlowLayout, BackEdgeIsReversedAndSelfLoopsDoNotHoldLayers) {
  const std::vector<LayoutEdge> edges = {{0, 1}, {1, 0}};
  const auto rev = removeCycles(2, edges, heap());
  EXPECT_EQ(std::vector<bool>(rev.begin(), rev.end()), (std::vector<bool>{false, true}));
  const bool flags[] = {false, true};
  const auto layers = assignLayers(2, edges, flags, heap());
  EXPECT_EQ(std::vector<std::uint32_t>(layers.begin(), layers.end()), (std::vector<std::uint32_t>{0, 1}));

  // A self-loop (reversed by the search) must not keep B and what follows at 0.
  const std::vector<LayoutEdge> loop = {{0, 1}, {1, 1}, {1, 2}};
  const auto rev2 = removeCycles(3, loop, heap());
  EXPECT_TRUE(rev2[1]);
  const bool flags2[] = {rev2[0], rev2[1], rev2[2]};
  const auto layers2 = assignLayers(3, loop, flags2, heap());
  EXPECT_EQ(std::vector<std::uint32_t>(layers2.begin(), layers2.end()), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(FlowLayout, LongEdgeGoesThroughPlaceholdersWithoutPositions) {
  const std::vector<LayoutEdge> edges = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
  LayeredGraph g = layeredLayout(4, edges, heap(), minimizeCrossings);
  ASSERT_EQ(g.nodes.size(), 6u);
  EXPECT_FALSE(g.nodes[4].real);
  EXPECT_EQ(g.nodes[4].layer, 1u);
  EXPECT_FALSE(g.nodes[5].real);
  EXPECT_EQ(g.nodes[5].layer, 2u);
  ASSERT_EQ(g.links.size(), 6u);
  EXPECT_EQ(g.links[3].a, 0u);
  EXPECT_EQ(g.links[3].b, 4u);
  EXPECT_EQ(g.links[4].b, 5u);
  EXPECT_EQ(g.links[5].b, 3u);
  EXPECT_EQ(g.highest, 3u);

  FlowGraph fg = graphOf(4, {{0, 1}, {1, 2}, {2, 3}, {0, 3}});
  layoutGraph(fg);
  ASSERT_EQ(fg.positions.size(), 4u);
  // Columns of two entries (one a placeholder) are centred on 0.
  EXPECT_EQ(fg.positions[0], (P{0, 0}));
  EXPECT_EQ(fg.positions[3], (P{9, 0}));
  EXPECT_EQ(std::abs(fg.positions[1].y), 0.75f);
  EXPECT_EQ(fg.positions[1].x, 3.0f);
}

TEST(FlowLayout, ContainerOfTwoUnconnectedChildren) {
  // C holds X and Y; the only edge runs from C to D at the top level.
  FlowGraph g = graphOf(4, {{0, 3}}, {{1, 0}, {2, 0}});
  layoutGraph(g);
  // C's size 5.4 centres it in its column; X and Y sit at 0.5 and 3.0 inside,
  // moved by (0.75, 1.15) from C's top-left corner (C's y is its centre). C
  // is 0.75 + 2 + 0.25 wide, so D's column starts the gap of 1 after it.
  EXPECT_EQ(g.positions[0], (P{0, 0}));
  EXPECT_EQ(g.positions[3], (P{4, 0}));
  const float top = -5.4f / 2;
  EXPECT_FLOAT_EQ(g.positions[1].x, 0.75f);
  EXPECT_FLOAT_EQ(g.positions[1].y, top + 1.15f + 0.5f);
  EXPECT_FLOAT_EQ(g.positions[2].y, top + 1.15f + 3.0f);
}

TEST(FlowLayout, FileGroupOfOneLeafIsTwoPointNineHigh) {
  // G holds X; X's self-loop is the only edge and stays inside G, so the top
  // level is stacked: G (2.9 high) then D.
  FlowGraph g = graphOf(3, {{1, 1}}, {{1, 0}});
  layoutGraph(g);
  EXPECT_FLOAT_EQ(g.positions[2].y - g.positions[0].y, 2.9f / 2 + 1.5f + 0.5f);
  EXPECT_FLOAT_EQ(g.positions[0].y, -(2.9f + 1.5f + 1.0f) / 2 + 2.9f / 2);
  EXPECT_FLOAT_EQ(g.positions[1].x, 0.75f);
  EXPECT_FLOAT_EQ(g.positions[1].y, g.positions[0].y - 2.9f / 2 + 1.15f + 0.5f);
}

// The vertical extent a node's drawing takes: a leaf its 1.0 of height around
// its centre; a container its children's extents with the title band (1.15)
// above and the margin (0.75) below.
struct Extent {
  float top;
  float bottom;
};
Extent extentOf(const FlowGraph& g, std::size_t i) {
  const auto& node = g.nodes[i];
  if (node.children.empty()) return {g.positions[i].y - 0.5f, g.positions[i].y + 0.5f};
  Extent e{1e30f, -1e30f};
  for (std::size_t c : node.children) {
    const Extent k = extentOf(g, c);
    e = {std::min(e.top, k.top), std::max(e.bottom, k.bottom)};
  }
  return {e.top - 1.15f, e.bottom + 0.75f};
}

TEST(FlowLayout, ContainersStayInTheirBandsAndColumnsStayCentred) {
  struct Case {
    const char* what;
    std::size_t nodes;
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    std::vector<std::pair<std::size_t, std::size_t>> parentOf;
  };
  const Case cases[] = {
      // A file group holding a chain four deep (a bough, its bough, its bough,
      // a fork) beside a second file group its fork diverts into.
      {"deep nesting", 7, {{1, 2}, {2, 3}, {4, 6}}, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {6, 5}}},
      // Two file groups stacked in one column: six boughs, then one.
      {"big group above a small one", 9, {{1, 2}}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {8, 7}}},
      // The same two groups the other way round, and a container nested in one.
      {"small group above a big one", 11, {{3, 4}},
       {{1, 0}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 8}, {10, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlowGraph g = graphOf(c.nodes, c.edges, c.parentOf);
    layoutGraph(g);
    // Siblings (children of one container, or top nodes) in one column never overlap.
    for (std::size_t a = 0; a < c.nodes; ++a) {
      for (std::size_t b = a + 1; b < c.nodes; ++b) {
        if (g.nodes[a].parent != g.nodes[b].parent || g.positions[a].x != g.positions[b].x) continue;
        const Extent ea = extentOf(g, a);
        const Extent eb = extentOf(g, b);
        EXPECT_TRUE(ea.bottom <= eb.top + 1e-4f || eb.bottom <= ea.top + 1e-4f) << a << " and " << b;
      }
    }
    // Each top-level column's drawing is centred on 0.
    std::map<float, Extent> columns;
    for (std::size_t i = 0; i < c.nodes; ++i) {
      if (g.nodes[i].parent) continue;
      const Extent e = extentOf(g, i);
      auto [it, fresh] = columns.try_emplace(g.positions[i].x, e);
      if (!fresh) it->second = {std::min(it->second.top, e.top), std::max(it->second.bottom, e.bottom)};
    }
    for (const auto& [x, e] : columns) EXPECT_NEAR(e.top, -e.bottom, 1e-4f) << "column at " << x;
  }
}

LayeredGraph handMade(std::vector<std::uint32_t> layerOf, std::vector<Link> links) {
  LayeredGraph g(heap());
  for (std::uint32_t i = 0; i < layerOf.size(); ++i) g.nodes.push_back({i, true, layerOf[i]});
  g.links.assign(links.begin(), links.end());
  buildLayerLists(g);
  return g;
}

TEST(FlowLayout, CrossingsCountSharedEndsByLinkOrder) {
  struct Case {
    const char* what;
    std::vector<Link> links;
    std::uint64_t crossings;
  };
  // Layer 0: nodes 0, 1; layer 1: nodes 2, 3.
  const Case cases[] = {
      {"proper crossing", {{0, 3}, {1, 2}}, 1},
      {"parallel", {{0, 2}, {1, 3}}, 0},
      {"same top, first bottom above", {{0, 2}, {0, 3}}, 1},
      {"same top, first bottom below", {{0, 3}, {0, 2}}, 0},
      {"same bottom, first top above", {{0, 2}, {1, 2}}, 1},
      {"same bottom, first top below", {{1, 2}, {0, 2}}, 0},
      {"same link twice", {{0, 2}, {0, 2}}, 0},
  };
  for (const Case& c : cases) {
    const LayeredGraph g = handMade({0, 0, 1, 1}, c.links);
    const auto slot = slotsOf(g);
    EXPECT_EQ(totalCrossings(g, slot, heap()), c.crossings) << c.what;
    EXPECT_EQ(plainCrossings(g, slot), c.crossings) << c.what;
  }
}

TEST(FlowLayout, OrdersKeptWhenNothingImproves) {
  // Equal barycentres keep their order.
  LayeredGraph ties = handMade({0, 1, 1}, {{0, 1}, {0, 2}});
  minimizeCrossings(ties, heap());
  EXPECT_EQ(std::vector<std::uint32_t>(ties.layers[1].begin(), ties.layers[1].end()),
            (std::vector<std::uint32_t>{1, 2}));
  // The sweep would put 4 before 3, but with no crossing either way the
  // initial order stays.
  LayeredGraph same = handMade({0, 0, 0, 1, 1}, {{2, 3}});
  minimizeCrossings(same, heap());
  EXPECT_EQ(std::vector<std::uint32_t>(same.layers[1].begin(), same.layers[1].end()),
            (std::vector<std::uint32_t>{3, 4}));
  // A crossing is undone.
  LayeredGraph crossed = handMade({0, 0, 1, 1}, {{0, 3}, {1, 2}});
  minimizeCrossings(crossed, heap());
  EXPECT_EQ(totalCrossings(crossed, slotsOf(crossed), heap()), 0u);
}

// --- Fast against plain -----------------------------------------------------------

TEST(FlowLayout, FastLayoutEqualsThePlainAlgorithm) {
  int laidOutWithCrossings = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::size_t n = 2 + pick(40);
    std::vector<std::pair<std::size_t, std::size_t>> parents;
    if (seed % 2 == 0) {
      for (std::size_t i = 1; i < n; ++i) {
        if (pick(10) < 3) parents.push_back({i, pick(i)});
      }
    }
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    const std::size_t m = pick(3 * n);
    for (std::size_t i = 0; i < m; ++i) edges.push_back({pick(n), pick(n)});

    FlowGraph fast = graphOf(n, edges, parents);
    FlowGraph plain = graphOf(n, edges, parents);
    layoutGraph(fast);
    layoutGraph(plain, plainMinimize);
    ASSERT_EQ(fast.positions, plain.positions) << "seed " << seed;

    // The crossing counts agree on the initial orders too.
    std::vector<LayoutEdge> le;
    for (auto [a, b] : edges) le.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)});
    LayeredGraph g = layeredLayout(static_cast<std::uint32_t>(n), le, heap(), [](LayeredGraph&, auto*) {});
    const auto slot = slotsOf(g);
    const auto count = totalCrossings(g, slot, heap());
    ASSERT_EQ(count, plainCrossings(g, slot)) << "seed " << seed;
    laidOutWithCrossings += count > 0;
  }
  EXPECT_GT(laidOutWithCrossings, 50);  // the comparison is not vacuous
}

}  // namespace
