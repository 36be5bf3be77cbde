#include "analysis/project_check.h"

#include <memory>
#include <utility>

namespace analysis {

struct ProjectCheck::Job {
  std::vector<std::string> paths;
  std::optional<SpellCheck> checker;
  std::string root;
  bool spelling = false;
  std::mutex* mutex = nullptr;
  std::optional<Outcome>* result = nullptr;
  const std::atomic<bool>* stopping = nullptr;
  std::function<void()> on_done;
  std::function<void(const std::atomic<bool>&)> before_hand_over;
};

void ProjectCheck::work(Job& job) {
  Outcome outcome;
  outcome.store.rebuildFromChanges(job.paths, {}, job.stopping);
  const bool handed = job.checker.has_value();
  runSpellCheckOnChanges(job.checker, &outcome.store, job.root, job.spelling, job.paths, {}, job.stopping);
  if (!handed) outcome.built_checker = std::move(job.checker);
  if (job.before_hand_over) job.before_hand_over(*job.stopping);
  std::lock_guard lock(*job.mutex);
  *job.result = std::move(outcome);
}

void* ProjectCheck::run(void* arg) {
  std::unique_ptr<Job> job(static_cast<Job*>(arg));
  ThreadSignalStack signalStack;
  work(*job);
  if (job->on_done) job->on_done();
  return nullptr;
}

ProjectCheck::~ProjectCheck() { stop(); }

void ProjectCheck::start(std::vector<std::string> paths, std::optional<SpellCheck> checker, std::string root,
                         bool spelling) {
  stop();
  auto job = std::make_unique<Job>();
  job->paths = std::move(paths);
  job->checker = std::move(checker);
  job->root = std::move(root);
  job->spelling = spelling;
  job->mutex = &mutex_;
  job->result = &result_;
  job->stopping = &stopping_;
  job->on_done = on_done;
  job->before_hand_over = before_hand_over;
  running_ = true;
  if (auto handle = startWorkerThread(start_thread, &ProjectCheck::run, job.get())) {
    job.release();  // the thread frees it
    thread_ = handle;
    return;
  }
  // No thread: the same work here, taken over by the next frame.
  work(*job);
}

std::optional<ProjectCheck::Outcome> ProjectCheck::take() {
  if (!running_) return std::nullopt;
  std::optional<Outcome> finished;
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
  for (auto& [path, note] : noted_) {
    if (note.removed) {
      finished->noted.removed.push_back(path);
      continue;
    }
    if (note.compile) finished->noted.compile.push_back(path);
    finished->noted.spell.push_back(path);
  }
  noted_.clear();
  return finished;
}

void ProjectCheck::stop() {
  if (thread_) {
    stopping_.store(true, std::memory_order_relaxed);
    stopping_.notify_all();
    ::pthread_join(*thread_, nullptr);
    thread_.reset();
  }
  stopping_.store(false, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  result_.reset();
  running_ = false;
  noted_.clear();
}

void ProjectCheck::noteChanges(std::span<const std::string> changed, std::span<const std::string> removed,
                               bool compile) {
  if (!running_) return;
  for (const std::string& path : changed) {
    Note& note = noted_[path];
    note.compile = note.compile || compile;
    note.removed = false;
  }
  for (const std::string& path : removed) noted_[path] = Note{.removed = true, .compile = true};
}

}  // namespace analysis
