/*
 * Checks the flow graph built from small story scripts: which nodes and edges it holds, and the
 * conditions, choices and ids they carry. Each test writes scripts to a temporary directory and
 * indexes them, then rebuilds the graph from that index, either for all files or for one path.
 * Edges refer to nodes by index, so the checks turn indices back into ids before comparing.
 * Several tests compare whole edge lists, which makes the order of edges and the numbering of
 * generated nodes part of what is checked.
 */
#include "analysis/flow_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using analysis::FlowGraph;
using analysis::SymbolIndex;
using Kind = FlowGraph::NodeKind;
using EdgeKind = FlowGraph::EdgeKind;
using testsupport::TempDir;

// GoogleTest makes a new fixture object for each test, so files and index entries never carry over
// between tests. Within one test they pile up with every add().
class FlowGraphBuild : public ::testing::Test {
 protected:
  // The text must be on disk before indexFile runs, as that call gets only the path. The graph
  // does not change until the test calls rebuild. The returned path is what rebuild takes to
  // select a single file, and what a node's file field is compared with.
  std::string add(const std::string& name, const std::string& text) {
    const std::string p = dir_ / name;
    testsupport::writeAll(p, text);
    index_.indexFile(p);
    return p;
  }
  // Finds the index of the first node with this id, so it cannot tell apart nodes that share one.
  // A missing id records a failure but does not stop the test: the caller goes on with index 0,
  // and later mismatches may only follow from that.
  std::size_t node(const std::string& id) const {
    for (std::size_t i = 0; i < graph_.nodes.size(); ++i) {
      if (graph_.nodes[i].id == id) return i;
    }
    ADD_FAILURE() << "no node " << id;
    return 0;
  }
  // "from -> to [kind] (condition)" per edge, by node id.
  std::vector<std::string> edgeLines() const {
    std::vector<std::string> out;
    for (const auto& e : graph_.edges) {
      // Indexed by the numeric value of the edge kind, so the names must stay in the order of the
      // enum, and a new kind needs a name here.
      static const char* kinds[] = {"plain", "choice", "jump_back", "dead_end"};
      std::string s = graph_.nodes[e.from].id + " -> " + graph_.nodes[e.to].id + " [" +
                      kinds[static_cast<int>(e.kind)] + "]";
      if (e.condition) s += " (" + *e.condition + ")";
      out.push_back(s);
    }
    return out;
  }

  TempDir dir_;
  SymbolIndex index_;
  FlowGraph graph_;
};

TEST_F(FlowGraphBuild, DeadEndsConditionsAndDecisions) {
  const std::string p = add("story.qorl",
                            "=== a {\n"                                        // 1
                            "    :: \"x\"\n"                                   // 2
                            "}\n"                                              // 3
                            "=== b {\n"                                        // 4
                            "    if x > 3 { => a } else { => c }\n"            // 5
                            "}\n"                                              // 6
                            "=== c {\n"                                        // 7
                            "    if ready { if count(x) >= 2 { => a } }\n"     // 8
                            "}\n"                                              // 9
                            "=== d {\n"                                        // 10
                            "    === inner {\n"                                // 11
                            "        :: \"runs off\"\n"                        // 12
                            "    }\n"                                          // 13
                            "    => inner\n"                                   // 14
                            "    => d.inner\n"                                 // 15
                            "    fin\n"                                        // 16
                            "}\n");
  graph_.rebuild(index_);
  // The suffixes come from one counter shared by all generated nodes, not from source lines: file
  // 0, ends 1 to 3, decision 4. The two diverts in d, "inner" and "d.inner", reach the same bough
  // and give one edge. Nested ifs join their conditions with &&, and an else negates the whole
  // condition. Bough b gets no dead end because both its branches leave, while c gets one because
  // its ifs have no else.
  EXPECT_EQ(edgeLines(), (std::vector<std::string>{
                             "__decision_4 -> a [plain] (x > 3)",
                             "__decision_4 -> c [plain] (not (x > 3))",
                             "c -> a [plain] (ready && count(x) >= 2)",
                             "d -> d.inner [plain]",
                             "d -> __end_1 [plain]",
                             "a -> __end_2 [dead_end]",
                             "c -> __end_3 [dead_end]",
                             "b -> __decision_4 [plain]",
                         }));
  EXPECT_EQ(graph_.nodes[node("__end_1")].label, "fin");
  // Lines count from 1, and this is the line of the fin statement itself, not of the bough around
  // it.
  EXPECT_EQ(graph_.nodes[node("__end_1")].start_line, 16u);
  EXPECT_EQ(graph_.nodes[node("__end_2")].label, "dead end");
  EXPECT_EQ(graph_.nodes[node("__end_2")].file, p);
  EXPECT_EQ(graph_.nodes[node("__decision_4")].label, "?");
  EXPECT_EQ(graph_.nodes[node("__decision_4")].kind, Kind::decision);
  // One file group holding the four top-level boughs; inner inside d.
  const auto& group = graph_.nodes[node("__file_0")];
  EXPECT_EQ(group.kind, Kind::file);
  EXPECT_EQ(group.label, "story.qorl");
  EXPECT_EQ(group.children.size(), 4u);
  EXPECT_EQ(graph_.nodes[node("d.inner")].parent, node("d"));
  // Positions run parallel to nodes, so file groups, ends and decisions have an entry too.
  EXPECT_EQ(graph_.positions.size(), graph_.nodes.size());
}

