// The editor's token records, packed: a story of a few hundred thousand lines
// has millions of tokens, and at 8 bytes a record they cost more than the
// text itself. The records are kept in chunks of up to kChunk tokens, each
// coded in a byte or two a token: a token of a fixed-length kind (a keyword,
// a bracket, an operator) with one or no blank before it is one byte, a name
// or a number two; the first on a line or one after which the lexer stood
// past its end takes a byte more. A chunk's header keeps its first token's offset, its
// first token's index and where its bytes start; the chunks' bytes sit in
// one gap buffer and the headers in a gap array, so an edit re-codes the
// chunks it touches and moves the later ones by one delta, never the file.
//
// Reading a record decodes its chunk once: the last chunk read stays
// decoded, so a walk over neighbouring records costs one decoding a chunk.
// That cache makes reading a write: a store is read from one thread at a
// time. A search by offset (partitionPoint) walks the headers and decodes
// one chunk. Records read as they went in, bit for bit.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frontend/token.h"
#include "utils/gap_array.h"
#include "utils/index_iterator.h"

namespace editor {

// One token: its start offset in 32 bits, its length in 16, and its kind and
// re-lexing resume point in a byte each. A token longer than 65,535 bytes (a
// long comment or string) keeps its length in 24 bits instead, the resume
// byte holding the top 8, and offers no resume point.
class TokenRecord {
 public:
  // A resume byte that marks no resume point.
  static constexpr std::uint8_t kNoResume = 0x80;

  TokenRecord() = default;
  // `length` at most 2^24 - 1.
  constexpr TokenRecord(std::uint32_t startAt, std::uint32_t length, frontend::token::TokenType type,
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

  friend constexpr bool operator==(const TokenRecord&, const TokenRecord&) = default;

  std::uint32_t start = 0;

 private:
  static constexpr std::uint8_t kLong = 0x80;  // above every token kind
  std::uint16_t low_ = 0;                      // the length, or its low 16 bits
  std::uint8_t kind_ = static_cast<std::uint8_t>(frontend::token::TokenType::eof);
  std::uint8_t extra_ = 0;  // the resume point, or the length's top 8 bits
};
static_assert(sizeof(TokenRecord) == 8);
static_assert(frontend::token::kTokenTypeCount <= 0x80);

class TokenStore {
 public:
  using Record = TokenRecord;
  using const_iterator = utils::IndexIterator<TokenStore, Record>;
  using iterator = const_iterator;
  using value_type = Record;
  using size_type = std::size_t;

  // Tokens a chunk holds at most: the decoding a read of a far record costs.
  static constexpr std::size_t kChunk = 128;

  TokenStore() = default;
  explicit TokenStore(std::span<const Record> records) { assign(records); }
  TokenStore(TokenStore&& other) noexcept;
  TokenStore& operator=(TokenStore&& other) noexcept;
  TokenStore(const TokenStore& other);
  TokenStore& operator=(const TokenStore& other);

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Record operator[](std::size_t i) const noexcept {
    if (i - cache_first_ >= cache_count_) decodeChunkOf(i);
    return cache_[i - cache_first_];
  }
  Record front() const noexcept { return (*this)[0]; }
  Record back() const noexcept { return (*this)[size_ - 1]; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size_}; }

  // The first index whose record fails `pred`, which holds for a prefix of
  // the records (a test of an offset that grows with the index: start, end,
  // where the lexer stood after it). Decodes one chunk.
  template <class Pred>
  std::size_t partitionPoint(Pred pred) const {
    // The last chunk whose first record holds, then within it: most often
    // the chunk decoded last (drawing asks line after line).
    std::size_t lo = 0, hi = headers_.size();  // chunks [0, lo) hold at their first record
    if (cache_count_ > 0 && pred(cache_[0])) {
      lo = cache_chunk_ + 1;
      if (lo < hi && pred(firstOf(lo))) ++lo;  // and chunk lo's first record holds: search from there
      else hi = lo;
    }
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (pred(firstOf(mid))) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == 0) return 0;
    const std::size_t first = headers_[lo - 1].index;
    (void)(*this)[first];  // the chunk decoded, from its first record on
    const auto from = cache_.begin() + 1;
    const auto at = std::partition_point(from, cache_.begin() + static_cast<std::ptrdiff_t>(cache_count_),
                                         [&pred](const Record& r) { return pred(r); });
    return first + 1 + static_cast<std::size_t>(at - from);
  }

