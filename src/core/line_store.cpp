#include "core/line_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace core {

namespace {

// Where an empty line points when the store has no block.
const char gNoBytes[1] = {};

// Blocks smaller than this are never copied to drop the bytes they no
// longer need.
constexpr std::size_t kCompactFloor = std::size_t{64} << 10;

}  // namespace

const char* LineStore::noBytes() noexcept { return gNoBytes; }

LineStore::Buffer* LineStore::newBuffer(std::size_t capacity) {
  void* raw = std::malloc(sizeof(Buffer) + capacity);
  if (raw == nullptr) throw std::bad_alloc();
  return new (raw) Buffer{capacity, 0};
}

void LineStore::freeBuffer(Slot s) noexcept { std::free(bufferOf(s)); }

LineStore::Slot LineStore::blockSlot(const char* at, std::size_t size) {
  const auto offset = static_cast<std::uint64_t>(at - base_);
  if (size <= kSizeMask && offset <= kMaxOffset) return offset << kSizeBits | size;
  Buffer* b = newBuffer(size);
  std::memcpy(b->bytes(), at, size);
  b->size = size;
  return ownedSlot(b);
}

LineStore::Chunk* LineStore::newChunk() { return new Chunk(); }

void LineStore::drop(Chunk* c) noexcept {
  if (c->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (c->mayOwn) {
    for (const Slot s : c->slots) {
      if (s & kOwned) freeBuffer(s);
    }
  }
  delete c;
}

bool LineStore::ownsAny(const Chunk& c) noexcept {
  return std::any_of(std::begin(c.slots), std::end(c.slots), [](Slot s) { return (s & kOwned) != 0; });
}

LineStore::Chunk* LineStore::deepCopy(const Chunk& c) {
  auto* copy = new Chunk;
  copy->mayOwn = true;
  std::size_t i = 0;
  try {
    for (; i < kChunkSlots; ++i) {
      const Slot s = c.slots[i];
      if ((s & kOwned) == 0) {
        copy->slots[i] = s;
        continue;
      }
      const Buffer* from = bufferOf(s);
      Buffer* b = newBuffer(from->size);
      std::memcpy(b->bytes(), from->bytes(), from->size);
      b->size = from->size;
      copy->slots[i] = ownedSlot(b);
    }
  } catch (...) {
    // Only the buffers copied so far are the copy's.
    while (i-- > 0) {
      if (copy->slots[i] & kOwned) freeBuffer(copy->slots[i]);
    }
    delete copy;
    throw;
  }
  return copy;
}

template <typename F>
void LineStore::forOwned(F&& f) const {
  for (const Chunk* c : chunks_) {
    if (!c->mayOwn) continue;
    for (const Slot s : c->slots) {
      if (s & kOwned) f(s);
    }
  }
}

void LineStore::allocate(std::size_t lines) {
  dropChunks();
  const std::size_t chunks = (lines + kChunkMask) >> kChunkBits;
  chunks_.reserve(chunks);
  for (std::size_t i = 0; i < chunks; ++i) chunks_.push_back(newChunk());
  physical_ = gapStart_ = lines;
}

bool LineStore::put(std::size_t p, Slot s) {
  writable(p) = s;
  if ((s & kOwned) == 0) return true;
  chunks_[p >> kChunkBits]->mayOwn = true;
  return false;
}

void LineStore::dropChunks() noexcept {
  for (Chunk* c : chunks_) drop(c);
  chunks_.clear();
  physical_ = gapStart_ = gapLength_ = 0;
}

LineStore::Slot& LineStore::writable(std::size_t p) {
  Chunk*& c = chunks_[p >> kChunkBits];
  if (c->refs.load(std::memory_order_acquire) != 1) {
    // Shared with a snapshot: copied before it changes. A shared chunk holds
    // no buffers, so its slots copy as they are.
    auto* own = new Chunk;
    std::memcpy(own->slots, c->slots, sizeof own->slots);
    drop(c);
    c = own;
  }
  return c->slots[p & kChunkMask];
}

LineStore::Slot& LineStore::slot(std::size_t i) {
  const std::size_t p = i < gapStart_ ? i : i + gapLength_;
  Slot& s = writable(p);
  chunks_[p >> kChunkBits]->mayOwn = true;
  return s;
}

void LineStore::release(Slot& s) noexcept {
  const std::size_t size = sizeOf(s);
  bytes_ -= size;
  if (s & kOwned) {
    freeBuffer(s);
  } else {
    blockLive_ -= size;
  }
  s = 0;
}

LineStore::LineStore(std::initializer_list<std::string_view> lines) {
  assignAll(std::span<const std::string_view>(lines.begin(), lines.size()));
}

LineStore::LineStore(const std::vector<std::string>& lines) {
  std::vector<std::string_view> views(lines.begin(), lines.end());
  assignAll(views);
}

LineStore::LineStore(const LineStore& other) { copyFrom(other); }

LineStore& LineStore::operator=(const LineStore& other) {
  if (this != &other) {
    LineStore copy(other);
    swap(*this, copy);
  }
  return *this;
}

LineStore::LineStore(LineStore&& other) noexcept { swap(*this, other); }

LineStore& LineStore::operator=(LineStore&& other) noexcept {
  if (this != &other) {
    LineStore gone(std::move(other));
    swap(*this, gone);
  }
  return *this;
}

LineStore::~LineStore() { dropChunks(); }

void swap(LineStore& a, LineStore& b) noexcept {
  using std::swap;
  swap(a.chunks_, b.chunks_);
  swap(a.physical_, b.physical_);
  swap(a.gapStart_, b.gapStart_);
  swap(a.gapLength_, b.gapLength_);
  swap(a.block_, b.block_);
  swap(a.shared_, b.shared_);
  swap(a.base_, b.base_);
  swap(a.blockBytes_, b.blockBytes_);
  swap(a.blockLive_, b.blockLive_);
  swap(a.bytes_, b.bytes_);
}

void LineStore::copyFrom(const LineStore& other) {
  std::vector<std::string_view> views;
  views.reserve(other.size());
  for (std::size_t i = 0; i < other.size(); ++i) views.push_back(other[i]);
  assignAll(views);
}

LineStore LineStore::snapshot() const {
  LineStore copy;
  copy.chunks_.reserve(chunks_.size());
  for (Chunk* c : chunks_) {
    if (c->mayOwn) {
      if (ownsAny(*c)) {
        copy.chunks_.push_back(deepCopy(*c));
        continue;
      }
      // The flag is this store's to clear: a chunk that may hold a buffer
      // has no other holder.
      c->mayOwn = false;
    }
    // Holds block lines alone: shared, and written by neither side again
    // until it is copied.
    c->refs.fetch_add(1, std::memory_order_relaxed);
    copy.chunks_.push_back(c);
  }
  copy.physical_ = physical_;
  copy.gapStart_ = gapStart_;
  copy.gapLength_ = gapLength_;
  copy.block_ = block_;
  copy.shared_ = shared_;
  copy.base_ = base_;
  copy.blockBytes_ = blockBytes_;
  copy.blockLive_ = blockLive_;
  copy.bytes_ = bytes_;
  return copy;
}

void LineStore::moveSlots(std::size_t from, std::size_t to, std::size_t count) {
  if (count == 0 || from == to) return;
  // Piece by piece, each inside one chunk at both ends; from the far end
  // when the run moves up, so that an overlap is read before it is written.
  const bool up = to > from;
  std::size_t done = 0;
  while (done < count) {
    const std::size_t left = count - done;
    std::size_t src = up ? from + left : from + done;
    std::size_t dst = up ? to + left : to + done;
    std::size_t piece;
    if (up) {
      // The piece ends at src and dst (exclusive).
      piece = std::min({left, ((src - 1) & kChunkMask) + 1, ((dst - 1) & kChunkMask) + 1});
      src -= piece;
      dst -= piece;
    } else {
      piece = std::min({left, kChunkSlots - (src & kChunkMask), kChunkSlots - (dst & kChunkMask)});
    }
    Slot* out = &writable(dst);
    Chunk* into = chunks_[dst >> kChunkBits];
    const Chunk* outOf = chunks_[src >> kChunkBits];
    std::memmove(out, &outOf->slots[src & kChunkMask], piece * sizeof(Slot));
    if (outOf->mayOwn) into->mayOwn = true;
    done += piece;
  }
}

void LineStore::emptySlots(std::size_t from, std::size_t count) {
  while (count > 0) {
    const std::size_t piece = std::min(count, kChunkSlots - (from & kChunkMask));
    std::fill_n(&writable(from), piece, Slot{0});
    from += piece;
    count -= piece;
  }
}

void LineStore::moveGapTo(std::size_t pos) {
  if (gapLength_ == 0 || pos == gapStart_) {
    gapStart_ = pos;
    return;
  }
  if (pos < gapStart_) {
    // Lines [pos, gapStart_) move up past the gap; their old slots that the
    // gap now covers are emptied.
    const std::size_t count = gapStart_ - pos;
    moveSlots(pos, pos + gapLength_, count);
    emptySlots(pos, std::min(count, gapLength_));
  } else {
    // Lines after the gap, up to pos, move down before it.
    const std::size_t count = pos - gapStart_;
    moveSlots(gapStart_ + gapLength_, gapStart_, count);
    const std::size_t from = std::max(gapStart_ + gapLength_, pos);
    emptySlots(from, pos + gapLength_ - from);
  }
  gapStart_ = pos;
}

void LineStore::reserveGap(std::size_t count) {
  if (gapLength_ >= count) return;
  // A sixteenth of the text spare, so that a file of many lines keeps few
  // empty slots after its first new line. The gap grows by whole empty
  // chunks put in at its start, the chunks around it kept: growing costs a
  // pointer per chunk, never a slot per line.
  const std::size_t want = std::max(count, size() / 16 + 64) - gapLength_;
  const std::size_t added = (want + kChunkMask) >> kChunkBits;
  const std::size_t at = gapStart_ >> kChunkBits;
  const std::size_t within = gapStart_ & kChunkMask;
  // What can fail comes first: the chunk the gap starts inside made this
  // store's own, the new chunks made.
  std::vector<Chunk*> grown;
  grown.reserve(chunks_.size() + added);
  if (within != 0) writable(gapStart_);
  std::vector<std::unique_ptr<Chunk>> fresh;
  fresh.reserve(added);
  for (std::size_t i = 0; i < added; ++i) fresh.emplace_back(newChunk());
  const auto split = static_cast<std::ptrdiff_t>(at + (within != 0 ? 1 : 0));
  grown.assign(chunks_.begin(), chunks_.begin() + split);
  if (within != 0) {
    // The chunk the gap starts inside keeps the slots before it; the slots
    // from it on move up by the new chunks, to the same places in the last
    // of them.
    Chunk* low = chunks_[at];
    Chunk* high = fresh.back().get();
    std::copy(low->slots + within, low->slots + kChunkSlots, high->slots + within);
    std::fill(low->slots + within, low->slots + kChunkSlots, Slot{0});
    high->mayOwn = low->mayOwn;
  }
  for (std::unique_ptr<Chunk>& c : fresh) grown.push_back(c.release());
  grown.insert(grown.end(), chunks_.begin() + split, chunks_.end());
  chunks_ = std::move(grown);
  physical_ += added << kChunkBits;
  gapLength_ += added << kChunkBits;
}

void LineStore::insertEmpty(std::size_t pos, std::size_t count) {
  if (count == 0) return;
  // The gap moved first and grown where it then is: the first line added to
  // a loaded text (no gap yet) costs a pointer per chunk, not a slot per line.
  moveGapTo(pos);
  reserveGap(count);
  gapStart_ += count;
  gapLength_ -= count;
}

void LineStore::insert(std::size_t pos, std::string_view line) {
  // A copy first: `line` may be a view into this store.
  const std::string copy(line);
  insertEmpty(pos, 1);
  assign(pos, copy);
}

void LineStore::erase(std::size_t pos, std::size_t count) {
  if (count == 0) return;
  moveGapTo(pos);
  for (std::size_t i = 0; i < count; ++i) release(writable(gapStart_ + gapLength_ + i));
  gapLength_ += count;
  compactBlocks();
}

void LineStore::clear() {
  dropChunks();
  block_.reset();
  shared_.reset();
  base_ = gNoBytes;
  blockBytes_ = blockLive_ = 0;
  bytes_ = 0;
}

void LineStore::assignAll(std::span<const std::string_view> lines) {
  std::size_t total = 0;
  for (const std::string_view line : lines) total += line.size();
  // Built aside, so that `lines` may view this store's own lines.
  LineStore built;
  built.allocate(lines.size());
  if (total > 0) {
    built.block_ = std::make_unique_for_overwrite<char[]>(total);
    built.base_ = built.block_.get();
  }
  char* at = built.block_.get();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::memcpy(at, lines[i].data(), lines[i].size());
    if (built.put(i, built.blockSlot(at, lines[i].size()))) built.blockLive_ += lines[i].size();
    at += lines[i].size();
  }
  built.blockBytes_ = built.bytes_ = total;
  swap(*this, built);
}

