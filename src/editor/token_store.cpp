// The packed token records (see token_store.h). A chunk's bytes code its
// tokens in order, each after the one before it:
//   [0, 148)   kind = byte / 2, one blank before it when the byte is odd,
//              none when even
//   [148, 222) kind = byte - 148, then the blanks before it (LEB128)
//   [222, 254) the token's resume point is kResumes[byte - 222], and one of
//              the two forms above follows; without this byte it is 0
//   255        then the kind, the blanks, the length (LEB128 each) and the
//              resume byte
// In the first two forms a kind of fixed length (a keyword, a bracket, an
// operator) gives the length; any other kind is followed by its length
// (LEB128). The blanks are counted from the end of the token before, from
// the chunk's start offset for its first token.
#include "editor/token_store.h"

#include <cstring>
#include <string_view>

namespace editor {

namespace {

using frontend::token::TokenType;
using Record = TokenRecord;

constexpr std::uint8_t kGapCodes = 148;   // kind * 2 + blank
constexpr std::uint8_t kFarCodes = 222;   // 148 + kind, blanks follow
constexpr std::uint8_t kResumed = 222;    // 222 + the resume point's place in kResumes
constexpr std::uint8_t kGeneral = 255;

// The resume points a prefix byte stands for: the lexer 1 to 3 bytes past a
// token's end, and inside an interpolation up to 6 deep (see retokenize.cpp),
// and none.
constexpr std::array<std::uint8_t, kGeneral - 1 - kResumed> kResumes = [] {
  std::array<std::uint8_t, kGeneral - 1 - kResumed> out{};
  std::size_t n = 0;
  for (std::uint8_t past = 1; past <= 3; ++past) out[n++] = past;
  for (std::uint8_t depth = 0; depth <= 6; ++depth) {
    for (std::uint8_t past = 0; past <= 3; ++past) out[n++] = static_cast<std::uint8_t>(0x40 | depth << 2 | past);
  }
  out[n++] = TokenRecord::kNoResume;
  return out;
}();
static_assert(kResumes.back() == TokenRecord::kNoResume);
// The prefix byte of each resume point; 0 for those coded in full.
constexpr std::array<std::uint8_t, 256> kResumeCode = [] {
  std::array<std::uint8_t, 256> out{};
  for (std::size_t k = 0; k < kResumes.size(); ++k) out[kResumes[k]] = static_cast<std::uint8_t>(kResumed + k);
  return out;
}();

// The length every token of a kind has, or 0 when it varies.
constexpr std::array<std::uint8_t, frontend::token::kTokenTypeCount> kFixedLength = [] {
  std::array<std::uint8_t, frontend::token::kTokenTypeCount> out{};
  const std::string_view shown[] = {
#define MIRVEL_TOKEN_SHOWN(tag, name, display) display,
      MIRVEL_TOKEN_TYPES(MIRVEL_TOKEN_SHOWN)
#undef MIRVEL_TOKEN_SHOWN
  };
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = shown[k].starts_with('[') ? 0 : static_cast<std::uint8_t>(shown[k].size());
  }
  return out;
}();
static_assert(kFixedLength[static_cast<std::size_t>(TokenType::fork)] == 4);
static_assert(kFixedLength[static_cast<std::size_t>(TokenType::identifier)] == 0);
static_assert(kGapCodes == 2 * frontend::token::kTokenTypeCount);
static_assert(kFarCodes == kGapCodes + frontend::token::kTokenTypeCount);

void putNumber(std::vector<std::uint8_t>& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t takeNumber(const std::uint8_t*& p) noexcept {
  std::uint32_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t b = *p++;
    v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

// Codes `r`, `before` being the end of the token before it.
void put(std::vector<std::uint8_t>& out, const Record& r, std::uint32_t before) {
  const auto kind = static_cast<std::uint8_t>(r.type());
  const std::uint32_t gap = r.start - before;  // wraps around for a token that starts earlier
  const std::uint32_t length = r.length();
  const std::uint8_t fixed = kFixedLength[kind];
  const std::uint8_t resume = r.resume();
  if ((resume == 0 || kResumeCode[resume] != 0) && (fixed == 0 || length == fixed)) {
    if (resume != 0) out.push_back(kResumeCode[resume]);
    if (gap <= 1) {
      out.push_back(static_cast<std::uint8_t>(kind * 2 + gap));
    } else {
      out.push_back(static_cast<std::uint8_t>(kGapCodes + kind));
      putNumber(out, gap);
    }
    if (fixed == 0) putNumber(out, length);
    return;
  }
  out.push_back(kGeneral);
  out.push_back(kind);
  putNumber(out, gap);
  putNumber(out, length);
  out.push_back(r.resume());
}

// Decodes the token at `p`, `before` being the end of the token before it.
Record take(const std::uint8_t*& p, std::uint32_t before) noexcept {
  std::uint8_t c = *p++;
  if (c == kGeneral) {
    const auto kind = static_cast<TokenType>(*p++);
    const std::uint32_t gap = takeNumber(p);
    const std::uint32_t length = takeNumber(p);
    const std::uint8_t resume = *p++;
    return Record{before + gap, length, kind, resume};
  }
  std::uint8_t resume = 0;
  if (c >= kResumed) {
    resume = kResumes[c - kResumed];
    c = *p++;
  }
  std::uint8_t kind = 0;
  std::uint32_t gap = 0;
  if (c < kGapCodes) {
    kind = static_cast<std::uint8_t>(c >> 1);
    gap = c & 1u;
  } else {
    kind = static_cast<std::uint8_t>(c - kGapCodes);
    gap = takeNumber(p);
  }
  const std::uint8_t fixed = kFixedLength[kind];
  const std::uint32_t length = fixed != 0 ? fixed : takeNumber(p);
  return Record{before + gap, length, static_cast<TokenType>(kind), resume};
}

// Room kept after the coded bytes for growth.
std::size_t headroom(std::size_t n) noexcept { return n / 32 + 256; }

}  // namespace

TokenStore::TokenStore(TokenStore&& other) noexcept { *this = std::move(other); }

TokenStore& TokenStore::operator=(TokenStore&& other) noexcept {
  if (this == &other) return *this;
  headers_ = std::move(other.headers_);
  bytes_ = std::move(other.bytes_);
  gap_start_ = other.gap_start_;
  gap_length_ = other.gap_length_;
  size_ = other.size_;
  forget();
  other.clear();
  return *this;
}

TokenStore::TokenStore(const TokenStore& other) { *this = other; }

TokenStore& TokenStore::operator=(const TokenStore& other) {
  if (this == &other) return *this;
  headers_ = other.headers_;
  bytes_ = other.bytes_;
  gap_start_ = other.gap_start_;
  gap_length_ = other.gap_length_;
  size_ = other.size_;
  forget();
  return *this;
}

std::size_t TokenStore::capacityBytes() const noexcept {
  return bytes_.capacity() + headers_.capacityBytes() + scratch_run_.capacity() * sizeof(Record) +
         scratch_headers_.capacity() * sizeof(Header) + scratch_bytes_.capacity();
}

void TokenStore::clear() noexcept {
  headers_.clear();
  bytes_.clear();
  gap_start_ = gap_length_ = 0;
  size_ = 0;
  forget();
}

void TokenStore::code(std::span<const Record> records, std::uint32_t first_index, std::uint32_t at,
                      std::vector<Header>& headers, std::vector<std::uint8_t>& bytes) {
  // Chunks of about the same size, none over kChunk.
  const std::size_t n = records.size();
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  std::size_t i = 0;
  const std::size_t base = bytes.size();
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t to = n * (c + 1) / chunks;
    headers.push_back({records[i].start, static_cast<std::uint32_t>(first_index + i),
                       static_cast<std::uint32_t>(at + (bytes.size() - base))});
    std::uint32_t before = records[i].start;
    for (; i < to; ++i) {
      put(bytes, records[i], before);
      before = records[i].end();
    }
  }
}

void TokenStore::assign(std::span<const Record> records) {
  clear();
  std::vector<Header> headers;
  headers.reserve((records.size() + kChunk - 1) / kChunk);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(records.size() * 2);
  code(records, 0, 0, headers, bytes);
  const std::size_t n = bytes.size();
  if (bytes.capacity() != n + headroom(n)) {
    std::vector<std::uint8_t> fitted;
    fitted.reserve(n + headroom(n));
    fitted.assign(bytes.begin(), bytes.end());
    bytes.swap(fitted);
  }
  bytes.resize(n + headroom(n));
  bytes_ = std::move(bytes);
  gap_start_ = n;
  gap_length_ = bytes_.size() - n;
  headers_.assign(std::move(headers));
  size_ = records.size();
}

const std::uint8_t* TokenStore::bytesOf(std::size_t c) const noexcept {
  const std::size_t at = headers_[c].at;
  return bytes_.data() + (at < gap_start_ ? at : at + gap_length_);
}

std::size_t TokenStore::chunkBytes(std::size_t c) const noexcept {
  const std::size_t to = c + 1 < headers_.size() ? headers_[c + 1].at : bytes_.size() - gap_length_;
  return to - headers_[c].at;
}

std::size_t TokenStore::chunkOf(std::size_t i) const noexcept {
  // The last chunk whose first index is at most i.
  std::size_t lo = 0, hi = headers_.size();
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (headers_[mid].index <= i) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

TokenRecord TokenStore::firstOf(std::size_t c) const noexcept {
  const std::uint8_t* p = bytesOf(c);
  return take(p, headers_[c].start);
}

void TokenStore::decodeChunk(std::size_t c) const noexcept {
  const Header h = headers_[c];
  const std::size_t to = c + 1 < headers_.size() ? headers_[c + 1].index : size_;
  const std::uint8_t* p = bytesOf(c);
  std::uint32_t before = h.start;
  cache_count_ = 0;
  for (std::size_t i = h.index; i < to; ++i) {
    const Record r = take(p, before);
    cache_[i - h.index] = r;
    before = r.end();
  }
  cache_first_ = h.index;
  cache_count_ = to - h.index;
  cache_chunk_ = c;
}

void TokenStore::decodeChunkOf(std::size_t i) const noexcept { decodeChunk(chunkOf(i)); }

void TokenStore::replaceBytes(std::size_t at, std::size_t removed, std::span<const std::uint8_t> added) {
  // The gap to `at`.
  if (at < gap_start_) {
    std::memmove(bytes_.data() + at + gap_length_, bytes_.data() + at, gap_start_ - at);
  } else if (at > gap_start_) {
    std::memmove(bytes_.data() + gap_start_, bytes_.data() + gap_start_ + gap_length_, at - gap_start_);
  }
  gap_start_ = at;
  gap_length_ += removed;
  if (added.size() > gap_length_) {
    const std::size_t logical = bytes_.size() - gap_length_;
    const std::size_t gap = added.size() + headroom(logical);
    std::vector<std::uint8_t> next(logical + gap);
    std::memcpy(next.data(), bytes_.data(), gap_start_);
    const std::size_t tail = bytes_.size() - gap_start_ - gap_length_;
    std::memcpy(next.data() + gap_start_ + gap, bytes_.data() + gap_start_ + gap_length_, tail);
    bytes_.swap(next);
    gap_length_ = gap;
  }
  if (!added.empty()) std::memcpy(bytes_.data() + gap_start_, added.data(), added.size());
  gap_start_ += added.size();
  gap_length_ -= added.size();
}

void TokenStore::replace(std::size_t pos, std::size_t removed, std::span<const Record> added, std::uint32_t delta) {
  pos = std::min(pos, size_);
  removed = std::min(removed, size_ - pos);
  forget();
  if (size_ == 0) {
    if (!added.empty()) assign(added);
    return;
  }
  // The chunks the change touches, and the one after them when they would
  // be left with fewer than half a chunk, so that chunks stay about as full.
  const std::size_t c0 = chunkOf(std::min(pos, size_ - 1));
  std::size_t c1 = removed > 0 ? chunkOf(pos + removed - 1) : c0;
  if (c1 + 1 < headers_.size()) {
    const std::size_t kept = headers_[c1 + 1].index - headers_[c0].index - removed + added.size();
    if (kept < kChunk / 2) ++c1;
  }
  const std::size_t first = headers_[c0].index;
  const std::size_t last = c1 + 1 < headers_.size() ? headers_[c1 + 1].index : size_;  // one past
  const std::size_t at = headers_[c0].at;
  const std::size_t old_bytes = (c1 + 1 < headers_.size() ? headers_[c1 + 1].at : bytes_.size() - gap_length_) - at;

  std::vector<Record>& run = scratch_run_;
  run.clear();
  run.reserve(last - first - removed + added.size());
  for (std::size_t i = first; i < pos; ++i) run.push_back((*this)[i]);
  run.insert(run.end(), added.begin(), added.end());
  for (std::size_t i = pos + removed; i < last; ++i) {
    Record r = (*this)[i];
    r.start += delta;
    run.push_back(r);
  }
  forget();
  std::vector<Header>& headers = scratch_headers_;
  std::vector<std::uint8_t>& bytes = scratch_bytes_;
  headers.clear();
  bytes.clear();
  if (!run.empty()) code(run, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(at), headers, bytes);
  replaceBytes(at, old_bytes, bytes);
  const Delta moved{delta, static_cast<std::uint32_t>(added.size() - removed),
                    static_cast<std::uint32_t>(bytes.size() - old_bytes)};
  headers_.replace(c0, c1 + 1 - c0, headers, moved);
  size_ = size_ - removed + added.size();
  // A key's run is kept for the next one; a long one's room is given back.
  if (run.capacity() > kKeptScratch) {
    std::vector<Record>().swap(run);
    std::vector<Header>().swap(headers);
    std::vector<std::uint8_t>().swap(bytes);
  }
}

}  // namespace editor
