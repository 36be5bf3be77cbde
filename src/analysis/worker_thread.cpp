/*
 * Starts threads with explicit stack and guard sizes, and lets a running thread lower its own
 * priority and install its own signal stack. The last two act on the calling thread, so
 * `WorkerJob::run` uses them inside the new thread.
 */
#include "analysis/worker_thread.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>

namespace analysis {

std::optional<pthread_t> startWorkerThread(ThreadStarter start, void* (*body)(void*), void* arg) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return std::nullopt;
  std::optional<pthread_t> started;
  pthread_t handle{};
  if (::pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0 &&
      ::pthread_attr_setguardsize(&attr, kWorkerGuardBytes) == 0 && start(&handle, &attr, body, arg) == 0) {
    // Copied only after `start` returned 0, since a failed create leaves the handle undefined.
    started = handle;
  }
  ::pthread_attr_destroy(&attr);
  return started;
}

void lowerThreadPriority() noexcept {
  const auto self = static_cast<id_t>(::gettid());
  // -1 is also a valid nice value, so errno must be cleared to tell it from a failure.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  if (now == -1 && errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, self, now + kBackgroundNice);
}

ThreadSignalStack::ThreadSignalStack() : memory_(std::malloc(kWorkerSignalStackBytes)) {
  if (memory_ == nullptr) return;
  stack_t ss{};
  ss.ss_sp = memory_;
  ss.ss_size = kWorkerSignalStackBytes;
  installed_ = ::sigaltstack(&ss, nullptr) == 0;
}

ThreadSignalStack::~ThreadSignalStack() {
  if (installed_) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  std::free(memory_);
}

}  // namespace analysis
