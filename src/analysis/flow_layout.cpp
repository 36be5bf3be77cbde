/*
 * Places the nodes of a flow graph by a layered drawing. Edges that close a cycle are turned
 * around, a node's column lies right of the nodes that lead to it, longer edges are cut up with
 * placeholders, and the order within columns is changed to lessen crossings. layoutGraph picks the
 * form: a single column without edges, a grid for a flat graph, and containerLayout for nested
 * nodes, which runs the same steps from the innermost containers outwards. Working memory comes
 * from an arena that lives for one call, and only the graph's positions are written.
 */
#include "analysis/flow_layout.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "analysis/flow_graph.h"
#include "utils/arena.h"

namespace analysis::flow_layout {

namespace {

// A vector on a given memory resource. Constructed without one it would use the default resource
// instead of the arena; vectors held inside another take over the outer one's resource.
template <class T>
using PVec = std::pmr::vector<T>;

struct Oriented {
  std::uint32_t u;
  std::uint32_t v;
};

// The edge itself is never changed: the reversed flag travels beside it, and each step that needs
// a direction asks here.
Oriented orient(const LayoutEdge& e, bool reversed) { return reversed ? Oriented{e.to, e.from} : Oriented{e.from, e.to}; }

// Indices grouped by a key in 0..n-1, each group in input order (compressed
// rows: group k is items[start[k] .. start[k + 1])).
struct Groups {
  explicit Groups(std::pmr::memory_resource* mem) : start(mem), items(mem) {}
  PVec<std::uint32_t> start;
  PVec<std::uint32_t> items;

  // A counting sort in two passes, so keyOf must give the same key both times. Keys 1, 0, 1 with n
  // = 2 are counted as 0, 1, 2 and summed to start = 0, 1, 3, and the items become 1, 0, 2. A key
  // of n or more leaves its item out, which callers use for items to skip.
  template <class KeyOf>
  void build(std::uint32_t n, std::size_t count, KeyOf keyOf) {
    start.assign(n + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const auto k = keyOf(i);
      if (k < n) ++start[k + 1];
    }
    for (std::uint32_t k = 0; k < n; ++k) start[k + 1] += start[k];
    items.assign(start[n], 0);
    PVec<std::uint32_t> fill(start.begin(), start.end() - 1, start.get_allocator());
    for (std::size_t i = 0; i < count; ++i) {
      const auto k = keyOf(i);
      if (k < n) items[fill[k]++] = static_cast<std::uint32_t>(i);
    }
  }
  std::span<const std::uint32_t> of(std::uint32_t k) const {
    return {items.data() + start[k], items.data() + start[k + 1]};
  }
};

// Counts values inserted so far, by slot.
class Fenwick {
 public:
  Fenwick(std::size_t n, std::pmr::memory_resource* mem) : tree_(n + 1, 0, mem) {}
  void add(std::uint32_t slot, int delta) {
    // Cells are numbered from 1, and i & (~i + 1) is the lowest set bit of i. With 8 slots, adding
    // at slot 2 touches cells 3, 4 and 8, and below(3) sums cells 3 and 2, which cover slots 0 to
    // 2. Both take a number of steps that grows with the logarithm of the slots.
    for (std::size_t i = slot + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  // Values at slots below `slot`.
  std::int64_t below(std::uint32_t slot) const {
    std::int64_t s = 0;
    for (std::size_t i = slot; i > 0; i -= i & (~i + 1)) s += tree_[i];
    return s;
  }

 private:
  PVec<std::int64_t> tree_;
};

}  // namespace

// --- The four steps ---------------------------------------------------------------

std::pmr::vector<bool> removeCycles(std::uint32_t n, std::span<const LayoutEdge> edges,
                                    std::pmr::memory_resource* mem) {
  // A depth-first search with a stack of its own, so a long chain of nodes does not deepen the
  // call stack. White is unvisited, grey lies on the current path and black is finished with all
  // its edges.
  PVec<bool> reversed(edges.size(), false, mem);
  Groups out(mem);
  out.build(n, edges.size(), [&](std::size_t i) { return edges[i].from; });
  enum : std::uint8_t { white, grey, black };
  PVec<std::uint8_t> colour(n, white, mem);
  struct Frame {
    std::uint32_t node;
    std::uint32_t next;  // position in out.items
  };
  PVec<Frame> stack(mem);
  for (std::uint32_t s = 0; s < n; ++s) {
    if (colour[s] != white) continue;
    colour[s] = grey;
    stack.push_back({s, out.start[s]});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == out.start[top.node + 1]) {
        colour[top.node] = black;
        stack.pop_back();
        continue;
      }
      // The position is moved on before anything is pushed, because a push may reallocate the
      // stack and leave the reference to its top dangling.
      const std::uint32_t e = out.items[top.next++];
      const std::uint32_t v = edges[e].to;
      if (v >= n) continue;
      if (colour[v] == white) {
        colour[v] = grey;
        stack.push_back({v, out.start[v]});
      } else if (colour[v] == grey) {
        // An edge to a node on the current path closes a cycle. In 0 to 1, 1 to 2, 2 to 0 the last
        // edge is marked and later read as 0 to 2. A self-loop is marked too, but stays a loop
        // when turned.
        reversed[e] = true;
      }
    }
  }
  return reversed;
}

std::pmr::vector<std::uint32_t> assignLayers(std::uint32_t n, std::span<const LayoutEdge> edges,
                                             std::span<const bool> reversed, std::pmr::memory_resource* mem) {
  // Finds the longest path to each node: in 0 to 1, 1 to 2, 0 to 2 node 2 gets layer 2, not 1. The
  // flags must run parallel to the edges and leave no cycle but self-loops, since the count of a
  // node on a cycle would never reach 0.
  PVec<std::uint32_t> layer(n, 0, mem);
  PVec<std::uint32_t> incoming(n, 0, mem);
  // A self-loop would count as an incoming edge its node can never lose.
  auto usable = [&](std::size_t i) {
    const Oriented o = orient(edges[i], reversed[i]);
    return o.u != o.v && o.u < n && o.v < n;
  };
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (usable(i)) ++incoming[orient(edges[i], reversed[i]).v];
  }
  Groups out(mem);
  out.build(n, edges.size(), [&](std::size_t i) { return usable(i) ? orient(edges[i], reversed[i]).u : n; });
  PVec<std::uint32_t> queue(mem);
  queue.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (incoming[i] == 0) queue.push_back(i);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    for (std::uint32_t e : out.of(u)) {
      const std::uint32_t v = orient(edges[e], reversed[e]).v;
      layer[v] = std::max(layer[v], layer[u] + 1);
      // A node joins the queue when its last incoming edge has been handled, so its layer is final
      // before it is passed on to its successors.
      if (--incoming[v] == 0) queue.push_back(v);
    }
  }
  return layer;
}

