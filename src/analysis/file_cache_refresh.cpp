#include "analysis/file_cache_refresh.h"

#include <memory>
#include <utility>

namespace analysis {

struct FileCacheRefresh::Job {
  std::string root;
  std::mutex* mutex = nullptr;
  std::optional<FileCache>* result = nullptr;
  std::function<void()> on_done;
  std::function<void()> before_hand_over;
};

void FileCacheRefresh::work(Job& job) {
  FileCache cache = FileCache::load(job.root);
  // The stored hashes tell what changed since the last session; they are
  // written back only when something did.
  if (auto changes = cache.refresh()) {
    if (!changes->changed.empty() || !changes->removed.empty()) cache.save();
  }
  if (job.before_hand_over) job.before_hand_over();
  std::lock_guard lock(*job.mutex);
  job.result->emplace(std::move(cache));
}

void* FileCacheRefresh::run(void* arg) {
  std::unique_ptr<Job> job(static_cast<Job*>(arg));
  ThreadSignalStack signalStack;
  work(*job);
  if (job->on_done) job->on_done();
  return nullptr;
}

FileCacheRefresh::~FileCacheRefresh() { stop(); }

void FileCacheRefresh::start(std::string root) {
  stop();
  auto job = std::make_unique<Job>();
  job->root = std::move(root);
  job->mutex = &mutex_;
  job->result = &result_;
  job->on_done = on_done;
  job->before_hand_over = before_hand_over;
  running_ = true;
  if (auto handle = startWorkerThread(start_thread, &FileCacheRefresh::run, job.get())) {
    job.release();  // the thread frees it
    thread_ = handle;
    return;
  }
  // No thread: the same work here, taken over by the next frame.
  work(*job);
}

std::optional<FileCache> FileCacheRefresh::take() {
  if (!running_) return std::nullopt;
  std::optional<FileCache> finished;
  {
    std::lock_guard lock(mutex_);
    if (!result_) return std::nullopt;
    finished = std::exchange(result_, std::nullopt);
  }
  if (thread_) {
    ::pthread_join(*thread_, nullptr);
    thread_.reset();
  }
  running_ = false;
  return finished;
}

void FileCacheRefresh::stop() {
  if (thread_) {
    ::pthread_join(*thread_, nullptr);
    thread_.reset();
  }
  std::lock_guard lock(mutex_);
  result_.reset();
  running_ = false;
}

}  // namespace analysis
