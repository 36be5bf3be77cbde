// The layered layout of the flow graph: positions in abstract units (x a
// column position, y a node's vertical centre) that the flow-graph view scales
// and pans. The drawing flows left to right.
//
// A layered layout of one set of nodes and edges: back edges of a depth-first
// search are reversed (removeCycles), nodes get the longest-path layer
// (assignLayers), edges longer than one layer are routed through placeholders
// (buildLayeredGraph), the layers are bucketed (buildLayerLists) and their
// orders improved by four down-and-up sweeps of barycentres and adjacent swaps
// (minimizeCrossings), keeping the best order only when it has strictly fewer
// crossings.
//
// Containers (file groups and boughs or forks with nested nodes) are laid out
// from the inside out: a container's children first, which gives its height,
// then the top level, then children are moved into their containers, outer
// ones first.
//
// The crossing minimisation works per layer and per node (links grouped by
// layer pair and by end) so it stays fast on thousands of nodes; its orders
// and positions are exactly those of the plain algorithm, which compares every
// pair of links and scans the whole link list per candidate (the tests keep
// that version as the reference). Scratch memory of one layout comes from one
// arena.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

namespace analysis {

class FlowGraph;

namespace flow_layout {

// Every node is this high unless it is a container; every column this wide
// (gap included); neighbours in a column are this far apart.
inline constexpr float kNodeSize = 1.0f;
inline constexpr float kColumnWidth = 3.0f;
inline constexpr float kGap = 1.5f;
// The widest a node that is not a container is drawn (the view clamps its
// boxes to it). A column is as wide as its widest entry, at least this, and
// kColumnGap from the next: a container (a file group, a bough with nested
// boughs) widens its column, so the columns after it never run under it.
inline constexpr float kNodeWidth = 2.0f;
inline constexpr float kColumnGap = kColumnWidth - kNodeWidth;
// A placeholder advances its column by its height and the gap.
inline constexpr float kPlaceholderAdvance = 2.5f;
// A container adds a title band and a bottom margin to its content.
inline constexpr float kContainerTitle = 0.4f;
inline constexpr float kContainerMargin = 1.5f;
// Where a container's content starts relative to the container's left edge
// (its x) and top edge (its y, the centre, less half its size).
inline constexpr float kChildOffsetX = 0.75f;
inline constexpr float kChildOffsetY = kContainerTitle + 0.75f;
// Room a container keeps right of its widest child for its frame's side.
inline constexpr float kContainerRight = 0.25f;
inline constexpr int kSweepIterations = 4;

// An edge of the graph being laid out, by (local) node index.
struct LayoutEdge {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

// A node of the layered graph: a real node (its local index) or a placeholder
// on a long edge.
struct LayeredNode {
  std::uint32_t node = 0;
  bool real = true;
  std::uint32_t layer = 0;
};

// Two layered-node indices, the upper layer first when the edge points forward.
struct Link {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

struct LayeredGraph {
  explicit LayeredGraph(std::pmr::memory_resource* mem) : nodes(mem), links(mem), layers(mem) {}
  std::pmr::vector<LayeredNode> nodes;
  std::pmr::vector<Link> links;
  std::pmr::vector<std::pmr::vector<std::uint32_t>> layers;  // per layer, layered-node indices in order
  std::uint32_t highest = 0;
};

// Reorders the layer lists in place to reduce crossings.
using CrossingMinimizer = void (*)(LayeredGraph& graph, std::pmr::memory_resource* mem);

// One reversed flag per edge: the back edges of an iterative depth-first
// search from each unvisited node in index order.
std::pmr::vector<bool> removeCycles(std::uint32_t nodeCount, std::span<const LayoutEdge> edges,
                                    std::pmr::memory_resource* mem);
// Longest-path layers (from 0) over the edges as oriented; self-loops do not
// count. Nodes left on a cycle keep what they reached.
std::pmr::vector<std::uint32_t> assignLayers(std::uint32_t nodeCount, std::span<const LayoutEdge> edges,
                                             std::span<const bool> reversed, std::pmr::memory_resource* mem);
// Real nodes in index order, then one placeholder per layer crossed by a long
// edge; links chain each edge through its placeholders.
LayeredGraph buildLayeredGraph(std::uint32_t nodeCount, std::span<const LayoutEdge> edges,
                               std::span<const bool> reversed, std::span<const std::uint32_t> layers,
                               std::pmr::memory_resource* mem);
// Buckets the layered nodes by layer (in layered-node order) and sets `highest`.
void buildLayerLists(LayeredGraph& graph);
// The fast crossing minimisation (same result as the plain algorithm).
void minimizeCrossings(LayeredGraph& graph, std::pmr::memory_resource* mem);
// Crossings between neighbouring layers given slot positions (pairs of links
// sharing an end included, as the plain pairwise count has them).
std::uint64_t totalCrossings(const LayeredGraph& graph, std::span<const std::uint32_t> slot,
                             std::pmr::memory_resource* mem);
// The four steps before the crossing minimisation, then `minimize`.
LayeredGraph layeredLayout(std::uint32_t nodeCount, std::span<const LayoutEdge> edges, std::pmr::memory_resource* mem,
                           CrossingMinimizer minimize);

// Lays out the whole graph into `graph.positions`.
void layoutGraph(FlowGraph& graph, CrossingMinimizer minimize = minimizeCrossings);

}  // namespace flow_layout
}  // namespace analysis
