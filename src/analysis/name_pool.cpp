#include "analysis/name_pool.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>

namespace analysis {

namespace {

constexpr std::size_t kFirstBlock = 1024;
constexpr std::size_t kLargestBlock = 64 * 1024;
constexpr std::size_t kFirstSlots = 64;

std::size_t hashOf(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

}  // namespace

std::string_view NamePool::textAt(const char* record) noexcept {
  std::uint32_t length = 0;
  std::memcpy(&length, record, sizeof length);
  return {record + sizeof length, length};
}

char* NamePool::allocate(std::size_t bytes) {
  if (bytes > left_) {
    // Blocks double up to the largest size; a text longer than that gets a
    // block of its own and the open block stays open.
    const std::size_t last = blocks_.empty() ? kFirstBlock / 2 : blocks_.back().size;
    const std::size_t size = std::max(bytes, std::min(last * 2, kLargestBlock));
    Block block{std::make_unique<char[]>(size), size};
    char* at = block.data.get();
    if (size == bytes && bytes > kLargestBlock) {
      blocks_.insert(blocks_.end() - (blocks_.empty() ? 0 : 1), std::move(block));
      return at;
    }
    blocks_.push_back(std::move(block));
    next_ = at;
    left_ = size;
  }
  char* at = next_;
  next_ += bytes;
  left_ -= bytes;
  return at;
}

void NamePool::grow() {
  std::vector<const char*> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, nullptr);
  const std::size_t mask = slots_.size() - 1;
  for (const char* record : old) {
    if (record == nullptr) continue;
    std::size_t i = hashOf(textAt(record)) & mask;
    while (slots_[i] != nullptr) i = (i + 1) & mask;
    slots_[i] = record;
  }
}

std::string_view NamePool::intern(std::string_view text) {
  // Kept at most half full, so a probe always ends at an empty slot.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hashOf(text) & mask;
  for (; slots_[i] != nullptr; i = (i + 1) & mask) {
    const std::string_view stored = textAt(slots_[i]);
    if (stored == text) return stored;
  }
  const auto length = static_cast<std::uint32_t>(text.size());
  char* record = allocate(sizeof length + text.size());
  std::memcpy(record, &length, sizeof length);
  if (!text.empty()) std::memcpy(record + sizeof length, text.data(), text.size());
  slots_[i] = record;
  ++count_;
  return textAt(record);
}

void NamePool::absorb(NamePool&& other) {
  if (&other == this) return;
  const bool hadNone = blocks_.empty();
  // Keep the open block last so allocation goes on filling it.
  const std::size_t at = blocks_.empty() ? 0 : blocks_.size() - 1;
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  if (hadNone) {
    // This pool had no block: the other's open block goes on being filled.
    next_ = other.next_;
    left_ = other.left_;
  }
  other = NamePool();  // nothing left, not even the tables' room
}

std::size_t NamePool::bytes() const noexcept {
  std::size_t n = slots_.capacity() * sizeof(const char*) + blocks_.capacity() * sizeof(Block);
  for (const Block& b : blocks_) n += b.size;
  return n;
}

}  // namespace analysis