LayeredGraph buildLayeredGraph(std::uint32_t n, std::span<const LayoutEdge> edges, std::span<const bool> reversed,
                               std::span<const std::uint32_t> layers, std::pmr::memory_resource* mem) {
  LayeredGraph g(mem);
  g.nodes.reserve(n);
  // Real nodes come first, so below n the layered index and the node number are the same and links
  // can use edge ends directly. Placeholders follow from n on.
  for (std::uint32_t i = 0; i < n; ++i) g.nodes.push_back({i, true, layers[i]});
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Oriented o = orient(edges[i], reversed[i]);
    if (o.u >= n || o.v >= n) continue;
    const std::uint32_t lu = layers[o.u];
    const std::uint32_t lv = layers[o.v];
    if (lv <= lu + 1) {
      g.links.push_back({o.u, o.v});
      continue;
    }
    // An edge from layer 1 to layer 4 gets placeholders in layers 2 and 3 and becomes three links.
    // Each link then joins neighbouring layers, which the crossing count and the sweeps depend on.
    std::uint32_t prev = o.u;
    for (std::uint32_t l = lu + 1; l < lv; ++l) {
      const auto ph = static_cast<std::uint32_t>(g.nodes.size());
      g.nodes.push_back({0, false, l});
      g.links.push_back({prev, ph});
      prev = ph;
    }
    g.links.push_back({prev, o.v});
  }
  return g;
}

void buildLayerLists(LayeredGraph& g) {
  g.highest = 0;
  for (const LayeredNode& ln : g.nodes) g.highest = std::max(g.highest, ln.layer);
  g.layers.clear();
  g.layers.resize(g.highest + 1);
  for (std::uint32_t i = 0; i < g.nodes.size(); ++i) g.layers[g.nodes[i].layer].push_back(i);
}

