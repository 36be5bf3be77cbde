/*
 * Builds the graph in one pass of rebuild. Divert targets of the symbol index become nodes, the
 * root ones are gathered under a group per script, and each script is then parsed again and its
 * statements walked. The walk carries the current node, the stack of condition texts and the open
 * choice, and a divert or fin turns that state into an edge. The nodes of all files exist before
 * the first walk, so a divert can reach a file that has not been walked yet. Decisions are put in
 * once all edges are known, and the layout runs last.
 */
#include "analysis/flow_graph.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "analysis/flow_layout.h"
#include "frontend/ast_children.h"
#include "frontend/lexer.h"
#include "module/module.h"
#include "module/path.h"

namespace analysis {

namespace {

using frontend::ast::Expression;
using frontend::ast::ExpressionKind;
using frontend::ast::Statement;
using frontend::ast::StatementKind;
using frontend::token::TokenType;
using utils::arena::Slice;
namespace ast = frontend::ast;

FlowGraph::LineId lineIdOf(const utils::uuid::UUID& id) {
  FlowGraph::LineId out;
  std::memcpy(out.data(), id.bytes.data(), out.size());
  return out;
}

std::vector<std::string> copyTags(Slice<ast::Tag> tags) {
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (const ast::Tag& t : tags) out.emplace_back(t.name);
  return out;
}

// The end of a string literal's closing quotation mark. The tree keeps only a
// string's first token, so the literal is lexed again from its opening quote.
std::size_t stringLiteralEnd(const Expression& e, std::string_view source) {
  const std::size_t tokenEnd = e.token.end;
  if (e.token.type == TokenType::string) {
    // A plain string token ends before its closing quote. For "hi" with the opening quote at
    // offset 10 the token covers 11 to 13 and the result is 14. A literal cut off by the end of
    // the source keeps the token's end.
    return tokenEnd < source.size() && source[tokenEnd] == '"' ? tokenEnd + 1 : tokenEnd;
  }
  if (e.token.type != TokenType::string_start || e.token.start == 0 || e.token.start > source.size()) return tokenEnd;
  const std::size_t quote = e.token.start - 1;
  auto lx = frontend::lexer::Lexer::init(source.substr(quote), quote);
  for (;;) {
    const auto t = lx.next(0);
    if (t.type == TokenType::eof) return tokenEnd;
    if (t.type == TokenType::string_end) return t.end < source.size() && source[t.end] == '"' ? t.end + 1 : t.end;
  }
}

}  // namespace

// --- Source texts ----------------------------------------------------------------

std::size_t FlowGraph::exprSpanStart(const Expression& e) {
  // These kinds begin with another expression, so the search goes down the left side until it
  // meets one that begins with its own token. For rows[i](x) it goes from the call to the indexer
  // to the name rows.
  switch (e.kind()) {
    case ExpressionKind::binary_expression:
      return exprSpanStart(*e.as<ast::BinaryExpression>().left);
    case ExpressionKind::range_expression:
      return exprSpanStart(*e.as<ast::RangeExpression>().low);
    case ExpressionKind::indexer_expression:
      return exprSpanStart(*e.as<ast::IndexerExpression>().object);
    case ExpressionKind::function_call_expression:
      return exprSpanStart(*e.as<ast::FunctionCallExpression>().callee);
    case ExpressionKind::string_literal_expression:
      // The string token starts after the opening quotation mark.
      return e.token.start > 0 ? e.token.start - 1 : 0;
    default:
      return e.token.start;
  }
}

// Follows the right side as exprSpanStart follows the left. std::max keeps the end from falling
// before the expression's own token. The result can pass the end of the source, and expressionText
// cuts it back.
std::size_t FlowGraph::exprSpanEnd(const Expression& e, std::string_view source) {
  const std::size_t own = e.token.end;
  switch (e.kind()) {
    case ExpressionKind::binary_expression:
      return std::max(own, exprSpanEnd(*e.as<ast::BinaryExpression>().right, source));
    case ExpressionKind::range_expression:
      return std::max(own, exprSpanEnd(*e.as<ast::RangeExpression>().high, source));
    case ExpressionKind::unary_expression:
      return std::max(own, exprSpanEnd(*e.as<ast::UnaryExpression>().operand, source));
    case ExpressionKind::ternary_expression:
      return std::max(own, exprSpanEnd(*e.as<ast::TernaryExpression>().else_value, source));
    case ExpressionKind::indexer_expression:
      // One byte more for the bracket right after the index: in a[i] the index ends at 3 and the
      // whole at 4.
      return std::max(own, exprSpanEnd(*e.as<ast::IndexerExpression>().index, source) + 1);
    case ExpressionKind::function_call_expression: {
      const auto& call = e.as<ast::FunctionCallExpression>();
      if (!call.arguments.empty()) return std::max(own, exprSpanEnd(call.arguments.back(), source) + 1);
      return std::max(own, exprSpanEnd(*call.callee, source) + 2);
    }
    case ExpressionKind::string_literal_expression:
      return stringLiteralEnd(e, source);
    default:
      return own;
  }
}

std::optional<std::string> FlowGraph::expressionText(const Expression& e, std::string_view source) {
  const std::size_t start = exprSpanStart(e);
  const std::size_t end = std::min(exprSpanEnd(e, source), source.size());
  if (start >= end) return std::nullopt;
  std::string_view text = source.substr(start, end - start);
  constexpr std::string_view kBlank = " \t\n\r";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> FlowGraph::joinConditions(std::span<const std::string> stack) {
  // The stack runs from the outermost condition to the innermost, so "a" and "not (b)" give "a &&
  // not (b)". An edge under no condition gets none instead of an empty string, and addDecisions
  // tells conditional edges apart by that.
  if (stack.empty()) return std::nullopt;
  std::string out = stack[0];
  for (std::size_t i = 1; i < stack.size(); ++i) {
    out += " && ";
    out += stack[i];
  }
  return out;
}

std::string FlowGraph::buildNegatedCondition(std::string_view text) { return "not (" + std::string(text) + ")"; }

bool FlowGraph::bodyHasExit(Slice<Statement> statements) {
  // Declarations are not run where they stand: a fork that diverts into the
  // nested boughs declared after it is the body's last step.
  const auto runs = [](const Statement& st) {
    switch (st.kind()) {
      case StatementKind::bough_statement:
      case StatementKind::function_statement:
      case StatementKind::class_statement:
      case StatementKind::enum_statement:
      case StatementKind::comment_statement:
        return false;
      default:
        return true;
    }
  };
  std::size_t end = statements.size();
  while (end > 0 && !runs(statements[end - 1])) --end;
  if (end == 0) return false;
  const Statement& last = statements[end - 1];
  switch (last.kind()) {
    case StatementKind::divert_statement:
    case StatementKind::fork_statement:
    case StatementKind::fin_statement:
      return true;
    case StatementKind::if_statement: {
      const auto& i = last.as<ast::IfStatement>();
      return bodyHasExit(i.then_branch) && i.else_branch && bodyHasExit(*i.else_branch);
    }
    // Loops and switches end up here too: a body whose last step is a switch counts as running on
    // even when each prong diverts.
    default:
      return false;
  }
}

// --- Nodes -------------------------------------------------------------------------

void FlowGraph::clear() {
  // The name table holds node numbers, so it must go together with the nodes. findQualifiedName
  // notices a node list that has become shorter than its count, but not one that was emptied and
  // filled up again.
  by_name_.clear();
  by_name_count_ = 0;
  nodes.clear();
  edges.clear();
  index.clear();
  positions.clear();
  synthetic_counter = 0;
}

std::size_t FlowGraph::addNodeFromTarget(const SymbolIndex::DivertTarget& target, std::string_view file,
                                         std::optional<std::size_t> parent) {
  // A target is numbered before its subtree: a root entered as 5 with two leaf children gives 5, 6
  // and 7. Nodes are referred to by number because a reference into the list would not survive its
  // growth during the recursion.
  const std::size_t at = nodes.size();
  Node n;
  n.id = target.qualified_name;
  n.label = target.name;
  n.file = std::string(file);
  n.start_line = target.start_line;
  n.end_line = target.end_line;
  n.kind = target.is_fork ? NodeKind::fork : NodeKind::bough;
  n.parent = parent;
  nodes.push_back(std::move(n));
  index[nodes[at].id].push_back(at);
  if (parent) nodes[*parent].children.push_back(at);
  for (const auto& child : target.children) addNodeFromTarget(*child, file, at);
  return at;
}

std::size_t FlowGraph::addSyntheticNode(NodeKind kind, std::string_view label, std::string_view file,
                                        std::uint64_t line) {
  // The counter is shared by the synthetic kinds, so ids can run "__file_0", "__end_1",
  // "__decision_2". These nodes are not entered in the id map, so no divert finds them.
  const char* prefix = kind == NodeKind::decision ? "__decision_" : kind == NodeKind::file ? "__file_" : "__end_";
  Node n;
  n.id = prefix + std::to_string(synthetic_counter);
  n.label = std::string(label);
  n.file = std::string(file);
  n.start_line = line;
  n.end_line = line;
  n.kind = kind;
  nodes.push_back(std::move(n));
  ++synthetic_counter;
  return nodes.size() - 1;
}

namespace {

// Equal keys need not mean equal fields, so findQualifiedName compares the fields again.
// Multiplying the label's hash keeps a label and a file of the same text from cancelling out in
// the xor.
std::uint64_t nameKey(std::string_view label, std::uint64_t line, std::string_view file) noexcept {
  const std::size_t h = std::hash<std::string_view>{}(label) * 0x9E3779B97F4A7C15ull ^
                        std::hash<std::string_view>{}(file) ^ (line * 0xC2B2AE3D27D4EB4Full);
  return static_cast<std::uint64_t>(h);
}

}  // namespace

std::optional<std::size_t> FlowGraph::findQualifiedName(std::string_view label, std::uint64_t line,
                                                        std::string_view file) const {
  // One lookup per divert while a graph is built: a scan of every node each
  // time would grow with the square of the project.
  if (by_name_count_ > nodes.size()) {
    by_name_.clear();
    by_name_count_ = 0;
  }
  try {
    // Enters just the nodes added since the last lookup. Once entered, a node must keep its label,
    // start line and file, or its key no longer matches; its kind may change, as when a fork
    // becomes a backup fork. The table is written here although the method is const, so two
    // threads must not look up in one graph at the same time.
    for (; by_name_count_ < nodes.size(); ++by_name_count_) {
      const Node& n = nodes[by_name_count_];
      if (n.kind != NodeKind::file) by_name_.emplace(nameKey(n.label, n.start_line, n.file), by_name_count_);
    }
  } catch (const std::bad_alloc&) {
    // The table is only a shortcut. Without memory for it a scan in node order gives the same
    // answer, and the next call tries to fill it again.
    by_name_.clear();
    by_name_count_ = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (n.kind != NodeKind::file && n.start_line == line && n.label == label && n.file == file) return i;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> first;
  const auto [lo, hi] = by_name_.equal_range(nameKey(label, line, file));
  for (auto it = lo; it != hi; ++it) {
    const Node& n = nodes[it->second];
    if (n.kind != NodeKind::file && n.start_line == line && n.label == label && n.file == file &&
        (!first || it->second < *first)) {
      first = it->second;
    }
  }
  return first;
}

std::optional<std::size_t> FlowGraph::findById(std::string_view id, std::string_view file) const {
  const auto it = index.find(id);
  if (it == index.end() || it->second.empty()) return std::nullopt;
  // With "start" as node 0 of one script and node 4 of another, a divert in the second script gets
  // 4, and one in a third script that has no "start" gets 0.
  for (std::size_t i : it->second) {
    if (nodes[i].file == file) return i;
  }
  return it->second.front();
}

std::optional<std::size_t> FlowGraph::findBoughOrFork(std::string_view name, std::uint64_t line,
                                                      std::string_view file) const {
  // The source position comes first because nested nodes can share a short name. The fallback
  // takes the name as a qualified id, which works where the two are the same.
  if (auto found = findQualifiedName(name, line, file)) return found;
  return findById(name, file);
}

// --- Statement walk -------------------------------------------------------------------

struct FlowGraph::WalkContext {
  // None outside a bough or named fork; choices, diverts and fins met there add nothing to the
  // graph.
  std::optional<std::size_t> current;
  std::vector<std::string> conditions;
  std::string_view source;
  std::string_view path;
  std::uint16_t choice_index = 0;
  bool in_choice = false;
};

void FlowGraph::walkStatements(Slice<Statement> statements, WalkContext& ctx) {
  for (const Statement& st : statements) walkStatementForEdges(st, ctx);
}

void FlowGraph::walkNodeBody(std::optional<std::size_t> node, Slice<Statement> body, WalkContext& ctx) {
  // The conditions are neither saved nor cleared, so a bough declared inside an if passes that
  // condition on to the edges of its own body. The choice is closed: a divert in a bough nested
  // under choice 2 makes no choice edge, and choice 2 is open again afterwards.
  const auto savedCurrent = ctx.current;
  const auto savedIndex = ctx.choice_index;
  const bool savedIn = ctx.in_choice;
  ctx.current = node;
  ctx.choice_index = 0;
  ctx.in_choice = false;
  walkStatements(body, ctx);
  ctx.current = savedCurrent;
  ctx.choice_index = savedIndex;
  ctx.in_choice = savedIn;
}

void FlowGraph::walkStatementForEdges(const Statement& st, WalkContext& ctx) {
  switch (st.kind()) {
    case StatementKind::block_statement:
    case StatementKind::for_statement:
    case StatementKind::while_statement:
    case StatementKind::switch_prong_statement:
      // Plain containers: the flow passes through their statements.
      ast::forEachChild(st, ast::Overloaded{
                                [&](const Statement& child) { walkStatementForEdges(child, ctx); },
                                [](const Expression&) {},
                            });
      break;

    case StatementKind::bough_statement: {
      const auto& b = st.as<ast::BoughStatement>();
      const auto node = findBoughOrFork(b.name, b.name_token.line, ctx.path);
      // Nodes are made from the symbol index without line ids, and the walk adds them. When no
      // node is found the body is still walked, with no current node, so that boughs nested in it
      // can be matched.
      if (node) nodes[*node].line_id = lineIdOf(b.line_id);
      walkNodeBody(node, b.body, ctx);
      break;
    }

    case StatementKind::fork_statement: {
      const auto& f = st.as<ast::ForkStatement>();
      // An unnamed fork has no node, so its choices and diverts belong to the node around it.
      if (!f.name) {
        walkStatements(f.body, ctx);
        break;
      }
      const auto node = findBoughOrFork(*f.name, st.token.line, ctx.path);
      if (node) {
        nodes[*node].line_id = lineIdOf(f.line_id);
        if (f.backup) {
          nodes[*node].kind = NodeKind::backup_fork;
          nodes[*node].back_up = true;
        }
      }
      walkNodeBody(node, f.body, ctx);
      break;
    }

    case StatementKind::choice_statement: {
      const auto& c = st.as<ast::ChoiceStatement>();
      if (!ctx.current) {
        walkStatements(c.body, ctx);
        break;
      }
      // This reference holds only until the body is walked: a fin in there adds a node and may
      // move the whole list, so the owner must not be used after that walk.
      Node& owner = nodes[*ctx.current];
      ChoiceInfo info;
      info.text = expressionText(c.content, ctx.source).value_or(std::string());
      info.tags = copyTags(c.tags);
      info.line_id = lineIdOf(c.line_id);
      info.unique = c.unique;
      owner.choices.push_back(std::move(info));
      const auto savedIndex = ctx.choice_index;
      const bool savedIn = ctx.in_choice;
      ctx.choice_index = static_cast<std::uint16_t>(owner.choices.size() - 1);
      ctx.in_choice = true;
      walkStatements(c.body, ctx);
      ctx.choice_index = savedIndex;
      ctx.in_choice = savedIn;
      break;
    }

    case StatementKind::divert_statement: {
      if (!ctx.current) break;
      const auto& d = st.as<ast::DivertStatement>();
      std::string id;
      for (std::size_t i = 0; i < d.path_parts.size(); ++i) {
        if (i > 0) id.push_back('.');
        id.append(d.path_parts[i]);
      }
      const auto target = findById(id, ctx.path);
      if (!target) break;
      Edge e;
      e.from = *ctx.current;
      e.to = *target;
      e.condition = joinConditions(ctx.conditions);
      // A jump back inside a choice keeps the kind jump_back, while in_choice, the index and the
      // tags still tell which choice it came from.
      e.kind = d.backup ? EdgeKind::jump_back : ctx.in_choice ? EdgeKind::choice : EdgeKind::plain;
      const auto& choices = nodes[*ctx.current].choices;
      if (ctx.in_choice && ctx.choice_index < choices.size()) e.tags = choices[ctx.choice_index].tags;
      e.choice_index = ctx.choice_index;
      e.in_choice = ctx.in_choice;
      edges.push_back(std::move(e));
      break;
    }

    case StatementKind::fin_statement: {
      if (!ctx.current) break;
      const std::size_t end = addSyntheticNode(NodeKind::end, "fin", ctx.path, st.token.line);
      Edge e;
      e.from = *ctx.current;
      e.to = end;
      e.condition = joinConditions(ctx.conditions);
      edges.push_back(std::move(e));
      break;
    }

    case StatementKind::if_statement: {
      const auto& i = st.as<ast::IfStatement>();
      const auto c = i.condition ? expressionText(*i.condition, ctx.source) : std::nullopt;
      if (!c) {
        walkStatements(i.then_branch, ctx);
        if (i.else_branch) walkStatements(*i.else_branch, ctx);
        break;
      }
      // For an if on a whose else holds an if on b, the edges of the two then branches carry "a"
      // and "not (a) && b".
      ctx.conditions.push_back(*c);
      walkStatements(i.then_branch, ctx);
      ctx.conditions.pop_back();
      if (i.else_branch) {
        ctx.conditions.push_back(buildNegatedCondition(*c));
        walkStatements(*i.else_branch, ctx);
        ctx.conditions.pop_back();
      }
      break;
    }

    case StatementKind::switch_statement: {
      const auto& s = st.as<ast::SwitchStatement>();
      const std::string v = expressionText(s.subject, ctx.source).value_or(std::string());
      for (const Statement& p : s.prongs) {
        const auto* prong = p.getIf<ast::SwitchProngStatement>();
        if (prong == nullptr) {
          walkStatementForEdges(p, ctx);
          continue;
        }
        std::optional<std::string> cond;
        if (!v.empty()) {
          if (prong->values.empty()) {
            cond = v;  // the default prong
          } else {
            const std::string w = expressionText(prong->values[0], ctx.source).value_or(std::string());
            if (!w.empty()) cond = prong->values.size() == 1 ? v + " == " + w : v + " in [" + w + ", ...";
          }
        }
        // Moving the text out leaves the optional engaged, so the test after the walk still holds
        // and pops exactly what was pushed.
        if (cond) ctx.conditions.push_back(std::move(*cond));
        walkStatements(prong->body, ctx);
        if (cond) ctx.conditions.pop_back();
      }
      break;
    }

    case StatementKind::function_statement:
    case StatementKind::class_statement:
    case StatementKind::variable_statement:
    case StatementKind::enum_statement:
    case StatementKind::dialogue_statement:
    case StatementKind::expression_statement:
    case StatementKind::include_statement:
    case StatementKind::return_value_statement:
    case StatementKind::return_void_statement:
    case StatementKind::break_statement:
    case StatementKind::continue_statement:
    case StatementKind::comment_statement:
      break;
  }
}

// --- Rebuild --------------------------------------------------------------------------

void FlowGraph::addDecisions() {
  const std::size_t before = nodes.size();
  // Conditional plain edges per start node, in edge order.
  std::vector<std::vector<std::size_t>> conditional(before);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const Edge& edge = edges[e];
    if (edge.kind == EdgeKind::plain && edge.condition && edge.from < before) conditional[edge.from].push_back(e);
  }
  for (std::size_t n = 0; n < before; ++n) {
    if (nodes[n].kind == NodeKind::file) continue;
    const auto& out = conditional[n];
    if (out.size() < 2) continue;
    std::size_t targets[8];
    std::size_t distinct = 0;
    for (std::size_t e : out) {
      if (distinct == 8) break;
      if (std::find(targets, targets + distinct, edges[e].to) == targets + distinct) targets[distinct++] = edges[e].to;
    }
    if (distinct < 2) continue;
    // With ten nodes, 3 to 5 under "a" and 3 to 6 under "not (a)" become 3 to 10 without a
    // condition, 10 to 5 and 10 to 6, the conditions staying on the last two. Choice edges are not
    // moved, because their choice_index counts in the choices of the node they start from.
    const std::size_t decision = addSyntheticNode(NodeKind::decision, "?", "", 0);
    Edge link;
    link.from = n;
    link.to = decision;
    edges.push_back(std::move(link));
    for (std::size_t e : out) edges[e].from = decision;
  }
}

void FlowGraph::rebuild(const SymbolIndex& symbols, std::optional<std::string_view> onlyFile) {
  clear();
  std::vector<std::string_view> files;
  for (const auto& [path, roots] : symbols.divert_targets) {
    if (onlyFile && path != *onlyFile) continue;
    files.push_back(path);
    for (const auto& root : roots) addNodeFromTarget(*root, path, std::nullopt);
  }

  // File groups, in order of first use.
  const std::size_t targetNodes = nodes.size();
  std::unordered_map<std::string, std::size_t> groups;
  for (std::size_t i = 0; i < targetNodes; ++i) {
    if (nodes[i].parent || nodes[i].file.empty()) continue;
    // A copy, since adding the group may move the nodes while the name is still needed for the
    // map.
    const std::string file = nodes[i].file;
    auto it = groups.find(file);
    if (it == groups.end()) {
      const std::size_t g = addSyntheticNode(NodeKind::file, module::path::basename(file), file, 0);
      it = groups.emplace(file, g).first;
    }
    nodes[i].parent = it->second;
    nodes[it->second].children.push_back(i);
  }

  for (std::string_view path : files) {
    auto m = module::Module::init(path);
    // A script that cannot be loaded or parsed keeps its nodes, without the edges its statements
    // would give, and the other scripts go on.
    if (!m) continue;
    module::File& file = *(*m)->main_file;
    if (!file.loadSource()) continue;
    (void)file.buildTree();
    if (!file.tree_built || !file.source) continue;
    WalkContext ctx;
    ctx.source = *file.source;
    ctx.path = path;
    walkStatements(file.statements, ctx);
    // Only boughs at the top level of the file are tested, so a nested bough that runs off its end
    // gets no dead end. The kind dead_end keeps these edges out of addDecisions.
    for (const Statement& st : file.statements) {
      const auto* b = st.getIf<ast::BoughStatement>();
      if (b == nullptr || bodyHasExit(b->body)) continue;
      const auto node = findBoughOrFork(b->name, b->name_token.line, path);
      if (!node) continue;
      const std::string nodeFile = nodes[*node].file;
      const std::size_t end = addSyntheticNode(NodeKind::end, "dead end", nodeFile, b->name_token.line);
      Edge e;
      e.from = *node;
      e.to = end;
      e.kind = EdgeKind::dead_end;
      edges.push_back(std::move(e));
    }
  }

  // Needs the edges of all files, and must come before the layout, which gives each node its
  // position, decisions included.
  addDecisions();
  flow_layout::layoutGraph(*this);
}

}  // namespace analysis
