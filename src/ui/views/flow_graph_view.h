// The right panel's "Flow Graph" view: the laid-out `analysis::FlowGraph` drawn
// as boxes (boughs, forks with their choice rows, decision diamonds, end
// pills) inside rounded containers (file groups, boughs holding forks), with
// curved edges between them and a two-button scope toolbar.
//
// Layout units become points through S = 120 z, from the origin
// (x + 16 + pan x, y + 44 + (h - 44) / 2 + pan y - scroll). `layout` computes
// every node's box once per frame into `boxes_`; painting, hit tests and the
// pan clamp read the same boxes. Node sizes at zoom 1 depend only on the
// graph and the fonts, so they are cached until the graph is rebuilt
// (`graphRebuilt`) or a font changes; a steady frame allocates nothing.
// Painting skips nodes and edges whose box lies outside the panel.
//
// The view owns only interaction state. Indices it keeps (hovered, pressed,
// selected) are checked against the current node count before every use;
// across a rebuild the selection is found again by the node's identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/flow_graph.h"
#include "analysis/flow_layout.h"
#include "input/keys.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "ui/tooltip.h"
#include "ui/views/view_area.h"
#include "utils/result.h"

namespace config {
struct Theme;
}

namespace ui {

// A node's file and 1-based line, lent from the graph until its next rebuild.
struct FlowGraphOpenRequest {
  std::string_view path;
  std::uint64_t line = 0;
};

class FlowGraphView {
 public:
  enum class Drag : std::uint8_t { none = 0, pressed = 1, panning = 2 };

  static constexpr float kUnit = 120.0f;  // points per layout unit at zoom 1
  static constexpr float kMinZoom = 0.25f;
  static constexpr float kMaxZoom = 3.0f;
  static constexpr float kZoomStep = 0.1f;
  static constexpr float kTextMinZoom = 0.6f;  // labels and titles only from here up
  static constexpr float kPanThreshold2 = 25.0f;  // squared motion that turns a press into a pan
  static constexpr float kToolbarTop = 8.0f;
  static constexpr float kToolbarHeight = 24.0f;
  static constexpr float kGraphTop = 44.0f;
  // The graph is clipped below the toolbar band: nothing of it covers the
  // buttons, and a node hidden under the band cannot be hit.
  static constexpr float kGraphClipTop = 40.0f;
  static constexpr float kGraphLeft = 16.0f;
  static constexpr float kTitleBand = 28.0f;  // unscaled height of a box's title band
  static constexpr float kChoiceRow = 24.0f;  // unscaled height of one choice row
  static constexpr float kContainerSide = 16.0f;
  static constexpr float kContainerTop = 40.0f;
  static constexpr float kContainerBottom = 16.0f;
  // The widest box of a node that is not a container: the layout leaves
  // room for this much in each column.
  static constexpr float kWidestNode = analysis::flow_layout::kNodeWidth * kUnit;

  const analysis::FlowGraph* graph = nullptr;
  std::optional<std::size_t> hovered;
  std::optional<std::size_t> selected;
  std::optional<std::size_t> pressed;
  float zoom = 1.0f;
  float panX = 0.0f;
  float panY = 0.0f;
  float lastX = 0.0f, lastY = 0.0f;
  float downX = 0.0f, downY = 0.0f;
  bool currentFileOnly = false;
  std::optional<std::uint8_t> hoveredButton;  // 0 "All Files", 1 "Current File"
  Drag drag = Drag::none;

  // Call after the graph was rebuilt: keeps zoom, pan and scope, finds the
  // selected node again by its identifier (none when it is gone), clears the
  // hovered and pressed nodes (a release of a press begun on the old graph
  // opens nothing) and forgets the cached sizes.
  void graphRebuilt();

  float scale() const noexcept { return kUnit * zoom; }
  // The graph's origin in points.
  float originX(const ViewArea& area) const noexcept { return area.bounds.x + kGraphLeft + panX; }
  float originY(const ViewArea& area) const noexcept {
    return area.bounds.y + kGraphTop + (area.bounds.height - kGraphTop) / 2 + panY - area.scroll;
  }

