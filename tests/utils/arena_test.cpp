#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "utils/arena.h"
#include "utils/arena_cache.h"

namespace {

using utils::arena::Arena;

// The kernel's flags of the mapping holding `p` (the "VmFlags:" line of
// /proc/self/smaps): "hg" marks one for huge pages, "nh" one kept from them.
std::string vmFlagsAt(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    // Only a mapping's first line starts with its range (no field's name
    // is a hex number followed by '-').
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2) {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return {};
}

TEST(Arena, AlignedAllocationsAcrossBlocks) {
  Arena arena(4096);
  std::vector<std::pair<std::uintptr_t, std::size_t>> spans;
  for (std::size_t i = 0; i < 2000; ++i) {
    const std::size_t size = 1 + (i * 37) % 700;
    const std::size_t align = std::size_t{1} << (i % 5);
    void* p = arena.allocate(size, align);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
    std::memset(p, static_cast<int>(i), size);
    spans.emplace_back(reinterpret_cast<std::uintptr_t>(p), size);
  }
  // No two allocations overlap.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    EXPECT_LE(spans[i - 1].first + spans[i - 1].second, spans[i].first);
  }
  // A request larger than any block gets a block of its own.
  void* big = arena.allocate(std::size_t{20} << 20, 64);
  std::memset(big, 1, std::size_t{20} << 20);
}

// A thread keeps freed blocks for its next arenas up to its bound; lowering
// the bound gives back what is over it at once, and later arenas keep to it.
TEST(Arena, ThreadCacheKeepsToItsBound) {
  std::thread([] {
    using namespace utils::arena;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    EXPECT_EQ(threadCacheLimit(), 64 * kMiB);
    EXPECT_EQ(threadCachedBytes(), 0u);
    const auto fill = [] {
      Arena arena;
      for (int i = 0; i < 6; ++i) std::memset(arena.allocate(3 * kMiB, 16), 1, 3 * kMiB);
    };
    fill();
    EXPECT_GE(threadCachedBytes(), 18 * kMiB);
    setThreadCacheLimit(8 * kMiB);
    EXPECT_LE(threadCachedBytes(), 8 * kMiB);
    EXPECT_GT(threadCachedBytes(), 0u);
    fill();  // takes the kept blocks, maps the rest, keeps to the bound
    EXPECT_LE(threadCachedBytes(), 8 * kMiB);
    EXPECT_GT(threadCachedBytes(), 0u);
    setThreadCacheLimit(0);
    EXPECT_EQ(threadCachedBytes(), 0u);
    fill();
    EXPECT_EQ(threadCachedBytes(), 0u);
  }).join();
}

// Kept blocks hold their pages unless told otherwise; without them a kept
// block is reused as before and reads as fresh zeroed memory past its header.
TEST(Arena, KeptBlocksGiveTheirPagesBackWhenAsked) {
  std::thread([] {
    using namespace utils::arena;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const auto fill = [](unsigned char byte) {
      Arena arena;
      for (int i = 0; i < 4; ++i) std::memset(arena.allocate(3 * kMiB, 16), byte, 3 * kMiB);
    };
    fill(1);
    const std::size_t kept = threadCachedBytes();
    EXPECT_GE(kept, 12 * kMiB);
    EXPECT_GE(threadCachedResidentBytes(), 12 * kMiB);

    setCachedPagesKept(false);
    fill(2);  // reuses the kept blocks, then keeps them again without pages
    EXPECT_EQ(threadCachedBytes(), kept);
    EXPECT_LT(threadCachedResidentBytes(), kMiB);
    {
      std::optional<Arena> arena(std::in_place);
      const auto* p = static_cast<const unsigned char*>(arena->allocate(3 * kMiB, 16));
      // Past the block's first page (which holds its header and stays).
      const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      EXPECT_TRUE(std::all_of(p + page, p + 3 * kMiB, [](unsigned char c) { return c == 0; }));
      EXPECT_LT(threadCachedBytes(), kept);  // a kept block was taken
      // A block in use is marked for huge pages; one kept without pages is
      // not, or the kernel's background collapsing would fill a huge page
      // around the one page left (where the kernel has huge pages at all).
      if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
        EXPECT_NE(vmFlagsAt(p).find(" hg "), std::string::npos) << vmFlagsAt(p);
        arena.reset();
        EXPECT_NE(vmFlagsAt(p).find(" nh "), std::string::npos) << vmFlagsAt(p);
      }
    }
    EXPECT_EQ(threadCachedBytes(), kept);
    setCachedPagesKept(true);
    fill(3);
    EXPECT_GE(threadCachedResidentBytes(), 12 * kMiB);
    setThreadCacheLimit(0);
  }).join();
}

