// The flow graph view on hand-built graphs with fixed font metrics.
#include "ui/views/flow_graph_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config/theme.h"
#include "analysis/symbol_index.h"
#include "support/test_support.h"
#include "view_canvas.h"

namespace {

using analysis::FlowGraph;
using Kind = FlowGraph::NodeKind;
using rendering::FontSlot;
using rendering::SpriteMode;
using ui::FlowGraphView;
using viewtest::colorOf;

const ui::ViewArea kArea = ui::ViewArea::fromRect({100, 50, 600, 800}, 0, 0, 0);

std::size_t addNode(FlowGraph& g, Kind kind, std::string id, std::string label, float x, float y,
                    std::string file = "", std::uint64_t line = 0) {
  FlowGraph::Node n;
  n.kind = kind;
  n.id = std::move(id);
  n.label = std::move(label);
  n.file = std::move(file);
  n.start_line = line;
  g.nodes.push_back(std::move(n));
  g.positions.push_back({x, y});
  return g.nodes.size() - 1;
}

std::vector<FlowGraph::ChoiceInfo> choices(std::initializer_list<const char*> texts) {
  std::vector<FlowGraph::ChoiceInfo> out;
  for (const char* t : texts) {
    FlowGraph::ChoiceInfo c;
    c.text = t;
    out.push_back(std::move(c));
  }
  return out;
}

FlowGraph::Edge edge(std::size_t from, std::size_t to, std::optional<std::string> condition = std::nullopt,
                     FlowGraph::EdgeKind kind = FlowGraph::EdgeKind::plain) {
  FlowGraph::Edge e;
  e.from = from;
  e.to = to;
  e.condition = std::move(condition);
  e.kind = kind;
  return e;
}

void adopt(FlowGraph& g, std::size_t parent, std::size_t child) {
  g.nodes[parent].children.push_back(child);
  g.nodes[child].parent = parent;
}

bool sameColor(const rendering::SpriteData& s, rendering::Color c) {
  return std::abs(s.r - c.r) < 1e-5f && std::abs(s.g - c.g) < 1e-5f && std::abs(s.b - c.b) < 1e-5f &&
         std::abs(s.a - c.a) < 1e-5f;
}

class FlowGraphViewTest : public viewtest::ViewCanvasTest {
 protected:
  void SetUp() override {
    ViewCanvasTest::SetUp();
    ASSERT_TRUE(canvas->updateAtlas(FontSlot::ui_small, embedded::assets::find("fonts/JetBrainsMono-Regular.ttf"), 11));
    view.graph = &graph;
  }
  float ox() const { return view.originX(kArea); }
  float oy() const { return view.originY(kArea); }
  ui::Rect box(std::size_t node) const { return *view.visibleBounds(*canvas, node, ox(), oy(), view.scale()); }
  float centerX(std::size_t node) const { return box(node).x + box(node).width / 2; }
  float centerY(std::size_t node) const { return box(node).y + box(node).height / 2; }
  std::vector<rendering::SpriteData> glyphsOfSmall() const { return glyphs(); }

