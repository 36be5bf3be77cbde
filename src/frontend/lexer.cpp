/*
 * Turns source bytes into tokens by switching on the byte in `current`, with a compile-time class
 * table for names, digits, tags and line IDs. After `init`, a caller repeats `next`, which skips
 * blanks and hands longer tokens to a scanning helper. Position, line and column move together, so
 * a helper saves the start of its token before it moves. `interpolating` and `depth` carry over
 * between calls of `next`: they decide whether a `}` is a plain brace or the point where an
 * interrupted string goes on.
 */
#include "frontend/lexer.h"

#include <array>

#include "utils/byte_text.h"

namespace frontend::lexer {

namespace {

// Byte classes for the scanning loops.
constexpr std::uint8_t kNameChar = 1;   // A-Z a-z 0-9 _
constexpr std::uint8_t kNameStart = 2;  // A-Z a-z _
constexpr std::uint8_t kDigit = 4;      // 0-9
constexpr std::uint8_t kTagStop = 8;    // NUL tab LF CR space #
constexpr std::uint8_t kIdStop = 16;    // NUL tab LF CR space

// The classes are bits, so one byte can hold several: a letter has kNameChar and kNameStart, a
// digit kNameChar and kDigit, and `#` stops a tag but not a line ID.
constexpr std::array<std::uint8_t, 256> makeClasses() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameChar | kNameStart;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameChar | kNameStart;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kNameChar | kDigit;
  t['_'] |= kNameChar | kNameStart;
  for (int c : {0, 9, 10, 13, 32}) t[c] |= kTagStop | kIdStop;
  t['#'] |= kTagStop;
  return t;
}

constexpr std::array<std::uint8_t, 256> kClass = makeClasses();

inline bool is(std::uint8_t c, std::uint8_t cls) noexcept { return (kClass[c] & cls) != 0; }

}  // namespace

Lexer Lexer::init(std::string_view source, std::uint64_t base) noexcept {
  Lexer lx;
  lx.source = source;
  lx.position = source.starts_with(utils::byte_text::kByteOrderMark) ? utils::byte_text::kByteOrderMark.size() : 0;
  lx.read_position = lx.position + 1;
  lx.current = lx.position < source.size() ? static_cast<std::uint8_t>(source[lx.position]) : 0;
  lx.base = base;
  return lx;
}

// Columns count bytes, so a two-byte UTF-8 character takes two. Past the end `current` becomes 0,
// the same as for a NUL byte, which lets the loops stop on one test.
void Lexer::advance() noexcept {
  ++column;
  position = read_position;
  current = position < source.size() ? static_cast<std::uint8_t>(source[position]) : 0;
  ++read_position;
}

void Lexer::jumpTo(std::uint64_t pos) noexcept {
  // The distance has to be added before `position` is overwritten. No line feed may lie between
  // the two places, because `line` is left alone.
  column += pos - position;
  position = pos;
  read_position = pos + 1;
  current = pos < source.size() ? static_cast<std::uint8_t>(source[pos]) : 0;
}

void Lexer::restartAt(std::uint64_t pos, std::uint64_t ln, std::uint64_t col) noexcept {
  position = pos;
  read_position = pos + 1;
  current = pos < source.size() ? static_cast<std::uint8_t>(source[pos]) : 0;
  line = ln;
  column = col;
}

void Lexer::newline() noexcept {
  ++line;
  // `advance` raises this to 1 for the first byte of the new line.
  column = 0;
  advance();
}

std::uint8_t Lexer::peek(std::uint64_t ahead) const noexcept {
  const std::uint64_t p = position + ahead;
  return p < source.size() ? static_cast<std::uint8_t>(source[p]) : 0;
}

Token Lexer::make(TokenType type, std::uint64_t start, std::uint64_t end, std::uint64_t ln, std::uint64_t col,
                  std::uint64_t file) const noexcept {
  // Loaders refuse sources over kMaxSourceBytes, so the offsets fit.
  return Token{static_cast<std::uint32_t>(start + base), static_cast<std::uint32_t>(end + base),
               static_cast<std::uint32_t>(ln), static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(file),
               type};
}

Token Lexer::readAndCreateToken(TokenType type, std::uint64_t length, std::uint64_t file) noexcept {
  const Token t = make(type, position, position + length, line, column, file);
  jumpTo(position + length);
  return t;
}

