#include "utils/arena.h"
#include "utils/arena_cache.h"

#include <sys/mman.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace utils::arena {

namespace {

constexpr std::size_t kMaxBlock = std::size_t{8} << 20;
// Bytes of freed blocks a thread keeps for its next arenas.
constexpr std::size_t kCacheLimit = std::size_t{64} << 20;

// Large blocks are mapped straight from the system, aligned to and sized in
// whole huge pages, and marked for huge pages. A bump arena fills its blocks
// front to back, so the first touch of each page is on the hot path: with
// small pages that is one fault per 4 KiB (very costly under virtualisation),
// with huge pages one per 2 MiB. Where huge pages are unavailable the block
// still works with small ones.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMapThreshold = kHugePage;

struct BlockHeader {
  BlockHeader* next;
  std::size_t size;
};

constexpr std::size_t kSlack = alignof(std::max_align_t);

bool isMapped(std::size_t size) noexcept { return sizeof(BlockHeader) + size + kSlack >= kMapThreshold; }

// Bytes a block of `size` usable bytes occupies (mapped blocks are rounded up
// to whole huge pages, and the rounding is given to the block).
std::size_t footprint(std::size_t size) noexcept {
  const std::size_t total = sizeof(BlockHeader) + size + kSlack;
  return isMapped(size) ? (total + kHugePage - 1) & ~(kHugePage - 1) : total;
}

BlockHeader* newBlock(std::size_t size) {
  void* raw = nullptr;
  if (isMapped(size)) {
    const std::size_t total = footprint(size);
    size = total - sizeof(BlockHeader) - kSlack;
    // Over-map by one huge page, then trim both ends so the block starts on a
    // huge-page boundary.
    void* wide = mmap(nullptr, total + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (wide == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(wide);
    const auto aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > base) munmap(wide, aligned - base);
    const std::size_t tail = base + total + kHugePage - (aligned + total);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + total), tail);
    raw = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(raw, total, MADV_HUGEPAGE);
#endif
  } else {
    raw = std::malloc(footprint(size));
    if (raw == nullptr) throw std::bad_alloc();
  }
  auto* block = static_cast<BlockHeader*>(raw);
  block->size = size;
  return block;
}

// Whether cached mapped blocks keep their pages (process-wide).
std::atomic<bool> gKeepCachedPages{true};

std::size_t pageBytes() noexcept {
  static const std::size_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
  }();
  return page;
}

// Gives a mapped block's pages back to the system, all but the first (which
// holds the header); the addresses stay the block's, and the pages come back
// zeroed when the block is next written. The block is no longer marked for
// huge pages meanwhile: the kernel's background collapsing may otherwise make
// a huge page of the one page left (it takes a range with a single page
// present), 2 MiB held for a block that holds nothing.
void releasePages(BlockHeader* block) noexcept {
  const std::size_t page = pageBytes();
  auto* first = reinterpret_cast<char*>(block);
  const std::size_t total = footprint(block->size);
#ifdef MADV_NOHUGEPAGE
  madvise(first, total, MADV_NOHUGEPAGE);
#endif
  if (total > page) madvise(first + page, total - page, MADV_DONTNEED);
}

// A kept block taken for a new arena is marked for huge pages again.
void reclaim(BlockHeader* block) noexcept {
#ifdef MADV_HUGEPAGE
  if (isMapped(block->size)) madvise(block, footprint(block->size), MADV_HUGEPAGE);
#else
  (void)block;
#endif
}

void freeBlock(BlockHeader* block) noexcept {
  if (isMapped(block->size)) {
    munmap(block, footprint(block->size));
  } else {
    std::free(block);
  }
}

// Blocks of destroyed arenas, kept per thread.
struct BlockCache {
  BlockHeader* head = nullptr;
  std::size_t bytes = 0;
  std::size_t limit = kCacheLimit;
  bool gone = false;  // the thread is ending: free blocks at once

  ~BlockCache() {
    gone = true;
    while (head) {
      BlockHeader* next = head->next;
      freeBlock(head);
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
        reclaim(b);
        return b;
      }
    }
    return nullptr;
  }

  void give(BlockHeader* b) noexcept {
    const bool keepPages = gKeepCachedPages.load(std::memory_order_relaxed);
    // A small block comes from the heap, whose pages it cannot give back
    // while kept: without kept pages it goes back to the heap, which hands
    // it out again cheaply and can give free pages back.
    if (gone || bytes + b->size > limit || (!keepPages && !isMapped(b->size))) {
      freeBlock(b);
      return;
    }
    if (isMapped(b->size) && !keepPages) releasePages(b);
    b->next = head;
    head = b;
    bytes += b->size;
  }
};