LayeredGraph layeredLayout(std::uint32_t n, std::span<const LayoutEdge> edges, std::pmr::memory_resource* mem,
                           CrossingMinimizer minimize) {
  const auto reversed = removeCycles(n, edges, mem);
  // std::vector<bool> has no contiguous storage to view.
  PVec<std::uint8_t> flags(reversed.begin(), reversed.end(), mem);
  std::span<const bool> rev(reinterpret_cast<const bool*>(flags.data()), flags.size());
  const auto layers = assignLayers(n, edges, rev, mem);
  LayeredGraph g = buildLayeredGraph(n, edges, rev, layers, mem);
  buildLayerLists(g);
  minimize(g, mem);
  return g;
}

// --- Crossings -------------------------------------------------------------------------

std::uint64_t totalCrossings(const LayeredGraph& g, std::span<const std::uint32_t> slot,
                             std::pmr::memory_resource* mem) {
  if (g.highest == 0) return 0;
  // The links joining layers L and L + 1, grouped by L in link order.
  auto upperLayer = [&](std::size_t i) -> std::uint32_t {
    const std::uint32_t la = g.nodes[g.links[i].a].layer;
    const std::uint32_t lb = g.nodes[g.links[i].b].layer;
    if (la + 1 == lb) return la;
    if (lb + 1 == la) return lb;
    return g.highest;  // not between neighbours
  };
  // Links that do not join neighbouring layers have the key g.highest, one past the last group,
  // and drop out here.
  Groups byLayer(mem);
  byLayer.build(g.highest, g.links.size(), upperLayer);

  struct Item {
    std::uint32_t top;
    std::uint32_t bottom;
    std::uint32_t order;
  };
  PVec<Item> items(mem);
  std::uint64_t total = 0;
  for (std::uint32_t l = 0; l < g.highest; ++l) {
    const auto links = byLayer.of(l);
    if (links.size() < 2) continue;
    items.clear();
    for (std::uint32_t i : links) {
      const Link& k = g.links[i];
      const bool aTop = g.nodes[k.a].layer == l;
      items.push_back({slot[aTop ? k.a : k.b], slot[aTop ? k.b : k.a], static_cast<std::uint32_t>(items.size())});
    }
    Fenwick seen(g.layers[l + 1].size(), mem);
    // Used first for bottom slots and then for top slots, hence the larger of the two sizes. Each
    // run of equal ends takes its own entries out again, so the next run starts from zero.
    Fenwick group(std::max(g.layers[l].size(), g.layers[l + 1].size()), mem);

    // Strictly opposite orders cross whatever the link order. Links sharing
    // their top count once when the earlier one's bottom lies above.
    std::sort(items.begin(), items.end(),
              [](const Item& x, const Item& y) { return x.top != y.top ? x.top < y.top : x.order < y.order; });
    std::int64_t inserted = 0;
    for (std::size_t i = 0; i < items.size();) {
      std::size_t j = i;
      while (j < items.size() && items[j].top == items[i].top) ++j;
      for (std::size_t k = i; k < j; ++k) {
        // Counts the earlier links, all with a smaller top, whose bottom lies beyond this one. For
        // links 0 to 1 and 1 to 0 the second finds one inserted and none at slot 0 or less, which
        // makes one crossing.
        total += static_cast<std::uint64_t>(inserted - seen.below(items[k].bottom + 1));
        total += static_cast<std::uint64_t>(group.below(items[k].bottom));
        group.add(items[k].bottom, 1);
      }
      for (std::size_t k = i; k < j; ++k) {
        group.add(items[k].bottom, -1);
        seen.add(items[k].bottom, 1);
      }
      inserted += static_cast<std::int64_t>(j - i);
      i = j;
    }
    // Links sharing their bottom count once when the earlier one's top lies above.
    std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
      return x.bottom != y.bottom ? x.bottom < y.bottom : x.order < y.order;
    });
    for (std::size_t i = 0; i < items.size();) {
      std::size_t j = i;
      while (j < items.size() && items[j].bottom == items[i].bottom) ++j;
      for (std::size_t k = i; k < j; ++k) {
        total += static_cast<std::uint64_t>(group.below(items[k].top));
        group.add(items[k].top, 1);
      }
      for (std::size_t k = i; k < j; ++k) group.add(items[k].top, -1);
      i = j;
    }
  }
  return total;
}

