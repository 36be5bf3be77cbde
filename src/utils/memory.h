// Process-wide memory tuning for programs that build large structures in one
// go (compiling a whole story, for example).
#pragma once

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <thread>

namespace utils::memory {

// Lets the heap grow in large steps and marks it for huge pages, so a program
// that fills tens of megabytes takes one page fault per 2 MiB instead of one
// per 4 KiB. Where huge pages are unavailable nothing changes. Call it once,
// early in main, before any thread starts.
void preferLargePages() noexcept;

// Makes every thread allocate from the one heap. By default each thread that
// allocates gets a heap of its own: a worker that builds a large structure
// and frees most of it keeps the pages the survivors are scattered over, in
// a heap no other thread reuses. For a program whose threads allocate in
// turn rather than all at once (a window and its few workers), one heap
// holds far less. Call it once, early in main, before any thread starts.
void shareOneHeap() noexcept;

// Gives the free memory inside the heap back to the system (every thread's
// heap, not just its top), keeping the addresses. Worth its few milliseconds
// after a large transient structure is freed: a whole file read, split and
// lexed, or a project indexed. Safe from any thread.
void returnFreeMemory() noexcept;

// How many times returnFreeMemory has run on the calling thread, and in the
// whole process (tests hold the window's thread to none); a run counts once
// the memory is given back (the renderer repaints after it).
std::uint64_t trimsOnThisThread() noexcept;
std::uint64_t trimsInAll() noexcept;

// Gives the free memory back on a thread of its own (started at the first
// request, ended with the object), so that the thread that asks, a window's,
// does not spend the tens of milliseconds a trim takes after a large story
// was freed. Requests made while a trim runs are answered by one more.
// Without a thread the trim runs on the caller's.
class TrimThread {
 public:
  TrimThread() = default;
  TrimThread(const TrimThread&) = delete;
  TrimThread& operator=(const TrimThread&) = delete;
  ~TrimThread();
  void request() noexcept;
  // Ends the thread once a trim under way is done; later requests are
  // dropped. Whatever `on_trimmed` reaches may go after it returns.
  void stop() noexcept;
  // Called on the thread that gave the memory back, after each time (say to
  // wake a window that repaints after it). Set before the first request.
  std::function<void()> on_trimmed;

 private:
  void run();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;  // guarded by mutex_
  bool stop_ = false;    // guarded by mutex_
  std::thread thread_;
};

// When a long-lived program gives its free memory back: once background work
// (or something that freed much, noted by hand) has been quiet for a while,
// so typing into a large file, which keeps a worker busy, pays for it only
// when the typing pauses.
class SettleClock {
 public:
  explicit SettleClock(std::uint64_t quietMs) noexcept : quiet_ms_(quietMs) {}
  // Something large was freed at `nowMs`.
  void note(std::uint64_t nowMs) noexcept {
    due_ms_ = nowMs + quiet_ms_;
    due_ = true;
  }
  // Once a frame: whether to give the memory back now (true once per quiet
  // spell that follows work).
  bool step(bool busy, std::uint64_t nowMs) noexcept {
    if (busy) {
      note(nowMs);
      return false;
    }
    if (!due_ || nowMs < due_ms_) return false;
    due_ = false;
    return true;
  }

 private:
  std::uint64_t quiet_ms_;
  std::uint64_t due_ms_ = 0;
  bool due_ = false;  // something waits to be given back at due_ms_
};

}  // namespace utils::memory
