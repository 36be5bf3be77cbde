#include "utils/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace utils::memory {

void preferLargePages() noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(M_TOP_PAD)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // Large blocks from the heap rather than from their own mappings (which
  // would be unmapped when freed and fault in again when reused), and the
  // heap extended in large steps. The first step is reserved (address space
  // only) and marked for huge pages; pages are still only made present when
  // first written.
  constexpr std::uintptr_t kStep = std::uintptr_t{64} << 20;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, static_cast<int>(kStep));
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // (volatile: a malloc freed at once may otherwise be left out)
  void* volatile probe = std::malloc(1 << 20);
  std::free(probe);
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (before == static_cast<std::uintptr_t>(-1) || after == static_cast<std::uintptr_t>(-1) || after <= before) return;
  // Only the part the heap just grew by: nothing else is touched.
  const std::uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
  if (from < after) madvise(reinterpret_cast<void*>(from), after - from, MADV_HUGEPAGE);
#endif
}

void shareOneHeap() noexcept {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
  mallopt(M_ARENA_MAX, 1);
#endif
}

namespace {
std::atomic<std::uint64_t> g_trims{0};
std::uint64_t& trimsHere() noexcept {
  static thread_local std::uint64_t count = 0;
  return count;
}
}  // namespace

void returnFreeMemory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  // Counted once done: a frame that sees the count drawn after the trim.
  ++trimsHere();
  g_trims.fetch_add(1, std::memory_order_release);
}

std::uint64_t trimsOnThisThread() noexcept { return trimsHere(); }
std::uint64_t trimsInAll() noexcept { return g_trims.load(std::memory_order_acquire); }

TrimThread::~TrimThread() { stop(); }

void TrimThread::stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TrimThread::request() noexcept {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    wanted_ = true;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        wanted_ = false;
      }
    }
    if (wanted_) {
      wake_.notify_one();
      return;
    }
  }
  returnFreeMemory();
  if (on_trimmed) on_trimmed();
}

void TrimThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || wanted_; });
    if (stop_) return;
    wanted_ = false;
    lock.unlock();
    returnFreeMemory();
    if (on_trimmed) on_trimmed();
    lock.lock();
  }
}

}  // namespace utils::memory
