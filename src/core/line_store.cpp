#include "core/line_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace core {

namespace {

// Where an empty line points: never null, as a std::string's data is not,
// so that readers may hand it to memcpy and the like.
char gNoBytes[1] = {};

// Blocks smaller than this are never copied to drop the bytes they no
// longer need.
constexpr std::size_t kCompactFloor = std::size_t{64} << 10;

// A line's own buffer: its capacity, then its bytes.
char* newBuffer(std::size_t capacity) {
  void* raw = std::malloc(sizeof(std::size_t) + capacity);
  if (raw == nullptr) throw std::bad_alloc();
  std::memcpy(raw, &capacity, sizeof capacity);
  return static_cast<char*>(raw) + sizeof(std::size_t);
}

void freeBuffer(char* data) noexcept { std::free(data - sizeof(std::size_t)); }

}  // namespace

std::size_t LineStore::capacityOf(const Slot& s) noexcept {
  if ((s.bits & kOwned) == 0) return 0;
  std::size_t capacity = 0;
  std::memcpy(&capacity, s.data - sizeof(std::size_t), sizeof capacity);
  return capacity;
}

void LineStore::release(Slot& s) noexcept {
  bytes_ -= s.bits & kSizeMask;
  if (s.bits & kOwned) {
    freeBuffer(s.data);
  } else {
    blockLive_ -= s.bits & kSizeMask;
  }
  s = Slot{gNoBytes, 0};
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
  for (Slot& s : slots_) {
    if (s.bits & kOwned) freeBuffer(s.data);
  }
}

void swap(LineStore& a, LineStore& b) noexcept {
  using std::swap;
  swap(a.slots_, b.slots_);
  swap(a.gapStart_, b.gapStart_);
  swap(a.gapLength_, b.gapLength_);
  swap(a.blocks_, b.blocks_);
  swap(a.shared_, b.shared_);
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
  std::vector<Slot> grown(lines + newGap, Slot{gNoBytes, 0});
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
  for (Slot& s : slots_) {
    if (s.bits & kOwned) freeBuffer(s.data);
  }
  slots_.clear();
  gapStart_ = gapLength_ = 0;
  blocks_.clear();
  shared_.reset();
  blockBytes_ = blockLive_ = 0;
  bytes_ = 0;
}

void LineStore::assignAll(std::span<const std::string_view> lines) {
  std::size_t total = 0;
  for (const std::string_view line : lines) total += line.size();
  // Built aside, so that `lines` may view this store's own lines.
  std::vector<Slot> slots(lines.size(), Slot{gNoBytes, 0});
  std::unique_ptr<char[]> block;
  if (total > 0) block = std::make_unique_for_overwrite<char[]>(total);
  char* at = block.get();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::memcpy(at, lines[i].data(), lines[i].size());
    slots[i] = Slot{at, lines[i].size()};
    at += lines[i].size();
  }
  std::vector<std::unique_ptr<char[]>> blocks;
  if (block) blocks.push_back(std::move(block));
  clear();
  slots_ = std::move(slots);
  gapStart_ = slots_.size();
  blocks_ = std::move(blocks);
  blockBytes_ = blockLive_ = total;
  bytes_ = total;
}

void LineStore::assignShared(std::shared_ptr<const std::string> text, std::span<const std::string_view> lines) {
  std::size_t total = 0;
  std::vector<Slot> slots(lines.size(), Slot{gNoBytes, 0});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    // Read only: a block line is copied into a buffer of its own before it
    // changes.
    slots[i] = Slot{const_cast<char*>(lines[i].data()), lines[i].size()};
    total += lines[i].size();
  }
  const std::size_t held = text ? text->size() : 0;
  clear();
  slots_ = std::move(slots);
  gapStart_ = slots_.size();
  shared_ = std::move(text);
  blockBytes_ = held;
  blockLive_ = bytes_ = total;
}

void LineStore::splice(std::size_t i, std::size_t from, std::size_t count, std::string_view text) {
  Slot& s = slot(i);
  const std::size_t size = s.bits & kSizeMask;
  from = std::min(from, size);
  count = std::min(count, size - from);
  const std::size_t newSize = size - count + text.size();
  const std::size_t capacity = capacityOf(s);
  const bool aliased = capacity > 0 && text.data() >= s.data && text.data() < s.data + capacity;
  if (capacity > 0 && capacity >= newSize && !aliased) {
    std::memmove(s.data + from + text.size(), s.data + from + count, size - from - count);
    if (!text.empty()) std::memcpy(s.data + from, text.data(), text.size());
    s.bits = newSize | kOwned;
    bytes_ = bytes_ - size + newSize;
    return;
  }
  if (newSize == 0) {
    release(s);
    return;
  }
  // A new buffer: exact for a line replaced whole, with room to grow for one
  // being typed into.
  const bool whole = from == 0 && count == size;
  const std::size_t room = whole ? newSize : std::max<std::size_t>(newSize + newSize / 2, 16);
  char* data = newBuffer(room);
  if (from > 0) std::memcpy(data, s.data, from);
  if (!text.empty()) std::memcpy(data + from, text.data(), text.size());
  if (size > from + count) std::memcpy(data + from + text.size(), s.data + from + count, size - from - count);
  release(s);
  s = Slot{data, newSize | kOwned};
  bytes_ += newSize;
}

void LineStore::compactBlocks() {
  if (blockBytes_ <= kCompactFloor || blockLive_ * 2 >= blockBytes_) return;
  std::unique_ptr<char[]> block;
  if (blockLive_ > 0) block = std::make_unique_for_overwrite<char[]>(blockLive_);
  char* at = block.get();
  for (Slot& s : slots_) {
    const std::size_t size = s.bits & kSizeMask;
    if ((s.bits & kOwned) || size == 0) continue;
    std::memcpy(at, s.data, size);
    s.data = at;
    at += size;
  }
  blocks_.clear();
  shared_.reset();
  if (block) blocks_.push_back(std::move(block));
  blockBytes_ = blockLive_;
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
  for (const Slot& s : slots_) {
    if (s.bits & kOwned) n += sizeof(std::size_t) + capacityOf(s);
  }
  return n;
}

}  // namespace core