  // The box of a node at origin (ox, oy) and scale S: a positioned node's own
  // box, a container's recursive union of its children's boxes with its
  // margins; none without a position or child box.
  std::optional<Rect> visibleBounds(const rendering::Canvas& canvas, std::size_t node, float ox, float oy,
                                    float S) const;
  // Leaves in index order, then containers from the highest index down.
  std::optional<std::size_t> hitTestNode(const ViewArea& area, const rendering::Canvas& canvas, float mouseX,
                                         float mouseY) const;
  // The identifier of the node under the mouse (not an end or a decision)
  // and its box; shown to the left of it.
  std::optional<TooltipAnchor> hitTestTooltip(const ViewArea& area, const rendering::Canvas& canvas, float mouseX,
                                              float mouseY) const;
  static constexpr Tooltip::Placement kTooltipPlacement = Tooltip::Placement::left;

  // What a press on the toolbar did: it missed the buttons (the press goes
  // on to the graph), hit the current scope's button, or changed the scope
  // (the caller rebuilds the graph).
  enum class ToolbarClick : std::uint8_t { missed, same_scope, scope_changed };
  ToolbarClick handleToolbarClick(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY);
  // A press off the toolbar. `spaceHeld`: the Space key is down (pans); the
  // shell reads it with platform::keyHeld(input::scancode::space).
  void handleMouseDown(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY,
                       bool spaceHeld);
  void handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY);
  std::optional<FlowGraphOpenRequest> handleMouseUp();
  // A wheel event over the view: with the command modifier zooms by 0.1 per
  // event (up for a positive amount) and returns true; otherwise false (the
  // panel scrolls).
  bool handleWheel(const ViewArea& area, const rendering::Canvas& canvas, input::Modifiers mods,
                   float preciseY);
  void clampPan(const ViewArea& area, const rendering::Canvas& canvas);
  // Zoom and pan that show the whole graph in the area: zoom 1 and no pan
  // when the graph shows whole that way, else the zoom (at most 1) that
  // fits it, centred. The first graph and a change of scope ask for it once
  // the graph is built.
  void fitToGraph(const ViewArea& area, const rendering::Canvas& canvas);
  float contentHeight(const rendering::Canvas& canvas) const;

  // Toolbar buttons' rectangles.
  static Rect toolbarButton(const ViewArea& area, const rendering::Canvas& canvas, std::uint8_t button);

  Result<void> paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme);

 private:
  struct Size {
    float w = 0.0f;  // at zoom 1
    float h = 0.0f;
  };
  // Unscaled node sizes, recomputed when the graph, its node count or a font changed.
  void ensureSizes(const rendering::Canvas& canvas) const;
  // Fills boxes_ (and boxValid_) for the current origin and zoom.
  void layout(const ViewArea& area, const rendering::Canvas& canvas) const;
  std::optional<Rect> leafBox(std::size_t node, float ox, float oy, float S) const;
  std::optional<Rect> computeBox(std::size_t node, float ox, float oy, float S, std::vector<Rect>& boxes,
                                 std::vector<std::uint8_t>& state) const;
  std::optional<std::size_t> hitInBoxes(float mouseX, float mouseY) const;
  bool validIndex(const std::optional<std::size_t>& index) const noexcept;
  void setSelected(std::optional<std::size_t> node);

  Result<void> drawContainer(rendering::Canvas& canvas, const config::Theme& theme, std::size_t node,
                             bool showTitle) const;
  Result<void> drawEdge(rendering::Canvas& canvas, const config::Theme& theme, const analysis::FlowGraph::Edge& edge,
                        const Rect& clip) const;
  Result<void> drawNode(rendering::Canvas& canvas, const config::Theme& theme, std::size_t node) const;

  // The union of the top-level boxes at the current zoom and pan.
  std::optional<Rect> graphBounds(const ViewArea& area, const rendering::Canvas& canvas) const;
  // A scope change fits the graph built for it at the paint after the rebuild.
  enum class Fit : std::uint8_t { none, after_rebuild, next_paint };
  Fit fit_ = Fit::after_rebuild;

  std::string selectedId_;  // identifier of the selected node, to find it after a rebuild
  mutable std::vector<Size> sizes_;
  mutable const analysis::FlowGraph* sizesGraph_ = nullptr;
  mutable std::size_t sizesCount_ = 0;
  mutable const void* sizesFonts_[2] = {nullptr, nullptr};
  mutable bool sizesValid_ = false;
  mutable std::vector<Rect> boxes_;
  mutable std::vector<std::uint8_t> boxValid_;  // 1 when boxes_[i] holds a box
};

}  // namespace ui