void LineStore::assignShared(std::shared_ptr<const std::string> text, std::span<const std::string_view> lines) {
  LineStore built;
  built.allocate(lines.size());
  if (text && !text->empty()) built.base_ = text->data();
  std::size_t total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    // Read only: a block line is copied into a buffer of its own before it
    // changes.
    if (built.put(i, built.blockSlot(lines[i].data(), lines[i].size()))) built.blockLive_ += lines[i].size();
    total += lines[i].size();
  }
  built.blockBytes_ = text ? text->size() : 0;
  built.shared_ = std::move(text);
  built.bytes_ = total;
  swap(*this, built);
}

void LineStore::splice(std::size_t i, std::size_t from, std::size_t count, std::string_view text) {
  Slot& s = slot(i);
  const std::string_view line = (*this)[i];
  const std::size_t size = line.size();
  from = std::min(from, size);
  count = std::min(count, size - from);
  const std::size_t newSize = size - count + text.size();
  if (s & kOwned) {
    Buffer* b = bufferOf(s);
    char* data = b->bytes();
    const bool aliased = text.data() >= data && text.data() < data + b->capacity;
    if (b->capacity >= newSize && !aliased) {
      std::memmove(data + from + text.size(), data + from + count, size - from - count);
      if (!text.empty()) std::memcpy(data + from, text.data(), text.size());
      b->size = newSize;
      bytes_ = bytes_ - size + newSize;
      return;
    }
  }
  if (newSize == 0) {
    release(s);
    return;
  }
  // A new buffer: exact for a line replaced whole, with room to grow for one
  // being typed into.
  const bool whole = from == 0 && count == size;
  const std::size_t room = whole ? newSize : std::max<std::size_t>(newSize + newSize / 2, 16);
  Buffer* b = newBuffer(room);
  char* data = b->bytes();
  if (from > 0) std::memcpy(data, line.data(), from);
  if (!text.empty()) std::memcpy(data + from, text.data(), text.size());
  if (size > from + count) std::memcpy(data + from + text.size(), line.data() + from + count, size - from - count);
  b->size = newSize;
  release(s);
  s = ownedSlot(b);
  bytes_ += newSize;
}

