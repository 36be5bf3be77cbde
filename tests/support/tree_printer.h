// A compact, test-only rendering of syntax trees, so test tables can state a
// whole tree on one line: (+ 1 (* 2 3)), (bough A {(: Bob "hi")}).
#pragma once

#include <cstdio>
#include <string>

#include "frontend/ast.h"

// g++ 12 (not clang) reports a false -Wrestrict overlap in string concatenation at -O3.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace testing_support {

using namespace frontend::ast;

// Turns syntax trees into one-line strings by recursion: each node becomes a parenthesised form
// with its children printed inside it. The two overloads declared here call each other's helpers,
// and those helpers call back into the overloads, so the declarations must come before them. Small
// helpers handle the repeated parts (bodies, argument lists, tags, ids), each bringing its own
// leading space or braces so that absent parts leave no gap. The last overload takes a whole
// program and joins its top-level statements. Nothing is cached or shared between calls; the
// result depends on the tree alone.
std::string print(const Expression& e);
std::string print(const Statement& s);

// Puts the separator before every statement but the first, so two statements give {a; b} and an
// empty body still shows as {}.
inline std::string printBody(Slice<Statement> body) {
  std::string out = "{";
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i) out += "; ";
    out += print(body[i]);
  }
  return out + "}";
}

// Every item brings its own leading space, so callers write their head without a trailing one: two
// items after "(List" give (List 1 2), and none give (List).
inline std::string printList(Slice<Expression> items) {
  std::string out;
  for (const auto& e : items) out += " " + print(e);
  return out;
}

inline std::string printTags(Slice<Tag> tags) {
  std::string out;
  for (const auto& t : tags) out += " #" + std::string(t.name);
  return out;
}

// The token only decides whether an id is shown; the text comes from `id`. A node without the
// token prints nothing here, even though its id is passed in.
inline std::string printId(const std::optional<frontend::token::Token>& idToken, const UUID& id) {
  return idToken ? " @" + std::string(id.view()) : "";
}

// Child pointers are dereferenced without a check, so the tree must be complete: an operand,
// callee or index that is null cannot be printed.
inline std::string print(const Expression& e) {
  switch (e.kind()) {
    case ExpressionKind::indexer_expression: {
      const auto& x = e.as<IndexerExpression>();
      // The node's token tells the two spellings of one node kind apart: a dot gives (. a b), any
      // other token gives ([ a b). The square bracket is only a label and is not closed.
      const char* op = e.token.type == frontend::token::TokenType::dot ? "." : "[";
      return std::string("(") + op + " " + print(*x.object) + " " + print(*x.index) + ")";
    }
    case ExpressionKind::variable_expression: return std::string(e.as<VariableExpression>().name);
    case ExpressionKind::function_call_expression: {
      const auto& x = e.as<FunctionCallExpression>();
      return "(call " + print(*x.callee) + printList(x.arguments) + ")";
    }
    case ExpressionKind::extern_expression: return "extern";
    case ExpressionKind::boolean_literal_expression: return e.as<BooleanLiteralExpression>().value ? "true" : "false";
    case ExpressionKind::number_literal_expression: {
      char buf[64];
      // %g keeps six significant digits and drops trailing zeros: 3.0 prints as 3 and 0.5 as 0.5,
      // but 1234567 becomes 1.23457e+06. Numbers that differ only beyond the sixth digit therefore
      // look the same in a test.
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(e.as<NumberLiteralExpression>().value));
      return buf;
    }
    case ExpressionKind::string_literal_expression: {
      const auto& x = e.as<StringLiteralExpression>();
      // Without interpolations the raw text stands alone in quotes; otherwise the template text
      // comes first and the interpolated expressions follow it in order. Quotes inside the text
      // are not escaped.
      if (x.interpolations.empty()) return "\"" + std::string(x.raw_text) + "\"";
      return "(str \"" + std::string(x.template_text) + "\"" + printList(x.interpolations) + ")";
    }
    case ExpressionKind::instance_expression: {
      const auto& x = e.as<InstanceExpression>();
      std::string out = "(new " + std::string(x.class_name);
      // Names and values are parallel lists read at the same index, so there must be a value for
      // every name.
      for (std::size_t i = 0; i < x.field_names.size(); ++i) {
        out += " " + std::string(x.field_names[i]) + "=" + print(x.field_values[i]);
      }
      return out + ")";
    }
    case ExpressionKind::list_literal_expression: return "(List" + printList(e.as<ListLiteralExpression>().items) + ")";
    case ExpressionKind::set_literal_expression: return "(Set" + printList(e.as<SetLiteralExpression>().items) + ")";
    case ExpressionKind::map_literal_expression: return "(Map" + printList(e.as<MapLiteralExpression>().entries) + ")";
    case ExpressionKind::nil_expression: return "nil";
    case ExpressionKind::map_entry_expression: {
      const auto& x = e.as<MapEntryExpression>();
      return "(: " + print(*x.key) + " " + print(*x.value) + ")";
    }
    case ExpressionKind::range_expression: {
      const auto& x = e.as<RangeExpression>();
      return "(.. " + print(*x.low) + " " + print(*x.high) + ")";
    }
    case ExpressionKind::unary_expression: {
      const auto& x = e.as<UnaryExpression>();
      // Any operator other than not_ prints as a minus. Negation and subtraction share that sign
      // and differ by operand count: (- 1) against (- 1 2).
      return std::string("(") + (x.op == UnaryOp::not_ ? "!" : "-") + " " + print(*x.operand) + ")";
    }
    case ExpressionKind::binary_expression: {
      const auto& x = e.as<BinaryExpression>();
      return "(" + std::string(toString(x.op)) + " " + print(*x.left) + " " + print(*x.right) + ")";
    }
    case ExpressionKind::ternary_expression: {
      const auto& x = e.as<TernaryExpression>();
      // Shares its "if" head with the if statement, whose branches are in braces while these are
      // bare expressions.
      return "(if " + print(*x.condition) + " " + print(*x.then_value) + " " + print(*x.else_value) + ")";
    }
  }
  // Reached only by a kind that has no case above. Leaving out a default lets the compiler warn
  // when a new kind is not handled.
  return "?";
}

