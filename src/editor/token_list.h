// The editor's lexical tokens, kept compact: a file of a few hundred thousand
// lines has millions of them. A record holds the offsets and the line in 32
// bits each, the kind and the re-lexing resume point in a byte each, and the
// column in 16 bits (saturated; a longer line's column is worked out from the
// line starts). Reading gives whole frontend tokens by value.
//
// The records sit in a gap array: an edit replaces the tokens it re-lexed
// and moves the later ones by one delta of bytes and lines, kept for the
// whole tail, so a key press costs the re-lexed run, not the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "frontend/token.h"
#include "utils/gap_array.h"
#include "utils/index_iterator.h"

namespace editor {

class TokenList {
 public:
  using Token = frontend::token::Token;

  struct Record {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t line = 1;
    frontend::token::TokenType type = frontend::token::TokenType::eof;
    std::uint8_t resume = 0;
    std::uint16_t column = 1;  // kColumnFar: work it out from the line starts
  };
  static_assert(sizeof(Record) == 16);
  static constexpr std::uint16_t kColumnFar = 0xFFFF;

  // How far an edit moved the records after it: bytes and lines, as unsigned
  // amounts that wrap around (a move back is the same add).
  struct Move {
    std::uint32_t bytes = 0;
    std::uint32_t lines = 0;
  };
  struct MoveShift {
    static Record apply(Record r, Move m) noexcept {
      r.start += m.bytes;
      r.end += m.bytes;
      r.line += m.lines;
      return r;
    }
    static Move add(Move a, Move b) noexcept { return Move{a.bytes + b.bytes, a.lines + b.lines}; }
    static Move negate(Move m) noexcept { return Move{0u - m.bytes, 0u - m.lines}; }
  };
  using Records = utils::GapArray<Record, Move, MoveShift>;
  using LineStarts = utils::GapArray<std::size_t, std::size_t, utils::OffsetShift<std::size_t>>;

  static Record pack(const Token& t, std::uint8_t resume) noexcept {
    return Record{t.start, t.end, t.line, t.type, resume,
                  t.column < kColumnFar ? static_cast<std::uint16_t>(t.column) : kColumnFar};
  }

  // `line_starts`: the offsets the tokens' lines start at, read for columns
  // past the 16-bit range; it must outlive the list.
  explicit TokenList(const LineStarts& line_starts) noexcept : line_starts_(&line_starts) {}
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;

  Token unpack(const Record& r) const noexcept {
    return Token{r.start, r.end, r.line, r.column == kColumnFar ? farColumn(r) : r.column, 0, r.type};
  }

  using const_iterator = utils::IndexIterator<TokenList, Token>;
  using iterator = const_iterator;
  using value_type = Token;
  using size_type = std::size_t;

  std::size_t size() const noexcept { return records.size(); }
  bool empty() const noexcept { return records.empty(); }
  Token operator[](std::size_t i) const noexcept { return unpack(records[i]); }
  Token front() const noexcept { return unpack(records.front()); }
  Token back() const noexcept { return unpack(records.back()); }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, records.size()}; }
  void clear() noexcept { records.clear(); }

  // Equal when every token reads the same.
  friend bool operator==(const TokenList& a, const TokenList& b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  Records records;
  // The text starts with a byte-order mark: the lexer's columns on the first
  // line count from after it.
  bool byte_order_mark = false;

 private:
  std::uint32_t farColumn(const Record& r) const noexcept {
    const std::size_t line = r.line > 0 ? r.line - 1 : 0;
    const LineStarts& starts = *line_starts_;
    std::size_t from = line < starts.size() ? starts[line] : 0;
    if (line == 0 && byte_order_mark) from = 3;
    return static_cast<std::uint32_t>(r.start >= from ? r.start - from + 1 : 1);
  }

  const LineStarts* line_starts_;
};

}  // namespace editor