  const config::Theme& theme = config::Theme::themes[0];
  FlowGraph graph;
  FlowGraphView view;
};

TEST_F(FlowGraphViewTest, BoxesBySizeKindAndContainerMargins) {
  const std::size_t file = addNode(graph, Kind::file, "__file_0", "a.qorl", 0, 0, "a.qorl");
  const std::size_t bough = addNode(graph, Kind::bough, "start", "start", 0, 0, "a.qorl", 3);
  const std::size_t fork = addNode(graph, Kind::fork, "start.menu", "menu", 2, 1, "a.qorl", 5);
  graph.nodes[fork].choices = choices({"\"Go\"", "\"Stay\"", "\"Leave now please\""});
  const std::size_t end = addNode(graph, Kind::end, "__end_1", "fin", 4, 0);
  const std::size_t decision = addNode(graph, Kind::decision, "__decision_2", "?", 5, 0);
  adopt(graph, file, bough);
  adopt(graph, file, fork);

  const float S = 120.0f;
  EXPECT_EQ(box(bough), (ui::Rect{ox(), oy() - 14, 80, 28}));  // clamped to the 80-point minimum
  const float forkWidth = canvas->measureText(FontSlot::ui_small, "\"Leave now please\"") + 8 + 24;
  EXPECT_EQ(box(fork), (ui::Rect{ox() + 2 * S, oy() + S - 50, forkWidth, 24 * 3 + 28}));
  EXPECT_EQ(box(end), (ui::Rect{ox() + 4 * S, oy() - 8, 16, 16}));
  EXPECT_EQ(box(decision), (ui::Rect{ox() + 5 * S, oy() - 14, 28, 28}));
  const ui::Rect group = box(file);
  EXPECT_FLOAT_EQ(group.x, ox() - 16);
  EXPECT_FLOAT_EQ(group.y, oy() - 14 - 40);
  EXPECT_FLOAT_EQ(group.x + group.width, ox() + 2 * S + forkWidth + 16);
  EXPECT_FLOAT_EQ(group.y + group.height, oy() + S + 50 + 16);

  view.zoom = 2.0f;
  EXPECT_EQ(*view.visibleBounds(*canvas, end, 0, 0, view.scale()), (ui::Rect{4 * 240.0f, -16, 32, 32}));
  // A container without a positioned child has no box.
  const std::size_t empty = graph.nodes.size();
  addNode(graph, Kind::file, "__file_9", "b.qorl", 0, 0);
  const std::size_t orphan = addNode(graph, Kind::bough, "x", "x", 0, 0);
  graph.positions.resize(orphan);  // the last node has no position
  adopt(graph, empty, orphan);
  view.graphRebuilt();
  EXPECT_FALSE(view.visibleBounds(*canvas, empty, 0, 0, 120));
  EXPECT_FALSE(view.visibleBounds(*canvas, orphan, 0, 0, 120));
}

TEST_F(FlowGraphViewTest, HitTestPrefersLeavesThenInnerContainers) {
  const std::size_t file = addNode(graph, Kind::file, "__file_0", "a.qorl", 0, 0, "a.qorl");
  const std::size_t outer = addNode(graph, Kind::bough, "outer", "outer", 0, 0, "a.qorl", 1);
  const std::size_t leaf = addNode(graph, Kind::bough, "outer.inner", "inner", 1, 0, "a.qorl", 2);
  adopt(graph, file, outer);
  adopt(graph, outer, leaf);
  // The leaf lies inside both containers: it wins.
  EXPECT_EQ(view.hitTestNode(kArea, *canvas, centerX(leaf), centerY(leaf)), leaf);
  // Inside the inner container's margin but outside the leaf: the higher index (the inner container).
  const ui::Rect inner = box(outer);
  EXPECT_EQ(view.hitTestNode(kArea, *canvas, inner.x + 2, inner.y + 2), outer);
  // Inside only the file group's margin.
  const ui::Rect group = box(file);
  EXPECT_EQ(view.hitTestNode(kArea, *canvas, group.x + 2, group.y + 2), file);
  // Edges are inclusive.
  EXPECT_EQ(view.hitTestNode(kArea, *canvas, group.x, group.y), file);
  EXPECT_FALSE(view.hitTestNode(kArea, *canvas, group.x - 1, group.y));
  // Tooltips name the node, not for ends and decisions.
  const auto tip = view.hitTestTooltip(kArea, *canvas, centerX(leaf), centerY(leaf));
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text, "outer.inner");
  EXPECT_FLOAT_EQ(tip->anchor.x, box(leaf).x);
  const std::size_t end = addNode(graph, Kind::end, "__end_1", "fin", 6, 0);
  view.graphRebuilt();
  EXPECT_EQ(view.hitTestNode(kArea, *canvas, centerX(end), centerY(end)), end);
  EXPECT_FALSE(view.hitTestTooltip(kArea, *canvas, centerX(end), centerY(end)));

  FlowGraphView empty;
  EXPECT_FALSE(empty.hitTestNode(kArea, *canvas, 0, 0));
}

TEST_F(FlowGraphViewTest, ClickOpensPanningAfterFivePoints) {
  const std::size_t a = addNode(graph, Kind::bough, "start", "start", 0, 0, "/p/a.qorl", 7);
  const std::size_t nofile = addNode(graph, Kind::decision, "__decision_0", "?", 2, 0);
  const float x = centerX(a), y = centerY(a);

  // 4 points of motion: still a click, which selects and opens.
  view.handleMouseDown(kArea, *canvas, x, y, false);
  view.handleMouseMove(kArea, *canvas, x + 4, y);
  EXPECT_EQ(view.drag, FlowGraphView::Drag::pressed);
  auto open = view.handleMouseUp();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->path, "/p/a.qorl");
  EXPECT_EQ(open->line, 7u);
  EXPECT_EQ(view.selected, a);
  EXPECT_EQ(view.drag, FlowGraphView::Drag::none);

  // A node without a file is selected but opens nothing.
  view.handleMouseDown(kArea, *canvas, centerX(nofile), centerY(nofile), false);
  EXPECT_FALSE(view.handleMouseUp());
  EXPECT_EQ(view.selected, nofile);

  // 3-4 is 5 points: a pan; the release opens nothing and keeps the selection.
  view.handleMouseDown(kArea, *canvas, x, y, false);
  view.handleMouseMove(kArea, *canvas, x + 3, y + 4);
  EXPECT_EQ(view.drag, FlowGraphView::Drag::panning);
  view.handleMouseMove(kArea, *canvas, x + 13, y + 24);
  EXPECT_FLOAT_EQ(view.panX, 10);
  EXPECT_FLOAT_EQ(view.panY, 20);
  EXPECT_FALSE(view.handleMouseUp());
  EXPECT_EQ(view.selected, nofile);

  // A click on empty space clears the selection.
  view.handleMouseDown(kArea, *canvas, kArea.bounds.x + 590, kArea.bounds.y + 790, false);
  EXPECT_FALSE(view.handleMouseUp());
  EXPECT_FALSE(view.selected);
}