Token Lexer::orEqual(TokenType plain, TokenType withEqual, std::uint64_t file) noexcept {
  if (peek(1) == '=') return readAndCreateToken(withEqual, 2, file);
  return readAndCreateToken(plain, 1, file);
}

Token Lexer::scanToken(TokenType type, std::uint64_t from, std::uint8_t cls, bool inClass,
                       std::uint64_t file) noexcept {
  // Bytes before `from` join the token untested. `next` uses this to keep the `@` of a line ID,
  // which is itself no part of the scanned run.
  const std::uint64_t start = position;
  const std::uint64_t col = column;
  const char* s = source.data();
  const std::uint64_t n = source.size();
  std::uint64_t p = from;
  while (p < n && is(static_cast<std::uint8_t>(s[p]), cls) == inClass) ++p;
  jumpTo(p);
  return make(type, start, p, line, col, file);
}

Token Lexer::readIdentifier(std::uint64_t file) noexcept {
  const std::uint64_t start = position;
  Token t = scanToken(TokenType::identifier, position + 1, kNameChar, true, file);
  t.type = token::findType(source.substr(start, position - start));
  return t;
}

// A dot belongs to the number unless a second dot follows: `1..5` gives `1`, `..` and `5`. A text
// such as `1.2.3` is still one token, which `Parser::numberLiteral` refuses.
Token Lexer::readNumber(std::uint64_t file) noexcept {
  const std::uint64_t start = position;
  const std::uint64_t col = column;
  const char* s = source.data();
  const std::uint64_t n = source.size();
  std::uint64_t p = position + 1;
  while (p < n) {
    const auto c = static_cast<std::uint8_t>(s[p]);
    if (is(c, kDigit)) {
      ++p;
    } else if (c == '.' && !(p + 1 < n && s[p + 1] == '.')) {
      ++p;
    } else {
      break;
    }
  }
  jumpTo(p);
  return make(TokenType::number, start, p, line, col, file);
}

Token Lexer::readLine(std::uint64_t file) noexcept {
  const std::uint64_t start = position;
  const std::uint64_t col = column;
  std::uint64_t p = position;
  const std::uint64_t n = source.size();
  const char* s = source.data();
  // Stops at a line feed, the end, or a NUL (which ends the text).
  while (p < n && s[p] != '\n' && s[p] != '\0') ++p;
  jumpTo(p);
  return make(TokenType::comment, start, p, line, col, file);
}

std::uint64_t Lexer::readStringSegment() noexcept {
  for (;;) {
    switch (current) {
      case '"':
      case '\n':
      case '\0':
      case '{':
        return position;
      case '\\':
        // The byte after a backslash is passed without being looked at as a stop, so an escaped
        // quote or `{` does not end the segment. At the end of the text there is no such byte to
        // pass.
        advance();
        if (current == '\0') return position;
        if (current == '\n') {
          // An escaped line break still starts a new line.
          newline();
          continue;
        }
        advance();
        continue;
      default:
        advance();
    }
  }
}


void Lexer::closeString() noexcept {
  // The end offset was taken before this call, so the quote or line feed is not in the token's
  // text. At a NUL nothing is consumed, and `next` then returns end of file.
  if (current == '"') {
    advance();
  } else if (current == '\n') {
    newline();
  }
}

Token Lexer::stringAfterSegment(bool afterBrace, std::uint64_t file) noexcept {
  // `"a{x}b"` gives a string_start `a`, the tokens of `x`, then a string_end `b`; a stretch
  // between two placeholders is a string_fragment. Line and column are saved first because an
  // escaped line break changes them.
  const std::uint64_t start = position;
  const std::uint64_t ln = line;
  const std::uint64_t col = column;
  const std::uint64_t end = readStringSegment();
  if (current == '{') {
    advance();
    interpolating = true;
    depth = 0;
    return make(afterBrace ? TokenType::string_fragment : TokenType::string_start, start, end, ln, col, file);
  }
  closeString();
  if (afterBrace) interpolating = false;
  return make(afterBrace ? TokenType::string_end : TokenType::string, start, end, ln, col, file);
}

