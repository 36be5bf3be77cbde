/*
 * Builds a symbol index on a worker thread while the live index stays in use. Starting a build
 * hands the thread a record with its own paths and pointers into the Indexer; the thread fills a
 * private index and publishes it under the mutex. The owner polls takeOver(), which collects the
 * finished index, replays the file changes noted meanwhile and installs it. If no thread can be
 * started, the same work is done inside start().
 */
#include "editor/indexing.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace editor {

// Apart from the paths and the callback, these are pointers to the Indexer's members, so the
// Indexer must outlive the thread; its destructor joins for that reason.
struct Indexer::StartRecord {
  std::vector<std::string> paths;  // the thread's own copies
  std::mutex* mutex;
  std::optional<SymbolIndex>* result;
  bool* done;
  std::atomic<std::uint32_t>* progress;
  std::function<void(std::uint32_t)> after_file;
};

namespace {

// An alternate signal stack for the calling thread, so a crash record can
// still be written on a stack overflow here; disabled before it is freed.
class ThreadSignalStack {
 public:
  ThreadSignalStack() : memory_(std::malloc(Indexer::kSignalStackBytes)) {
    if (memory_ == nullptr) return;
    stack_t ss{};
    ss.ss_sp = memory_;
    ss.ss_size = Indexer::kSignalStackBytes;
    installed_ = ::sigaltstack(&ss, nullptr) == 0;
  }
  ~ThreadSignalStack() {
    if (installed_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    std::free(memory_);
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* memory_;
  bool installed_ = false;
};

}  // namespace

// Takes ownership of the record, so it is freed on return. The callback runs on this thread, after
// each file.
void* Indexer::run(void* arg) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(arg));
  ThreadSignalStack signalStack;
  SymbolIndex index;
  std::uint32_t done = 0;
  for (const std::string& path : record->paths) {
    index.indexFile(path);
    // Relaxed order is enough for a mere counter; the index itself is handed over through the
    // mutex below.
    record->progress->fetch_add(1, std::memory_order_relaxed);
    ++done;
    if (record->after_file) record->after_file(done);
  }
  record->paths.clear();
  {
    std::lock_guard lock(*record->mutex);
    *record->result = std::move(index);
    *record->done = true;
  }
  return nullptr;
}

Indexer::~Indexer() { join(); }

void Indexer::install(SymbolIndex&& index, std::optional<SymbolIndex>& live, FlowGraph* graph) {
  // The graph is rebuilt from the installed index, not from the argument, which has been moved
  // from by then.
  live.emplace(std::move(index));
  if (graph != nullptr) graph->rebuild(*live);
}

void Indexer::start(std::span<const std::string> paths, std::optional<SymbolIndex>& live, FlowGraph* graph) {
  // Waits for a running build to finish all its files and discards its result, so two threads
  // never share the members the record points to.
  join();
  if (paths.empty()) {
    install(SymbolIndex{}, live, graph);
    return;
  }
  auto record = std::make_unique<StartRecord>();
  record->paths.assign(paths.begin(), paths.end());
  record->mutex = &mutex_;
  record->result = &result_;
  record->done = &done_;
  record->progress = &progress_;
  record->after_file = after_file;
  total_ = static_cast<std::uint32_t>(paths.size());
  progress_.store(0, std::memory_order_relaxed);
  state_ = State::running;

  pthread_attr_t attr;
  bool started = false;
  if (::pthread_attr_init(&attr) == 0) {
    pthread_t handle{};
    if (::pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0 &&
        ::pthread_attr_setguardsize(&attr, kThreadGuardBytes) == 0 &&
        start_thread(&handle, &attr, &Indexer::run, record.get()) == 0) {
      // Ownership passes only once the thread exists; on failure the record is still held here and
      // its paths serve the fallback below. The thread may already have freed it, so it must not
      // be read after this point.
      record.release();  // the thread frees it
      thread_ = handle;
      started = true;
    }
    ::pthread_attr_destroy(&attr);
  }
  if (started) return;

  // No thread: the same work here, installed at once.
  state_ = State::idle;
  SymbolIndex index;
  for (const std::string& path : record->paths) index.indexFile(path);
  install(std::move(index), live, graph);
}

void Indexer::noteChanges(std::span<const std::string> changed, std::span<const std::string> removed) {
  if (state_ != State::running) return;
  auto note = [&](const std::string& path, bool gone) {
    // One note per path, the latest winning: a file saved and then removed is only removed at the
    // replay. A path in both lists of one call also ends as removed, because those are noted
    // second.
    std::erase_if(noted_, [&](const auto& n) { return n.first == path; });
    noted_.emplace_back(path, gone);
  };
  for (const std::string& p : changed) note(p, false);
  for (const std::string& p : removed) note(p, true);
}

bool Indexer::takeOver(std::optional<SymbolIndex>& live, FlowGraph* graph) {
  if (state_ != State::running) return false;
  std::optional<SymbolIndex> finished;
  {
    std::lock_guard lock(mutex_);
    if (!done_) return false;
    finished = std::move(result_);
    // A moved-from optional still holds a value, so it is emptied explicitly.
    result_.reset();
    done_ = false;
  }
  // The thread has published its result and has only its own cleanup left, so this wait is short.
  // The lock is already released.
  if (thread_) {
    ::pthread_join(*thread_, nullptr);
    thread_.reset();
  }
  state_ = State::idle;
  // Saves made during the build, applied before anything reads the index.
  for (const auto& [path, gone] : noted_) {
    if (gone) {
      finished->removeFile(path);
    } else {
      finished->indexFile(path);
    }
  }
  noted_.clear();
  install(std::move(*finished), live, graph);
  return true;
}

void Indexer::join() {
  if (thread_) {
    ::pthread_join(*thread_, nullptr);
    thread_.reset();
  }
  std::lock_guard lock(mutex_);
  result_.reset();
  done_ = false;
  state_ = State::idle;
  noted_.clear();
}

}  // namespace editor