namespace {

// Links per layered node towards the neighbouring layers, in link order.
struct Neighbours {
  explicit Neighbours(const LayeredGraph& g, std::pmr::memory_resource* mem) : up(mem), down(mem) {
    const auto n = static_cast<std::uint32_t>(g.nodes.size());
    const std::uint32_t none = n;
    // up: links (p, e) with p one layer above e; keyed by e.
    up.build(n, g.links.size(), [&](std::size_t i) {
      const Link& k = g.links[i];
      // A link counts only when its first end is in the upper layer, as buildLayeredGraph writes
      // it. Self-loops stay within one layer and so land in neither table.
      return g.nodes[k.a].layer + 1 == g.nodes[k.b].layer ? k.b : none;
    });
    // down: links (e, s) with s one layer below e; keyed by e.
    down.build(n, g.links.size(), [&](std::size_t i) {
      const Link& k = g.links[i];
      return g.nodes[k.a].layer + 1 == g.nodes[k.b].layer ? k.a : none;
    });
  }
  Groups up;    // items are link indices
  Groups down;
};

// Pairs (link into or out of x, same for y) whose far ends lie in inverted
// order, x being left of y.
std::uint64_t inversions(const LayeredGraph& g, const Neighbours& nb, std::span<const std::uint32_t> slot,
                         std::uint32_t x, std::uint32_t y, bool above, bool below) {
  // Compares the far ends only, so a swap can be judged before it is made by passing x and y the
  // other way round. If x leads up to slot 2 and y to slot 0, x left of y counts 1 and y left of x
  // counts 0. Links that share a far end do not count.
  std::uint64_t count = 0;
  if (above) {
    for (std::uint32_t lx : nb.up.of(x)) {
      const std::uint32_t p = slot[g.links[lx].a];
      for (std::uint32_t ly : nb.up.of(y)) count += slot[g.links[ly].a] < p;
    }
  }
  if (below) {
    for (std::uint32_t lx : nb.down.of(x)) {
      const std::uint32_t s = slot[g.links[lx].b];
      for (std::uint32_t ly : nb.down.of(y)) count += slot[g.links[ly].b] < s;
    }
  }
  return count;
}

void swapPass(const LayeredGraph& g, const Neighbours& nb, PVec<std::uint32_t>& list, PVec<std::uint32_t>& slot,
              std::uint32_t layer) {
  const std::size_t n = list.size();
  const bool above = layer > 0;
  const bool below = layer < g.highest;
  bool swapped = true;
  // Passes repeat until none swaps, at most once per entry. Only a strict gain swaps, so ties
  // cannot go back and forth, and list and slot are changed together because the other layers are
  // judged by slot.
  for (std::size_t pass = 0; swapped && pass < n; ++pass) {
    swapped = false;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const std::uint32_t a = list[k];
      const std::uint32_t b = list[k + 1];
      const std::uint64_t before = inversions(g, nb, slot, a, b, above, below);
      const std::uint64_t after = inversions(g, nb, slot, b, a, above, below);
      if (after < before) {
        list[k] = b;
        list[k + 1] = a;
        slot[b] = static_cast<std::uint32_t>(k);
        slot[a] = static_cast<std::uint32_t>(k + 1);
        swapped = true;
      }
    }
  }
}

void sweepLayer(const LayeredGraph& g, const Neighbours& nb, PVec<std::uint32_t>& list, PVec<std::uint32_t>& slot,
                std::uint32_t layer, bool downward, PVec<std::pair<double, std::uint32_t>>& keys) {
  if (list.size() < 2) return;
  keys.clear();
  for (std::uint32_t e : list) {
    double sum = 0;
    std::size_t count = 0;
    if (downward) {
      for (std::uint32_t l : nb.up.of(e)) {
        sum += slot[g.links[l].a];
        ++count;
      }
    } else {
      for (std::uint32_t l : nb.down.of(e)) {
        sum += slot[g.links[l].b];
        ++count;
      }
    }
    // The key is the mean slot of the neighbours: slots 1 and 4 give 2.5. An entry without
    // neighbours on that side takes its present slot as its key.
    keys.push_back({count ? sum / static_cast<double>(count) : static_cast<double>(slot[e]), e});
  }
  std::sort(keys.begin(), keys.end(), [&](const auto& x, const auto& y) {
    // std::sort does not keep equal keys in order, so the present slot decides between them and
    // repeated runs give the same drawing. The slots must stay unchanged until the sort is over.
    return x.first != y.first ? x.first < y.first : slot[x.second] < slot[y.second];
  });
  for (std::size_t k = 0; k < list.size(); ++k) {
    list[k] = keys[k].second;
    slot[list[k]] = static_cast<std::uint32_t>(k);
  }
  swapPass(g, nb, list, slot, layer);
}

}  // namespace

