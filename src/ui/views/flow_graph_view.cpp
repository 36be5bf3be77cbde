/*
 * Shows an analysed flow graph as boxes joined by curves and turns pointer and wheel input into
 * hover, selection, panning, zooming and requests to open a node's source. Node sizes are measured
 * once per graph and font pair; from them layout() works out boxes_ and boxValid_, which hit
 * testing and painting read, so it has to run before either uses them. Selection, hover and press
 * are indices into the current graph, hence graphRebuilt() must follow every change of it.
 * Switching scope asks for a fit that waits for that rebuild and is carried out by the next paint
 * with nodes to show.
 */
#include "ui/views/flow_graph_view.h"

#include <algorithm>
#include <cmath>

#include "config/theme.h"
#include "ui/controls.h"

namespace ui {

namespace {

using rendering::Color;
using rendering::FontSlot;
using rendering::SpriteMode;
using Kind = analysis::FlowGraph::NodeKind;
using EdgeKind = analysis::FlowGraph::EdgeKind;

// Indexed by button number: 0 shows every file and 1 stands for currentFileOnly being true, a
// pairing the click and paint code rely on.
constexpr std::string_view kButtonLabels[2] = {"All Files", "Current File"};

// Smallest rectangle covering both: {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0, 30, 15}.
Rect unite(const Rect& a, const Rect& b) noexcept {
  const float x0 = std::min(a.x, b.x);
  const float y0 = std::min(a.y, b.y);
  const float x1 = std::max(a.x + a.width, b.x + b.width);
  const float y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// All four edges count as inside, so a point on an edge shared by two boxes is in both, and the
// search order in hitInBoxes decides.
bool containsInclusive(const Rect& r, float px, float py) noexcept {
  return px >= r.x && px <= r.x + r.width && py >= r.y && py <= r.y + r.height;
}

// Rectangles that merely touch count as overlapping, so culling with this errs towards drawing.
bool overlaps(const Rect& a, const Rect& b) noexcept {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// Unscaled height of a node by kind, as the content height and pan clamp count it.
float kindHeight(const analysis::FlowGraph::Node& node) noexcept {
  switch (node.kind) {
    case Kind::fork:
    case Kind::backup_fork:
      // One row per choice under the title band; a fork without choices is just the band. Label
      // text plays no part, so this needs no font.
      return FlowGraphView::kChoiceRow * static_cast<float>(node.choices.size()) + FlowGraphView::kTitleBand;
    case Kind::end:
      return 16.0f;
    default:
      return 28.0f;
  }
}

// Screen coordinates for curves and diamond corners, separate from analysis::FlowGraph::Point,
// which holds layout positions before scaling.
struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// Point on a cubic Bezier curve at t from 0 to 1. At t = 0.5 the four weights are 1/8, 3/8, 3/8
// and 1/8, which is how an edge finds the place for its label.
Point cubic(Point p0, Point p1, Point p2, Point p3, float t) noexcept {
  const float u = 1.0f - t;
  const float a = u * u * u;
  const float b = 3 * u * u * t;
  const float c = 3 * u * t * t;
  const float d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

}  // namespace

// --- state across rebuilds ----------------------------------------------------------

bool FlowGraphView::validIndex(const std::optional<std::size_t>& index) const noexcept {
  // With no graph every index is invalid, so callers may dereference graph once this has returned
  // true.
  return index && graph && *index < graph->nodes.size();
}

// Keeps the node's id beside its index, because only the id still means something after a rebuild.
// An invalid index clears both, so the two never disagree.
void FlowGraphView::setSelected(std::optional<std::size_t> node) {
  selected = node;
  if (validIndex(node)) {
    selectedId_ = graph->nodes[*node].id;
  } else {
    selected.reset();
    selectedId_.clear();
  }
}

// To be called once graph holds the new nodes. Hover and press are dropped because their indices
// belong to the old graph, while the selection is looked up again by id. A pan under way
// continues, since it refers to no node.
void FlowGraphView::graphRebuilt() {
  // A rebuilt graph may have the same address and node count as before, which the comparison in
  // ensureSizes could not tell apart.
  sizesValid_ = false;
  // The fit waited for this graph; done earlier, it would have measured the old scope's nodes.
  if (fit_ == Fit::after_rebuild) fit_ = Fit::next_paint;
  hovered.reset();
  pressed.reset();
  // The button may still be down; with the press forgotten, its release neither selects a node nor
  // clears the selection.
  if (drag == Drag::pressed) drag = Drag::none;
  std::optional<std::size_t> found;
  if (selected && graph && !selectedId_.empty()) {
    for (std::size_t i = 0; i < graph->nodes.size(); ++i) {
      if (graph->nodes[i].id == selectedId_) {
        found = i;
        break;
      }
    }
  }
  // When the id is gone this also erases selectedId_, so a later rebuild that brings the node back
  // does not select it again.
  setSelected(found);
}

// --- geometry -------------------------------------------------------------------------

void FlowGraphView::ensureSizes(const rendering::Canvas& canvas) const {
  // The cached sizes hold for one graph pointer, node count and pair of font atlases. They are
  // unscaled, so zooming needs no new measurement; leafBox applies the zoom.
  const void* fonts[2] = {canvas.fontAtlas(FontSlot::ui), canvas.fontAtlas(FontSlot::ui_small)};
  if (sizesValid_ && sizesGraph_ == graph && graph && sizesCount_ == graph->nodes.size() && sizesFonts_[0] == fonts[0] &&
      sizesFonts_[1] == fonts[1]) {
    return;
  }
  sizes_.clear();
  sizesGraph_ = graph;
  sizesFonts_[0] = fonts[0];
  sizesFonts_[1] = fonts[1];
  sizesCount_ = graph ? graph->nodes.size() : 0;
  sizesValid_ = true;
  if (!graph) return;
  sizes_.resize(graph->nodes.size());
  for (std::size_t i = 0; i < graph->nodes.size(); ++i) {
    const analysis::FlowGraph::Node& node = graph->nodes[i];
    Size& s = sizes_[i];
    switch (node.kind) {
      case Kind::file:
        s = {80.0f, 28.0f};
        break;
      case Kind::decision:
        s = {28.0f, 28.0f};
        break;
      case Kind::end:
        s = {16.0f, 16.0f};
        break;
      case Kind::bough:
        // The label gets 24 points of padding and at least 80 in total: a label 40 wide gives 64,
        // raised to 80.
        s = {std::clamp(canvas.measureText(FontSlot::ui, node.label) + 24.0f, 80.0f, kWidestNode), 28.0f};
        break;
      default: {
        // The widest line decides. Choices count 8 points more for the left inset at which
        // drawNode writes them: a label of 60 and a choice of 90 give 98, and 122 with padding, if
        // kWidestNode allows it.
        float widest = canvas.measureText(FontSlot::ui, node.label);
        for (const auto& choice : node.choices) {
          widest = std::max(widest, canvas.measureText(FontSlot::ui_small, choice.text) + 8.0f);
        }
        s = {std::clamp(widest + 24.0f, 80.0f, kWidestNode), kindHeight(node)};
        break;
      }
    }
  }
}

// A position is the middle of the node's left edge, not its corner. With S and zoom 1 and the
// origin at 0, a node of 80 by 28 at (100, 50) gets {100, 36, 80, 28}. A node lacking a position
// or a size has no box.
std::optional<Rect> FlowGraphView::leafBox(std::size_t node, float ox, float oy, float S) const {
  if (node >= graph->positions.size() || node >= sizes_.size()) return std::nullopt;
  const analysis::FlowGraph::Point p = graph->positions[node];
  const float w = sizes_[node].w * zoom;
  const float h = sizes_[node].h * zoom;
  return Rect{ox + S * p.x, oy + S * p.y - h / 2, w, h};
}

// A node's box with memo: state 0 not computed, 1 box, 2 none, 3 being
// computed (a cycle in a malformed graph gives none).
std::optional<Rect> FlowGraphView::computeBox(std::size_t node, float ox, float oy, float S, std::vector<Rect>& boxes,
                                              std::vector<std::uint8_t>& state) const {
  if (state[node] == 1) return boxes[node];
  if (state[node] != 0) return std::nullopt;
  const auto& children = graph->nodes[node].children;
  std::optional<Rect> box;
  if (children.empty()) {
    box = leafBox(node, ox, oy, S);
  } else {
    // Marked before descending, so that a child leading back here gets none instead of recursing
    // without end.
    state[node] = 3;
    std::optional<Rect> u;
    for (std::size_t c : children) {
      if (c >= graph->nodes.size()) continue;
      if (auto cb = computeBox(c, ox, oy, S, boxes, state)) u = u ? unite(*u, *cb) : *cb;
    }
    // A container is drawn around whatever children have boxes; if none has, it has no box either.
    // The margins are added in points and do not shrink with the zoom, which is why fitToGraph has
    // to approach its zoom in steps.
    if (u) {
      box = Rect{u->x - kContainerSide, u->y - kContainerTop, u->width + 2 * kContainerSide,
                 u->height + kContainerTop + kContainerBottom};
    }
  }
  state[node] = box ? 1 : 2;
  if (box) boxes[node] = *box;
  return box;
}

// Works with its own memo and leaves boxes_ alone, so a caller may ask about another origin or
// scale without disturbing the laid-out boxes. Leaf sizes still follow the current zoom.
std::optional<Rect> FlowGraphView::visibleBounds(const rendering::Canvas& canvas, std::size_t node, float ox,
                                                 float oy, float S) const {
  if (!graph || node >= graph->nodes.size()) return std::nullopt;
  ensureSizes(canvas);
  std::vector<Rect> boxes(graph->nodes.size());
  std::vector<std::uint8_t> state(graph->nodes.size(), 0);
  return computeBox(node, ox, oy, S, boxes, state);
}

// Computes the boxes for the present scale and origin. Nothing marks them stale, so whoever
// changes pan or zoom must call this again before reading them.
void FlowGraphView::layout(const ViewArea& area, const rendering::Canvas& canvas) const {
  boxes_.clear();
  boxValid_.clear();
  if (!graph) return;
  ensureSizes(canvas);
  const std::size_t n = graph->nodes.size();
  boxes_.resize(n);
  boxValid_.assign(n, 0);
  const float S = scale();
  const float ox = originX(area);
  const float oy = originY(area);
  for (std::size_t i = 0; i < n; ++i) computeBox(i, ox, oy, S, boxes_, boxValid_);
  // The memo marks "no box" with 2, which would pass as true in the tests of boxValid_; from here
  // on it is strictly 1 or 0.
  for (std::uint8_t& v : boxValid_) v = v == 1 ? 1 : 0;
}

// Leaves are tried before containers, since a container's box encloses its children and would
// otherwise swallow their hits. Reads the boxes of the last layout().
std::optional<std::size_t> FlowGraphView::hitInBoxes(float mouseX, float mouseY) const {
  if (!graph) return std::nullopt;
  const std::size_t n = std::min(boxes_.size(), graph->nodes.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (graph->nodes[i].children.empty() && boxValid_[i] && containsInclusive(boxes_[i], mouseX, mouseY)) return i;
  }
  // Backwards, so of several containers under the pointer the one with the highest index wins. The
  // decrement inside the condition lets the unsigned index reach 0 without wrapping.
  for (std::size_t i = n; i-- > 0;) {
    if (!graph->nodes[i].children.empty() && boxValid_[i] && containsInclusive(boxes_[i], mouseX, mouseY)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> FlowGraphView::hitTestNode(const ViewArea& area, const rendering::Canvas& canvas,
                                                      float mouseX, float mouseY) const {
  if (!graph || graph->nodes.empty()) return std::nullopt;
  // Paint clips the graph at this height, so a node scrolled under the toolbar band must not react
  // there.
  if (mouseY < area.bounds.y + kGraphClipTop) return std::nullopt;
  layout(area, canvas);
  return hitInBoxes(mouseX, mouseY);
}

std::optional<TooltipAnchor> FlowGraphView::hitTestTooltip(const ViewArea& area, const rendering::Canvas& canvas,
                                                           float mouseX, float mouseY) const {
  const auto node = hitTestNode(area, canvas, mouseX, mouseY);
  if (!node) return std::nullopt;
  const auto& n = graph->nodes[*node];
  if (n.kind == Kind::end || n.kind == Kind::decision) return std::nullopt;
  // Still current: hitTestNode has just laid the boxes out, and a hit is returned only for a node
  // with a valid one.
  const Rect& box = boxes_[*node];
  return TooltipAnchor{n.id, box};
}

// Clicks, hover and paint all take the button geometry from here, so they cannot drift apart. With
// a first label 50 wide, button 0 spans 8 to 86 from the left edge and button 1 starts at 90.
Rect FlowGraphView::toolbarButton(const ViewArea& area, const rendering::Canvas& canvas, std::uint8_t button) {
  const float allWidth = canvas.measureText(FontSlot::ui, kButtonLabels[0]) + 28.0f;
  if (button == 0) return {area.bounds.x + 8.0f, area.bounds.y + kToolbarTop, allWidth, kToolbarHeight};
  return {area.bounds.x + 8.0f + allWidth + 4.0f, area.bounds.y + kToolbarTop,
          canvas.measureText(FontSlot::ui, kButtonLabels[1]) + 28.0f, kToolbarHeight};
}

// --- input ------------------------------------------------------------------------------

FlowGraphView::ToolbarClick FlowGraphView::handleToolbarClick(const ViewArea& area, const rendering::Canvas& canvas,
                                                              float mouseX, float mouseY) {
  // A change of scope only flips currentFileOnly and requests a fit; the old graph stays on show
  // until a new one is supplied and graphRebuilt() is called.
  for (std::uint8_t b = 0; b < 2; ++b) {
    if (!toolbarButton(area, canvas, b).contains(mouseX, mouseY)) continue;
    const bool wantCurrent = b == 1;
    if (wantCurrent == currentFileOnly) return ToolbarClick::same_scope;
    currentFileOnly = wantCurrent;
    // The other scope's graph opens fitted, not at this one's pan and zoom.
    fit_ = Fit::after_rebuild;
    return ToolbarClick::scope_changed;
  }
  return ToolbarClick::missed;
}

void FlowGraphView::handleMouseDown(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY,
                                    bool spaceHeld) {
  // The down point stays put to measure the drag threshold, while the last point moves along with
  // every pan step.
  downX = lastX = mouseX;
  downY = lastY = mouseY;
  // With space held the drag pans from the first motion, without a threshold, and its release can
  // never count as a click.
  if (spaceHeld) {
    drag = Drag::panning;
    pressed.reset();
  } else {
    drag = Drag::pressed;
    // The target is fixed at the press, so small motion before the release does not change it.
    // None means empty ground, which the release treats as a request to deselect.
    pressed = hitTestNode(area, canvas, mouseX, mouseY);
  }
}

// Hover is updated only while no drag is under way; during a press or a pan it keeps its last
// value.
void FlowGraphView::handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float mouseX,
                                    float mouseY) {
  switch (drag) {
    case Drag::panning:
      panX += mouseX - lastX;
      panY += mouseY - lastY;
      lastX = mouseX;
      lastY = mouseY;
      clampPan(area, canvas);
      return;
    case Drag::pressed: {
      const float dx = mouseX - downX;
      const float dy = mouseY - downY;
      // Compares squares and so needs no root: a motion of 3 and 4 points counts as 25.
      if (dx * dx + dy * dy >= kPanThreshold2) {
        drag = Drag::panning;
        pressed.reset();
        // Panning starts from here, not from the press, so the distance spent on reaching the
        // threshold does not make the graph jump.
        lastX = mouseX;
        lastY = mouseY;
      }
      return;
    }
    case Drag::none:
      break;
  }
  hoveredButton.reset();
  for (std::uint8_t b = 0; b < 2; ++b) {
    if (toolbarButton(area, canvas, b).contains(mouseX, mouseY)) hoveredButton = b;
  }
  // A toolbar button takes the hover from any node, so the two are never highlighted together.
  if (hoveredButton) {
    hovered.reset();
  } else {
    hovered = hitTestNode(area, canvas, mouseX, mouseY);
  }
}

// Only a press that never turned into a pan is a click. It selects the node under it, or clears
// the selection on empty ground; a node without a file is selected but yields no request.
std::optional<FlowGraphOpenRequest> FlowGraphView::handleMouseUp() {
  std::optional<FlowGraphOpenRequest> request;
  if (drag == Drag::pressed) {
    if (validIndex(pressed)) {
      setSelected(pressed);
      const auto& node = graph->nodes[*pressed];
      if (!node.file.empty()) request = FlowGraphOpenRequest{node.file, node.start_line};
    } else {
      setSelected(std::nullopt);
    }
  }
  drag = Drag::none;
  pressed.reset();
  return request;
}

// Answers false without the modifier and changes nothing, leaving the event to the caller. Only
// the sign of preciseY matters: 0.1 and 5.0 both add one kZoomStep.
bool FlowGraphView::handleWheel(const ViewArea& area, const rendering::Canvas& canvas, input::Modifiers mods,
                                float preciseY) {
  if (!mods.gui) return false;
  zoom = std::clamp(zoom + (preciseY > 0 ? kZoomStep : -kZoomStep), kMinZoom, kMaxZoom);
  // The pan limits depend on the graph's scaled size, so a pan allowed at the old zoom may lie
  // outside the new limits.
  clampPan(area, canvas);
  return true;
}

// Needs a graph, which fitToGraph has checked. Lays the boxes out anew, so the result reflects the
// current pan and zoom.
std::optional<Rect> FlowGraphView::graphBounds(const ViewArea& area, const rendering::Canvas& canvas) const {
  layout(area, canvas);
  std::optional<Rect> bounds;
  const std::size_t n = std::min(boxes_.size(), graph->nodes.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Nodes without a parent are enough, because a container's box already covers its children.
    if (boxValid_[i] && !graph->nodes[i].parent) bounds = bounds ? unite(*bounds, boxes_[i]) : boxes_[i];
  }
  return bounds;
}

// Measures from zoom 1 and no pan, and stays there if the whole graph is visible. Otherwise it
// alternates between shrinking and measuring, at most four times.
void FlowGraphView::fitToGraph(const ViewArea& area, const rendering::Canvas& canvas) {
  if (!graph || graph->nodes.empty()) return;
  const float room = area.bounds.width - 2 * kGraphLeft;
  const float roomY = area.bounds.height - kGraphTop - kGraphLeft;
  if (room <= 0 || roomY <= 0) return;
  zoom = 1.0f;
  panX = panY = 0.0f;
  auto bounds = graphBounds(area, canvas);
  if (!bounds || bounds->width <= 0 || bounds->height <= 0) return;
  const float left = area.bounds.x + kGraphLeft;
  const float top = area.bounds.y + kGraphTop;
  const auto inside = [&](const Rect& b) {
    return b.x >= left && b.x + b.width <= left + room && b.y >= top && b.y + b.height <= top + roomY;
  };
  if (inside(*bounds)) return;  // it shows whole where every graph starts
  // Frames keep their margins in points at every zoom, so the first guess
  // can still be a little large: shrink again until it fits. Never below
  // the zoom that still shows the labels: a graph opened as unnamed boxes
  // tells the writer nothing.
  for (int step = 0; step < 4 && !inside(*bounds); ++step) {
    // For 400 points of room and a graph 800 wide, by is 0.5. The cap of 0.99 on the factor keeps
    // the zoom falling even when the size already fits and only the position is off.
    const float by = std::min({1.0f, room / bounds->width, roomY / bounds->height});
    zoom = std::clamp(zoom * std::min(by, 0.99f), kTextMinZoom, 1.0f);
    bounds = graphBounds(area, canvas);
    if (!bounds) return;
    // No smaller zoom is allowed, so another round could not help; the centring after the loop
    // places the graph.
    if (zoom == kTextMinZoom) break;
    // Judged where it will be drawn: centred in the room.
    panX += left + std::max(0.0f, (room - bounds->width) / 2) - bounds->x;
    // The shift is the wanted top minus the present one: 300 points in a room of 400 start 50 in,
    // while anything taller than the room starts at its top.
    panY += top + std::max(0.0f, (roomY - bounds->height) / 2) - bounds->y;
    bounds = graphBounds(area, canvas);
    if (!bounds) return;
  }
  // Centred where it fits; a graph still too large starts at its top left.
  panX += left + std::max(0.0f, (room - bounds->width) / 2) - bounds->x;
  // Mainly for the exit at the smallest zoom, which skipped the centring; after a round that
  // centred the graph the shift comes to about nothing.
  panY += top + std::max(0.0f, (roomY - bounds->height) / 2) - bounds->y;
}

// Keeps the graph from being dragged far out of reach. The extent is taken from positions and
// sizes without the origin, so the limits do not depend on the pan they restrict.
void FlowGraphView::clampPan(const ViewArea& area, const rendering::Canvas& canvas) {
  if (!graph || graph->nodes.empty()) return;
  ensureSizes(canvas);
  const float S = scale();
  const std::size_t n = std::min({graph->nodes.size(), graph->positions.size(), sizes_.size()});
  // Without a node the extents below would stay infinite and the clamp would get a lower limit
  // above its upper one.
  if (n == 0) return;
  float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = graph->positions[i];
    const float w = sizes_[i].w * zoom;
    const float h = sizes_[i].h * zoom;
    minX = std::min(minX, S * p.x);
    maxX = std::max(maxX, S * p.x + w);
    minY = std::min(minY, S * p.y - h / 2);
    maxY = std::max(maxY, S * p.y + h / 2);
  }
  // The limit grows with both graph and view: a graph 984 wide in an area of 1000 gives 800 + 800,
  // so panX stays within -1600 and 1600.
  const float limitX = 0.8f * (maxX - minX + 16.0f) + 0.8f * area.bounds.width;
  const float limitY = 0.8f * (area.bounds.height - kGraphTop) + 0.8f * (maxY - minY + 16.0f);
  panX = std::clamp(panX, -limitX, limitX);
  panY = std::clamp(panY, -limitY, limitY);
}

// Uses kindHeight instead of the cached sizes, so no text is measured. A single node of 28 at zoom
// 1 gives 28 + 32 = 60.
float FlowGraphView::contentHeight(const rendering::Canvas& canvas) const {
  if (!graph || !canvas.fontAtlas(FontSlot::ui)) return 0.0f;
  const std::size_t n = std::min(graph->nodes.size(), graph->positions.size());
  if (n == 0) return 0.0f;
  const float S = scale();
  float minY = INFINITY, maxY = -INFINITY;
  for (std::size_t i = 0; i < n; ++i) {
    const float h = kindHeight(graph->nodes[i]) * zoom;
    const float y = S * graph->positions[i].y;
    minY = std::min(minY, y - h / 2);
    maxY = std::max(maxY, y + h / 2);
  }
  return maxY - minY + 32.0f;
}

// --- painting ---------------------------------------------------------------------------

Result<void> FlowGraphView::drawContainer(rendering::Canvas& canvas, const config::Theme& theme, std::size_t node,
                                          bool showTitle) const {
  // Expects a container whose box layout() found valid; paint checks that before calling.
  const auto& n = graph->nodes[node];
  const Rect& b = boxes_[node];
  const bool file = n.kind == Kind::file;
  if (auto r = canvas.drawRoundedRect(withAlpha(theme.panel.bg, 0.2f), b.x, b.y, b.width, b.height, 10, 0.08f); !r) {
    return r;
  }
  Color border = withAlpha(theme.controls.border, 0.4f);
  float width = 1.0f;
  // Selection outranks hover, and hover outranks the heavier frame of a file. An empty optional
  // equals no index, so no extra check is needed.
  if (selected == node) {
    border = theme.controls.accent;
    width = 2.0f;
  } else if (hovered == node) {
    border = theme.controls.border_hover;
    width = 2.0f;
  } else if (file) {
    border = withAlpha(theme.controls.border, 0.6f);
    width = 2.0f;
  }
  if (auto r = canvas.drawShape(SpriteMode::rounded, border, b.x, b.y, b.width, b.height, 10, width, 0.12f); !r) {
    return r;
  }
  if (!showTitle) return {};
  const Color title = file ? theme.editor.text : withAlpha(theme.editor.text, 0.4f);
  return canvas.drawText(FontSlot::ui, n.label, title, b.x + 16.0f, b.y + 8.0f);
}

Result<void> FlowGraphView::drawEdge(rendering::Canvas& canvas, const config::Theme& theme,
                                     const analysis::FlowGraph::Edge& edge, const Rect& clip) const {
  const Rect& from = boxes_[edge.from];
  const Rect& to = boxes_[edge.to];
  const float z = zoom;
  // Edges leave at the middle of the right side and arrive at the middle of the left side.
  Point p0{from.x + from.width, from.y + from.height / 2};
  // A choice's edge starts at its own row, 12 scaled points below the row's top; index 2 lies two
  // rows under the title band. A container shows no choice rows, so its edges keep the middle.
  if (edge.kind == EdgeKind::choice && edge.in_choice && graph->nodes[edge.from].children.empty()) {
    p0.y = from.y + kTitleBand * z + kChoiceRow * z * edge.choice_index + 12.0f * z;
  }
  const Point p3{to.x, to.y + to.height / 2};
  // The handles reach out by 0.4 of the horizontal gap: 200 points give 80. An edge running
  // backwards gets the minimum of 30, so it still leaves to the right and enters from the left.
  const float d = std::max(0.4f * (p3.x - p0.x), 30.0f);
  const Point p1{p0.x + d, p0.y};
  const Point p2{p3.x - d, p3.y};
  const std::string_view label = edge.condition ? std::string_view(*edge.condition) : std::string_view();
  // The curve lies inside its control points' hull.
  const float x0 = std::min({p0.x, p1.x, p2.x, p3.x});
  const float x1 = std::max({p0.x, p1.x, p2.x, p3.x});
  // The inner control points share the heights of the ends, so two values cover all four.
  const float y0 = std::min({p0.y, p3.y});
  const float y1 = std::max({p0.y, p3.y});
  const bool curveVisible = overlaps(Rect{x0 - 2, y0 - 2, x1 - x0 + 4, y1 - y0 + 4}, clip);

  // The styles go by the enumerator's number, so reordering EdgeKind would change how edges look.
  // Number 4 draws no curve but still gets its label.
  const auto kind = static_cast<std::uint8_t>(edge.kind);
  if (curveVisible && kind != 4) {
    Result<void> r;
    if (kind == 0 && label.empty()) {
      r = canvas.drawBezier(theme.panel.border, p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    } else if (kind == 0) {
      r = canvas.drawDottedBezier(withAlpha(theme.panel.border, 0.6f), p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    } else if (kind == 1) {
      r = canvas.drawBezier(theme.syntax.keyword, p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    } else if (kind == 2) {
      r = canvas.drawDottedBezier(withAlpha(theme.syntax.string, 0.6f), p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x,
                                  p3.y);
    } else {
      r = canvas.drawDottedBezier(withAlpha(theme.panel.border, 0.2f), p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x,
                                  p3.y);
    }
    if (!r) return r;
  }
  if (label.empty() || zoom < kTextMinZoom) return {};
  const Point mid = cubic(p0, p1, p2, p3, 0.5f);
  const float w = canvas.measureText(FontSlot::ui_small, label);
  // Centred on the curve's middle with a small offset: a label 60 wide at (200, 100) gets {174,
  // 96, 60, 24}. It is culled by its own box, as text can reach beyond a short curve.
  const Rect labelBox{mid.x - w / 2 + 4, mid.y - 4, w, 24};
  if (!overlaps(labelBox, clip)) return {};
  return canvas.drawText(FontSlot::ui_small, label, withAlpha(theme.editor.text, 0.4f), labelBox.x, labelBox.y);
}

// Paints one leaf node from back to front: shadow, selection ring, fill, border, then text.
// Decision and end nodes have shapes of their own and return early; the rest share a rounded box.
// The first failing draw call ends the node and its error is returned.
Result<void> FlowGraphView::drawNode(rendering::Canvas& canvas, const config::Theme& theme, std::size_t node) const {
  const auto& n = graph->nodes[node];
  const Rect& b = boxes_[node];
  const float x = b.x, y = b.y, w = b.width, h = b.height;
  const bool isSelected = selected == node;
  const bool isHovered = hovered == node;
  const bool showText = zoom >= kTextMinZoom;

  Color fill, border;
  switch (n.kind) {
    case Kind::bough:
      fill = withAlpha(theme.syntax.bough, 0.2f);
      border = withAlpha(theme.syntax.bough, 0.6f);
      break;
    case Kind::fork:
    case Kind::decision:
      fill = withAlpha(theme.syntax.keyword, 0.2f);
      border = withAlpha(theme.syntax.keyword, 0.6f);
      break;
    case Kind::backup_fork:
      fill = withAlpha(theme.syntax.string, 0.2f);
      border = withAlpha(theme.syntax.string, 0.6f);
      break;
    case Kind::end:
      fill = withAlpha(theme.panel.border, 0.6f);
      border = theme.panel.border;
      break;
    default:
      fill = withAlpha(theme.panel.bg, 0.2f);
      border = withAlpha(theme.controls.border, 0.4f);
      break;
  }
  // A node both selected and hovered keeps its kind's fill and takes the accent border, so
  // pointing at the selection does not hide it.
  if (isHovered && !isSelected) fill = withAlpha(theme.controls.bg_hover, 0.2f);
  if (isSelected) {
    border = theme.controls.accent;
  } else if (isHovered) {
    border = theme.controls.border_hover;
  }
  const float borderWidth = isHovered || isSelected ? 2.0f : 1.0f;
  const Color shadow = withAlpha(theme.editor.bg, 0.1f);
  const rendering::font::Atlas* uiFont = canvas.fontAtlas(FontSlot::ui);
  const rendering::font::Atlas* smallFont = canvas.fontAtlas(FontSlot::ui_small);
  // Without a font the height is 0, which just puts the text's top at the centre line; paint
  // insists on the ui font but not on ui_small.
  const float L = uiFont ? uiFont->lineHeight() : 0.0f;
  const float Ls = smallFont ? smallFont->lineHeight() : 0.0f;

  if (n.kind == Kind::decision) {
    if (auto r = canvas.drawShape(SpriteMode::soft, shadow, x - 4, y - 4, w + 8, h + 8, 4, 4, 0.05f); !r) return r;
    const float cx = x + w / 2, cy = y + h / 2;
    if (isSelected) {
      const Point d[4] = {{cx, y - 2}, {x + w + 2, cy}, {cx, y + h + 2}, {x - 2, cy}};
      for (int i = 0; i < 4; ++i) {
        const Point a = d[i], c = d[(i + 1) % 4];
        if (auto r = canvas.drawLine(theme.controls.focus_ring, a.x, a.y, c.x, c.y, 2.5f, 0.18f); !r) return r;
      }
    }
    // Insets the fill from the diamond's corners: at 28 points m is 4.2, leaving a square of 19.6.
    const float m = 0.3f * std::max(w, h) / 2;
    if (auto r = canvas.drawRoundedRect(fill, x + m, y + m, w - 2 * m, h - 2 * m, 4, 0.2f); !r) return r;
    const Point d[4] = {{cx, y}, {x + w, cy}, {cx, y + h}, {x, cy}};
    for (int i = 0; i < 4; ++i) {
      // The remainder joins the fourth corner back to the first and closes the outline.
      const Point a = d[i], c = d[(i + 1) % 4];
      if (auto r = canvas.drawLine(border, a.x, a.y, c.x, c.y, 1.5f, 0.22f); !r) return r;
    }
    if (!showText) return {};
    const float qw = canvas.measureText(FontSlot::ui, "?");
    return canvas.drawText(FontSlot::ui, "?", theme.editor.text, cx - qw / 2, cy - L / 2);
  }

  if (n.kind == Kind::end) {
    // Half the height as corner radius turns the square into a disc: 16 points give 8.
    const float radius = std::round(h / 2);
    if (auto r = canvas.drawShape(SpriteMode::soft, shadow, x - 4, y - 4, w + 8, h + 8, radius, 4, 0.05f); !r) {
      return r;
    }
    if (isSelected) {
      if (auto r = canvas.drawShape(SpriteMode::rounded, theme.controls.focus_ring, x - 2, y - 2, w + 4, h + 4,
                                    h / 2 + 2, 2, 0.18f);
          !r) {
        return r;
      }
    }
    if (auto r = canvas.drawRoundedRect(fill, x, y, w, h, radius, 0.2f); !r) return r;
    if (auto r = canvas.drawShape(SpriteMode::rounded, border, x, y, w, h, radius, borderWidth, 0.25f); !r) return r;
    if (!showText) return {};
    // The label stands below the box, outside its bounds; the extra 24 points in paint's
    // visibility test keep it from vanishing while the box itself is just off the top.
    const float lw = canvas.measureText(FontSlot::ui_small, n.label);
    return canvas.drawText(FontSlot::ui_small, n.label, withAlpha(theme.editor.text, 0.4f), x + (w - lw) / 2,
                           y + h + 4);
  }

  if (auto r = canvas.drawShape(SpriteMode::soft, shadow, x - 4, y - 4, w + 8, h + 8, 6, 4, 0.05f); !r) return r;
  if (isSelected) {
    if (auto r = canvas.drawRoundedRect(theme.controls.focus_ring, x - 2, y - 2, w + 4, h + 4, 8, 0.18f); !r) return r;
  }
  if (auto r = canvas.drawRoundedRect(fill, x, y, w, h, 6, 0.2f); !r) return r;
  // A second outline one point further out sets this kind apart from a plain fork.
  if (n.kind == Kind::backup_fork) {
    if (auto r = canvas.drawShape(SpriteMode::rounded, withAlpha(theme.syntax.string, 0.4f), x - 1, y - 1, w + 2,
                                  h + 2, 7, 1, 0.24f);
        !r) {
      return r;
    }
  }
  if (auto r = canvas.drawShape(SpriteMode::rounded, border, x, y, w, h, 6, borderWidth, 0.25f); !r) return r;
  const float z = zoom;
  if (showText) {
    const float lw = canvas.measureText(FontSlot::ui, n.label);
    // A bough's label is centred in the whole box; the other kinds centre it in the title band,
    // leaving room for rows below.
    const float ly = n.kind == Kind::bough ? y + (h - L) / 2 : y + (kTitleBand * z - L) / 2;
    if (auto r = canvas.drawText(FontSlot::ui, n.label, theme.editor.text, x + (w - lw) / 2, ly); !r) return r;
  }
  if ((n.kind != Kind::fork && n.kind != Kind::backup_fork) || n.choices.empty()) return {};
  const float bandBottom = y + kTitleBand * z;
  if (showText) {
    if (auto r = canvas.drawLine(withAlpha(border, 0.4f), x + 4, bandBottom, x + w - 4, bandBottom, 1, 0.25f); !r) {
      return r;
    }
  }
  // Stripes are painted even when the zoom is too small for text, so a fork's rows stay
  // recognisable.
  const Color stripe = withAlpha(theme.controls.bg_hover, 0.2f);
  const float rowH = kChoiceRow * z;
  for (std::size_t i = 0; i < n.choices.size(); ++i) {
    const float top = bandBottom + rowH * static_cast<float>(i);
    if (i % 2 == 1) {
      // Only a striped last row is rounded, to follow the box's lower corners. With four choices
      // rows 1 and 3 are striped and row 3 is rounded; with three only row 1 is, and it stays
      // square.
      const bool last = i + 1 == n.choices.size();
      auto r = last ? canvas.drawRoundedRect(stripe, x, top, w, rowH, 6, 0.21f)
                    : canvas.addInstance(0, rendering::flatSprite(stripe, x, top, w, rowH, 0.21f));
      if (!r) return r;
    }
    if (!showText) continue;
    const auto& choice = n.choices[i];
    float tx = x + 8;
    const float ty = top + (rowH - Ls) / 2;
    if (choice.unique) {
      if (auto r = canvas.drawText(FontSlot::ui_small, "* ", withAlpha(theme.editor.text, 0.4f), tx, ty); !r) return r;
      tx += canvas.measureText(FontSlot::ui_small, "* ");
    }
    if (auto r = canvas.drawText(FontSlot::ui_small, choice.text, theme.editor.text, tx, ty); !r) return r;
  }
  return {};
}

// Draws the toolbar, then the graph under a second, lower clip. A pending fit is carried out here
// because it needs both the area and the fonts.
Result<void> FlowGraphView::paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) {
  if (!canvas.fontAtlas(FontSlot::ui)) return {};
  const rendering::ScissorRect clipRect{static_cast<std::int32_t>(std::lround(area.bounds.x)),
                                        static_cast<std::int32_t>(std::lround(area.bounds.y)),
                                        static_cast<std::int32_t>(std::lround(area.bounds.width)),
                                        static_cast<std::int32_t>(std::lround(area.bounds.height))};
  auto saved = canvas.pushScissor(clipRect);
  if (!saved) return std::unexpected(saved.error());

  for (std::uint8_t b = 0; b < 2; ++b) {
    const Rect r = toolbarButton(area, canvas, b);
    const bool current = (b == 1) == currentFileOnly;
    controls::Button button;
    button.label = kButtonLabels[b];
    button.z = 0.4f;
    button.style = current ? controls::Button::Style::primary : controls::Button::Style::ghost;
    // The button of the current scope never looks hovered, since clicking it changes nothing.
    button.state = !current && hoveredButton == b ? controls::Button::State::hovered : controls::Button::State::normal;
    if (auto res = button.render(canvas, r); !res) return res;
  }

  // An empty graph leaves the request standing, so the fit happens at the first paint that has
  // nodes. Clearing it first makes it run once and leaves later panning and zooming alone.
  if (fit_ == Fit::next_paint && graph && !graph->nodes.empty()) {
    fit_ = Fit::none;
    fitToGraph(area, canvas);
  }
  if (graph && !graph->nodes.empty() && area.bounds.height > kGraphClipTop) {
    const rendering::ScissorRect graphRect{
        clipRect.x, static_cast<std::int32_t>(std::lround(area.bounds.y + kGraphClipTop)), clipRect.width,
        std::max(0, static_cast<std::int32_t>(std::lround(area.bounds.y + area.bounds.height)) -
                        static_cast<std::int32_t>(std::lround(area.bounds.y + kGraphClipTop)))};
    auto graphSaved = canvas.pushScissor(graphRect);
    if (!graphSaved) return std::unexpected(graphSaved.error());
    // Must come after the fit, which changes pan and zoom; all drawing below reads these boxes.
    layout(area, canvas);
    const Rect clip{area.bounds.x, area.bounds.y + kGraphClipTop, area.bounds.width, area.bounds.height - kGraphClipTop};
    const std::size_t n = graph->nodes.size();
    const bool showText = zoom >= kTextMinZoom;
    auto visible = [&](std::size_t i) {
      const Rect& b = boxes_[i];
      // Widened by 4 points for the shadow, and by 24 more at the bottom for the label under an
      // end node.
      return overlaps(Rect{b.x - 4, b.y - 4, b.width + 8, b.height + 8 + 24}, clip);
    };
    // File frames go first and other containers over them, then edges, then leaf nodes, so that no
    // frame or curve covers a node's text.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < n; ++i) {
        const auto& node = graph->nodes[i];
        if (node.children.empty() || !boxValid_[i] || (node.kind == Kind::file) != (pass == 0) || !visible(i)) {
          continue;
        }
        if (auto r = drawContainer(canvas, theme, i, showText); !r) return r;
      }
    }
    for (const auto& edge : graph->edges) {
      // drawEdge indexes the boxes unchecked, so edges pointing outside the graph or at a node
      // without a box are dropped here.
      if (edge.from >= n || edge.to >= n || !boxValid_[edge.from] || !boxValid_[edge.to]) continue;
      if (auto r = drawEdge(canvas, theme, edge, clip); !r) return r;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!graph->nodes[i].children.empty() || !boxValid_[i] || !visible(i)) continue;
      if (auto r = drawNode(canvas, theme, i); !r) return r;
    }
    // Clips are undone in the reverse order of setting them, each with the state its push
    // returned.
    if (auto r = canvas.popScissor(*graphSaved); !r) return r;
  }
  return canvas.popScissor(*saved);
}

}  // namespace ui
