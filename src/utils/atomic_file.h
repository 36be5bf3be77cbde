// Writing a whole file so that a failure never leaves it truncated or
// half-written: the bytes go to a temporary file in the target's folder
// that is then renamed over the target.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "utils/result.h"

namespace utils {

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames
// it over `path`. A new file gets permission bits 0666 before the umask; a
// replaced file's bits (and owner, where allowed) are kept. A symbolic link is
// written through: the file it names is replaced and the link stays. A target
// that is not a regular file is refused (IsDir, NotRegularFile) and left
// alone. On failure the temporary file is removed and the old file, if any,
// is left as it was.
Result<void> writeFileAtomic(const std::string& path, std::string_view bytes);

// The system calls the writer makes for the temporary file (fsync also for
// the folder after the rename). Tests swap them to make a write fail
// part-way, benchmarks to leave the disk out; nothing else changes them.
struct AtomicWriteCalls {
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
AtomicWriteCalls& atomicWriteCalls();

}  // namespace utils