inline std::string print(const Statement& s) {
  switch (s.kind()) {
    case StatementKind::block_statement: return printBody(s.as<BlockStatement>().statements);
    case StatementKind::bough_statement: {
      const auto& x = s.as<BoughStatement>();
      return "(bough " + std::string(x.name) + printId(x.id_token, x.line_id) + " " + printBody(x.body) + ")";
    }
    case StatementKind::choice_statement: {
      const auto& x = s.as<ChoiceStatement>();
      // A star marks a unique choice, and the optional name precedes the content: a unique choice
      // n with text hi, tag t and an empty body gives (choice* n "hi" #t {}).
      return std::string(x.unique ? "(choice* " : "(choice ") + (x.name ? std::string(*x.name) + " " : "") +
             print(x.content) + printTags(x.tags) + printId(x.id_token, x.line_id) + " " + printBody(x.body) + ")";
    }
    case StatementKind::dialogue_statement: {
      // An underscore holds the speaker's place when there is none, so the content is always the
      // second item.
      const auto& x = s.as<DialogueStatement>();
      return "(: " + (x.speaker ? std::string(*x.speaker) : std::string("_")) + " " + print(*x.content) +
             printTags(x.tags) + printId(x.id_token, x.line_id) + ")";
    }
    case StatementKind::enum_statement: {
      const auto& x = s.as<EnumStatement>();
      std::string out = std::string(x.sequence ? "(enumseq " : "(enum ") + std::string(x.name);
      for (auto v : x.values) out += " " + std::string(v);
      return out + ")";
    }
    // Adds no wrapper, so an expression used as a statement reads exactly like the expression
    // itself.
    case StatementKind::expression_statement: return print(s.as<ExpressionStatement>().expression);
    case StatementKind::for_statement: {
      const auto& x = s.as<ForStatement>();
      return "(for " + print(x.iterable) + " |" + std::string(x.variable_name) + "| " + printBody(x.body) + ")";
    }
    case StatementKind::fork_statement: {
      const auto& x = s.as<ForkStatement>();
      // The head has no trailing space because the name and id bring their own: (fork {}) unnamed,
      // (fork^ n {}) for a named one with `backup` set.
      return std::string(x.backup ? "(fork^" : "(fork") + (x.name ? " " + std::string(*x.name) : "") +
             printId(x.id_token, x.line_id) + " " + printBody(x.body) + ")";
    }
    case StatementKind::function_statement: {
      const auto& x = s.as<FunctionStatement>();
      // The body is printed for extern functions too, so one with parameters a and b and no
      // statements reads (extern fn f |a b| {}).
      std::string out = std::string("(") + (x.is_extern ? "extern " : "") + (x.method ? "method " : "fn ") +
                        std::string(x.name) + " |";
      for (std::size_t i = 0; i < x.parameters.size(); ++i) out += (i ? " " : "") + std::string(x.parameters[i]);
      return out + "| " + printBody(x.body) + ")";
    }
    case StatementKind::if_statement: {
      const auto& x = s.as<IfStatement>();
      // A missing else branch prints nothing, while one that is present but empty prints else {},
      // so a test can tell them apart.
      return "(if " + print(*x.condition) + " " + printBody(x.then_branch) +
             (x.else_branch ? " else " + printBody(*x.else_branch) : "") + ")";
    }
    case StatementKind::include_statement: return "(include \"" + std::string(s.as<IncludeStatement>().path) + "\")";
    case StatementKind::divert_statement: {
      const auto& x = s.as<DivertStatement>();
      std::string out = x.backup ? "(=>^ " : "(=> ";
      // Path parts are joined by dots: a and b give (=> a.b), or (=>^ a.b) with `backup` set.
      for (std::size_t i = 0; i < x.path_parts.size(); ++i) out += (i ? "." : "") + std::string(x.path_parts[i]);
      return out + ")";
    }
    case StatementKind::return_value_statement: return "(return " + print(s.as<ReturnValueStatement>().value) + ")";
    case StatementKind::return_void_statement: return "(return void)";
    case StatementKind::fin_statement: return "fin";
    case StatementKind::class_statement: {
      const auto& x = s.as<ClassStatement>();
      std::string out = "(class " + std::string(x.name);
      // Defaults are matched to field names by index, as in the instance expression; methods
      // follow after all the fields.
      for (std::size_t i = 0; i < x.field_names.size(); ++i) {
        out += " " + std::string(x.field_names[i]) + "=" + print(x.field_defaults[i]);
      }
      for (const auto& m : x.methods) out += " " + print(m);
      return out + ")";
    }
    case StatementKind::variable_statement: {
      const auto& x = s.as<VariableStatement>();
      return std::string(x.is_mutable ? "(var " : "(const ") + std::string(x.name) + " " + print(x.value) + ")";
    }
    case StatementKind::while_statement: {
      const auto& x = s.as<WhileStatement>();
      return "(while " + print(x.condition) + " " + printBody(x.body) + ")";
    }
    case StatementKind::break_statement: return "break";
    case StatementKind::continue_statement: return "continue";
    case StatementKind::comment_statement: return std::string(s.as<CommentStatement>().text);
    case StatementKind::switch_statement: {
      const auto& x = s.as<SwitchStatement>();
      std::string out = "(switch " + print(x.subject);
      for (const auto& p : x.prongs) out += " " + print(p);
      return out + ")";
    }
    case StatementKind::switch_prong_statement: {
      const auto& x = s.as<SwitchProngStatement>();
      std::string out = "(";
      // A prong without values is the else prong. With values 1 and 2 and an empty body the result
      // is (1 2: {}), without any it is (else: {}).
      if (x.values.empty()) out += "else";
      for (std::size_t i = 0; i < x.values.size(); ++i) out += (i ? " " : "") + print(x.values[i]);
      return out + ": " + printBody(x.body) + ")";
    }
  }
  return "?";
}

// Every top-level statement, separated by " | ".
inline std::string print(Slice<Statement> statements) {
  // An empty program gives an empty string, without the braces an empty body gets.
  std::string out;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i) out += " | ";
    out += print(statements[i]);
  }
  return out;
}

}  // namespace testing_support

#pragma GCC diagnostic pop
