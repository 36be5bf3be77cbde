// The packed list of a file's semantic tokens (SymbolIndex::SemanticTokens).
#include <malloc.h>

#include <algorithm>

#include "analysis/symbol_index.h"

namespace analysis {

using SemTok = SymbolIndex::SemanticToken;
using SemToks = SymbolIndex::SemanticTokens;

struct SemToks::Packed {
  // Per block: its first token's line, the block's first byte and the
  // index of its first token (kHeader values).
  std::vector<std::uint32_t> blocks;
  std::vector<std::uint8_t> bytes;
  std::size_t count = 0;
};

namespace {

constexpr std::size_t kHeader = 3;

// A token's first byte: the kind in the low four bits (kTokKindEscape: the
// kind's byte follows), how its line moved in the next two, and whether its
// column counts from the previous token's.
constexpr std::uint8_t kTokKindEscape = 0x0F;
constexpr std::uint8_t kTokSameLine = 0x00;
constexpr std::uint8_t kTokNextLine = 0x10;
constexpr std::uint8_t kTokLineDelta = 0x20;  // a zigzag-coded line move follows
constexpr std::uint8_t kTokLineMask = 0x30;
constexpr std::uint8_t kTokColumnFromPrevious = 0x40;

void putVarint(std::vector<std::uint8_t>& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(n));
}

std::uint64_t getVarint(const std::uint8_t* bytes, std::size_t& pos) noexcept {
  std::uint64_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t b = bytes[pos++];
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return n;
  }
}

// `t` coded after `prev` (at a block's start: its own line and column 0).
void encodeToken(std::vector<std::uint8_t>& out, const SemTok& t, const SemTok& prev) {
  const auto kind = static_cast<std::uint8_t>(t.kind);
  std::uint8_t head = kind < kTokKindEscape ? kind : kTokKindEscape;
  const bool sameLine = t.line == prev.line;
  if (sameLine) {
    head |= kTokSameLine;
  } else if (t.line == prev.line + 1) {
    head |= kTokNextLine;
  } else {
    head |= kTokLineDelta;
  }
  const bool fromPrevious = sameLine && t.column >= prev.column;
  if (fromPrevious) head |= kTokColumnFromPrevious;
  out.push_back(head);
  if (kind >= kTokKindEscape) out.push_back(kind);
  if ((head & kTokLineMask) == kTokLineDelta) {
    const std::int64_t delta = static_cast<std::int64_t>(t.line) - static_cast<std::int64_t>(prev.line);
    putVarint(out, (static_cast<std::uint64_t>(delta) << 1) ^ static_cast<std::uint64_t>(delta >> 63));
  }
  putVarint(out, fromPrevious ? t.column - prev.column : t.column);
  putVarint(out, t.length);
}

SemTok decodeToken(const std::uint8_t* bytes, std::size_t& pos, const SemTok& prev) noexcept {
  const std::uint8_t head = bytes[pos++];
  SemTok t;
  std::uint8_t kind = head & kTokKindEscape;
  if (kind == kTokKindEscape) kind = bytes[pos++];
  t.kind = static_cast<SymbolIndex::TokenClass>(kind);
  switch (head & kTokLineMask) {
    case kTokSameLine: t.line = prev.line; break;
    case kTokNextLine: t.line = prev.line + 1; break;
    default: {
      const std::uint64_t z = getVarint(bytes, pos);
      const auto delta = static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
      t.line = static_cast<std::uint32_t>(static_cast<std::int64_t>(prev.line) + delta);
    }
  }
  const auto column = static_cast<std::uint32_t>(getVarint(bytes, pos));
  t.column = (head & kTokColumnFromPrevious) != 0 ? prev.column + column : column;
  t.length = static_cast<std::uint32_t>(getVarint(bytes, pos)) & SymbolIndex::kMaxTokenLength;
  return t;
}

std::size_t heapBlockOf(const void* p) { return p == nullptr ? 0 : malloc_usable_size(const_cast<void*>(p)); }

}  // namespace

// --- Iterator ------------------------------------------------------------------

