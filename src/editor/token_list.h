// The editor's lexical tokens, kept compact: a file of a few hundred thousand
// lines has millions of them. A record holds the token's start offset in 32
// bits, its length in 16, and its kind and re-lexing resume point in a byte
// each: 8 bytes. A token longer than 65,535 bytes (a long comment or string)
// keeps its length in 24 bits instead, the resume byte holding the top 8, and
// offers no resume point (re-lexing starts before it); one longer than
// kMaxLength bytes is cut to that length. Its line and column are not kept
// but read from the line starts (the line by a binary search over them), so
// an edit moves the records after it by bytes alone. Reading gives whole
// frontend tokens by value.
//
// The records sit in a gap array: an edit replaces the tokens it re-lexed
// and moves the later ones by one delta of bytes, kept for the whole tail,
// so a key press costs the re-lexed run, not the file.
#pragma once

#include <algorithm>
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

  // A resume byte that marks no resume point.
  static constexpr std::uint8_t kNoResume = 0x80;
  // The longest length a record holds: longer tokens are cut to it.
  static constexpr std::uint32_t kMaxLength = (1u << 24) - 1;

  class Record {
   public:
    Record() = default;
    // `length` at most kMaxLength.
    constexpr Record(std::uint32_t startAt, std::uint32_t length, frontend::token::TokenType type,
                     std::uint8_t resume) noexcept
        : start(startAt),
          low_(static_cast<std::uint16_t>(length)),
          kind_(static_cast<std::uint8_t>(static_cast<std::uint8_t>(type) | (length > 0xFFFF ? kLong : 0))),
          extra_(length > 0xFFFF ? static_cast<std::uint8_t>(length >> 16) : resume) {}

    constexpr std::uint32_t length() const noexcept {
      return (kind_ & kLong) != 0 ? static_cast<std::uint32_t>(extra_) << 16 | low_ : low_;
    }
    constexpr std::uint32_t end() const noexcept { return start + length(); }
    constexpr frontend::token::TokenType type() const noexcept {
      return static_cast<frontend::token::TokenType>(kind_ & ~kLong);
    }
    // How the lexer stood after the token (see retokenize.cpp); kNoResume
    // for a long token.
    constexpr std::uint8_t resume() const noexcept { return (kind_ & kLong) != 0 ? kNoResume : extra_; }

    friend constexpr bool operator==(const Record&, const Record&) = default;

    std::uint32_t start = 0;

   private:
    static constexpr std::uint8_t kLong = 0x80;  // above every token kind
    std::uint16_t low_ = 0;                      // the length, or its low 16 bits
    std::uint8_t kind_ = static_cast<std::uint8_t>(frontend::token::TokenType::eof);
    std::uint8_t extra_ = 0;  // the resume point, or the length's top 8 bits
  };
  static_assert(sizeof(Record) == 8);
  static_assert(frontend::token::kTokenTypeCount <= 0x80);

  // How far an edit moved the records after it, in bytes, as an unsigned
  // amount that wraps around (a move back is the same add).
  struct MoveShift {
    static Record apply(Record r, std::uint32_t bytes) noexcept {
      r.start += bytes;
      return r;
    }
    static std::uint32_t add(std::uint32_t a, std::uint32_t b) noexcept { return a + b; }
    static std::uint32_t negate(std::uint32_t m) noexcept { return 0u - m; }
  };
  using Records = utils::GapArray<Record, std::uint32_t, MoveShift>;
  // Line starts are byte offsets too, in 32 bits like the records'.
  using LineStart = std::uint32_t;
  using LineStarts = utils::GapArray<LineStart, LineStart, utils::OffsetShift<LineStart>>;

  static Record pack(const Token& t, std::uint8_t resume) noexcept {
    const std::uint32_t length = t.end > t.start ? t.end - t.start : 0;
    return Record{t.start, std::min(length, kMaxLength), t.type, resume};
  }

  // A token's kind and 1-based line: what the fold scan reads of it.
  struct KindLine {
    frontend::token::TokenType type = frontend::token::TokenType::eof;
    std::uint32_t line = 1;
  };

  // The 0-based line of the line starts `starts` (sorted, the first 0)
  // holding byte `pos`.
  template <class Starts>
  static std::size_t lineAt(const Starts& starts, std::size_t pos) noexcept {
    std::size_t lo = 0, hi = starts.size();  // the answer is below hi
    if (hi == 0) return 0;
    while (hi - lo > 1) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (starts[mid] <= pos) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  // `line_starts`: the offsets the tokens' lines start at, read for their
  // lines and columns; it must outlive the list.
  explicit TokenList(const LineStarts& line_starts) noexcept : line_starts_(&line_starts) {}
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;

  // The 1-based line and column the lexer gives the token, from the line
  // starts.
  Token unpack(const Record& r) const noexcept {
    if (note && r.type() == frontend::token::TokenType::eof) return Token{r.start, r.end(), 1, 1, 0, r.type()};
    const LineStarts& starts = *line_starts_;
    const std::size_t line = lineAt(starts, r.start);
    std::size_t from = line < starts.size() ? starts[line] : 0;
    if (line == 0 && byte_order_mark) from = 3;
    const auto column = static_cast<std::uint32_t>(r.start >= from ? r.start - from + 1 : 1);
    return Token{r.start, r.end(), static_cast<std::uint32_t>(line + 1), column, 0, r.type()};
  }
  // The 1-based line of a record.
  std::uint32_t lineOf(const Record& r) const noexcept {
    return static_cast<std::uint32_t>(lineAt(*line_starts_, r.start) + 1);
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
  // The tokens are a note's code spans: the end of file closing them stands
  // for no code and reads as line 1, column 1.
  bool note = false;

 private:
  const LineStarts* line_starts_;
};

}  // namespace editor
