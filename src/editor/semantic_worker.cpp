#include "editor/semantic_worker.h"

#include <system_error>
#include <utility>

#include "utils/arena_cache.h"

namespace editor {

SemanticWorker::~SemanticWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::optional<SemanticWorker::Result> SemanticWorker::parse(Job& job) {
  auto tokens = analysis::SymbolIndex::semanticTokensOf(job.text);
  if (!tokens) return std::nullopt;
  return Result{std::move(job.path), std::move(*tokens)};
}

void SemanticWorker::post(std::string path, std::string text) {
  {
    std::lock_guard lock(mutex_);
    waiting_ = Job{std::move(path), std::move(text)};
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: the parse runs here.
      std::optional<Job> job;
      {
        std::lock_guard lock(mutex_);
        job = std::exchange(waiting_, std::nullopt);
      }
      if (!job) return;
      auto result = parse(*job);
      std::lock_guard lock(mutex_);
      if (result) done_ = std::move(result);
      return;
    }
  }
  wake_.notify_one();
}

std::optional<SemanticWorker::Result> SemanticWorker::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, std::nullopt);
}

void SemanticWorker::discard() {
  std::lock_guard lock(mutex_);
  waiting_.reset();
  done_.reset();
  drop_running_ = parsing_;
}

bool SemanticWorker::busy() const {
  std::lock_guard lock(mutex_);
  return waiting_.has_value() || parsing_ || done_.has_value();
}

void SemanticWorker::run() {
  // Each parse of a large text fills arena blocks; the thread sleeps between
  // parses and keeps only a few of them.
  utils::arena::setThreadCacheLimit(kArenaCacheBytes);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || waiting_.has_value(); });
    if (stop_) return;
    Job job = std::move(*waiting_);
    waiting_.reset();
    parsing_ = true;
    lock.unlock();
    auto result = parse(job);
    lock.lock();
    parsing_ = false;
    // A newer result replaces an older one nobody took.
    if (result && !drop_running_) done_ = std::move(result);
    drop_running_ = false;
  }
}

}  // namespace editor
