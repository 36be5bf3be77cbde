#include "config/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utils/atomic_file.h"
#include "utils/fd.h"
#include "utils/read_file.h"

namespace config::files {

namespace {

// Opens `path` for reading whole: only a regular file (a FIFO without
// waiting for a writer, then refused) of at most `maxBytes`. The size when
// fstat knows it, else 0.
Result<std::size_t> openForReading(const std::string& path, std::size_t maxBytes, utils::Fd& f) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  f.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (f.get() < 0) return std::unexpected(errorFromErrno(errno));
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return std::unexpected(errorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(Error::IsDir);
  if (!S_ISREG(st.st_mode)) return std::unexpected(Error::NotRegularFile);
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return std::unexpected(Error::FileTooBig);
  return st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

}  // namespace

Result<std::string> readFile(const std::string& path, std::size_t maxBytes) {
  return utils::readWholeFile(AT_FDCWD, path, maxBytes);
}

Result<std::string_view> readFile(const std::string& path, std::size_t maxBytes, utils::arena::Arena& arena) {
  utils::Fd f;
  auto size = openForReading(path, maxBytes, f);
  if (!size) return std::unexpected(size.error());
  try {
    // One byte more than the size, so a file that has not grown is read
    // whole and its end seen without copying.
    std::size_t room = *size > 0 ? *size + 1 : 65536;
    char* buffer = static_cast<char*>(arena.allocate(room, 1));
    std::size_t length = 0;
    for (;;) {
      if (length == room) {
        char* wider = static_cast<char*>(arena.allocate(room * 2, 1));
        std::memcpy(wider, buffer, length);
        buffer = wider;
        room *= 2;
      }
      const ssize_t n = ::read(f.get(), buffer + length, room - length);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errorFromErrno(errno));
      }
      if (n == 0) break;
      length += static_cast<std::size_t>(n);
      if (length > maxBytes) return std::unexpected(Error::FileTooBig);
    }
    return std::string_view(buffer, length);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

Result<void> writeFileAtomic(const std::string& path, std::string_view bytes) {
  return utils::writeFileAtomic(path, bytes);
}

namespace {

constexpr int kMostBadCopies = 1000;

std::string badName(const std::string& path, int n) {
  return n == 1 ? path + ".bad" : path + ".bad." + std::to_string(n);
}

bool taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Result<std::string> keepAside(const std::string& path) {
  for (int n = 1; n <= kMostBadCopies; ++n) {
    std::string bad = badName(path, n);
    // Never over an earlier copy, even one made meanwhile by someone else.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bad.c_str(), RENAME_NOREPLACE) == 0) return bad;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errorFromErrno(errno));
    // A file system without the no-replace rename: look first.
    if (taken(bad)) continue;
    if (::rename(path.c_str(), bad.c_str()) != 0) return std::unexpected(errorFromErrno(errno));
    return bad;
  }
  return std::unexpected(Error::PathAlreadyExists);
}

Result<std::string> keepCopyAside(const std::string& path, std::string_view bytes) {
  for (int n = 1; n <= kMostBadCopies; ++n) {
    std::string bad = badName(path, n);
    if (taken(bad)) continue;
    if (auto r = writeFileAtomic(bad, bytes); !r) return std::unexpected(r.error());
    return bad;
  }
  return std::unexpected(Error::PathAlreadyExists);
}

bool unreadableKeptAside(Error error) noexcept {
  return error != Error::FileNotFound && error != Error::OutOfMemory && error != Error::IsDir &&
         error != Error::NameTooLong &&
         error != Error::NotDir && error != Error::SymlinkLoop;
}

}  // namespace config::files
