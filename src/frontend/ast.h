// The syntax tree of one source file. Every node, list and text lives in the
// module's arena and is released with the module; walkers treat the tree as
// read-only plain data and switch on `kind()`.
//
// Texts are string_views into the arena (or, for comments read ahead, into the
// file's source, which the module also keeps). Lists are arena slices. A
// "boxed" sub-expression is a pointer to one arena-allocated Expression.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "frontend/token.h"
#include "utils/arena.h"
#include "utils/uuid.h"

namespace frontend::ast {

using token::Token;
using token::TokenType;
using utils::arena::Slice;
using utils::uuid::UUID;

struct Expression;
struct Statement;

// A payload kept out of line. The largest payloads are boxed so every other
// node stays small (a node is as large as its largest payload): the rare ones,
// and string literals, which are common but far outnumbered by the operators,
// names and numbers a box makes smaller. `as`/`getIf` hide the box from
// walkers.
template <class T>
struct Boxed {
  const T* ptr;
};
template <class T>
inline constexpr bool kBoxed = false;

// ---------------------------------------------------------------------------
// Operators

// The binary and assignment operators, in their fixed order.
enum class BinaryOp : std::uint8_t {
  plus,           // +
  minus,          // -
  star,           // *
  slash,          // /
  percent,        // %
  less,           // <
  greater,        // >
  less_equal,     // <=
  greater_equal,  // >=
  equal_equal,    // ==
  bang_equal,     // !=
  equal,          // =
  plus_equal,     // +=
  minus_equal,    // -=
  star_equal,     // *=
  slash_equal,    // /=
  percent_equal,  // %=
  and_,           // and
  or_,            // or
};

// "+", "<=", "and", ...
std::string_view toString(BinaryOp op) noexcept;
// The operator a token kind stands for. Only the 19 operator kinds may be
// passed; any other kind is an internal error that ends the process.
BinaryOp fromToken(TokenType type) noexcept;
// "=", "+=", "-=", "*=", "/=", "%=".
constexpr bool isAssignment(BinaryOp op) noexcept {
  return op >= BinaryOp::equal && op <= BinaryOp::percent_equal;
}

enum class UnaryOp : std::uint8_t {
  not_ = 0,    // "!"
  negate = 1,  // "-"
};

// ---------------------------------------------------------------------------
// Expressions (payloads in tag order)

// object "[" index "]" or object "." member; token: the "[" or ".".
struct IndexerExpression {
  const Expression* object;
  const Expression* index;  // for "." a variable expression naming the member
};
// a name; token: the identifier.
struct VariableExpression {
  std::string_view name;
};
// callee "(" arguments ")"; token: the callee's last token.
struct FunctionCallExpression {
  const Expression* callee;
  Slice<Expression> arguments;
};
// Never produced by the parser.
struct ExternExpression {};
// "true" / "false"; token: the keyword.
struct BooleanLiteralExpression {
  bool value;
};
// a number; token: the number token.
struct NumberLiteralExpression {
  float value;
};
// a plain or interpolated string; token: the string or string_start token.
struct StringLiteralExpression {
  std::string_view raw_text;       // the bytes between the quotes, escapes undecoded
  std::string_view template_text;  // interpolations replaced by {0}, {1}, ...
  Slice<Expression> interpolations;
};
// "new" Class "{" field "=" value, ... "}"; token: the "new".
struct InstanceExpression {
  std::string_view class_name;
  Token class_name_token;
  Slice<std::string_view> field_names;
  Slice<Token> field_tokens;
  Slice<Expression> field_values;
};
// "List{" items "}"; token: the List keyword.
struct ListLiteralExpression {
  Slice<Expression> items;
};
// "Set{" items "}"; token: the Set keyword.
struct SetLiteralExpression {
  Slice<Expression> items;
};
// "Map{" key ":" value, ... "}"; token: the Map keyword.
struct MapLiteralExpression {
  Slice<Expression> entries;  // each a MapEntryExpression
};
// "nil"; token: the keyword.
struct NilExpression {};
// key ":" value inside a map literal; token: the key's first token.
struct MapEntryExpression {
  const Expression* key;
  const Expression* value;
};
// low ".." high; token: the first token of the high bound.
struct RangeExpression {
  const Expression* low;
  const Expression* high;
};
// "!" operand or "-" operand; token: the operator.
struct UnaryExpression {
  const Expression* operand;
  UnaryOp op;
};
// left op right; token: the operator.
struct BinaryExpression {
  const Expression* left;
  const Expression* right;
  BinaryOp op;
};
// "if" condition then-value "else" else-value; token: the "if".
struct TernaryExpression {
  const Expression* condition;
  const Expression* then_value;
  const Expression* else_value;
};

enum class ExpressionKind : std::uint8_t {
  indexer_expression,
  variable_expression,
  function_call_expression,
  extern_expression,
  boolean_literal_expression,
  number_literal_expression,
  string_literal_expression,
  instance_expression,
  list_literal_expression,
  set_literal_expression,
  map_literal_expression,
  nil_expression,
  map_entry_expression,
  range_expression,
  unary_expression,
  binary_expression,
  ternary_expression,
};

// "indexer", "function call", ... (the compiler's diagnostics name kinds so).
std::string_view messageName(ExpressionKind kind) noexcept;
// "indexer_expression", ...
std::string_view kindName(ExpressionKind kind) noexcept;

template <>
inline constexpr bool kBoxed<InstanceExpression> = true;
template <>
inline constexpr bool kBoxed<StringLiteralExpression> = true;

struct Expression {
  using Payload = std::variant<IndexerExpression, VariableExpression, FunctionCallExpression, ExternExpression,
                               BooleanLiteralExpression, NumberLiteralExpression, Boxed<StringLiteralExpression>,
                               Boxed<InstanceExpression>, ListLiteralExpression, SetLiteralExpression,
                               MapLiteralExpression, NilExpression, MapEntryExpression, RangeExpression,
                               UnaryExpression, BinaryExpression, TernaryExpression>;

