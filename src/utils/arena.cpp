#include "utils/arena.h"

#include <algorithm>
#include <cstdlib>

namespace utils::arena {

namespace {

constexpr std::size_t kMaxBlock = std::size_t{8} << 20;
// Bytes of freed blocks a thread keeps for its next arenas.
constexpr std::size_t kCacheLimit = std::size_t{64} << 20;

struct BlockHeader {
  BlockHeader* next;
  std::size_t size;
};

// Blocks of destroyed arenas, kept per thread.
struct BlockCache {
  BlockHeader* head = nullptr;
  std::size_t bytes = 0;
  bool gone = false;  // the thread is ending: free blocks at once

  ~BlockCache() {
    gone = true;
    while (head) {
      BlockHeader* next = head->next;
      std::free(head);
      head = next;
    }
  }

  // A cached block of at least `size` usable bytes, or null.
  BlockHeader* take(std::size_t size) noexcept {
    for (BlockHeader** link = &head; *link; link = &(*link)->next) {
      if ((*link)->size >= size) {
        BlockHeader* b = *link;
        *link = b->next;
        bytes -= b->size;
        return b;
      }
    }
    return nullptr;
  }

  void give(BlockHeader* b) noexcept {
    if (gone || bytes + b->size > kCacheLimit) {
      std::free(b);
      return;
    }
    b->next = head;
    head = b;
    bytes += b->size;
  }
};

thread_local BlockCache tCache;

}  // namespace

Arena::Arena(std::size_t initialBytes) noexcept : next_block_(std::max<std::size_t>(initialBytes, 4096)) {}

Arena::~Arena() {
  Block* b = blocks_;
  while (b) {
    Block* next = b->next;
    tCache.give(reinterpret_cast<BlockHeader*>(b));
    b = next;
  }
}

void* Arena::allocateSlow(std::size_t bytes, std::size_t align) {
  static_assert(sizeof(Block) == sizeof(BlockHeader));
  const std::size_t need = bytes + align;
  std::size_t size = std::max(next_block_, need);
  BlockHeader* raw = tCache.take(size);
  if (raw == nullptr) {
    raw = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size + alignof(std::max_align_t)));
    if (raw == nullptr) throw std::bad_alloc();
    raw->size = size;
  }
  Block* block = reinterpret_cast<Block*>(raw);
  block->next = blocks_;
  blocks_ = block;
  cursor_ = reinterpret_cast<char*>(block) + sizeof(Block);
  limit_ = cursor_ + block->size;
  next_block_ = std::min(next_block_ * 2, kMaxBlock);
  return allocate(bytes, align);
}

}  // namespace utils::arena
