/*
 * Turns the syntax tree's operator and node kinds into text, and operator tokens into operators.
 * The text lookups use the enum's numeric value as an index into a table, so each table must list
 * its entries in the order of its enum. A value past the table's end gives a fallback text, while
 * a token that is no operator ends the process. The returned views point at string literals and
 * stay valid after the module's arena is released.
 */
#include "frontend/ast.h"

#include <array>
#include <string>

#include "log/panic.h"

namespace frontend::ast {

std::string_view toString(BinaryOp op) noexcept {
  // Position is the only link to the enum: BinaryOp::equal is 11 and picks "=". An operator
  // inserted in the middle needs its text at the same place, or every later one prints wrongly.
  static constexpr std::array<std::string_view, 19> kTexts = {
      "+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "!=", "=", "+=", "-=", "*=", "/=", "%=", "and", "or"};
  const auto i = static_cast<std::size_t>(op);
  return i < kTexts.size() ? kTexts[i] : std::string_view("?");
}

BinaryOp fromToken(TokenType type) noexcept {
  switch (type) {
    case TokenType::plus: return BinaryOp::plus;
    case TokenType::minus: return BinaryOp::minus;
    case TokenType::star: return BinaryOp::star;
    case TokenType::slash: return BinaryOp::slash;
    case TokenType::percent: return BinaryOp::percent;
    case TokenType::less: return BinaryOp::less;
    case TokenType::greater: return BinaryOp::greater;
    case TokenType::less_equal: return BinaryOp::less_equal;
    case TokenType::greater_equal: return BinaryOp::greater_equal;
    case TokenType::equal_equal: return BinaryOp::equal_equal;
    case TokenType::bang_equal: return BinaryOp::bang_equal;
    case TokenType::equal: return BinaryOp::equal;
    case TokenType::plus_equal: return BinaryOp::plus_equal;
    case TokenType::minus_equal: return BinaryOp::minus_equal;
    case TokenType::star_equal: return BinaryOp::star_equal;
    case TokenType::slash_equal: return BinaryOp::slash_equal;
    case TokenType::percent_equal: return BinaryOp::percent_equal;
    case TokenType::and_: return BinaryOp::and_;
    case TokenType::or_: return BinaryOp::or_;
    // Leaves the switch for the panic below. No return follows that call, so panicFn must not come
    // back.
    default: break;
  }
  const std::string message = "Internal compiler error: expected binary operator token, got " +
                              std::string(token::name(type)) + " - please report this";
  logging::panic::panicFn(message);
}

std::string_view messageName(ExpressionKind kind) noexcept {
  // Kinds come from the payload variant's index, so the variant, ExpressionKind and this table
  // share one order; a map entry is 12 in all three.
  static constexpr std::array<std::string_view, 17> kNames = {
      "indexer",       "variable",     "function call", "extern",    "boolean literal",   "number literal",
      "string literal", "instance",    "list literal",  "set literal", "map literal",     "nil",
      "map entry",     "range",        "unary expression", "binary expression", "ternary expression"};
  const auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view("expression");
}

std::string_view kindName(ExpressionKind kind) noexcept {
  // Shares its order with the table in messageName, so a new expression kind needs a row in both.
  static constexpr std::array<std::string_view, 17> kNames = {
      "indexer_expression",       "variable_expression",     "function_call_expression",
      "extern_expression",        "boolean_literal_expression", "number_literal_expression",
      "string_literal_expression", "instance_expression",    "list_literal_expression",
      "set_literal_expression",   "map_literal_expression",  "nil_expression",
      "map_entry_expression",     "range_expression",        "unary_expression",
      "binary_expression",        "ternary_expression"};
  const auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view("unknown_expression");
}

std::string_view kindName(StatementKind kind) noexcept {
  // The header's static_assert checks the number of payload types, not their order. Too few texts
  // here would still compile and leave empty names at the end.
  static constexpr std::array<std::string_view, 23> kNames = {
      "block_statement",        "bough_statement",        "choice_statement",   "dialogue_statement",
      "enum_statement",         "expression_statement",   "for_statement",      "fork_statement",
      "function_statement",     "if_statement",           "include_statement",  "divert_statement",
      "return_value_statement", "return_void_statement",  "fin_statement",      "class_statement",
      "variable_statement",     "while_statement",        "break_statement",    "continue_statement",
      "comment_statement",      "switch_statement",       "switch_prong_statement"};
  const auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view("unknown_statement");
}

}  // namespace frontend::ast