TEST_F(FlowGraphViewTest, SpacePansWithoutSelecting) {
  const std::size_t a = addNode(graph, Kind::bough, "start", "start", 0, 0, "a.qorl", 1);
  const float x = centerX(a), y = centerY(a);
  view.handleMouseDown(kArea, *canvas, x, y, true);
  EXPECT_EQ(view.drag, FlowGraphView::Drag::panning);
  EXPECT_FALSE(view.pressed);
  view.handleMouseMove(kArea, *canvas, x + 2, y + 1);
  EXPECT_FLOAT_EQ(view.panX, 2);
  EXPECT_FLOAT_EQ(view.panY, 1);
  EXPECT_FALSE(view.handleMouseUp());
  EXPECT_FALSE(view.selected);
}

TEST_F(FlowGraphViewTest, CommandWheelZoomsWithinLimitsAndClampsThePan) {
  addNode(graph, Kind::bough, "a", "a", 0, 0);
  addNode(graph, Kind::bough, "b", "b", 3, 2);
  const input::Modifiers command = input::modifiersFromKeys(false, true, false, false);
  view.zoom = 2.6f;
  for (int step = 0; step < 5; ++step) {
    view.panX = 1e6f;
    view.panY = -1e6f;
    ASSERT_TRUE(view.handleWheel(kArea, *canvas, command, 1.0f));
    const float S = view.scale();
    const float limitX = 0.8f * (3 * S + 80 * view.zoom - 0 + 16) + 0.8f * kArea.bounds.width;
    const float limitY = 0.8f * (kArea.bounds.height - 44) + 0.8f * (2 * S + 28 * view.zoom + 16);
    EXPECT_NEAR(view.panX, limitX, 0.01f) << step;
    EXPECT_NEAR(view.panY, -limitY, 0.01f) << step;
  }
  EXPECT_FLOAT_EQ(view.zoom, 3.0f);
  ASSERT_TRUE(view.handleWheel(kArea, *canvas, command, -0.5f));
  EXPECT_NEAR(view.zoom, 2.9f, 1e-5f);
  view.zoom = 0.3f;
  ASSERT_TRUE(view.handleWheel(kArea, *canvas, command, 0.0f));  // a non-positive amount zooms out
  EXPECT_FLOAT_EQ(view.zoom, 0.25f);
  // Without the command key (Ctrl on Linux) the wheel scrolls the panel.
  EXPECT_FALSE(view.handleWheel(kArea, *canvas, input::modifiersFromKeys(false, false, false, true), 1.0f));
  EXPECT_FLOAT_EQ(view.zoom, 0.25f);
}

TEST_F(FlowGraphViewTest, ToolbarSwitchesScope) {
  const ui::Rect all = FlowGraphView::toolbarButton(kArea, *canvas, 0);
  const ui::Rect current = FlowGraphView::toolbarButton(kArea, *canvas, 1);
  EXPECT_EQ(all, (ui::Rect{108, 58, width("All Files") + 28, 24}));
  EXPECT_FLOAT_EQ(current.x, all.x + all.width + 4);
  EXPECT_FLOAT_EQ(current.width, width("Current File") + 28);
  using Click = FlowGraphView::ToolbarClick;
  struct Case {
    float x, y;
    Click result;
    bool currentAfter;
  };
  const Case cases[] = {
      {all.x + 1, all.y + 1, Click::same_scope, false},                          // already "All Files"
      {current.x, current.y, Click::scope_changed, true},                        // left and top edges inside
      {current.x + 5, current.y + 5, Click::same_scope, true},
      {current.x + current.width, current.y + 5, Click::missed, true},           // right edge outside
      {all.x + 5, all.y + all.height, Click::missed, true},                      // bottom edge outside
      {all.x + all.width - 1, all.y + all.height - 1, Click::scope_changed, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view.handleToolbarClick(kArea, *canvas, c.x, c.y), c.result) << c.x << "," << c.y;
    EXPECT_EQ(view.currentFileOnly, c.currentAfter);
  }
  // Hovering a button clears the hovered node.
  const std::size_t a = addNode(graph, Kind::bough, "a", "a", 0, 0);
  view.handleMouseMove(kArea, *canvas, centerX(a), centerY(a));
  EXPECT_EQ(view.hovered, a);
  view.handleMouseMove(kArea, *canvas, current.x + 2, current.y + 2);
  EXPECT_EQ(view.hoveredButton, 1);
  EXPECT_FALSE(view.hovered);
}

