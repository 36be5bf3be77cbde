#include "config/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "utils/atomic_file.h"

namespace config::files {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> readFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return std::unexpected(errorFromErrno(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) == 0 && S_ISDIR(st.st_mode)) return std::unexpected(Error::IsDir);
  std::string out;
  try {
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errorFromErrno(errno));
      }
      if (n == 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return out;
}

Result<void> writeFileAtomic(const std::string& path, std::string_view bytes) {
  return utils::writeFileAtomic(path, bytes);
}

Result<std::string> keepAside(const std::string& path) {
  std::string bad = path + ".bad";
  if (::rename(path.c_str(), bad.c_str()) != 0) return std::unexpected(errorFromErrno(errno));
  return bad;
}

Result<void> createDirectories(const std::string& path) {
  if (path.empty()) return std::unexpected(Error::FileNotFound);
  std::size_t pos = 0;
  for (;;) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(errorFromErrno(errno));
    }
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errorFromErrno(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(Error::NotDir);
  return {};
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!out.empty() && out.back() != '/') out += '/';
    if (!out.empty() && p.front() == '/') p.remove_prefix(1);
    out += p;
  }
  return out;
}

}  // namespace config::files
