// A lock on a folder that every instance of the program takes around a
// short step on the files in it (rotating the log, reading, merging and
// writing settings.json), so that two instances started or quitting at the
// same moment take turns. An advisory lock (flock) on the folder itself:
// the system lets it go when the process ends, however it ends.
//
// The wait is bounded: an instance that holds the lock and does not let it
// go (stopped with SIGSTOP, hung in a dead network file system) must not
// keep another from starting or quitting. After `kFolderLockWait` the step
// goes on without the lock, and the caller says so.
#pragma once

#include <chrono>
#include <string>

namespace utils {

// How long a step waits for another instance's turn: far longer than any
// step takes (a few milliseconds), short enough to go unnoticed at a quit.
inline constexpr std::chrono::milliseconds kFolderLockWait{3000};

class FolderLock {
 public:
  // Waits up to `wait` for the lock on `folder`. A folder that cannot be
  // opened or locked, or a lock still held by another process after the
  // wait, gives no lock (`held()` false): the step goes on without it.
  explicit FolderLock(const std::string& folder, std::chrono::milliseconds wait = kFolderLockWait) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  bool held() const noexcept { return fd_ >= 0; }
  // Whether the lock was not had because another process held it all along.
  bool timedOut() const noexcept { return timed_out_; }

 private:
  int fd_ = -1;
  bool timed_out_ = false;
};

}  // namespace utils
