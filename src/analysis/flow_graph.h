// The flow graph of a project: one node per bough and named fork (nested as in
// the source), one group node per script file, synthetic nodes for endings and
// decisions, and one edge per way the story can move between nodes (a divert,
// a jump back up, a fin, a bough that runs off its end) with the condition
// under which it happens and, for choices, the choice's tags.
//
// `rebuild` builds it from scratch from the symbol index's divert-target
// trees, re-parsing each script file for its statements, and lays it out
// (flow_layout.h). It is never updated in place: node indices, edges and
// positions are valid until the next rebuild. Synthetic ids restart at 0 on
// every rebuild, so the same input gives the same ids.
//
// Separate stories of one project repeat names ("start", a fork "menu" in
// every chapter): several nodes may share an id. Lookups made while one file
// is walked take the node of that file when there is one, else the first node
// entered with the id.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/path_map.h"
#include "analysis/symbol_index.h"
#include "frontend/ast.h"

namespace analysis {

class FlowGraph {
 public:
  enum class NodeKind : std::uint8_t { bough = 0, fork = 1, backup_fork = 2, end = 3, decision = 4, file = 5 };
  enum class EdgeKind : std::uint8_t { plain = 0, choice = 1, jump_back = 2, dead_end = 3 };

  using LineId = std::array<char, 17>;
  static constexpr LineId kNilLineId = {'0', '0', '0', '0', '0', '0', '0', '0', '-',
                                        '0', '0', '0', '0', '0', '0', '0', '0'};

  struct ChoiceInfo {
    std::string text;  // the content's source text, quotation marks included
    std::vector<std::string> tags;
    LineId line_id = kNilLineId;
    bool unique = false;  // written "~*"
  };

  struct Node {
    // Qualified name for boughs and forks; "__file_", "__end_" or
    // "__decision_" and the synthetic counter for synthetic nodes.
    std::string id;
    std::string label;  // short name; base name for a file group; "fin", "dead end" or "?"
    std::string file;   // script path (empty for decisions)
    std::uint64_t start_line = 0;
    std::uint64_t end_line = 0;
    std::vector<ChoiceInfo> choices;      // in walk order
    std::optional<std::size_t> parent;    // enclosing node, or the file group
    std::vector<std::size_t> children;    // in creation order
    NodeKind kind = NodeKind::bough;
    LineId line_id = kNilLineId;
    bool back_up = false;  // a named fork written "fork^"
  };

  struct Edge {
    std::size_t from = 0;
    std::size_t to = 0;
    std::optional<std::string> condition;  // enclosing conditions joined with " && "
    std::vector<std::string> tags;         // the enclosing choice's tags (choice edges)
    std::uint16_t choice_index = 0;        // into the from-node's choices, when in_choice
    bool in_choice = false;
    EdgeKind kind = EdgeKind::plain;
  };

  struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };

  std::vector<Node> nodes;  // index = node number
  std::vector<Edge> edges;
  // id -> the nodes made from divert targets with that id, in entry order.
  PathMap<std::vector<std::size_t>> index;
  std::vector<Point> positions;  // one per node, written by the layout
  std::uint64_t synthetic_counter = 0;

  // Rebuilds nodes, edges and positions from the index: every indexed file, or
  // only `onlyFile` (the "Current File" scope; a path the index lacks gives an
  // empty graph).
  void rebuild(const SymbolIndex& symbols, std::optional<std::string_view> onlyFile = std::nullopt);
  // Empties everything; the counter restarts at 0.
  void clear();

  // Appends a node for the target and its subtree; returns its index.
  std::size_t addNodeFromTarget(const SymbolIndex::DivertTarget& target, std::string_view file,
                                std::optional<std::size_t> parent);
  // A node not entered in the id map, numbered by the synthetic counter.
  std::size_t addSyntheticNode(NodeKind kind, std::string_view label, std::string_view file, std::uint64_t line);
  // The first node in index order (file groups skipped) of `file` whose start
  // line and label match.
  std::optional<std::size_t> findQualifiedName(std::string_view label, std::uint64_t line,
                                               std::string_view file) const;
  // The node with `id` in `file` when there is one, else the first entered.
  std::optional<std::size_t> findById(std::string_view id, std::string_view file) const;

  // Whether a statement list ends in a way that leaves it: its last statement
  // that runs (declarations after it, nested boughs among them, do not) is a
  // divert, fork or fin, or an if whose both branches exit.
  static bool bodyHasExit(utils::arena::Slice<frontend::ast::Statement> statements);
  // None for no conditions, else the conditions joined with " && ".
  static std::optional<std::string> joinConditions(std::span<const std::string> stack);
  static std::string buildNegatedCondition(std::string_view text);
  // Where an expression's source text ends (byte offset into `source`).
  static std::size_t exprSpanEnd(const frontend::ast::Expression& expression, std::string_view source);
  // Where it begins: its token, or its left operand's, object's or callee's.
  static std::size_t exprSpanStart(const frontend::ast::Expression& expression);
  // The expression's source text without surrounding blanks; none when empty.
  static std::optional<std::string> expressionText(const frontend::ast::Expression& expression,
                                                   std::string_view source);

 private:
  struct WalkContext;
  void walkStatements(utils::arena::Slice<frontend::ast::Statement> statements, WalkContext& ctx);
  // Walks a bough's or named fork's body with `node` as the current node and
  // no choice open, then puts the outer walk's position back.
  void walkNodeBody(std::optional<std::size_t> node, utils::arena::Slice<frontend::ast::Statement> body,
                    WalkContext& ctx);
  void walkStatementForEdges(const frontend::ast::Statement& statement, WalkContext& ctx);
  std::optional<std::size_t> findBoughOrFork(std::string_view name, std::uint64_t line, std::string_view file) const;
  void addDecisions();

  // findQualifiedName's table: a hash of (label, start line, file) -> node
  // numbers, brought up to date with the nodes added since its last use.
  mutable std::unordered_multimap<std::uint64_t, std::size_t> by_name_;
  mutable std::size_t by_name_count_ = 0;
};

}  // namespace analysis