// A bough is a dead end only when a path runs off its end: the boughs and
// comments after its last step do not make it one.
TEST_F(FlowGraphBuild, DeclarationsAfterTheLastStepMakeNoDeadEnd) {
  struct Case {
    const char* name;
    const char* body;
    bool dead_end;
  };
  const Case cases[] = {
      {"fork into boughs declared after it",
       "    fork {\n        ~ \"Pier\" => pier\n        ~ \"Market\" => market\n    }\n"
       "    === pier {\n        :: \"Boards.\"\n        => harbour.market\n    }\n"
       "    === market {\n        => pier\n    }\n",
       false},
      {"the same boughs declared first",
       "    === pier {\n        => harbour.market\n    }\n    === market {\n        => pier\n    }\n"
       "    fork {\n        ~ \"Pier\" => pier\n        ~ \"Market\" => market\n    }\n",
       false},
      {"divert, then a comment and a bough",
       "    => harbour.pier\n    // the boughs below\n    === pier {\n        fin\n    }\n", false},
      {"if with both branches leaving, then a bough",
       "    if x > 1 { => pier } else { fin }\n    === pier {\n        fin\n    }\n",
       false},
      {"a line, then a bough", "    :: \"Runs off.\"\n    === pier {\n        fin\n    }\n", true},
      {"only declarations", "    === pier {\n        fin\n    }\n", true},
  };
  // Gives every case its own path, since the files of earlier cases stay in the index.
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p =
        add("harbour" + std::to_string(file++) + ".qorl", std::string("var x = 0\n=== harbour {\n") + c.body + "}\n");
    // Every case declares a bough called harbour. Limiting the graph to this case's file keeps the
    // lookup by id below from finding an earlier one.
    graph_.rebuild(index_, p);
    const std::size_t harbour = node("harbour");
    // Only edges that start at harbour itself count, so an end reached from one of its inner
    // boughs cannot decide the result.
    const bool deadEnd = std::ranges::any_of(
        graph_.edges, [&](const auto& e) { return e.from == harbour && e.kind == EdgeKind::dead_end; });
    EXPECT_EQ(deadEnd, c.dead_end);
  }
}

TEST_F(FlowGraphBuild, SwitchProngConditions) {
  add("switch.qorl",
      "=== s {\n"
      "    switch mood {\n"
      "        1: { => a },\n"
      "        2, 3: { => b },\n"
      "        else: { => c }\n"
      "    }\n"
      "}\n"
      "=== a { fin }\n=== b { fin }\n=== c { fin }\n");
  graph_.rebuild(index_);
  std::vector<std::string> conditions;
  for (const auto& e : graph_.edges) {
    if (e.condition) conditions.push_back(*e.condition);
  }
  // Conditions follow the order of the prongs. A single value becomes a comparison, the prong "2,
  // 3" shows its first value and then an ellipsis, and else carries just the switched expression.
  EXPECT_EQ(conditions, (std::vector<std::string>{"mood == 1", "mood in [2, ...", "mood"}));
}

