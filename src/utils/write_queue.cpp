#include "utils/write_queue.h"

#include <new>
#include <utility>

#include "utils/atomic_file.h"

namespace utils {

WriteQueue::~WriteQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WriteQueue::post(Job job, Done done, Wake wake) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back({std::move(job), std::move(done), wake});
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void WriteQueue::write(std::string path, std::string bytes, Done done) {
  post([path = std::move(path), bytes = std::move(bytes)]() { return writeFileAtomic(path, bytes); },
       std::move(done));
}

std::size_t WriteQueue::takeDone() {
  std::deque<Finished> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(finished_);
  }
  for (Finished& f : finished) {
    if (f.done) f.done(f.result);
  }
  return finished.size();
}

void WriteQueue::wait() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return queued_.empty() && !running_job_; });
}

bool WriteQueue::idle() const {
  std::lock_guard lock(mutex_);
  return queued_.empty() && !running_job_;
}

void WriteQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Stopping still runs what was asked: quitting loses no write.
    wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;
    Entry entry = std::move(queued_.front());
    queued_.pop_front();
    running_job_ = true;
    lock.unlock();
    Result<void> result;
    try {
      result = entry.job();
    } catch (const std::bad_alloc&) {
      result = std::unexpected(Error::OutOfMemory);
    }
    entry.job = nullptr;  // what it held goes now, not at the next job
    lock.lock();
    // Only a result someone takes is worth a wake-up.
    const bool tell = entry.done && (entry.wake == Wake::always || !result);
    finished_.push_back({std::move(entry.done), std::move(result)});
    // Told while still running: a wait ends only after the wake-up, so
    // whoever on_done reaches may go once the queue is drained.
    if (tell && on_done) {
      lock.unlock();
      on_done();
      lock.lock();
    }
    running_job_ = false;
    if (queued_.empty()) drained_.notify_all();
  }
}

}  // namespace utils