namespace {

// The block holding token i (< the count).
std::size_t blockOf(const std::vector<std::uint32_t>& blocks, std::size_t i) noexcept {
  std::size_t lo = 0, hi = blocks.size() / kHeader;  // the answer is below hi
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (blocks[kHeader * mid + 2] <= i) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

SemToks::const_iterator::const_iterator(const Packed* packed, std::size_t i) noexcept : packed_(packed) { seek(i); }

void SemToks::const_iterator::decode() noexcept {
  const std::vector<std::uint32_t>& blocks = packed_->blocks;
  SemTok prev = token_;
  const std::size_t next = block_ + 1;
  if (next * kHeader < blocks.size() && blocks[kHeader * next + 2] == i_) block_ = next;
  if (blocks[kHeader * block_ + 2] == i_) {
    prev = SemTok{};
    prev.line = blocks[kHeader * block_];
    pos_ = blocks[kHeader * block_ + 1];
  }
  token_ = decodeToken(packed_->bytes.data(), pos_, prev);
}

void SemToks::const_iterator::seek(std::size_t i) noexcept {
  i_ = i;
  if (packed_ == nullptr || i >= packed_->count) return;
  block_ = blockOf(packed_->blocks, i);
  for (i_ = packed_->blocks[kHeader * block_ + 2]; i_ <= i; ++i_) decode();
  i_ = i;
}

SemToks::const_iterator& SemToks::const_iterator::operator++() noexcept {
  ++i_;
  if (packed_ != nullptr && i_ < packed_->count) decode();
  return *this;
}

SemToks::const_iterator& SemToks::const_iterator::operator+=(difference_type n) noexcept {
  if (n == 1) return ++*this;
  if (n != 0) seek(static_cast<std::size_t>(static_cast<difference_type>(i_) + n));
  return *this;
}

// --- Builder -------------------------------------------------------------------

void SemToks::Builder::reserve(std::size_t tokens) {
  bytes_.reserve(tokens * 3 + 8);
  blocks_.reserve(kHeader * (tokens / kBlock + 2));
}

void SemToks::Builder::push_back(const SemTok& t) {
  if (in_block_ == kBlock) {
    blocks_.push_back(t.line);
    blocks_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    blocks_.push_back(static_cast<std::uint32_t>(count_));
    prev_ = SemTok{};
    prev_.line = t.line;
    in_block_ = 0;
  }
  encodeToken(bytes_, t, prev_);
  prev_ = t;
  ++count_;
  ++in_block_;
}

void SemToks::Builder::append(const SemanticTokens& list, const_iterator from, const_iterator to,
                              std::int64_t lineShift) {
  const auto moved = [lineShift](SemTok t) {
    t.line = static_cast<std::uint32_t>(static_cast<std::int64_t>(t.line) + lineShift);
    return t;
  };
  const Packed* packed = list.packed_.get();
  if (packed == nullptr || from >= to) return;
  const std::vector<std::uint32_t>& blocks = packed->blocks;
  const std::size_t end = to.index();
  std::size_t b = blockOf(blocks, from.index());
  // Up to the next block's start, token by token.
  const auto blockEnd = [&](std::size_t k) {
    return (k + 1) * kHeader < blocks.size() ? std::size_t{blocks[kHeader * (k + 1) + 2]} : packed->count;
  };
  if (from.index() != blocks[kHeader * b + 2]) {
    const std::size_t stop = std::min(blockEnd(b), end);
    for (; from.index() < stop; ++from) push_back(moved(*from));
    ++b;
  }
  // Whole blocks as they are: their tokens count from their header's line.
  const std::size_t blockCount = blocks.size() / kHeader;
  while (b < blockCount && blockEnd(b) <= end) {
    const std::size_t first = blocks[kHeader * b + 1];
    const std::size_t last = (b + 1) * kHeader < blocks.size() ? blocks[kHeader * (b + 1) + 1] : packed->bytes.size();
    blocks_.push_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(blocks[kHeader * b]) + lineShift));
    blocks_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    blocks_.push_back(static_cast<std::uint32_t>(count_));
    bytes_.insert(bytes_.end(), packed->bytes.begin() + static_cast<std::ptrdiff_t>(first),
                  packed->bytes.begin() + static_cast<std::ptrdiff_t>(last));
    count_ += blockEnd(b) - blocks[kHeader * b + 2];
    // What follows starts a block of its own: the copied one's last token
    // is not at hand to code the next one from.
    in_block_ = kBlock;
    ++b;
  }
  // The rest of a block, token by token.
  if (b < blockCount && blocks[kHeader * b + 2] < end) {
    for (auto it = list.begin() + static_cast<std::ptrdiff_t>(blocks[kHeader * b + 2]); it.index() < end; ++it) {
      push_back(moved(*it));
    }
  }
}

SemToks SemToks::Builder::finish() {
  if (count_ == 0) {
    *this = Builder();
    return {};
  }
  auto packed = std::make_shared<Packed>();
  // Exactly the room the tokens take: the list lives until the next parse.
  packed->blocks.assign(blocks_.begin(), blocks_.end());
  packed->bytes.assign(bytes_.begin(), bytes_.end());
  packed->count = count_;
  *this = Builder();
  return SemToks(std::shared_ptr<const Packed>(std::move(packed)));
}

// --- The list --------------------------------------------------------------------

SemToks::SemanticTokens(const List& tokens) {
  if (tokens.empty()) return;
  Builder b;
  b.reserve(tokens.size());
  for (const SemTok& t : tokens) b.push_back(t);
  *this = b.finish();
}

std::size_t SemToks::size() const noexcept { return packed_ ? packed_->count : 0; }

SemToks::const_iterator SemToks::lineBegin(std::uint32_t line) const noexcept {
  if (!packed_) return end();
  const std::vector<std::uint32_t>& blocks = packed_->blocks;
  // The last block that starts on an earlier line holds the first token on
  // `line` or later, or the next block starts with it.
  std::size_t lo = 0, hi = blocks.size() / kHeader;  // blocks [0, lo) start earlier; [hi, n) do not
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (blocks[kHeader * mid] < line) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const_iterator it(packed_.get(), lo == 0 ? 0 : blocks[kHeader * (lo - 1) + 2]);
  const const_iterator stop = end();
  while (it != stop && it->line < line) ++it;
  return it;
}

std::pair<SemToks::const_iterator, SemToks::const_iterator> SemToks::onLine(std::uint32_t line) const noexcept {
  const const_iterator lo = lineBegin(line);
  const_iterator hi = lo;
  const const_iterator stop = end();
  while (hi != stop && hi->line == line) ++hi;
  return {lo, hi};
}

SemToks::List SemToks::toVector() const {
  List out;
  out.reserve(size());
  for (const SemTok t : *this) out.push_back(t);
  return out;
}

std::size_t SemToks::heldBytes() const noexcept {
  if (!packed_) return 0;
  // The control block and the record sit in one allocation with the shared pointer.
  return sizeof(Packed) + 2 * sizeof(void*) + heapBlockOf(packed_->blocks.data()) + heapBlockOf(packed_->bytes.data());
}

bool operator==(const SemToks& a, const SemToks& b) noexcept {
  if (a.packed_ == b.packed_) return true;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const SemToks& a, const SemToks::List& b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace analysis
