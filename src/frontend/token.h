// Tokens of a qorl source text. A token owns no text: its text is the slice of
// the source between its start and end offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace frontend::token {

// The 74 token kinds, in their fixed order. Kinds whose name is a C++ keyword
// carry a trailing underscore; `name` gives the plain snake_case name.
#define MIRVEL_TOKEN_TYPES(X)                                   \
  X(left_paren, "left_paren", "(")                              \
  X(right_paren, "right_paren", ")")                            \
  X(left_brace, "left_brace", "{")                              \
  X(right_brace, "right_brace", "}")                            \
  X(left_bracket, "left_bracket", "[")                          \
  X(right_bracket, "right_bracket", "]")                        \
  X(at, "at", "@")                                              \
  X(caret, "caret", "^")                                        \
  X(colon, "colon", ":")                                        \
  X(comma, "comma", ",")                                        \
  X(dot, "dot", ".")                                            \
  X(dot_dot, "dot_dot", "..")                                   \
  X(hash, "hash", "#")                                          \
  X(minus, "minus", "-")                                        \
  X(percent, "percent", "%")                                    \
  X(plus, "plus", "+")                                          \
  X(pipe, "pipe", "|")                                          \
  X(semi_colon, "semi_colon", ";")                              \
  X(slash, "slash", "/")                                        \
  X(star, "star", "*")                                          \
  X(tilde, "tilde", "~")                                        \
  X(minus_equal, "minus_equal", "-=")                           \
  X(percent_equal, "percent_equal", "%=")                       \
  X(plus_equal, "plus_equal", "+=")                             \
  X(slash_equal, "slash_equal", "/=")                           \
  X(star_equal, "star_equal", "*=")                             \
  X(bang, "bang", "!")                                          \
  X(bang_equal, "bang_equal", "!=")                             \
  X(equal, "equal", "=")                                        \
  X(equal_equal, "equal_equal", "==")                           \
  X(greater, "greater", ">")                                    \
  X(greater_equal, "greater_equal", ">=")                       \
  X(less, "less", "<")                                          \
  X(less_equal, "less_equal", "<=")                             \
  X(identifier, "identifier", "[identifier]")                   \
  X(number, "number", "[number]")                               \
  X(string, "string", "[string]")                               \
  X(string_start, "string_start", "[string_start]")             \
  X(string_fragment, "string_fragment", "[string_fragment]")    \
  X(string_end, "string_end", "[string_end]")                   \
  X(and_, "and", "and")                                         \
  X(break_, "break", "break")                                   \
  X(const_, "const", "const")                                   \
  X(continue_, "continue", "continue")                          \
  X(else_, "else", "else")                                      \
  X(enum_, "enum", "enum")                                      \
  X(enumseq, "enumseq", "enumseq")                              \
  X(extern_, "extern", "extern")                                \
  X(false_, "false", "false")                                   \
  X(fn, "fn", "fn")                                             \
  X(for_, "for", "for")                                         \
  X(if_, "if", "if")                                            \
  X(include, "include", "include")                              \
  X(list, "list", "List")                                       \
  X(map, "map", "Map")                                          \
  X(new_, "new", "new")                                         \
  X(nil, "nil", "nil")                                          \
  X(or_, "or", "or")                                            \
  X(return_, "return", "return")                                \
  X(self, "self", "self")                                       \
  X(set, "set", "Set")                                          \
  X(class_, "class", "class")                                   \
  X(switch_, "switch", "switch")                                \
  X(true_, "true", "true")                                      \
  X(var, "var", "var")                                          \
  X(void_, "void", "void")                                      \
  X(while_, "while", "while")                                   \
  X(bough, "bough", "bough")                                    \
  X(divert, "divert", "=>")                                     \
  X(fork, "fork", "fork")                                       \
  X(fin, "fin", "fin")                                          \
  X(comment, "comment", "[comment]")                            \
  X(eof, "eof", "[eof]")                                        \
  X(illegal, "illegal", "[illegal]")

enum class TokenType : std::uint8_t {
#define MIRVEL_TOKEN_ENUM(tag, name, display) tag,
  MIRVEL_TOKEN_TYPES(MIRVEL_TOKEN_ENUM)
#undef MIRVEL_TOKEN_ENUM
};

inline constexpr std::size_t kTokenTypeCount = 74;

// The kind's snake_case name ("left_paren", "and", "eof").
std::string_view name(TokenType type) noexcept;

// Keyword kind of `text`, or identifier for any other name.
TokenType findType(std::string_view text) noexcept;

// Sources are limited to 4 GiB - 1 bytes so a token's offsets fit in 32 bits;
// loaders refuse anything larger. Tokens are stored by the hundred thousand in
// syntax trees and debug tables, so their size matters.
inline constexpr std::uint64_t kMaxSourceBytes = 0xFFFFFFFFu;

struct Token {
  std::uint32_t start = 0;   // offset of the first byte (plus the lexer's base)
  std::uint32_t end = 0;     // offset one past the last byte (plus the base)
  std::uint32_t line = 1;    // 1-based
  std::uint32_t column = 1;  // 1-based, in bytes
  std::uint32_t file = 0;    // index of the source file within its module
  TokenType type = TokenType::eof;

  // The text shown for a kind in messages ("(", "[identifier]", "List").
  static std::string_view toDisplay(TokenType type) noexcept;

  // The token's text within `source` (the text the lexer scanned, base 0).
  // Empty when the offsets lie outside it.
  std::string_view text(std::string_view source) const noexcept {
    if (end > source.size() || start > end) return {};
    return source.substr(start, end - start);
  }

  friend bool operator==(const Token&, const Token&) = default;
};

}  // namespace frontend::token
