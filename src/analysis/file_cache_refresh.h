// The file cache of an opened project, read from its hash file and refreshed
// on a thread of its own so the window keeps drawing: reading and hashing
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
// (`stop`): a refresh cannot be cut short, so it waits for the one under way
// and drops what it found.
#pragma once

#include <pthread.h>

#include <functional>
#include <mutex>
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
  ~FileCacheRefresh();

  // Stops a running refresh, then loads and refreshes the cache of the
  // project at `root`. When no thread can be made the same work runs here,
  // and the next `take` hands it over.
  void start(std::string root);
  // Once a frame: the refreshed cache, the thread joined; none while it runs
  // (or when none was started).
  std::optional<FileCache> take();
  // Waits for a running refresh and drops what it found.
  void stop();
  bool running() const noexcept { return running_; }

  ThreadStarter start_thread = &pthread_create;
  // Called on the thread once its result is ready (the shell wakes its frame
  // loop with it).
  std::function<void()> on_done;
  // Test hook, called on the thread before it hands its result over.
  std::function<void()> before_hand_over;

 private:
  struct Job;
  static void* run(void* job);
  static void work(Job& job);

  std::mutex mutex_;
  std::optional<FileCache> result_;  // guarded by mutex_
  bool running_ = false;
  std::optional<pthread_t> thread_;
};

}  // namespace analysis