// Without kept pages only the large, mapped blocks are kept: the heap's
// small blocks go back to the heap, where a kept one would hold its pages.
TEST(Arena, WithoutKeptPagesSmallBlocksAreNotKept) {
  std::thread([] {
    using namespace utils::arena;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const auto fill = [](std::size_t bytes) {
      Arena arena;
      for (int i = 0; i < 4; ++i) std::memset(arena.allocate(bytes, 16), 1, bytes);
    };
    fill(100 * 1024);  // blocks of 64 KiB to 512 KiB, from the heap
    EXPECT_GT(threadCachedBytes(), 0u);
    setThreadCacheLimit(0);
    setThreadCacheLimit(64 * kMiB);

    setCachedPagesKept(false);
    fill(100 * 1024);
    EXPECT_EQ(threadCachedBytes(), 0u);
    fill(3 * kMiB);  // mapped blocks
    EXPECT_GE(threadCachedBytes(), 9 * kMiB);
    EXPECT_LT(threadCachedResidentBytes(), kMiB);
    setCachedPagesKept(true);
    setThreadCacheLimit(0);
  }).join();
}

TEST(Arena, CopiesOutliveTheirSources) {
  Arena arena;
  std::string_view text;
  utils::arena::Slice<int> ints;
  {
    std::string s = "a text that is copied";
    std::vector<int> v = {1, 2, 3};
    text = arena.copyText(s);
    ints = arena.copySlice(std::span<const int>(v));
  }
  EXPECT_EQ(text, "a text that is copied");
  ASSERT_EQ(ints.size(), 3u);
  EXPECT_EQ(ints[2], 3);
  EXPECT_TRUE(arena.copyText("").empty());
  EXPECT_TRUE(arena.copySlice(std::span<const int>()).empty());
}

TEST(Arena, RewindHandsOutTheSameMemoryAgainAcrossBlocks) {
  // What was allocated before the mark stays; everything after it, over
  // several blocks, comes back at the same addresses in the same order, and
  // the arena holds no more blocks than the first round took.
  Arena arena(4096);
  const std::string_view kept = arena.copyText("kept across rewinds");
  const auto mark = arena.mark();
  std::vector<void*> first;
  for (int i = 0; i < 64; ++i) first.push_back(arena.allocate(1000, 8));
  const std::size_t reserved = arena.bytesReserved();
  const std::size_t allocated = arena.bytesAllocated();
  for (int round = 0; round < 3; ++round) {
    arena.rewind(mark);
    EXPECT_EQ(arena.bytesAllocated(), mark.allocated);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(arena.allocate(1000, 8), first[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(arena.bytesReserved(), reserved);
    EXPECT_EQ(arena.bytesAllocated(), allocated);
  }
  EXPECT_EQ(kept, "kept across rewinds");
}

TEST(Arena, RewindToAMarkTakenBeforeAnyBlock) {
  Arena arena(4096);
  const auto empty = arena.mark();
  void* p = arena.allocate(10000, 8);
  arena.rewind(empty);
  EXPECT_EQ(arena.bytesAllocated(), 0u);
  EXPECT_EQ(arena.allocate(10000, 8), p);
}

TEST(Arena, BlocksAreReusedByLaterArenasAndFreedWithTheThread) {
  std::thread worker([] {
    void* first = nullptr;
    {
      Arena a(1 << 16);
      first = a.allocate(100);
    }
    Arena b(1 << 16);
    // The freed block comes back for the next arena of the same thread.
    EXPECT_EQ(b.allocate(100), first);
  });
  worker.join();
}

TEST(Arena, ReservedRoomIsTakenOnTheReservingThreadAndFilledOnAnother) {
  // The block kept by this thread is the one a reserving arena takes, and a
  // second thread then allocates from it without a block of its own.
  void* kept = nullptr;
  {
    Arena a(1 << 16);
    kept = a.allocate(1 << 20);
  }
  Arena b(1 << 16);
  b.reserve(1 << 20);
  std::vector<char*> parts;
  std::thread filler([&] {
    for (int i = 0; i < 16; ++i) parts.push_back(static_cast<char*>(b.allocate(1 << 16, 1)));
  });
  filler.join();
  EXPECT_EQ(static_cast<void*>(parts.front()), kept);
  for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i], parts[i - 1] + (1 << 16)) << i;
  // Room that is already there is not taken again.
  char* const more = static_cast<char*>(b.allocate(8, 1));
  b.reserve(4);
  EXPECT_EQ(static_cast<char*>(b.allocate(4, 1)), more + 8);
}

}  // namespace
