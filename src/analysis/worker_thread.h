// What the project's analysis threads share: a thread with the large stack a
// deep parse or compile may need, the alternate signal stack each of them
// installs so that a crash record can still be written on a stack overflow,
// and `WorkerJob`, one job on such a thread whose result is handed over whole.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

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

// Raises the calling thread's nice value by kBackgroundNice (Linux keeps one
// per thread): when the cores are short, as when a large project's index is
// built on every spare core and its stories are checked beside it, the
// window's thread and the GL driver's drawing threads run first and the
// analysis waits. Only for threads of their own (the index's, a job's): the
// window's thread never calls it.
inline constexpr int kBackgroundNice = 10;
void lowerThreadPriority() noexcept;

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

// One job at a time on a worker thread, its result handed over whole under a
// mutex; the main thread polls once a frame (`take`). The job is handed the
// flag `stop` raises: it passes it on to its parses (a module's `cancel`),
// which then end at their next token, and checks it between files. The result
// of a job whose flag went up is dropped, never handed over as if complete.
// Main thread only, apart from the job itself and `on_done`.
template <class Result>
class WorkerJob {
 public:
  using Work = std::function<Result(const std::atomic<bool>& stopping)>;

  WorkerJob() = default;
  WorkerJob(const WorkerJob&) = delete;
  WorkerJob& operator=(const WorkerJob&) = delete;
  ~WorkerJob() { stop(); }

  // Stops a running job, then runs `work` on its own thread. When no thread
  // can be made the same work runs here, and the next `take` hands it over.
  void start(Work work) {
    stop();
    work_ = std::move(work);
    done_ = on_done;
    running_ = true;
    if (auto handle = startWorkerThread(start_thread, &WorkerJob::run, this)) {
      thread_ = handle;
      return;
    }
    finish();
  }
  // Once a frame: the finished result, the thread joined; none while it runs
  // (or when none was started).
  std::optional<Result> take() {
    if (!running_) return std::nullopt;
    std::optional<Result> finished;
    {
      std::lock_guard lock(mutex_);
      if (!result_) return std::nullopt;
      finished = std::exchange(result_, std::nullopt);
    }
    joinThread();
    running_ = false;
    return finished;
  }
  // Raises the flag of a running job without waiting for it (quitting asks
  // every thread first, then waits for each).
  void requestStop() noexcept {
    if (!thread_) return;
    stopping_.store(true, std::memory_order_relaxed);
    stopping_.notify_all();
  }
  // Raises the flag of a running job, waits for it and drops its result.
  void stop() {
    requestStop();
    joinThread();
    stopping_.store(false, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    result_.reset();
    running_ = false;
  }
  // Waits for a running job to end and takes its result (none when none
  // was started, or its flag went up): for work that must not be cut short
  // and whose result is still wanted.
  std::optional<Result> wait() {
    if (!running_) return std::nullopt;
    joinThread();
    running_ = false;
    std::lock_guard lock(mutex_);
    return std::exchange(result_, std::nullopt);
  }
  bool running() const noexcept { return running_; }

  ThreadStarter start_thread = &pthread_create;
  // Called on the thread once its result is ready (the shell wakes its frame
  // loop with it); a stopped job's dropped result does not call it.
  std::function<void()> on_done;

 private:
  static void* run(void* self) {
    ThreadSignalStack signalStack;
    lowerThreadPriority();
    auto& job = *static_cast<WorkerJob*>(self);
    if (job.finish() && job.done_) job.done_();
    return nullptr;
  }
  // Runs the work; true when its result was kept for `take`.
  bool finish() {
    Result result = work_(stopping_);
    work_ = nullptr;
    if (stopping_.load(std::memory_order_relaxed)) return false;
    std::lock_guard lock(mutex_);
    result_.emplace(std::move(result));
    return true;
  }
  void joinThread() {
    if (!thread_) return;
    ::pthread_join(*thread_, nullptr);
    thread_.reset();
  }

  // The job and its wake-up, set before the thread starts and left alone by
  // the main thread until it is joined.
  Work work_;
  std::function<void()> done_;
  std::mutex mutex_;
  std::optional<Result> result_;  // guarded by mutex_
  std::atomic<bool> stopping_{false};
  bool running_ = false;
  std::optional<pthread_t> thread_;
};

}  // namespace analysis