thread_local BlockCache tCache;

}  // namespace

void setThreadCacheLimit(std::size_t bytes) noexcept {
  tCache.limit = bytes;
  // The largest blocks go first: they are the ones worth giving back.
  while (tCache.bytes > bytes) {
    BlockHeader** largest = &tCache.head;
    for (BlockHeader** link = &tCache.head; *link; link = &(*link)->next) {
      if ((*link)->size > (*largest)->size) largest = link;
    }
    BlockHeader* b = *largest;
    *largest = b->next;
    tCache.bytes -= b->size;
    freeBlock(b);
  }
}

std::size_t threadCacheLimit() noexcept { return tCache.limit; }

std::size_t threadCachedBytes() noexcept { return tCache.bytes; }

void setCachedPagesKept(bool keep) noexcept { gKeepCachedPages.store(keep, std::memory_order_relaxed); }

std::size_t threadCachedResidentBytes() noexcept {
  const std::size_t page = pageBytes();
  std::size_t resident = 0;
  std::vector<unsigned char> present;
  for (const BlockHeader* b = tCache.head; b; b = b->next) {
    const std::size_t total = footprint(b->size);
    if (!isMapped(b->size)) {
      resident += total;  // the heap's: counted whole
      continue;
    }
    present.assign((total + page - 1) / page, 0);
    if (mincore(const_cast<BlockHeader*>(b), total, present.data()) != 0) return resident;
    for (const unsigned char p : present) resident += (p & 1u) ? page : 0;
  }
  return resident;
}

Arena::Arena(std::size_t initialBytes) noexcept : next_block_(std::max<std::size_t>(initialBytes, 4096)) {}

Arena::~Arena() {
  for (Block* list : {blocks_, spare_}) {
    Block* b = list;
    while (b) {
      Block* next = b->next;
      tCache.give(reinterpret_cast<BlockHeader*>(b));
      b = next;
    }
  }
}

void Arena::rewind(const Mark& m) noexcept {
  // The blocks taken after the mark go to the spares, to be taken again in
  // the order they were first taken.
  while (blocks_ != nullptr && blocks_ != m.block) {
    Block* b = blocks_;
    blocks_ = b->next;
    b->next = spare_;
    spare_ = b;
  }
  cursor_ = m.cursor;
  limit_ = blocks_ != nullptr ? reinterpret_cast<char*>(blocks_) + sizeof(Block) + blocks_->size : nullptr;
  allocated_ = m.allocated;
}

std::size_t Arena::bytesReserved() const noexcept {
  std::size_t bytes = 0;
  for (const Block* list : {blocks_, spare_}) {
    for (const Block* b = list; b; b = b->next) bytes += b->size;
  }
  return bytes;
}

void Arena::takeBlock(std::size_t need) {
  static_assert(sizeof(Block) == sizeof(BlockHeader));
  // A spare block from before a rewind comes first: its pages are warm.
  for (Block** link = &spare_; *link; link = &(*link)->next) {
    if ((*link)->size >= need) {
      Block* block = *link;
      *link = block->next;
      block->next = blocks_;
      blocks_ = block;
      cursor_ = reinterpret_cast<char*>(block) + sizeof(Block);
      limit_ = cursor_ + block->size;
      return;
    }
  }
  // Blocks come in powers of two including their header, so large ones fill
  // whole huge pages exactly.
  std::size_t size = std::max(next_block_ - sizeof(Block) - kSlack, need);
  BlockHeader* raw = tCache.take(size);
  if (raw == nullptr) raw = newBlock(size);
  Block* block = reinterpret_cast<Block*>(raw);
  block->next = blocks_;
  blocks_ = block;
  cursor_ = reinterpret_cast<char*>(block) + sizeof(Block);
  limit_ = cursor_ + block->size;
  next_block_ = std::min(next_block_ * 2, kMaxBlock);
}

void* Arena::allocateSlow(std::size_t bytes, std::size_t align) {
  takeBlock(bytes + align);
  return allocate(bytes, align);
}

void Arena::reserve(std::size_t bytes) {
  if (cursor_ != nullptr && static_cast<std::size_t>(limit_ - cursor_) >= bytes) return;
  takeBlock(bytes + alignof(std::max_align_t));
}

}  // namespace utils::arena