  Token token;
  Payload payload;

  ExpressionKind kind() const noexcept { return static_cast<ExpressionKind>(payload.index()); }
  template <class T>
  const T& as() const {
    if constexpr (kBoxed<T>) {
      return *std::get<Boxed<T>>(payload).ptr;
    } else {
      return std::get<T>(payload);
    }
  }
  template <class T>
  const T* getIf() const noexcept {
    if constexpr (kBoxed<T>) {
      const auto* box = std::get_if<Boxed<T>>(&payload);
      return box ? box->ptr : nullptr;
    } else {
      return std::get_if<T>(&payload);
    }
  }
};

// ---------------------------------------------------------------------------
// Statements (payloads in tag order)

// One "#tag" of a dialogue line or choice.
struct Tag {
  std::string_view name;  // without the "#"
  Token token;            // the hash token
};

// "{" statements "}"; token: the "{".
struct BlockStatement {
  Slice<Statement> statements;
};
// "===" or "bough", name, optional "@" ID, body; token: the "===" / "bough".
struct BoughStatement {
  std::optional<Token> id_token;  // the at token when an ID was written
  std::string_view name;
  Token name_token;
  Slice<Statement> body;
  UUID line_id;
};
// "~" or "~*", optional name, content, tags, optional "@" ID, body; token: the "~".
struct ChoiceStatement {
  std::optional<Token> id_token;
  std::optional<std::string_view> name;
  Expression content;  // a string literal
  Slice<Statement> body;
  Slice<Tag> tags;
  UUID line_id;
  bool unique;  // written "~*"
};
// ":" optional speaker ":" content, tags, optional "@" ID; token: the first ":".
struct DialogueStatement {
  std::optional<Token> id_token;
  std::optional<std::string_view> speaker;  // absent for "::"
  const Expression* content;                // a string literal
  Slice<Tag> tags;
  UUID line_id;
};
// "enum" / "enumseq" name "{" values "}"; token: the keyword.
struct EnumStatement {
  std::string_view name;
  Token name_token;
  Slice<std::string_view> values;
  bool sequence;  // written "enumseq"
};
// an expression; token: its first token.
struct ExpressionStatement {
  Expression expression;
};
// "for" iterable |name| "{" ... "}"; token: the "for".
struct ForStatement {
  Expression iterable;
  std::string_view variable_name;
  Token variable_token;
  Slice<Statement> body;
};
// "fork" or "fork^", optional name, optional "@" ID, body; token: the "fork".
struct ForkStatement {
  std::optional<Token> id_token;
  std::optional<std::string_view> name;
  Token header_token;  // the last token of the head
  Slice<Statement> body;
  UUID line_id;
  bool backup;  // written "fork^"
};
// optional "extern", "fn" name |params| body; token: the "fn" or "extern".
struct FunctionStatement {
  std::string_view name;
  Token name_token;
  Slice<std::string_view> parameters;
  Slice<Statement> body;
  bool method;     // declared inside a class
  bool is_extern;  // written "extern"
};
// "if" condition body, optional "else" body; token: the "if".
struct IfStatement {
  const Expression* condition;
  Slice<Statement> then_branch;
  std::optional<Slice<Statement>> else_branch;  // absent without "else"
};
// "include" "path"; token: the "include".
struct IncludeStatement {
  std::string_view path;  // as written between the quotes
  Token path_token;
};
// "=>" or "=>^" path; token: the "=>".
struct DivertStatement {
  Slice<std::string_view> path_parts;
  Slice<Token> path_tokens;
  Token last_token;
  bool backup;  // written "=>^"
};
// "return" value; token: the "return".
struct ReturnValueStatement {
  Expression value;
};
// "return void"; token: the "return".
struct ReturnVoidStatement {};
// "fin"; token: the "fin".
struct FinStatement {};
// "class" name "{" fields and methods "}"; token: the "class".
struct ClassStatement {
  std::string_view name;
  Token name_token;
  Slice<std::string_view> field_names;
  Slice<Token> field_tokens;
  Slice<Expression> field_defaults;
  Slice<Statement> methods;  // function statements with `method` set
};
// "var" / "const" name "=" value; token: the keyword.
struct VariableStatement {
  std::string_view name;
  Token name_token;
  Expression value;
  bool is_mutable;  // written "var"
};
// "while" condition "{" ... "}"; token: the "while".
struct WhileStatement {
  Expression condition;
  Slice<Statement> body;
};
// "break"; token: the "break".
struct BreakStatement {};
// "continue"; token: the "continue".
struct ContinueStatement {};
// "//" to the end of the line; token: the comment token.
struct CommentStatement {
  std::string_view text;  // "//" included
};
// "switch" subject "{" prongs "}"; token: the "switch".
struct SwitchStatement {
  Expression subject;
  Slice<Statement> prongs;  // switch prong statements
};
// values ":" body or "else" ":" body; token: the prong's first token.
struct SwitchProngStatement {
  Slice<Expression> values;  // empty for the "else" prong
  Slice<Statement> body;
};

enum class StatementKind : std::uint8_t {
  block_statement,
  bough_statement,
  choice_statement,
  dialogue_statement,
  enum_statement,
  expression_statement,
  for_statement,
  fork_statement,
  function_statement,
  if_statement,
  include_statement,
  divert_statement,
  return_value_statement,
  return_void_statement,
  fin_statement,
  class_statement,
  variable_statement,
  while_statement,
  break_statement,
  continue_statement,
  comment_statement,
  switch_statement,
  switch_prong_statement,
};

// "block_statement", ...
std::string_view kindName(StatementKind kind) noexcept;

template <>
inline constexpr bool kBoxed<ChoiceStatement> = true;
template <>
inline constexpr bool kBoxed<BoughStatement> = true;
template <>
inline constexpr bool kBoxed<ForStatement> = true;
template <>
inline constexpr bool kBoxed<ForkStatement> = true;

struct Statement {
  using Payload = std::variant<BlockStatement, Boxed<BoughStatement>, Boxed<ChoiceStatement>, DialogueStatement,
                               EnumStatement, ExpressionStatement, Boxed<ForStatement>, Boxed<ForkStatement>,
                               FunctionStatement, IfStatement,
                               IncludeStatement, DivertStatement, ReturnValueStatement, ReturnVoidStatement,
                               FinStatement, ClassStatement, VariableStatement, WhileStatement, BreakStatement,
                               ContinueStatement, CommentStatement, SwitchStatement, SwitchProngStatement>;

  Token token;
  Payload payload;

  StatementKind kind() const noexcept { return static_cast<StatementKind>(payload.index()); }
  template <class T>
  const T& as() const {
    if constexpr (kBoxed<T>) {
      return *std::get<Boxed<T>>(payload).ptr;
    } else {
      return std::get<T>(payload);
    }
  }
  template <class T>
  const T* getIf() const noexcept {
    if constexpr (kBoxed<T>) {
      const auto* box = std::get_if<Boxed<T>>(&payload);
      return box ? box->ptr : nullptr;
    } else {
      return std::get_if<T>(&payload);
    }
  }
};

static_assert(std::is_trivially_copyable_v<Expression>);
static_assert(std::is_trivially_copyable_v<Statement>);
static_assert(std::variant_size_v<Expression::Payload> == 17);
static_assert(std::variant_size_v<Statement::Payload> == 23);

}  // namespace frontend::ast
