// A lock on a folder that every instance of the program takes around a
// short step on the files in it (rotating the log, reading, merging and
// writing settings.json), so that two instances started or quitting at the
// same moment take turns. An advisory lock (flock) on the folder itself:
// the system lets it go when the process ends, however it ends.
#pragma once

#include <string>

namespace utils {

class FolderLock {
 public:
  // Waits for the lock on `folder`. A folder that cannot be opened or locked
  // gives no lock (`held()` false): the step goes on without it.
  explicit FolderLock(const std::string& folder) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  bool held() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace utils