TEST_F(FlowGraphViewTest, ChoiceEdgeStartsAtItsRow) {
  const std::size_t fork = addNode(graph, Kind::fork, "s.menu", "menu", 0, 0);
  graph.nodes[fork].choices = choices({"\"a\"", "\"b\"", "\"c\""});
  const std::size_t target = addNode(graph, Kind::bough, "t", "t", 3, 0);
  FlowGraph::Edge e = edge(fork, target, std::nullopt, FlowGraph::EdgeKind::choice);
  e.choice_index = 2;
  e.in_choice = true;
  graph.edges.push_back(e);
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  const ui::Rect f = box(fork), t = box(target);
  const float startY = f.y + 28 + 24 * 2 + 12;
  // The first of the 20 pieces begins at the choice row's middle on the right side.
  bool found = false;
  for (const auto& s : shapes()) {
    if (!sameColor(s, theme.syntax.keyword) || std::abs(s.z - 0.1f) > 1e-6f) continue;
    // A line sprite is its segment widened by half its thickness on each side.
    const float h = s.height / 2;
    if (std::abs(s.x - h * std::sin(s.rotation) - (f.x + f.width)) < 0.01f &&
        std::abs(s.y + h * std::cos(s.rotation) - startY) < 0.01f) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
  (void)t;
}

TEST_F(FlowGraphViewTest, NoTextBelowZoomSixTenths) {
  const std::size_t fork = addNode(graph, Kind::fork, "s.menu", "menu", 0, 0);
  graph.nodes[fork].choices = choices({"\"a\"", "\"b\""});
  addNode(graph, Kind::end, "__end_0", "fin", 3, 0);
  const std::size_t b = addNode(graph, Kind::bough, "t", "t", 3, 1);
  graph.edges.push_back(edge(fork, b, "x > 1"));
  view.zoom = 0.5f;
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  // Only the toolbar's labels are text.
  const auto g = glyphs();
  EXPECT_EQ(g.size(), std::string_view("AllFilesCurrentFile").size());
  for (const auto& s : g) EXPECT_LT(s.y, kArea.bounds.y + 40);
  // The boxes, the curve and the stripe of the odd choice row are still drawn.
  std::size_t stripes = 0;
  for (const auto& s : shapes()) {
    if (std::abs(s.z - 0.21f) < 1e-6f) ++stripes;
  }
  EXPECT_EQ(stripes, 1u);
  restart();
  view.zoom = 0.6f;
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  EXPECT_GT(glyphs().size(), std::string_view("AllFilesCurrentFile").size());
}

TEST_F(FlowGraphViewTest, LabelledEdgeIsDottedWithItsLabelAtTheMiddle) {
  const std::size_t a = addNode(graph, Kind::bough, "a", "a", 0, 0);
  const std::size_t b = addNode(graph, Kind::bough, "b", "b", 2, 1);
  graph.edges.push_back(edge(a, b, "gold"));
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  const rendering::Color dotted = withAlpha(theme.panel.border, 0.6f);
  std::size_t dashes = 0;
  for (const auto& s : shapes()) {
    if (sameColor(s, dotted) && std::abs(s.z - 0.1f) < 1e-6f) ++dashes;
  }
  EXPECT_GT(dashes, 3u);
  for (const auto& s : shapes()) EXPECT_FALSE(sameColor(s, theme.panel.border) && std::abs(s.z - 0.1f) < 1e-6f);

  const ui::Rect fa = box(a), fb = box(b);
  const float x0 = fa.x + fa.width, y0 = fa.y + fa.height / 2, x3 = fb.x, y3 = fb.y + fb.height / 2;
  const float d = std::max(0.4f * (x3 - x0), 30.0f);
  const float midX = 0.125f * x0 + 0.375f * (x0 + d) + 0.375f * (x3 - d) + 0.125f * x3;
  const float midY = 0.5f * y0 + 0.5f * y3;
  const float w = canvas->measureText(FontSlot::ui_small, "gold");
  // The label's glyphs are the small-font ones tinted editor.text at alpha 0.4.
  float minX = 1e9f, minY = 1e9f;
  for (const auto& g : glyphs()) {
    if (sameColor(g, withAlpha(theme.editor.text, 0.4f))) {
      minX = std::min(minX, g.x);
      minY = std::min(minY, g.y);
    }
  }
  EXPECT_NEAR(minX, std::round(midX - w / 2 + 4), 2.0f);
  EXPECT_NEAR(minY, std::round(midY - 4), 3.0f);
}

TEST_F(FlowGraphViewTest, RebuildKeepsSelectionByIdentifier) {
  addNode(graph, Kind::bough, "a", "a", 0, 0);
  const std::size_t b = addNode(graph, Kind::bough, "b", "b", 1, 0);
  view.handleMouseDown(kArea, *canvas, centerX(b), centerY(b), false);
  EXPECT_FALSE(view.handleMouseUp());  // no file to open
  ASSERT_EQ(view.selected, b);
  view.zoom = 1.5f;
  view.panX = 12;
  view.currentFileOnly = true;

  // A rebuild that puts "b" at another index, with a press in flight.
  view.handleMouseMove(kArea, *canvas, centerX(b), centerY(b));
  ASSERT_EQ(view.hovered, b);
  view.handleMouseDown(kArea, *canvas, centerX(b), centerY(b), false);
  FlowGraph rebuilt;
  addNode(rebuilt, Kind::bough, "c", "c", 0, 0);
  addNode(rebuilt, Kind::bough, "b", "b", 2, 0);
  graph = std::move(rebuilt);
  view.graphRebuilt();
  EXPECT_EQ(view.selected, 1u);
  EXPECT_FALSE(view.hovered);
  EXPECT_FALSE(view.pressed);
  EXPECT_FLOAT_EQ(view.zoom, 1.5f);
  EXPECT_FLOAT_EQ(view.panX, 12);
  EXPECT_TRUE(view.currentFileOnly);
  EXPECT_FALSE(view.handleMouseUp());  // the old press opens nothing
  EXPECT_EQ(view.selected, 1u);

  // Gone after the next rebuild; a stale index past the end is never used.
  graph.nodes.pop_back();
  graph.positions.pop_back();
  view.hovered = 5;
  view.graphRebuilt();
  EXPECT_FALSE(view.selected);
  view.selected = 9;
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  view.pressed = 9;
  view.drag = FlowGraphView::Drag::pressed;
  EXPECT_FALSE(view.handleMouseUp());
}

TEST_F(FlowGraphViewTest, PaintsNodesInOrderWithTheirShapes) {
  const std::size_t file = addNode(graph, Kind::file, "__file_0", "a.qorl", 0, 0, "a.qorl");
  const std::size_t bough = addNode(graph, Kind::bough, "start", "start", 0, 0, "a.qorl", 1);
  adopt(graph, file, bough);
  const std::size_t decision = addNode(graph, Kind::decision, "__decision_0", "?", 2, 0);
  view.selected = decision;
  view.hovered = bough;
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  const auto s = shapes();
  auto findShape = [&](float z, rendering::Color c) -> const rendering::SpriteData* {
    for (const auto& sp : s) {
      if (std::abs(sp.z - z) < 1e-6f && sameColor(sp, c)) return &sp;
    }
    return nullptr;
  };
  // File group: fill and outline of width 2 at alpha 0.6.
  const auto* groupFill = findShape(0.08f, withAlpha(theme.panel.bg, 0.2f));
  ASSERT_TRUE(groupFill);
  const auto* groupLine = findShape(0.12f, withAlpha(theme.controls.border, 0.6f));
  ASSERT_TRUE(groupLine);
  EXPECT_EQ(rendering::paramOf(groupLine->modeData), 2u);
  EXPECT_EQ(rendering::radiusOf(groupLine->modeData), 10u);
  // The hovered bough: hover fill, hover border of width 2.
  const auto* boughFill = findShape(0.2f, withAlpha(theme.controls.bg_hover, 0.2f));
  ASSERT_TRUE(boughFill);
  EXPECT_FLOAT_EQ(boughFill->x, box(bough).x);
  const auto* boughLine = findShape(0.25f, theme.controls.border_hover);
  ASSERT_TRUE(boughLine);
  EXPECT_EQ(rendering::paramOf(boughLine->modeData), 2u);
  // The selected decision: four focus-ring lines and its diamond in the accent.
  std::size_t ring = 0, diamond = 0;
  for (const auto& sp : s) {
    if (std::abs(sp.z - 0.18f) < 1e-6f && sameColor(sp, theme.controls.focus_ring)) ++ring;
    if (std::abs(sp.z - 0.22f) < 1e-6f && sameColor(sp, theme.controls.accent)) ++diamond;
  }
  EXPECT_EQ(ring, 4u);
  EXPECT_EQ(diamond, 4u);
  // Shadows are soft rectangles 4 points outside the box.
  const auto* shadow = findShape(0.05f, withAlpha(theme.editor.bg, 0.1f));
  ASSERT_TRUE(shadow);
  EXPECT_EQ(rendering::modeOf(shadow->modeData), SpriteMode::soft);
  // Containers come before nodes in the instance order.
  EXPECT_LT(groupFill, boughFill);
}

TEST_F(FlowGraphViewTest, BothFilesStartInsideThePanel) {
  // A story four containers deep whose fork diverts into an included file,
  // built and laid out from the files as the project does it.
  testsupport::TempDir dir;
  analysis::SymbolIndex index;
  const std::pair<const char*, const char*> files[] = {
      {"main.qorl",
       "include \"shed.qorl\"\n"
       "=== gate {\n    :G: \"Welcome.\"\n    => gate.beds\n"
       "    === beds {\n        :G: \"Blooms.\"\n        => gate.beds.roses\n"
       "        === roses {\n            :G: \"Thorns.\"\n            fork path {\n"
       "                ~ \"Smell the roses\" {\n                    => shed\n                }\n"
       "                ~ \"Pick a rose\" {\n                    => shed\n                }\n"
       "                ~ \"Walk on\" {\n                    => shed\n                }\n"
       "            }\n        }\n    }\n}\n"},
      {"shed.qorl", "=== shed {\n    :G: \"Tools.\"\n    fin\n}\n"},
  };
  for (const auto& [name, text] : files) {
    testsupport::writeAll(dir / name, text);
    index.indexFile(dir / name);
  }
  graph.rebuild(index);
  view.graphRebuilt();
  ASSERT_NE(graph.nodes.size(), 0u);

  // The right panel as the window shows it beside the editor, fitted to the
  // graph as the page first shows it.
  const ui::ViewArea area = ui::ViewArea::fromRect({680, 30, 600, 700}, 0, 0, 0);
  view.fitToGraph(area, *canvas);
  const float ox = view.originX(area);
  const float oy = view.originY(area);
  std::size_t groups = 0, members = 0;
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    std::optional<std::size_t> up = i;
    while (up && graph.nodes[*up].kind != Kind::file) up = graph.nodes[*up].parent;
    if (!up) continue;  // not in a file's group
    (i == *up ? groups : members) += 1;
    const auto b = view.visibleBounds(*canvas, i, ox, oy, view.scale());
    ASSERT_TRUE(b) << graph.nodes[i].id;
    EXPECT_GE(b->x, area.bounds.x) << graph.nodes[i].id;
    EXPECT_LE(b->x + b->width, area.bounds.x + area.bounds.width) << graph.nodes[i].id;
    EXPECT_GE(b->y, area.bounds.y + 44) << graph.nodes[i].id;  // below the toolbar
    EXPECT_LE(b->y + b->height, area.bounds.y + area.bounds.height) << graph.nodes[i].id;
  }
  EXPECT_EQ(groups, 2u);
  EXPECT_EQ(members, 5u);  // gate, beds, roses, path and shed
}

}  // namespace

