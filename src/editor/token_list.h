// The editor's lexical tokens, kept compact: a file of a few hundred thousand
// lines has millions of them. A record holds the token's start offset, its
// length, and its kind and re-lexing resume point (8 bytes read, a byte or
// two stored). A token longer than 65,535 bytes (a long comment or string)
// offers no resume point (re-lexing starts before it); one longer than
// kMaxLength bytes is cut to that length. Its line and column are not kept
// but read from the line starts (the line by a binary search over them), so
// an edit moves the records after it by bytes alone. Reading gives whole
// frontend tokens by value.
//
// The records are packed in chunks (token_store.h): an edit replaces the
// tokens it re-lexed and moves the later ones by one delta of bytes, kept
// for the whole tail, so a key press costs the re-lexed run and a chunk or
// two, not the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "editor/token_store.h"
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

  using Record = TokenRecord;
  static_assert(kNoResume == TokenRecord::kNoResume);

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
  using Records = TokenStore;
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