void minimizeCrossings(LayeredGraph& g, std::pmr::memory_resource* mem) {
  if (g.highest == 0) return;
  PVec<std::uint32_t> slot(g.nodes.size(), 0, mem);
  auto renumber = [&] {
    for (const auto& list : g.layers) {
      for (std::size_t k = 0; k < list.size(); ++k) slot[list[k]] = static_cast<std::uint32_t>(k);
    }
  };
  renumber();
  const Neighbours nb(g, mem);
  // Starts as the order given, and only a lower count replaces it, so the sweeps cannot end with
  // more counted crossings than they began with.
  decltype(g.layers) best(g.layers, mem);
  std::uint64_t bestCount = totalCrossings(g, slot, mem);
  PVec<std::pair<double, std::uint32_t>> keys(mem);
  for (int it = 0; it < kSweepIterations; ++it) {
    for (std::uint32_t l = 1; l <= g.highest; ++l) sweepLayer(g, nb, g.layers[l], slot, l, true, keys);
    // The post-decrement lets the unsigned counter visit layer 0 and then stop. The sweep starts
    // below the highest layer, which has no neighbours further down.
    for (std::uint32_t l = g.highest; l-- > 0;) sweepLayer(g, nb, g.layers[l], slot, l, false, keys);
    const std::uint64_t count = totalCrossings(g, slot, mem);
    if (count < bestCount) {
      bestCount = count;
      best = g.layers;
    }
  }
  g.layers = std::move(best);
  renumber();
}

// --- Positions ------------------------------------------------------------------------

