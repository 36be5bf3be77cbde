// The file cache of an opened project, read from its hash file and refreshed
// on a thread of its own so the window keeps drawing (the thread first
// removes the temporary files of saves a killed program cut short, a walk of
// the whole tree that touches no file of a live process): reading and hashing
// every script (and saving the hash file when something changed) takes a
// large project a good part of a second. The main thread polls once a frame
// (`take`) and gets the refreshed cache whole, the thread joined; the first
// index and the first diagnostics start from its scripts.
//
// Until then the project has no cache: a save still compares the file with
// the bytes its tab last read or wrote (that check reads the disk, not the
// cache), and what changed meanwhile is found by the next refresh, since a
// write moves the metadata the cache trusts.
//
// Closing or reopening the project and quitting stop a running thread
// (`stop`): the refresh ends before its next file (the file being read and
// hashed is finished), writes no hash file and what it found is dropped.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "analysis/file_cache.h"
#include "analysis/worker_thread.h"

namespace analysis {

class FileCacheRefresh {
 public:
  FileCacheRefresh() = default;
  FileCacheRefresh(const FileCacheRefresh&) = delete;
  FileCacheRefresh& operator=(const FileCacheRefresh&) = delete;

  // Stops a running refresh, then loads and refreshes the cache of the
  // project at `root`. When no thread can be made the same work runs here,
  // and the next `take` hands it over. `first`, when given, runs on the
  // thread before anything else, even when the refresh is stopped right
  // after: the opening's own writes (the recent projects' list), so that
  // their flush to disk is not waited for on the caller's thread, and a
  // stop, a take or quitting orders them before whatever follows.
  void start(std::string root, std::function<void()> first = {});
  // Once a frame: the refreshed cache, the thread joined; none while it runs
  // (or when none was started).
  std::optional<FileCache> take();
  // Asks a running refresh to end, waits for it and drops what it found.
  void stop() { job_.stop(); }
  // Asks a running refresh to end without waiting (`stop` waits).
  void requestStop() noexcept { job_.requestStop(); }
  bool running() const noexcept { return job_.running(); }

  ThreadStarter start_thread = &pthread_create;
  // Called on the thread once its result is ready (the shell wakes its frame
  // loop with it).
  std::function<void()> on_done;
  // Test hook, called on the thread before it hands its result over, with
  // the flag `stop` raises.
  std::function<void(const std::atomic<bool>& stopping)> before_hand_over;

 private:
  WorkerJob<FileCache> job_;
};

}  // namespace analysis
