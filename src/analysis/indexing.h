// The first build of a project's symbol index, on a thread of its own so the
// window keeps drawing (a large project's files are shared out to a small
// pool of helpers started by that thread). The thread indexes its own copies of the script paths
// into a private index and hands it over under a mutex; the main thread polls
// once a frame (`takeOver`), installs it, joins the thread and rebuilds the
// flow graph. Later updates of the live index are made on the main thread.
//
// Saves made while the thread runs are not lost: the shell passes each
// refresh's changed and removed paths to `noteChanges`, and they are applied
// to the finished index right after it is installed, before the flow graph is
// rebuilt.
//
// Closing or reopening a project and quitting stop a running thread (`stop`):
// the parses under way end at their next token, no further file is begun,
// and what it built is dropped, never installed.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/flow_graph.h"
#include "analysis/symbol_index.h"
#include "analysis/worker_thread.h"

namespace analysis {

class Indexer {
 public:
  enum class State : std::uint8_t { idle, running };

  // A large project is indexed by a small pool: the indexing thread and
  // helpers, one per spare core up to kMaxPool, each with at least
  // kFilesPerHelper files.
  static constexpr std::size_t kMaxPool = 6;
  static constexpr std::size_t kFilesPerHelper = 32;
  static std::size_t poolSize(std::size_t files) noexcept;

  Indexer() = default;
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;
  ~Indexer();

  // Starts the first build over copies of `paths`. Without paths an empty
  // index is installed at once; when no thread can be made the same work runs
  // here and is installed before this returns (nothing is logged). Any
  // running build is joined first. `graph` (optional) is rebuilt after an
  // install.
  void start(std::span<const std::string> paths, std::optional<SymbolIndex>& live, FlowGraph* graph);
  // Once a frame: when the thread has finished, installs its index (with the
  // changes noted meanwhile), joins the thread and rebuilds the graph.
  // Returns whether it installed.
  bool takeOver(std::optional<SymbolIndex>& live, FlowGraph* graph);
  // Paths changed or removed while the thread runs (later notes win).
  void noteChanges(std::span<const std::string> changed, std::span<const std::string> removed);
  // Asks a running thread to end, waits for it and drops whatever it built.
  void stop();
  // Asks a running thread to end without waiting (`stop` waits).
  void requestStop() noexcept;

  State state() const noexcept { return state_; }
  std::uint32_t progress() const noexcept { return progress_.load(std::memory_order_relaxed); }
  std::uint32_t total() const noexcept { return total_; }

  ThreadStarter start_thread = &pthread_create;
  // Test hook, called on the thread after each file with the count so far.
  std::function<void(std::uint32_t)> after_file;
  // Test hook, called on the indexing threads before each file's parse with
  // the flag `stop` raises.
  std::function<void(const std::atomic<bool>& stopping)> before_parse;
  // Called on the thread once its result is ready (the shell wakes its frame
  // loop with it).
  std::function<void()> on_done;

 private:
  struct StartRecord;
  static void* run(void* record);
  void install(SymbolIndex&& index, std::optional<SymbolIndex>& live, FlowGraph* graph);

  std::mutex mutex_;
  std::optional<SymbolIndex> result_;  // guarded by mutex_
  bool done_ = false;                  // guarded by mutex_
  std::atomic<std::uint32_t> progress_{0};
  std::atomic<bool> stopping_{false};
  std::uint32_t total_ = 0;
  State state_ = State::idle;
  std::optional<pthread_t> thread_;
  std::vector<std::pair<std::string, bool>> noted_;  // path, removed
};

}  // namespace analysis