  // Where the coded bytes are kept: it stays put until they must grow, and
  // moves with the store.
  const std::uint8_t* storage() const noexcept { return bytes_.data(); }
  // Bytes held: the coded tokens with their gap, and the chunk headers.
  std::size_t capacityBytes() const noexcept;

  void clear() noexcept;
  // Takes the records whole.
  void assign(std::span<const Record> records);
  void assign(const std::vector<Record>& records) { assign(std::span<const Record>(records)); }
  void push_back(const Record& r) { replace(size_, 0, std::span<const Record>(&r, 1), 0); }
  // Replaces records [pos, pos + removed) by `added` and moves every record
  // after them by `delta` bytes (an unsigned amount that wraps around: a
  // move back is the same add).
  void replace(std::size_t pos, std::size_t removed, std::span<const Record> added, std::uint32_t delta);
  // Bytes the tokens are coded in (headers and gaps aside), for measuring.
  std::size_t codedBytes() const noexcept { return bytes_.size() - gap_length_; }

  std::vector<Record> toVector() const { return std::vector<Record>(begin(), end()); }
  friend bool operator==(const TokenStore& a, const TokenStore& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const TokenStore& a, const std::vector<Record>& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  // A chunk: its first token's offset and index, and where its bytes start
  // among the coded bytes (the gap left out).
  struct Header {
    std::uint32_t start = 0;
    std::uint32_t index = 0;
    std::uint32_t at = 0;
  };
  // How far an edit moved the chunks after it: each field added, wrapping.
  using Delta = Header;
  struct HeaderShift {
    static Header apply(Header h, const Delta& d) noexcept { return {h.start + d.start, h.index + d.index, h.at + d.at}; }
    static Delta add(const Delta& a, const Delta& b) noexcept {
      return {a.start + b.start, a.index + b.index, a.at + b.at};
    }
    static Delta negate(const Delta& d) noexcept { return {0u - d.start, 0u - d.index, 0u - d.at}; }
  };
  using Headers = utils::GapArray<Header, Delta, HeaderShift>;

  // The chunk holding record `i`.
  std::size_t chunkOf(std::size_t i) const noexcept;
  // Decodes the chunk holding record `i` into the cache.
  void decodeChunkOf(std::size_t i) const noexcept;
  void decodeChunk(std::size_t c) const noexcept;
  // The first record of chunk `c`.
  Record firstOf(std::size_t c) const noexcept;
  // The coded bytes of chunk `c`.
  const std::uint8_t* bytesOf(std::size_t c) const noexcept;
  std::size_t chunkBytes(std::size_t c) const noexcept;
  void forget() const noexcept { cache_count_ = 0; cache_first_ = 0; }
  // Codes `records` (in chunks from chunk number `first_chunk`, the first at
  // coded byte `at`) into `headers` and `bytes`.
  static void code(std::span<const Record> records, std::uint32_t first_index, std::uint32_t at,
                   std::vector<Header>& headers, std::vector<std::uint8_t>& bytes);
  // Replaces coded bytes [at, at + removed) by `added`: the gap moves there.
  void replaceBytes(std::size_t at, std::size_t removed, std::span<const std::uint8_t> added);

  // Scratch of replace, kept between edits up to this many records.
  static constexpr std::size_t kKeptScratch = 4 * kChunk;
  std::vector<Record> scratch_run_;
  std::vector<Header> scratch_headers_;
  std::vector<std::uint8_t> scratch_bytes_;

  Headers headers_;
  std::vector<std::uint8_t> bytes_;  // [gap_start_, gap_start_ + gap_length_) is the gap
  std::size_t gap_start_ = 0;
  std::size_t gap_length_ = 0;
  std::size_t size_ = 0;
  // The last chunk decoded: records [cache_first_, cache_first_ + cache_count_).
  mutable std::size_t cache_first_ = 0;
  mutable std::size_t cache_count_ = 0;
  mutable std::size_t cache_chunk_ = 0;  // the chunk cached
  mutable std::array<Record, kChunk> cache_{};
};

}  // namespace editor