namespace {

using Point = FlowGraph::Point;

// Places each column's real entries from its top `t`: y = t + size / 2, then
// t advances by size + gap (a placeholder by kPlaceholderAdvance). The
// column's top comes from `top(height)`. A column starts kColumnGap right of
// the one before, which is as wide as its widest entry (at least kNodeWidth).
// Returns the tallest column height and the width of all columns.
struct ColumnsExtent {
  float height = 0;
  float width = 0;
};
template <class Top>
ColumnsExtent placeColumns(const LayeredGraph& g, std::span<const std::uint32_t> global, std::span<const float> size,
                           std::span<const float> width, std::span<Point> pos, Top top, PVec<float>& heights) {
  heights.assign(g.layers.size(), 0.0f);
  ColumnsExtent extent;
  // Heights are measured in a pass of their own, because the callback for a column's top may need
  // the tallest column. An empty layer gets no gaps, as its size less one would wrap around.
  for (std::size_t l = 0; l < g.layers.size(); ++l) {
    const auto& list = g.layers[l];
    float h = 0;
    for (std::uint32_t e : list) h += g.nodes[e].real ? size[global[g.nodes[e].node]] : kNodeSize;
    if (!list.empty()) h += kGap * static_cast<float>(list.size() - 1);
    heights[l] = h;
    extent.height = std::max(extent.height, h);
  }
  float x = 0;
  for (std::size_t l = 0; l < g.layers.size(); ++l) {
    float t = top(heights[l], extent.height);
    float widest = kNodeWidth;
    for (std::uint32_t e : g.layers[l]) {
      if (!g.nodes[e].real) {
        t += kPlaceholderAdvance;
        continue;
      }
      const std::uint32_t node = global[g.nodes[e].node];
      // The x is the left edge and the y the vertical centre. From top 0, with sizes 40 and 60 and
      // a gap of 10, the centres would be at 20 and 80.
      pos[node] = {x, t + size[node] / 2};
      t += size[node] + kGap;
      widest = std::max(widest, width[node]);
    }
    extent.width = x + widest;
    x += widest + kColumnGap;
  }
  return extent;
}

struct EdgeKey {
  std::uint32_t owner;
  std::uint32_t from;
  std::uint32_t to;
  bool operator==(const EdgeKey&) const = default;
};
struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& k) const noexcept {
    std::uint64_t h = k.owner;
    h = h * 0x9E3779B97F4A7C15ull ^ k.from;
    h = h * 0x9E3779B97F4A7C15ull ^ k.to;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Children are placed relative to their container first, since a container's size depends on its
// content and its own place depends on its size. Edges are handed up to the level where their ends
// are siblings, each level is laid out by itself, and a last walk from the outside in turns
// relative positions into final ones.
void containerLayout(FlowGraph& graph, std::pmr::memory_resource* mem, CrossingMinimizer minimize) {
  const auto n = static_cast<std::uint32_t>(graph.nodes.size());
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  PVec<std::uint32_t> parent(n, kNone, mem);
  PVec<std::uint32_t> local(n, 0, mem);  // position among its parent's children, or among the top nodes
  PVec<std::uint32_t> tops(mem);
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto& node = graph.nodes[i];
    if (node.parent && *node.parent < n) {
      parent[i] = static_cast<std::uint32_t>(*node.parent);
    } else {
      local[i] = static_cast<std::uint32_t>(tops.size());
      tops.push_back(i);
    }
    for (std::size_t k = 0; k < node.children.size(); ++k) {
      if (node.children[k] < n) local[node.children[k]] = static_cast<std::uint32_t>(k);
    }
  }

  // Heights: 0 without children, else one more than the highest child.
  PVec<std::uint32_t> height(n, 0, mem);
  std::uint32_t maxHeight = 0;
  // Repeats until nothing changes, because node numbers give no usable order: a bough comes before
  // its children, but a file group after them. A group holding a bough with one fork ends at 2, 1
  // and 0. The bound h <= n ends the loop even if the links between parents and children formed a
  // ring.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto& children = graph.nodes[i].children;
      std::uint32_t h = 0;
      for (std::size_t c : children) {
        if (c < n) h = std::max(h, height[c] + 1);
      }
      if (h != height[i] && h <= n) {
        height[i] = h;
        changed = true;
      }
    }
  }
  for (std::uint32_t h : height) maxHeight = std::max(maxHeight, h);

  PVec<std::uint32_t> depth(n, 0, mem);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t d = 0;
    for (std::uint32_t p = parent[i]; p != kNone && d <= n; p = parent[p]) ++d;
    depth[i] = d;
  }

  // Each edge belongs to the lowest container holding both ends under
  // different children, or to the top level when the ends have different
  // top nodes; edges within one node are dropped, repeats too.
  std::pmr::unordered_set<EdgeKey, EdgeKeyHash> seen(mem);
  PVec<PVec<LayoutEdge>> localEdges(mem);
  localEdges.resize(n);
  PVec<LayoutEdge> topEdges(mem);
  for (const FlowGraph::Edge& e : graph.edges) {
    if (e.from >= n || e.to >= n) continue;
    std::uint32_t a = static_cast<std::uint32_t>(e.from);
    std::uint32_t b = static_cast<std::uint32_t>(e.to);
    while (depth[a] > depth[b]) a = parent[a];
    while (depth[b] > depth[a]) b = parent[b];
    if (a == b) continue;  // one end holds the other
    // Both ends are at the same depth here and climb together until they are siblings. For boughs
    // in two different file groups that gives an edge between the groups at the top level; for two
    // forks of one bough it stays inside that bough.
    while (parent[a] != parent[b]) {
      a = parent[a];
      b = parent[b];
    }
    const std::uint32_t owner = parent[a];  // kNone: the top level
    // Several diverts between the same two children count once, but an edge the other way has a
    // key of its own and is kept.
    if (!seen.insert({owner, a, b}).second) continue;
    (owner == kNone ? topEdges : localEdges[owner]).push_back({local[a], local[b]});
  }

  PVec<float> size(n, kNodeSize, mem);
  PVec<float> width(n, kNodeWidth, mem);
  std::span<Point> pos(graph.positions.data(), graph.positions.size());
  PVec<float> heights(mem);
  PVec<std::uint32_t> global(mem);

  // By rising height, so the sizes of all children are final before their container is measured.
  for (std::uint32_t h = 1; h <= maxHeight; ++h) {
    for (std::uint32_t c = 0; c < n; ++c) {
      if (height[c] != h || graph.nodes[c].children.empty()) continue;
      const auto& kids = graph.nodes[c].children;
      global.assign(kids.begin(), kids.end());
      ColumnsExtent content;
      if (localEdges[c].empty()) {
        float t = 0;
        content.width = kNodeWidth;
        for (std::uint32_t k : global) {
          pos[k] = {0.0f, t + size[k] / 2};
          t += size[k] + kGap;
          content.width = std::max(content.width, width[k]);
        }
        content.height = t - kGap;
      } else {
        const LayeredGraph g =
            layeredLayout(static_cast<std::uint32_t>(kids.size()), localEdges[c], mem, minimize);
        // Shorter columns are centred against the tallest: a column of 60 beside one of 100 starts
        // at 20. No top is negative, so the content begins at the container's own origin.
        content = placeColumns(g, global, size, width, pos,
                               [](float hl, float tallest) { return (tallest - hl) / 2; }, heights);
      }
      size[c] = std::max(content.height, kNodeSize) + kContainerTitle + kContainerMargin;
      width[c] = kChildOffsetX + content.width + kContainerRight;
    }
  }

  // The top level.
  global.assign(tops.begin(), tops.end());
  if (topEdges.empty()) {
    float t = 0;
    for (std::uint32_t k : global) {
      pos[k] = {0.0f, t + size[k] / 2};
      t += size[k] + kGap;
    }
    const float up = (t - kGap) / 2;
    for (std::uint32_t k : global) pos[k].y -= up;
  } else {
    const LayeredGraph g = layeredLayout(static_cast<std::uint32_t>(tops.size()), topEdges, mem, minimize);
    // Each top-level column is centred on y = 0, whatever the height of the others.
    placeColumns(g, global, size, width, pos, [](float hl, float) { return -hl / 2; }, heights);
  }

  // Children into their containers, outer containers first. A container's y
  // is its vertical centre like every node's, so its content hangs from its
  // top edge (y - size / 2): the children then stay inside the band the
  // container was given in its column, and nesting does not push them down
  // by half a container per level.
  for (std::uint32_t h = maxHeight; h >= 1; --h) {
    for (std::uint32_t c = 0; c < n; ++c) {
      if (height[c] != h) continue;
      // The container's own position must be final by now, hence the order from the outside in.
      // With its centre at 100 and a size of 60 its top edge is 70, and a child at 20 goes to 90
      // plus kChildOffsetY.
      const Point origin{pos[c].x, pos[c].y - size[c] / 2};
      for (std::size_t k : graph.nodes[c].children) {
        pos[k].x += origin.x + kChildOffsetX;
        pos[k].y += origin.y + kChildOffsetY;
      }
    }
  }
}

}  // namespace