namespace {

// Edges of kinds 1 to 3 between boughs 600 points apart, each alone: kind 1
// is 20 straight pieces, kinds 2 and 3 dashes of 5 points and gaps of 4
// along the curve, all 1.5 wide at depth 0.1, in their kinds' colours.
TEST_F(FlowGraphViewTest, EdgeKindsDrawStraightPiecesOrFiveOnFourOffDashes) {
  struct Case {
    FlowGraph::EdgeKind kind;
    rendering::Color color;
    bool dashed;
  };
  const Case cases[] = {
      {FlowGraph::EdgeKind::choice, theme.syntax.keyword, false},
      {FlowGraph::EdgeKind::jump_back, withAlpha(theme.syntax.string, 0.6f), true},
      {static_cast<FlowGraph::EdgeKind>(3), withAlpha(theme.panel.border, 0.2f), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    graph.nodes.clear();
    graph.positions.clear();
    graph.edges.clear();
    const std::size_t a = addNode(graph, Kind::bough, "a", "a", 0, 0);
    const std::size_t b = addNode(graph, Kind::bough, "b", "b", 5, 0);
    graph.edges.push_back(edge(a, b, std::nullopt, c.kind));
    view.graphRebuilt();
    restart();
    ASSERT_TRUE(view.paint(*canvas, kArea, theme));
    std::vector<rendering::SpriteData> pieces;
    for (const auto& s : shapes()) {
      if (sameColor(s, c.color) && std::abs(s.z - 0.1f) < 1e-6f) pieces.push_back(s);
    }
    // The curve runs level from the right middle of a to the left middle of b.
    const float length = box(b).x - (box(a).x + box(a).width);
    ASSERT_GT(length, 100.0f);
    float drawn = 0.0f;
    for (const auto& s : pieces) {
      EXPECT_NEAR(s.height, 1.5f, 1e-4f);
      drawn += s.width;
    }
    if (!c.dashed) {
      EXPECT_EQ(pieces.size(), 20u);
      EXPECT_NEAR(drawn, length, 0.5f);
      continue;
    }
    // Joined end to end, the pieces make dashes of 5 that start 9 apart.
    std::vector<std::pair<float, float>> dashes;
    for (const auto& s : pieces) {
      const float x1 = s.x - s.height / 2 * std::sin(s.rotation);
      const float x2 = x1 + s.width * std::cos(s.rotation);
      if (!dashes.empty() && std::abs(dashes.back().second - x1) < 0.05f) {
        dashes.back().second = x2;
      } else {
        dashes.emplace_back(x1, x2);
      }
    }
    ASSERT_GE(dashes.size(), static_cast<std::size_t>(length / 9.0f) - 1);
    for (std::size_t k = 0; k + 1 < dashes.size(); ++k) {
      EXPECT_NEAR(dashes[k].second - dashes[k].first, 5.0f, 0.05f) << k;
      EXPECT_NEAR(dashes[k + 1].first - dashes[k].first, 9.0f, 0.05f) << k;
    }
  }
}

// Panned up, the graph passes under the toolbar: it is drawn in a clip that
// starts below the buttons, and the part of a box under them is not hit.
TEST_F(FlowGraphViewTest, GraphIsClippedBelowItsToolbar) {
  const std::size_t a = addNode(graph, Kind::bough, "a", "a", 0, 0);
  view.panY = -(kArea.bounds.height - 44.0f) / 2;  // the box from 30 to 58 below the area's top
  const ui::Rect b = box(a);
  ASSERT_LT(b.y, kArea.bounds.y + 40.0f);
  ASSERT_GT(b.y + b.height, kArea.bounds.y + 40.0f);
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  ASSERT_TRUE(canvas->endFrame());
  const rendering::ScissorRect below{100, 90, 600, 760};
  bool graphClip = false;
  for (const auto& g : canvas->frame().groups()) {
    if (g.enabled && g.rect == below && g.endBatch > g.firstBatch) graphClip = true;
  }
  EXPECT_TRUE(graphClip);
  ASSERT_TRUE(canvas->beginFrame());
  EXPECT_FALSE(view.hitTestNode(kArea, *canvas, b.x + 4, kArea.bounds.y + 39.0f));
  EXPECT_EQ(view.hitTestNode(kArea, *canvas, b.x + 4, kArea.bounds.y + 41.0f), a);
}


// Whether `inner` is `outer` or lies inside it.
bool within(const FlowGraph& g, std::size_t inner, std::size_t outer) {
  for (std::optional<std::size_t> up = inner; up; up = g.nodes[*up].parent) {
    if (*up == outer) return true;
  }
  return false;
}

bool intersects(const ui::Rect& a, const ui::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Three files whose boughs divert into one another, one of them nested three
// deep, as All Files lays them out: no file's frame runs over another's, and
// no bough, fork or end is drawn over a node it does not belong to, at zoom 1
// and at the zooms a writer steps through.
TEST_F(FlowGraphViewTest, FileGroupsAndNodesNeverOverlap) {
  testsupport::TempDir dir;
  analysis::SymbolIndex index;
  const std::pair<const char*, const char*> files[] = {
      {"harbour.qorl",
       "include \"market.qorl\"\ninclude \"lighthouse.qorl\"\n"
       "=== harbour {\n    fork {\n        ~ \"Pier\" => harbour.pier\n        ~ \"Market\" => market\n    }\n"
       "    === pier {\n        :: \"Boards.\"\n        => harbour.pier.boats\n"
       "        === boats {\n            fork moored {\n"
       "                ~ \"Ask about the boat that left at dawn\" => lighthouse\n"
       "                ~ \"Leave\" => market\n            }\n        }\n    }\n}\n"},
      {"market.qorl",
       "=== market {\n    :: \"Stalls.\"\n    => market.fish\n    === fish {\n        => lighthouse\n    }\n}\n"
       "=== square {\n    => market\n}\n"},
      {"lighthouse.qorl", "=== lighthouse {\n    :: \"Light.\"\n    => keeper\n}\n=== keeper {\n    fin\n}\n"},
  };
  for (const auto& [name, text] : files) {
    testsupport::writeAll(dir / name, text);
    index.indexFile(dir / name);
  }
  graph.rebuild(index);
  view.graphRebuilt();
  ASSERT_GE(graph.nodes.size(), 10u);
  std::size_t groups = 0;
  for (const auto& n : graph.nodes) groups += n.kind == Kind::file ? 1 : 0;
  ASSERT_EQ(groups, 3u);

  for (const float zoom : {1.0f, 0.6f, 1.5f}) {
    SCOPED_TRACE(zoom);
    view.zoom = zoom;
    for (std::size_t a = 0; a < graph.nodes.size(); ++a) {
      const auto boxA = view.visibleBounds(*canvas, a, ox(), oy(), view.scale());
      if (!boxA) continue;
      for (std::size_t b = a + 1; b < graph.nodes.size(); ++b) {
        if (within(graph, a, b) || within(graph, b, a)) continue;
        const auto boxB = view.visibleBounds(*canvas, b, ox(), oy(), view.scale());
        if (!boxB) continue;
        EXPECT_FALSE(intersects(*boxA, *boxB)) << graph.nodes[a].id << " and " << graph.nodes[b].id;
      }
    }
  }
}

// "Current File" opens fitted to its own graph, not at the pan and zoom the
// writer left All Files at: the graph shows from its top left, as whole as
// readable labels allow.
TEST_F(FlowGraphViewTest, ACurrentFileGraphOpensFitted) {
  testsupport::TempDir dir;
  analysis::SymbolIndex index;
  std::string story;
  for (int i = 0; i < 3; ++i) {
    story += "=== scene" + std::to_string(i) + " {\n    :: \"Line.\"\n    => scene" + std::to_string(i + 1) + "\n}\n";
  }
  story += "=== scene3 {\n    fin\n}\n";
  testsupport::writeAll(dir / "long.qorl", story);
  index.indexFile(dir / "long.qorl");
  testsupport::writeAll(dir / "other.qorl", "=== other {\n    fin\n}\n");
  index.indexFile(dir / "other.qorl");
  graph.rebuild(index);
  view.graphRebuilt();
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));

  // All Files dragged far off and zoomed in.
  view.panX = -5000;
  view.panY = 3000;
  view.zoom = 2.0f;
  const ui::Rect current = FlowGraphView::toolbarButton(kArea, *canvas, 1);
  ASSERT_EQ(view.handleToolbarClick(kArea, *canvas, current.x + 2, current.y + 2), FlowGraphView::ToolbarClick::scope_changed);
  graph.rebuild(index, dir / "long.qorl");  // as the page does for the scope
  view.graphRebuilt();
  restart();
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  // Fitted, but never below the zoom that shows the labels: a graph still
  // too large then starts at its top left, nothing cut off above or before.
  EXPECT_LE(view.zoom, 1.0f);
  EXPECT_GE(view.zoom, FlowGraphView::kTextMinZoom);
  const auto shownFromItsTopLeft = [&] {
    std::size_t shown = 0;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
      const auto b = view.visibleBounds(*canvas, i, ox(), oy(), view.scale());
      if (!b) continue;
      EXPECT_GE(b->x, kArea.bounds.x) << graph.nodes[i].id;
      EXPECT_GE(b->y, kArea.bounds.y + FlowGraphView::kGraphTop) << graph.nodes[i].id;
      if (b->x < kArea.bounds.x + kArea.bounds.width && b->y < kArea.bounds.y + kArea.bounds.height) ++shown;
    }
    return shown;
  };
  EXPECT_GE(shownFromItsTopLeft(), 4u);  // the file, its first scenes
  // Back to All Files, wider than the panel: the same.
  const ui::Rect all = FlowGraphView::toolbarButton(kArea, *canvas, 0);
  view.panX = 900;
  ASSERT_EQ(view.handleToolbarClick(kArea, *canvas, all.x + 2, all.y + 2), FlowGraphView::ToolbarClick::scope_changed);
  graph.rebuild(index);
  view.graphRebuilt();
  restart();
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  EXPECT_LT(view.zoom, 1.0f);
  EXPECT_GE(view.zoom, FlowGraphView::kTextMinZoom);
  EXPECT_GE(shownFromItsTopLeft(), 4u);
  // A later rebuild of the same scope (after a save) keeps the writer's pan.
  view.panX += 40;
  const float panX = view.panX;
  graph.rebuild(index, dir / "long.qorl");
  view.graphRebuilt();
  ASSERT_TRUE(view.paint(*canvas, kArea, theme));
  EXPECT_FLOAT_EQ(view.panX, panX);
}

}  // namespace
