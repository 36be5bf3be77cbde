// The test view with a results table, the locale view with a status and
// detail lines, and a small flow graph, drawn through OpenGL side by side.
// With MIRVEL_WRITE_REFERENCE set the frame is written to
// tests/views/reference-right-views.png.
#include "config/theme.h"
#include "ui/gl_reference.h"
#include "ui/views/flow_graph_view.h"
#include "ui/views/locale_view.h"
#include "ui/views/test_view.h"
#include "views/view_fixture.h"

namespace {

// Three views are painted one after another into a single frame, each over its own panel
// rectangle, and the frame is finished once at the end. Each view is first brought to the wanted
// state through its own calls, then hovered, then painted, with assertions between so that a wrong
// state stops the test before the picture is made. The pixel checks come last and reuse the first
// view's layout.
class GlRightViews : public widgettest::GlReference {};

// Returns the new node's index, which edges, parents and children use as its handle. Nodes and
// positions are pushed together so that the same index fits both: the first call gives 0, the next
// 1.
std::size_t node(analysis::FlowGraph& g, analysis::FlowGraph::NodeKind kind, std::string id, std::string label, float x,
                 float y) {
  analysis::FlowGraph::Node n;
  n.kind = kind;
  n.id = std::move(id);
  n.label = std::move(label);
  n.file = "/p/garden.qorl";
  g.nodes.push_back(std::move(n));
  g.positions.push_back({x, y});
  return g.nodes.size() - 1;
}

// An edge without a choice stores index 0 as well, so only in_choice tells it apart from an edge
// of the first choice.
void link(analysis::FlowGraph& g, std::size_t from, std::size_t to, analysis::FlowGraph::EdgeKind kind,
          std::optional<std::string> label = std::nullopt, std::optional<std::uint16_t> choice = std::nullopt) {
  analysis::FlowGraph::Edge e;
  e.from = from;
  e.to = to;
  e.kind = kind;
  e.condition = std::move(label);
  e.in_choice = choice.has_value();
  e.choice_index = choice.value_or(0);
  g.edges.push_back(std::move(e));
}

TEST_F(GlRightViews, ReferenceScene) {
  auto& r = *renderer;
  const auto& theme = config::activeTheme();
  r.setClearColor(theme.bg);
  testsupport::TempDir dir;

  // Left: a finished test of 40 runs.
  const std::string story = dir.path() + "/garden.qorl";
  // Neither choice leads back to the fork: "Open" goes on to garden and "Leave" ends at fin.
  testsupport::writeAll(story,
                        "=== gate {\n  :: \"A gate.\"\n  fork door {\n    ~ \"Open\" @K00KCW1G-0PEUKWUQ { => garden }\n"
                        "    ~ \"Leave\" @BCSOD7IM-SOZTDE55 { fin }\n  }\n}\n=== garden {\n  :: \"Roses.\"\n}\n");
  ui::TestView test;
  // Counting seeds 1, 2, 3 and so on replace varying ones, so the results drawn do not change from
  // one process to the next.
  test.seedSource = [] {
    static std::uint64_t seed = 1;
    return seed++;
  };
  test.setBough(story, "gate");
  test.runsField.setText("40");
  test.startTest();
  while (test.state == ui::TestView::State::running) test.step();
  ASSERT_EQ(test.state, ui::TestView::State::done);
  ASSERT_FALSE(test.results.empty());
  const auto testArea = ui::ViewArea::fromRect({0, 0, 300, kHeight}, 0, 0, 0);
  // The button's place comes from layout, and 2 pixels inward puts the pointer within it rather
  // than on its edge.
  test.handleMouseMove(testArea, r, test.layout(testArea, r).button.x + 2, test.layout(testArea, r).button.y + 2);
  ASSERT_TRUE(r.drawRoundedRect(theme.panel.bg, 0, 0, 300, kHeight, 0, 0));
  ASSERT_TRUE(test.paint(r, testArea, theme));

  // Middle: the locale view of a file with one missing ID, after a failed command.
  const std::string localized = dir.path() + "/market.qorl";
  testsupport::writeAll(localized, "=== market {\n  :: \"Apples?\" @8D44AUOL-L2PZ6N1O\n  :: \"Pears?\"\n}\n");
  // The table covers the one line that carries an ID. "Pears?" has none in the source, which gives
  // the count of 1 asserted below.
  testsupport::writeAll(localized + ".csv", "id,speaker,raw,en\n8D44AUOL-L2PZ6N1O,,Apples?,Apples?\n");
  ui::LocaleView locale;
  locale.setActiveTab(localized);
  ASSERT_EQ(locale.missingIds, 1u);
  locale.setStatus("Export failed", true);
  locale.detail = "market.qorl: 1 line without an ID\nStamp IDs first";
  const auto localeArea = ui::ViewArea::fromRect({310, 0, 300, kHeight}, 0, 0, 0);
  const ui::Rect stamp = locale.buttonRect(ui::LocaleAction::stamp_ids, localeArea, r);
  locale.handleMouseMove(localeArea, r, stamp.x + 2, stamp.y + 2);
  ASSERT_TRUE(r.drawRoundedRect(theme.panel.bg, 310, 0, 300, kHeight, 0, 0));
  ASSERT_TRUE(locale.paint(r, localeArea, theme));

  // Right: a file group holding a bough with a fork, an end, a decision and a second bough.
  using K = analysis::FlowGraph::NodeKind;
  using E = analysis::FlowGraph::EdgeKind;
  analysis::FlowGraph graph;
  const std::size_t file = node(graph, K::file, "__file_0", "garden.qorl", 0, 0);
  const std::size_t gate = node(graph, K::bough, "gate", "gate", 0, -0.5f);
  const std::size_t menu = node(graph, K::fork, "gate.menu", "menu", 0.6f, 0.9f);
  // The choices must exist before they are indexed. Access goes through graph.nodes[menu] because
  // a later push_back may move the nodes and leave a held reference dangling.
  graph.nodes[menu].choices.resize(3);
  graph.nodes[menu].choices[0].text = "\"Open\"";
  graph.nodes[menu].choices[1].text = "\"Climb\"";
  graph.nodes[menu].choices[1].unique = true;
  graph.nodes[menu].choices[2].text = "\"Leave\"";
  // Membership is recorded on both sides, as a child of the group and as a parent index. The nodes
  // added after this loop stay outside the group.
  for (std::size_t c : {gate, menu}) {
    graph.nodes[file].children.push_back(c);
    graph.nodes[c].parent = file;
  }
  const std::size_t decision = node(graph, K::decision, "__decision_1", "?", 1.6f, -0.5f);
  const std::size_t garden = node(graph, K::bough, "garden", "garden", 1.8f, 0.7f);
  const std::size_t end = node(graph, K::end, "__end_2", "fin", 1.9f, 1.6f);
  link(graph, gate, menu, E::plain);
  link(graph, gate, decision, E::plain, "key");
  // The last argument indexes the fork's choices, so 0, 1 and 2 match the three texts set above.
  // The first two edges share both ends and differ only in that index.
  link(graph, menu, garden, E::choice, std::nullopt, 0);
  link(graph, menu, garden, E::choice, std::nullopt, 1);
  link(graph, menu, end, E::choice, std::nullopt, 2);
  link(graph, garden, gate, E::jump_back);
  ui::FlowGraphView flow;
  // The view is given a pointer to the local graph, which is declared earlier and so outlives it.
  flow.graph = &graph;
  const auto flowArea = ui::ViewArea::fromRect({620, 0, 340, kHeight}, 0, 0, 0);
  // Pan and selection are set before the bounds are computed, so the hover point and the painting
  // work from the same view state.
  flow.panY = -120;
  flow.selected = garden;
  flow.handleMouseMove(flowArea, r, flow.visibleBounds(r, gate, flow.originX(flowArea), flow.originY(flowArea),
                                                       flow.scale())->x + 5,
                       flow.visibleBounds(r, gate, flow.originX(flowArea), flow.originY(flowArea), flow.scale())->y + 5);
  ASSERT_EQ(flow.hovered, gate);
  ASSERT_TRUE(r.drawRoundedRect(theme.panel.bg, 620, 0, 340, kHeight, 0, 0));
  ASSERT_TRUE(flow.paint(r, flowArea, theme));
  finish("tests/views/reference-right-views.png");

  // Spot checks: the headers, the Run Test button's hovered fill over the panel.
  EXPECT_TRUE(pixelIs(290, 10, theme.tab_bar.bg));
  EXPECT_TRUE(pixelIs(600, 10, theme.tab_bar.bg));
  const auto button = test.layout(testArea, r).button;
  // The sample lies 3 pixels inside the button's corner. A factor of 0.8 is four fifths of the way
  // to the keyword colour: a channel going from 0 to 1 would give 0.8.
  EXPECT_TRUE(pixelIs(static_cast<int>(button.x + 3), static_cast<int>(button.y + 3),
                      rendering::Color::lerp(theme.panel.bg, theme.syntax.keyword, 0.8f)));
}

}  // namespace
