// The children of a syntax tree node, one level down, in field order. A walk
// that only descends calls `forEachChild` on each node it reaches instead of
// naming every kind's fields itself, so a new node kind is added here once.
//
// The visitor is called with `const Statement&` for each child statement and
// `const Expression&` for each child expression; give it both overloads (or
// one taking `const auto&`). Absent parts (no else branch, a missing boxed
// expression) are skipped. Texts, tokens and tags are not children.
#pragma once

#include <utility>

#include "frontend/ast.h"

namespace frontend::ast {

// Several lambdas as one visitor: forEachChild(node, Overloaded{[](const
// Statement&) {...}, [](const Expression&) {...}}).
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Deduces one base class per lambda from the braces, so closure types, which have no name to
// write, never need spelling out.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

namespace detail {

// `Node` is deduced from the slice, so the visitor's overload is picked per list at compile time.
// An empty slice makes no calls.
template <class Visitor, class Node>
void visitAll(Slice<Node> nodes, Visitor& visit) {
  for (const Node& n : nodes) visit(n);
}

// The visitor is taken by reference here and in `visitAll`, so one object sees all the children
// and state it gathers carries over between calls.
template <class Visitor>
void visitBoxed(const Expression* e, Visitor& visit) {
  if (e != nullptr) visit(*e);
}

}  // namespace detail

// Goes one level only: to reach grandchildren the visitor itself calls `forEachChild` on what it
// receives. Its return value is ignored, so it cannot stop the remaining siblings from being
// visited. A temporary lambda works too, as `visit` is a named variable and is passed on as an
// lvalue.
template <class Visitor>
void forEachChild(const Expression& e, Visitor&& visit) {
  // There is no default case, so compilers that warn about unhandled enumerators can point out a
  // new kind. Without a case, a kind falls through to the end and its children are silently
  // skipped.
  switch (e.kind()) {
    case ExpressionKind::indexer_expression: {
      const auto& x = e.as<IndexerExpression>();
      detail::visitBoxed(x.object, visit);
      detail::visitBoxed(x.index, visit);
      return;
    }
    case ExpressionKind::function_call_expression: {
      const auto& x = e.as<FunctionCallExpression>();
      // The callee comes before the arguments: `f(a, b)` gives f, a, b.
      detail::visitBoxed(x.callee, visit);
      detail::visitAll(x.arguments, visit);
      return;
    }
    case ExpressionKind::string_literal_expression:
      detail::visitAll(e.as<StringLiteralExpression>().interpolations, visit);
      return;
    case ExpressionKind::instance_expression:
      detail::visitAll(e.as<InstanceExpression>().field_values, visit);
      return;
    case ExpressionKind::list_literal_expression:
      detail::visitAll(e.as<ListLiteralExpression>().items, visit);
      return;
    case ExpressionKind::set_literal_expression:
      detail::visitAll(e.as<SetLiteralExpression>().items, visit);
      return;
    // Each entry is handed over as one expression. Its key and value follow only when the visitor
    // descends into the entry, through the case below.
    case ExpressionKind::map_literal_expression:
      detail::visitAll(e.as<MapLiteralExpression>().entries, visit);
      return;
    case ExpressionKind::map_entry_expression: {
      const auto& x = e.as<MapEntryExpression>();
      detail::visitBoxed(x.key, visit);
      detail::visitBoxed(x.value, visit);
      return;
    }
    case ExpressionKind::range_expression: {
      const auto& x = e.as<RangeExpression>();
      detail::visitBoxed(x.low, visit);
      detail::visitBoxed(x.high, visit);
      return;
    }
    case ExpressionKind::unary_expression:
      detail::visitBoxed(e.as<UnaryExpression>().operand, visit);
      return;
    case ExpressionKind::binary_expression: {
      const auto& x = e.as<BinaryExpression>();
      detail::visitBoxed(x.left, visit);
      detail::visitBoxed(x.right, visit);
      return;
    }
    // The order is structural, not an evaluation: both values are visited whatever the condition
    // is.
    case ExpressionKind::ternary_expression: {
      const auto& x = e.as<TernaryExpression>();
      detail::visitBoxed(x.condition, visit);
      detail::visitBoxed(x.then_value, visit);
      detail::visitBoxed(x.else_value, visit);
      return;
    }
    case ExpressionKind::variable_expression:
    case ExpressionKind::extern_expression:
    case ExpressionKind::boolean_literal_expression:
    case ExpressionKind::number_literal_expression:
    case ExpressionKind::nil_expression:
      return;
  }
}

template <class Visitor>
void forEachChild(const Statement& s, Visitor&& visit) {
  switch (s.kind()) {
    case StatementKind::block_statement:
      detail::visitAll(s.as<BlockStatement>().statements, visit);
      return;
    case StatementKind::bough_statement:
      detail::visitAll(s.as<BoughStatement>().body, visit);
      return;
    case StatementKind::choice_statement: {
      const auto& x = s.as<ChoiceStatement>();
      // The content is an expression held directly, not a pointer as in a dialogue statement, so
      // it needs no null test.
      visit(x.content);
      detail::visitAll(x.body, visit);
      return;
    }
    case StatementKind::dialogue_statement:
      detail::visitBoxed(s.as<DialogueStatement>().content, visit);
      return;
    case StatementKind::expression_statement:
      visit(s.as<ExpressionStatement>().expression);
      return;
    case StatementKind::for_statement: {
      const auto& x = s.as<ForStatement>();
      visit(x.iterable);
      detail::visitAll(x.body, visit);
      return;
    }
    case StatementKind::fork_statement:
      detail::visitAll(s.as<ForkStatement>().body, visit);
      return;
    case StatementKind::function_statement:
      detail::visitAll(s.as<FunctionStatement>().body, visit);
      return;
    case StatementKind::if_statement: {
      const auto& x = s.as<IfStatement>();
      detail::visitBoxed(x.condition, visit);
      detail::visitAll(x.then_branch, visit);
      // The test guards the dereference. A missing else and an empty one both give no calls, and
      // the visitor is not told where the then-branch stops: `if c { a } else { b }` arrives as c,
      // a, b.
      if (x.else_branch) detail::visitAll(*x.else_branch, visit);
      return;
    }
    case StatementKind::return_value_statement:
      visit(s.as<ReturnValueStatement>().value);
      return;
    // All field defaults come before all methods, even where the source mixes them. A walk that
    // depends on text order has to sort by token position, as the formatter's `classBody` does.
    case StatementKind::class_statement: {
      const auto& x = s.as<ClassStatement>();
      detail::visitAll(x.field_defaults, visit);
      detail::visitAll(x.methods, visit);
      return;
    }
    case StatementKind::variable_statement:
      visit(s.as<VariableStatement>().value);
      return;
    case StatementKind::while_statement: {
      const auto& x = s.as<WhileStatement>();
      visit(x.condition);
      detail::visitAll(x.body, visit);
      return;
    }
    case StatementKind::switch_statement: {
      const auto& x = s.as<SwitchStatement>();
      visit(x.subject);
      // Prongs arrive as statements of their own; their values and bodies come from the next case
      // once the visitor descends.
      detail::visitAll(x.prongs, visit);
      return;
    }
    // An else prong has no values, so only its body is visited.
    case StatementKind::switch_prong_statement: {
      const auto& x = s.as<SwitchProngStatement>();
      detail::visitAll(x.values, visit);
      detail::visitAll(x.body, visit);
      return;
    }
    case StatementKind::enum_statement:
    case StatementKind::include_statement:
    case StatementKind::divert_statement:
    case StatementKind::return_void_statement:
    case StatementKind::fin_statement:
    case StatementKind::break_statement:
    case StatementKind::continue_statement:
    case StatementKind::comment_statement:
      return;
  }
}

}  // namespace frontend::ast
