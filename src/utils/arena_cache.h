// How many bytes of freed arena blocks a thread keeps for its next arenas.
// A compiler run builds one module after another and reuses the blocks it
// already mapped; a long-lived process that parses a large file now and then
// would rather give them back between parses.
#pragma once

#include <cstddef>

namespace utils::arena {

// The calling thread's bound (64 MiB until set). Lowering it frees at once
// the cached blocks over the new bound.
void setThreadCacheLimit(std::size_t bytes) noexcept;
std::size_t threadCacheLimit() noexcept;
// Bytes of freed blocks the calling thread holds.
std::size_t threadCachedBytes() noexcept;

// Whether the large blocks the threads keep also keep their pages (the
// default): reusing them then costs no page faults, but a program that
// parses a large file now and then holds the pages all the while. Without
// them a kept block is address space only until it is reused, and a block
// small enough to come from the heap is not kept at all (freed to the heap).
// Applies to blocks kept from then on, on every thread.
void setCachedPagesKept(bool keep) noexcept;
// Bytes of the calling thread's kept blocks that are in memory.
std::size_t threadCachedResidentBytes() noexcept;

}  // namespace utils::arena