Token Lexer::readString(std::uint64_t file) noexcept {
  // current is the byte after the opening quote.
  const std::uint64_t start = position;
  const std::uint64_t ln = line;
  const std::uint64_t col = column;
  bool open = false;  // braces count alternately: open, close, open, ...
  for (;;) {
    // A quote ends the text when an even number of braces came before it. In `x{"k"}y"` the two
    // inner quotes are kept and the last one closes.
    if (current == '\0' || current == '\n' || (current == '"' && !open)) break;
    if (current == '{' || current == '}') {
      open = !open;
      advance();
    } else if (current == '\\') {
      advance();
      if (current == '\0') break;
      if (current == '\n') {
        newline();
        continue;
      }
      advance();
    } else {
      advance();
    }
  }
  const std::uint64_t end = position;
  closeString();
  return make(TokenType::string, start, end, ln, col, file);
}

Token Lexer::next(std::uint64_t file) noexcept {
  for (;;) {
    switch (current) {
      case ' ':
      case '\t':
      case '\r':
      case ';':
        advance();
        continue;
      case '\n':
        newline();
        continue;
      case '\0':
        return make(TokenType::eof, position, position, line, column, file);
      case '(': return readAndCreateToken(TokenType::left_paren, 1, file);
      case ')': return readAndCreateToken(TokenType::right_paren, 1, file);
      case '[': return readAndCreateToken(TokenType::left_bracket, 1, file);
      case ']': return readAndCreateToken(TokenType::right_bracket, 1, file);
      case '^': return readAndCreateToken(TokenType::caret, 1, file);
      case ':': return readAndCreateToken(TokenType::colon, 1, file);
      case ',': return readAndCreateToken(TokenType::comma, 1, file);
      case '~': return readAndCreateToken(TokenType::tilde, 1, file);
      case '|': return readAndCreateToken(TokenType::pipe, 1, file);
      case '{':
        if (interpolating) ++depth;
        return readAndCreateToken(TokenType::left_brace, 1, file);
      case '}':
        if (interpolating) {
          // With no inner brace open, this `}` closes the placeholder: it yields no token of its
          // own, and the string goes on behind it.
          if (depth == 0) {
            advance();
            return stringAfterSegment(true, file);
          }
          --depth;
        }
        return readAndCreateToken(TokenType::right_brace, 1, file);
      case '!': return orEqual(TokenType::bang, TokenType::bang_equal, file);
      case '%': return orEqual(TokenType::percent, TokenType::percent_equal, file);
      case '*': return orEqual(TokenType::star, TokenType::star_equal, file);
      case '+': return orEqual(TokenType::plus, TokenType::plus_equal, file);
      case '-': return orEqual(TokenType::minus, TokenType::minus_equal, file);
      case '/':
        if (peek(1) == '/') return readLine(file);
        return orEqual(TokenType::slash, TokenType::slash_equal, file);
      case '<': return orEqual(TokenType::less, TokenType::less_equal, file);
      case '>': return orEqual(TokenType::greater, TokenType::greater_equal, file);
      case '.':
        if (peek(1) == '.') return readAndCreateToken(TokenType::dot_dot, 2, file);
        return readAndCreateToken(TokenType::dot, 1, file);
      case '=':
        // The longest form is tested first; otherwise `===` would come out as `==` and `=`.
        if (peek(1) == '=' && peek(2) == '=') return readAndCreateToken(TokenType::bough, 3, file);
        if (peek(1) == '>') return readAndCreateToken(TokenType::divert, 2, file);
        if (peek(1) == '=') return readAndCreateToken(TokenType::equal_equal, 2, file);
        return readAndCreateToken(TokenType::equal, 1, file);
      case '#': {
        // The token starts after the sign and the blanks behind it, line feeds included, so `#
        // calm` has the text `calm`. When another `#` or the end follows, the text is empty.
        advance();
        for (;;) {
          if (current == ' ' || current == '\t' || current == '\r') {
            advance();
          } else if (current == '\n') {
            newline();
          } else {
            break;
          }
        }
        return scanToken(TokenType::hash, position, kTagStop, false, file);
      }
      case '@':
        return scanToken(TokenType::at, position + 1, kIdStop, false, file);
      case '"':
        advance();
        if (interpolating) return readString(file);
        return stringAfterSegment(false, file);
      default:
        if (is(current, kNameStart)) return readIdentifier(file);
        if (is(current, kDigit)) return readNumber(file);
        // One byte per token, so a character outside ASCII gives one illegal token for each of its
        // bytes.
        return readAndCreateToken(TokenType::illegal, 1, file);
    }
  }
}

}  // namespace frontend::lexer
