// The lexer: turns the bytes of one qorl source text into tokens, one at a time.
// It never fails and never allocates. The end of the text, or a NUL byte, gives
// the end-of-file token for ever after.
#pragma once

#include <cstdint>
#include <string_view>

#include "frontend/token.h"

namespace frontend::lexer {

using token::Token;
using token::TokenType;

struct Lexer {
  std::string_view source;          // borrowed
  std::uint64_t position = 0;       // index of the current byte
  std::uint64_t read_position = 1;  // always position + 1
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t base = 0;   // added to every token's start and end
  std::uint64_t depth = 0;  // brace depth inside the current interpolation
  std::uint8_t current = 0;
  bool interpolating = false;

  // Skips a leading UTF-8 byte-order mark. `base` is 0 for every caller that
  // lexes a whole file.
  static Lexer init(std::string_view source, std::uint64_t base = 0) noexcept;

  // Skips blanks and returns the next token; `file` is copied into it.
  Token next(std::uint64_t file) noexcept;

  // Inner steps of `next`.
  Token readAndCreateToken(TokenType type, std::uint64_t length, std::uint64_t file) noexcept;
  Token readIdentifier(std::uint64_t file) noexcept;
  Token readNumber(std::uint64_t file) noexcept;
  Token readLine(std::uint64_t file) noexcept;
  // Reads string text from current up to a quote, line feed, NUL or "{"
  // (a backslash takes the byte after it); returns the text's end offset.
  std::uint64_t readStringSegment() noexcept;
  // A string inside an interpolation, read whole.
  Token readString(std::uint64_t file) noexcept;

  // Goes on from the byte at `pos` (an offset into `source`), which lies at
  // `ln` and `col`; the interpolation state is kept. For a parser that
  // re-reads text the lexer took in a way the writer did not mean.
  void restartAt(std::uint64_t pos, std::uint64_t ln, std::uint64_t col) noexcept;

 private:
  void advance() noexcept;
  // Moves to `pos` on the same line.
  void jumpTo(std::uint64_t pos) noexcept;
  // Consumes a line feed.
  void newline() noexcept;
  std::uint8_t peek(std::uint64_t ahead) const noexcept;
  Token make(TokenType type, std::uint64_t start, std::uint64_t end, std::uint64_t line, std::uint64_t column,
             std::uint64_t file) const noexcept;
  Token stringAfterSegment(bool startedWithBrace, std::uint64_t file) noexcept;
  // A one-byte operator, or its two-byte form when "=" follows it.
  Token orEqual(TokenType plain, TokenType withEqual, std::uint64_t file) noexcept;
  // A token from current up to the first byte at or after `from` whose
  // membership of the byte class `cls` differs from `inClass`.
  Token scanToken(TokenType type, std::uint64_t from, std::uint8_t cls, bool inClass, std::uint64_t file) noexcept;
  // Consumes the closing quote, or the line feed that ended an unclosed string.
  void closeString() noexcept;
};

}  // namespace frontend::lexer