TEST_F(FlowGraphBuild, ChoicesKeepTextTagsAndIds) {
  add("choices.qorl",
      "=== start @START000-00000001 {\n"
      "    fork^ menu @MENU0000-00000002 {\n"
      "        ~   \"Go {name} now, \\\"{x}\\\"\"   #t1 #t2 @CHOICE00-00000003 { => start }\n"
      "        ~* \"Wait\" { =>^ start.menu }\n"
      "    }\n"
      "}\n");
  graph_.rebuild(index_);
  const auto& menu = graph_.nodes[node("start.menu")];
  EXPECT_EQ(menu.kind, Kind::backup_fork);
  EXPECT_TRUE(menu.back_up);
  // The explicit length takes exactly the 17 characters of an id, eight, a dash and eight, without
  // relying on a terminator in the buffer.
  EXPECT_EQ(std::string(menu.line_id.data(), 17), "MENU0000-00000002");
  EXPECT_EQ(std::string(graph_.nodes[node("start")].line_id.data(), 17), "START000-00000001");
  ASSERT_EQ(menu.choices.size(), 2u);
  // The text keeps its outer quotes, the braces and the backslashes as written in the script, but
  // not the spaces before it or the tags and id after it.
  EXPECT_EQ(menu.choices[0].text, "\"Go {name} now, \\\"{x}\\\"\"");
  EXPECT_EQ(menu.choices[0].tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(std::string(menu.choices[0].line_id.data(), 17), "CHOICE00-00000003");
  EXPECT_FALSE(menu.choices[0].unique);
  EXPECT_EQ(menu.choices[1].text, "\"Wait\"");
  EXPECT_TRUE(menu.choices[1].unique);

  // Must stop the test on a mismatch, because the edges are indexed directly below.
  ASSERT_EQ(graph_.edges.size(), 2u);
  const auto& go = graph_.edges[0];
  EXPECT_EQ(go.kind, EdgeKind::choice);
  EXPECT_TRUE(go.in_choice);
  EXPECT_EQ(go.choice_index, 0u);
  EXPECT_EQ(go.tags, (std::vector<std::string>{"t1", "t2"}));
  const auto& back = graph_.edges[1];
  // The divert written =>^ also sits inside a choice, yet its kind is jump_back rather than
  // choice. The choice index still records which option it belongs to.
  EXPECT_EQ(back.kind, EdgeKind::jump_back);
  EXPECT_EQ(back.choice_index, 1u);
  EXPECT_EQ(back.to, node("start.menu"));
}

TEST_F(FlowGraphBuild, RebuildsAreIdenticalAndCurrentFileScopes) {
  const std::string a = add("a.qorl", "=== one { :: \"x\" }\n=== two { fin }\n");
  const std::string b = add("b.qorl", "=== three { => three }\n");
  graph_.rebuild(index_);
  // Edges, ids and positions are copied here because the next rebuild replaces the contents of the
  // graph.
  const auto firstEdges = edgeLines();
  std::vector<std::string> firstIds;
  for (const auto& n : graph_.nodes) firstIds.push_back(n.id);
  const auto firstPositions = graph_.positions;
  graph_.rebuild(index_);
  std::vector<std::string> ids;
  for (const auto& n : graph_.nodes) ids.push_back(n.id);
  EXPECT_EQ(ids, firstIds);
  EXPECT_EQ(edgeLines(), firstEdges);
  // Compared exactly, without a tolerance: the same input must give the very same coordinates.
  EXPECT_EQ(graph_.positions, firstPositions);

  graph_.rebuild(index_, b);
  ids.clear();
  for (const auto& n : graph_.nodes) ids.push_back(n.id);
  // The file group comes after the bough it holds, and its number starts at 0 again on each
  // rebuild.
  EXPECT_EQ(ids, (std::vector<std::string>{"three", "__file_0"}));

  // No file was added under this name, so the rebuild must also clear what the previous one left
  // behind.
  graph_.rebuild(index_, "__builtin:Syntax");
  EXPECT_TRUE(graph_.nodes.empty());
  EXPECT_TRUE(graph_.edges.empty());
  EXPECT_TRUE(graph_.positions.empty());
}

TEST_F(FlowGraphBuild, SameNameOnSameLineInTwoFilesStaysInItsFile) {
  const std::string a = add("ch1.qorl", "=== ch1 {\n    fork menu {\n        ~ \"one\" { => ch1 }\n    }\n}\n");
  const std::string b = add("ch2.qorl", "=== ch2 {\n    fork menu {\n        ~ \"two\" { => ch2 }\n    }\n}\n");
  graph_.rebuild(index_);
  const auto& m1 = graph_.nodes[node("ch1.menu")];
  const auto& m2 = graph_.nodes[node("ch2.menu")];
  ASSERT_EQ(m1.choices.size(), 1u);
  ASSERT_EQ(m2.choices.size(), 1u);
  EXPECT_EQ(m1.choices[0].text, "\"one\"");
  EXPECT_EQ(m2.choices[0].text, "\"two\"");
  auto edges = edgeLines();
  // Sorted so that the check does not depend on which file is visited first.
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(edges, (std::vector<std::string>{"ch1.menu -> ch1 [choice]", "ch2.menu -> ch2 [choice]"}));
  for (const auto& e : graph_.edges) EXPECT_EQ(graph_.nodes[e.from].file, graph_.nodes[e.to].file);
}

TEST_F(FlowGraphBuild, RepeatedTopLevelNamesDivertWithinTheirStory) {
  const std::string a = add("a.qorl", "=== start { fin }\n=== loop { => start }\n");
  const std::string b = add("b.qorl", "=== start { fin }\n=== again { => start }\n");
  graph_.rebuild(index_);
  int diverts = 0;
  // Two nodes have the id "start", so a lookup by id would find just one of them. The loop goes
  // through the edges instead and compares the files at both ends.
  for (const auto& e : graph_.edges) {
    if (graph_.nodes[e.to].id != "start") continue;
    ++diverts;
    EXPECT_EQ(graph_.nodes[e.from].file, graph_.nodes[e.to].file) << graph_.nodes[e.from].id;
  }
  // Without this count the loop would also pass if no divert had been resolved. One is expected
  // from loop and one from again.
  EXPECT_EQ(diverts, 2);
}

}  // namespace
