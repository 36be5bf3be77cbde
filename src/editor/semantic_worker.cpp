#include "editor/semantic_worker.h"

#include <iterator>
#include <system_error>
#include <utility>

#include "utils/arena_cache.h"

namespace editor {

SemanticWorker::~SemanticWorker() { stop(); }

void SemanticWorker::stop() {
  requestStop();
  if (thread_.joinable()) thread_.join();
}

void SemanticWorker::requestStop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cancel_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
}

std::optional<SemanticWorker::Result> SemanticWorker::parse(Job& job, bool soon) {
  if (job.text) follower_.reset(std::move(job.text));
  if (!follower_.apply(job.edits)) {
    // The edits were not of the text followed: edits waiting after them are
    // not either, and the next post must be whole.
    std::lock_guard lock(mutex_);
    if (!waiting_ || !waiting_->text) {
      waiting_.reset();
      following_ = false;
    }
    return std::nullopt;
  }
  auto tokens = soon ? follower_.colourSoon() : follower_.colour();
  if (follower_.wholeWaits()) whole_path_ = job.path;
  if (!tokens) return std::nullopt;
  return Result{std::move(job.path), std::move(*tokens)};
}

void SemanticWorker::post(std::string path, std::shared_ptr<const std::string> text) {
  {
    std::lock_guard lock(mutex_);
    followed_path_ = path;
    following_ = true;
    waiting_ = Job{std::move(path), std::move(text), {}};
  }
  start();
}

bool SemanticWorker::postEdits(std::string_view path, std::vector<TextEdit> edits) {
  {
    std::lock_guard lock(mutex_);
    if (!following_ || followed_path_ != path) return false;
    if (edits.empty()) return true;
    if (!waiting_) {
      waiting_ = Job{std::string(path), nullptr, std::move(edits)};
    } else if (waiting_->edits.empty()) {
      waiting_->edits = std::move(edits);
    } else {
      waiting_->edits.insert(waiting_->edits.end(), std::make_move_iterator(edits.begin()),
                             std::make_move_iterator(edits.end()));
    }
  }
  start();
  return true;
}

void SemanticWorker::start() {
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
      auto result = parse(*job, false);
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
  if (parsing_) cancel_.store(true, std::memory_order_relaxed);
  following_ = false;
  whole_due_.reset();
}

void SemanticWorker::dispose(analysis::SymbolIndex::SemanticTokens old) {
  if (old.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // Without a thread, or with garbage not yet freed, it goes here.
    if (!thread_.joinable() || !garbage_.empty()) return;
    garbage_ = std::move(old);
  }
  wake_.notify_one();
}

bool SemanticWorker::busy() const {
  std::lock_guard lock(mutex_);
  return waiting_.has_value() || parsing_ || done_.has_value() || whole_due_.has_value() || announcing_;
}

void SemanticWorker::run() {
  // Each parse of a large text fills arena blocks; the thread sleeps between
  // parses and keeps only a few of them.
  utils::arena::setThreadCacheLimit(kArenaCacheBytes);
  std::unique_lock lock(mutex_);
  const auto ready = [this] { return stop_ || waiting_.has_value() || !garbage_.empty(); };
  for (;;) {
    if (whole_due_) {
      const auto due = *whole_due_;
      if (!wake_.wait_until(lock, due, ready)) {
        // No edit came while the broken text settled (and it was not
        // discarded meanwhile): its whole text now.
        if (whole_due_) parseWhole(lock);
        continue;
      }
    } else {
      wake_.wait(lock, ready);
    }
    if (stop_) return;
    if (!garbage_.empty()) {
      auto old = std::exchange(garbage_, {});
      lock.unlock();
      old = {};  // freed here, outside the lock (unless the follower still holds it)
      lock.lock();
      continue;
    }
    Job job = std::move(*waiting_);
    waiting_.reset();
    parsing_ = true;
    cancel_.store(false, std::memory_order_relaxed);
    lock.unlock();
    if (before_parse) before_parse();
    auto result = parse(job, true);
    lock.lock();
    parsing_ = false;
    if (follower_.wholeWaits() && !drop_running_) {
      whole_due_ = std::chrono::steady_clock::now() + kSettle;
    } else {
      whole_due_.reset();
    }
    leave(lock, std::move(result));
  }
}

void SemanticWorker::leave(std::unique_lock<std::mutex>& lock, std::optional<Result> result) {
  // A newer result replaces an older one nobody took.
  const bool left = result && !drop_running_;
  if (left) done_ = std::move(result);
  drop_running_ = false;
  if (left && on_done) {
    // The result may be taken while on_done runs; busy() stays true until
    // it has returned, so whoever waits for the worker to settle sees both.
    announcing_ = true;
    lock.unlock();
    on_done();
    lock.lock();
    announcing_ = false;
  }
}

void SemanticWorker::parseWhole(std::unique_lock<std::mutex>& lock) {
  whole_due_.reset();
  parsing_ = true;
  cancel_.store(false, std::memory_order_relaxed);
  lock.unlock();
  if (before_parse) before_parse();
  std::optional<Result> result;
  if (auto tokens = follower_.colour()) result = Result{whole_path_, std::move(*tokens)};
  lock.lock();
  parsing_ = false;
  leave(lock, std::move(result));
}

}  // namespace editor
