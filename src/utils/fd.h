// An open file descriptor owned by one scope: closed when the scope ends
// unless released first. Neither copied nor moved.
#pragma once

#include <unistd.h>

#include <utility>

namespace utils {

class Fd {
 public:
  Fd() noexcept = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() { reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  // The descriptor; negative when none is open.
  int get() const noexcept { return fd_; }
  // Closes the one held, if any, and holds `fd` instead.
  void reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor to the caller, who closes it.
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace utils
