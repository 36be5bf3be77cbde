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

LineStore::~LineStore() {
  for (const Slot s : slots_) {
    if (s & kOwned) freeBuffer(s);
  }
}

void swap(LineStore& a, LineStore& b) noexcept {
  using std::swap;
  swap(a.slots_, b.slots_);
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
  // The slots in two runs (the gap left out), then a copy of each line that
  // has a buffer of its own: a block line's slot reads the shared block.
  copy.slots_.reserve(size());
  const auto gapEnd = slots_.begin() + static_cast<std::ptrdiff_t>(gapStart_ + gapLength_);
  copy.slots_.insert(copy.slots_.end(), slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(gapStart_));
  copy.slots_.insert(copy.slots_.end(), gapEnd, slots_.end());
  std::size_t i = 0;
  try {
    for (; i < copy.slots_.size(); ++i) {
      const Slot s = copy.slots_[i];
      if ((s & kOwned) == 0) continue;
      const Buffer* from = bufferOf(s);
      Buffer* b = newBuffer(from->size);
      std::memcpy(b->bytes(), from->bytes(), from->size);
      b->size = from->size;
      copy.slots_[i] = ownedSlot(b);
    }
  } catch (...) {
    // The slots not copied yet still name this store's buffers.
    for (; i < copy.slots_.size(); ++i) {
      if (copy.slots_[i] & kOwned) copy.slots_[i] = 0;
    }
    throw;
  }
  copy.gapStart_ = copy.slots_.size();
  copy.block_ = block_;
  copy.shared_ = shared_;
  copy.base_ = base_;
  copy.blockBytes_ = blockBytes_;
  copy.blockLive_ = blockLive_;
  copy.bytes_ = bytes_;
  return copy;
}

void LineStore::moveGapTo(std::size_t pos) {
  if (gapLength_ == 0) {
    gapStart_ = pos;
    return;
  }
  while (gapStart_ > pos) {
    --gapStart_;
    std::swap(slots_[gapStart_], slots_[gapStart_ + gapLength_]);
  }
  while (gapStart_ < pos) {
    std::swap(slots_[gapStart_], slots_[gapStart_ + gapLength_]);
    ++gapStart_;
  }
}

void LineStore::reserveGap(std::size_t count) {
  if (gapLength_ >= count) return;
  const std::size_t lines = size();
  // A sixteenth of the text spare: growing again costs sixteen slot moves
  // per line inserted at most, and a file of many lines keeps few empty
  // slots after its first new line.
  const std::size_t newGap = std::max(count, lines / 16 + 64);
  std::vector<Slot> grown(lines + newGap, Slot{0});
  std::copy(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(gapStart_), grown.begin());
  std::copy(slots_.begin() + static_cast<std::ptrdiff_t>(gapStart_ + gapLength_), slots_.end(),
            grown.begin() + static_cast<std::ptrdiff_t>(gapStart_ + newGap));
  slots_ = std::move(grown);
  gapLength_ = newGap;
}

void LineStore::insertEmpty(std::size_t pos, std::size_t count) {
  if (count == 0) return;
  reserveGap(count);
  moveGapTo(pos);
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
  for (std::size_t i = 0; i < count; ++i) release(slots_[gapStart_ + gapLength_ + i]);
  gapLength_ += count;
  compactBlocks();
}

void LineStore::clear() {
  for (const Slot s : slots_) {
    if (s & kOwned) freeBuffer(s);
  }
  slots_.clear();
  gapStart_ = gapLength_ = 0;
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
  built.slots_.assign(lines.size(), Slot{0});
  if (total > 0) {
    built.block_ = std::make_unique_for_overwrite<char[]>(total);
    built.base_ = built.block_.get();
  }
  char* at = built.block_.get();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::memcpy(at, lines[i].data(), lines[i].size());
    built.slots_[i] = built.blockSlot(at, lines[i].size());
    if ((built.slots_[i] & kOwned) == 0) built.blockLive_ += lines[i].size();
    at += lines[i].size();
  }
  built.gapStart_ = built.slots_.size();
  built.blockBytes_ = built.bytes_ = total;
  swap(*this, built);
}

void LineStore::assignShared(std::shared_ptr<const std::string> text, std::span<const std::string_view> lines) {
  LineStore built;
  built.slots_.assign(lines.size(), Slot{0});
  if (text && !text->empty()) built.base_ = text->data();
  std::size_t total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    // Read only: a block line is copied into a buffer of its own before it
    // changes.
    built.slots_[i] = built.blockSlot(lines[i].data(), lines[i].size());
    if ((built.slots_[i] & kOwned) == 0) built.blockLive_ += lines[i].size();
    total += lines[i].size();
  }
  built.gapStart_ = built.slots_.size();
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
  for (Slot& s : slots_) {
    const std::size_t size = s & kSizeMask;
    if ((s & kOwned) || size == 0) continue;
    const char* from = base_ + (s >> kSizeBits);
    const auto offset = static_cast<std::uint64_t>(at - base);
    if (offset > kMaxOffset) {
      // Past what a slot can point at: the line moves to a buffer instead.
      Buffer* b = newBuffer(size);
      std::memcpy(b->bytes(), from, size);
      b->size = size;
      s = ownedSlot(b);
      blockLive_ -= size;
      continue;
    }
    std::memcpy(at, from, size);
    s = offset << kSizeBits | size;
    at += size;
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
  std::size_t n = slots_.capacity() * sizeof(Slot) + blockBytes_;
  for (const Slot s : slots_) {
    if (s & kOwned) n += sizeof(Buffer) + bufferOf(s)->capacity;
  }
  return n;
}

}  // namespace core