void layoutGraph(FlowGraph& graph, CrossingMinimizer minimize) {
  const auto n = static_cast<std::uint32_t>(graph.nodes.size());
  // Filled before any layout work, so there is one position per node even if memory runs out
  // later.
  graph.positions.assign(n, Point{});
  if (graph.edges.empty()) {
    for (std::uint32_t i = 0; i < n; ++i) graph.positions[i] = {0.0f, kGap * static_cast<float>(i)};
    return;
  }
  utils::arena::Arena arena;
  std::pmr::memory_resource* mem = arena.resource();
  try {
    const bool containers =
        std::any_of(graph.nodes.begin(), graph.nodes.end(), [](const auto& node) { return !node.children.empty(); });
    if (containers) {
      containerLayout(graph, mem, minimize);
      return;
    }
    PVec<LayoutEdge> edges(mem);
    edges.reserve(graph.edges.size());
    for (const auto& e : graph.edges) {
      if (e.from < n && e.to < n) edges.push_back({static_cast<std::uint32_t>(e.from), static_cast<std::uint32_t>(e.to)});
    }
    const LayeredGraph g = layeredLayout(n, edges, mem, minimize);
    for (std::size_t l = 0; l < g.layers.size(); ++l) {
      const auto& list = g.layers[l];
      const float count = static_cast<float>(list.size());
      for (std::size_t k = 0; k < list.size(); ++k) {
        const LayeredNode& ln = g.nodes[list[k]];
        // A placeholder gets no position but still uses up a row, which leaves room in the column
        // where a long edge passes.
        if (!ln.real) continue;
        graph.positions[ln.node] = {kColumnWidth * static_cast<float>(l),
                                    kGap * static_cast<float>(k) - 0.75f * (count - 1)};
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory ends the layout; what was not placed keeps its position.
  }
}

}  // namespace analysis::flow_layout
