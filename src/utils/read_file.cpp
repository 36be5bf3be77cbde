#include "utils/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "utils/errno_error.h"
#include "utils/fd.h"
#include "utils/pass_count.h"

namespace utils {

Result<std::string> readWholeFile(int dirFd, const std::string& path, std::size_t maxBytes, Pipes pipes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before we know
  // what the path names.
  Fd file(::openat(dirFd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(errorFromErrno(errno));
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(errorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(Error::IsDir);
  const bool regular = S_ISREG(st.st_mode);
  if (!regular && !(S_ISFIFO(st.st_mode) && pipes == Pipes::readToEnd)) {
    return std::unexpected(Error::NotRegularFile);
  }
  if (regular && static_cast<std::uint64_t>(st.st_size) > maxBytes) return std::unexpected(Error::FileTooBig);
  std::string out;
  try {
    if (regular) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      // A pipe is read to its end on the descriptor we have: poll waits for
      // data or for the writer's close, and a named FIFO nobody has written
      // to yet waits for its writer instead of reading as empty. (Opening it
      // again to block would wait for a second writer when the first came,
      // wrote and closed in between.)
      if (!regular) {
        pollfd ready{file.get(), POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0) {
          if (errno == EINTR) continue;
          return std::unexpected(errorFromErrno(errno));
        }
      }
      const ssize_t n = ::read(file.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::unexpected(errorFromErrno(errno));
      }
      if (n == 0) break;
      if (out.size() + static_cast<std::size_t>(n) > maxBytes) return std::unexpected(Error::FileTooBig);
      out.append(buf, static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  passes::bytesRead() += out.size();
  return out;
}

std::string_view describeFileError(Error e) noexcept {
  switch (e) {
    case Error::FileNotFound: return "no such file";
    case Error::AccessDenied: return "permission denied";
    case Error::ReadOnlyFileSystem: return "the disk is read-only";
    case Error::IsDir: return "it is a folder";
    case Error::NotDir: return "a part of the path is not a folder";
    case Error::NotRegularFile: return "it is not a regular file";
    case Error::FileTooBig: return "it is too big";
    case Error::SymlinkLoop: return "its symbolic links form a loop";
    case Error::NameTooLong: return "the name is too long";
    case Error::InputOutput: return "the system could not read it";
    default: return describeError(e);
  }
}

bool fileExists(const std::string& path) noexcept {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace utils
