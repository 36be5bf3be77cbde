// Process-wide memory tuning for programs that build large structures in one
// go (compiling a whole story, for example).
#pragma once

namespace utils::memory {

// Lets the heap grow in large steps and marks it for huge pages, so a program
// that fills tens of megabytes takes one page fault per 2 MiB instead of one
// per 4 KiB. Where huge pages are unavailable nothing changes. Call it once,
// early in main, before any thread starts.
void preferLargePages() noexcept;

}  // namespace utils::memory
