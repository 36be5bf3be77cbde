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

}  // namespace utils::arena
