#include "utils/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace utils {

FolderLock::FolderLock(const std::string& folder, std::chrono::milliseconds wait) noexcept {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  // flock has no timed form: try, and try again a little later, until the
  // wait is over.
  constexpr std::chrono::milliseconds kRetry{10};
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      timed_out_ = errno == EWOULDBLOCK;
      break;
    }
    std::this_thread::sleep_for(kRetry);
  }
  ::close(fd_);
  fd_ = -1;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

}  // namespace utils