void LineStore::compactBlocks() {
  if (blockBytes_ <= kCompactFloor || blockLive_ * 2 >= blockBytes_) return;
  const std::size_t live = blockLive_;
  std::shared_ptr<char[]> block;
  if (live > 0) block = std::make_unique_for_overwrite<char[]>(live);
  const char* base = block ? block.get() : gNoBytes;
  char* at = block.get();
  const auto inBlock = [](Slot s) { return (s & kOwned) == 0 && (s & kSizeMask) != 0; };
  const auto holdsBlockLines = [&](const Chunk* c) { return std::any_of(std::begin(c->slots), std::end(c->slots), inBlock); };
  // Every chunk to be rewritten made this store's own first, so that a
  // failure leaves no slot pointing into the new block.
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    if (holdsBlockLines(chunks_[c])) writable(c << kChunkBits);
  }
  for (Chunk* c : chunks_) {
    if (!holdsBlockLines(c)) continue;
    Chunk& chunk = *c;
    for (Slot& s : chunk.slots) {
      if (!inBlock(s)) continue;
      const std::size_t size = s & kSizeMask;
      const char* from = base_ + (s >> kSizeBits);
      const auto offset = static_cast<std::uint64_t>(at - base);
      if (offset > kMaxOffset) {
        // Past what a slot can point at: the line moves to a buffer instead.
        Buffer* b = newBuffer(size);
        std::memcpy(b->bytes(), from, size);
        b->size = size;
        s = ownedSlot(b);
        chunk.mayOwn = true;
        blockLive_ -= size;
        continue;
      }
      std::memcpy(at, from, size);
      s = offset << kSizeBits | size;
      at += size;
    }
  }
  block_ = std::move(block);
  shared_.reset();
  base_ = base;
  blockBytes_ = live;
}

std::vector<std::string> LineStore::toVector() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

bool LineStore::operator==(const std::vector<std::string>& other) const {
  if (other.size() != size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

std::size_t LineStore::heldBytes() const noexcept {
  std::size_t n = chunks_.capacity() * sizeof(Chunk*) + chunks_.size() * sizeof(Chunk) + blockBytes_;
  forOwned([&n](Slot s) { n += sizeof(Buffer) + bufferOf(s)->capacity; });
  return n;
}

}  // namespace core
