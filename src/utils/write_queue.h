// One thread that writes files, so that the thread asking never waits on
// the disk (the flush of an atomic write can take tens of milliseconds on
// a busy machine).
//
// A write is a job run on the queue's thread; jobs run one at a time in
// the order they were posted, so two writes of the same file land in the
// order asked. A job owns what it writes (the bytes are a copy taken when
// asked). Its result goes back to the asking thread: `takeDone` runs the
// completions of the finished jobs there, in order. `wait` blocks until
// every posted job has run (quitting); the destructor waits too, then
// drops the completions not taken.
//
// The thread starts with the first post, so a queue never used costs none.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "utils/result.h"

namespace utils {

class WriteQueue {
 public:
  // Runs on the queue's thread.
  using Job = std::move_only_function<Result<void>()>;
  // Runs on the thread that calls takeDone, with the job's result.
  using Done = std::move_only_function<void(const Result<void>&)>;

  WriteQueue() = default;
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;
  ~WriteQueue();

  // When the thread that takes the results is woken for a job's result
  // (on_done): always, or only when the job failed (a write whose success
  // changes nothing on screen).
  enum class Wake : std::uint8_t { always, on_failure };
  void post(Job job, Done done = {}, Wake wake = Wake::always);
  // writeFileAtomic(path, bytes) as a job.
  void write(std::string path, std::string bytes, Done done = {});
  // Runs the completions of the jobs finished so far, oldest first; how
  // many ran.
  std::size_t takeDone();
  // Blocks until every job posted so far has run (their completions are
  // still to be taken).
  void wait();
  // Whether no job is queued or running.
  bool idle() const;
  // wait, then takeDone.
  void settle() {
    wait();
    (void)takeDone();
  }

  // Called on the queue's thread after each job that has a completion
  // (wakes the frame loop to take it).
  std::function<void()> on_done;

 private:
  struct Entry {
    Job job;
    Done done;
    Wake wake = Wake::always;
  };
  struct Finished {
    Done done;
    Result<void> result;
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // a job came, or stopping
  std::condition_variable drained_;  // the last job ran
  std::deque<Entry> queued_;
  std::deque<Finished> finished_;
  bool running_job_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace utils
