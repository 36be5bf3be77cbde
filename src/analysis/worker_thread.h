// What the project's analysis threads share: a thread with the large stack a
// deep parse or compile may need, and the alternate signal stack each of them
// installs so that a crash record can still be written on a stack overflow.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <optional>

namespace analysis {

inline constexpr std::size_t kWorkerStackBytes = 16'777'216;
inline constexpr std::size_t kWorkerGuardBytes = 16'384;
inline constexpr std::size_t kWorkerSignalStackBytes = 256 * 1024;

// How a thread is created (pthread_create unless a test replaces it).
using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Starts `body(arg)` on a thread of kWorkerStackBytes with a guard area of
// kWorkerGuardBytes; none when the attributes cannot be set or the thread
// cannot be made (the caller then does the work itself).
std::optional<pthread_t> startWorkerThread(ThreadStarter start, void* (*body)(void*), void* arg);

// An alternate signal stack for the calling thread while it lives; disabled
// before it is freed.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* memory_;
  bool installed_ = false;
};

}  // namespace analysis
