#include "analysis/indexing.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>


namespace analysis {

struct Indexer::StartRecord {
  std::vector<std::string> paths;  // the thread's own copies
  std::mutex* mutex;
  std::optional<SymbolIndex>* result;
  bool* done;
  std::atomic<std::uint32_t>* progress;
  const std::atomic<bool>* stopping;
  std::function<void(std::uint32_t)> after_file;
  std::function<void(const std::atomic<bool>&)> before_parse;
  std::function<void()> on_done;
};

namespace {

// One helper of the pool: indexes every `stride`-th path from `first` into
// its own index.
struct Share {
  const std::vector<std::string>* paths = nullptr;
  std::size_t first = 0;
  std::size_t stride = 1;
  std::atomic<std::uint32_t>* progress = nullptr;
  const std::atomic<bool>* stopping = nullptr;
  const std::function<void(const std::atomic<bool>&)>* before_parse = nullptr;
  SymbolIndex index;
};

bool stopped(const std::atomic<bool>& stopping) { return stopping.load(std::memory_order_relaxed); }

// Indexes one file with the stop flag as its parse's cancel flag.
void indexOne(SymbolIndex& index, const std::string& path, const std::atomic<bool>& stopping,
              const std::function<void(const std::atomic<bool>&)>& beforeParse) {
  if (beforeParse) beforeParse(stopping);
  index.indexFile(path, &stopping);
}

void indexShare(Share& share) {
  for (std::size_t i = share.first; i < share.paths->size() && !stopped(*share.stopping); i += share.stride) {
    indexOne(share.index, (*share.paths)[i], *share.stopping, *share.before_parse);
    share.progress->fetch_add(1, std::memory_order_relaxed);
  }
}

// A helper is started by the indexing thread and keeps its lowered priority.
void* runShare(void* arg) {
  ThreadSignalStack signalStack;
  indexShare(*static_cast<Share*>(arg));
  return nullptr;
}

}  // namespace

std::size_t Indexer::poolSize(std::size_t files) noexcept {
  if (files < kFilesPerHelper * 2) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  // The main thread keeps a core of its own.
  const std::size_t share = cores > 1 ? cores - 1 : 1;
  return std::clamp<std::size_t>(std::min(share, files / kFilesPerHelper), 1, kMaxPool);
}

void* Indexer::run(void* arg) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(arg));
  ThreadSignalStack signalStack;
  lowerThreadPriority();
  SymbolIndex index;
  const std::size_t pool = poolSize(record->paths.size());
  if (pool <= 1) {
    std::uint32_t done = 0;
    for (const std::string& path : record->paths) {
      if (stopped(*record->stopping)) break;
      indexOne(index, path, *record->stopping, record->before_parse);
      record->progress->fetch_add(1, std::memory_order_relaxed);
      ++done;
      if (record->after_file) record->after_file(done);
    }
  } else {
    // A large project: helpers index interleaved shares into indexes of
    // their own, this thread one share too; the shares are merged at the end.
    std::vector<Share> shares(pool);
    std::vector<std::optional<pthread_t>> helpers(pool);
    for (std::size_t i = 0; i < pool; ++i) {
      shares[i].paths = &record->paths;
      shares[i].first = i;
      shares[i].stride = pool;
      shares[i].progress = record->progress;
      shares[i].stopping = record->stopping;
      shares[i].before_parse = &record->before_parse;
    }
    for (std::size_t i = 1; i < pool; ++i) helpers[i] = startWorkerThread(&pthread_create, &runShare, &shares[i]);
    indexShare(shares[0]);
    // A helper that could not be started leaves its share to this thread.
    for (std::size_t i = 1; i < pool; ++i) {
      if (!helpers[i]) indexShare(shares[i]);
    }
    // A stopped build's shares are not merged: it is dropped whole.
    index = std::move(shares[0].index);
    for (std::size_t i = 1; i < pool; ++i) {
      if (helpers[i]) ::pthread_join(*helpers[i], nullptr);
      if (!stopped(*record->stopping)) index.absorb(std::move(shares[i].index));
    }
    if (record->after_file) record->after_file(static_cast<std::uint32_t>(record->paths.size()));
  }
  record->paths.clear();
  // A stopped build is dropped, never handed over as if complete.
  if (stopped(*record->stopping)) return nullptr;
  // The parses' transient memory (texts, trees, the shares merged) is freed
  // by now. Its pages go back once the program is quiet, not here: a trim
  // holds the one heap's lock for tens of milliseconds, and on this thread,
  // which yields its core to everything else, for as long as a loaded
  // machine keeps it off one, while the window's thread waits for the lock.
  {
    std::lock_guard lock(*record->mutex);
    *record->result = std::move(index);
    *record->done = true;
  }
  if (record->on_done) record->on_done();
  return nullptr;
}

Indexer::~Indexer() { stop(); }

void Indexer::install(SymbolIndex&& index, std::optional<SymbolIndex>& live, FlowGraph* graph) {
  live.emplace(std::move(index));
  if (graph != nullptr) graph->rebuild(*live);
}

void Indexer::start(std::span<const std::string> paths, std::optional<SymbolIndex>& live, FlowGraph* graph) {
  stop();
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
  record->stopping = &stopping_;
  record->after_file = after_file;
  record->before_parse = before_parse;
  record->on_done = on_done;
  total_ = static_cast<std::uint32_t>(paths.size());
  progress_.store(0, std::memory_order_relaxed);
  state_ = State::running;

  if (auto handle = startWorkerThread(start_thread, &Indexer::run, record.get())) {
    record.release();  // the thread frees it
    thread_ = handle;
    return;
  }

  // No thread: the same work here, installed at once.
  state_ = State::idle;
  SymbolIndex index;
  for (const std::string& path : record->paths) index.indexFile(path);
  install(std::move(index), live, graph);
}

void Indexer::noteChanges(std::span<const std::string> changed, std::span<const std::string> removed) {
  if (state_ != State::running) return;
  auto note = [&](const std::string& path, bool gone) {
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
    result_.reset();
    done_ = false;
  }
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

void Indexer::requestStop() noexcept {
  if (!thread_) return;
  stopping_.store(true, std::memory_order_relaxed);
  stopping_.notify_all();
}

void Indexer::stop() {
  requestStop();
  if (thread_) {
    ::pthread_join(*thread_, nullptr);
    thread_.reset();
  }
  stopping_.store(false, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  result_.reset();
  done_ = false;
  state_ = State::idle;
  noted_.clear();
}

}  // namespace analysis
