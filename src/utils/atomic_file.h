// Writing a whole file so that a failure never leaves it truncated or
// half-written: the bytes go to a temporary file in the target's folder
// that is then renamed over the target.
#pragma once

#include <atomic>
#include <utility>

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The same write in two steps, for several files that should be written at
// once (each on its own thread) and put in place in a fixed order:
// `prepareFileAtomic` writes and flushes the temporary file, `commit` renames
// it over the target, and `syncFolderOf` makes the renames in a folder
// durable (once, after the last commit there). A pending file that is never
// committed removes its temporary file; the target is not touched.
class PendingFile {
 public:
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Renames the temporary file over the target (on failure it is removed and
  // the target left as it was). Once only.
  Result<void> commit();
  // The file that commit replaces (a link's final target).
  const std::string& target() const noexcept { return target_; }
  // The temporary file's path (empty once committed or released).
  const std::string& temp() const noexcept { return tmp_; }
  // Leaves the temporary file where it is, for a later start to find (a
  // record names it), and forgets it: neither commit nor the destructor
  // touches it then.
  void release() noexcept { tmp_.clear(); }

 private:
  friend Result<PendingFile> prepareFileAtomic(const std::string& path, std::string_view bytes);
  friend Result<PendingFile> keepOldFile(const std::string& path);
  PendingFile(std::string target, std::string tmp) : target_(std::move(target)), tmp_(std::move(tmp)) {}
  void discard() noexcept;

  std::string target_;
  std::string tmp_;  // empty once committed or discarded
};

Result<PendingFile> prepareFileAtomic(const std::string& path, std::string_view bytes);

// The regular file `path` as it is now, kept under a temporary name beside
// it in the writer's form: a second link to it where the file system allows
// one, else a flushed copy. Replacing `path` afterwards leaves the kept file
// as it was; `commit` puts it back in place, and a kept file never committed
// is removed. `path` must not be a symbolic link (pass a link's target).
Result<PendingFile> keepOldFile(const std::string& path);

// Whether `name` (a path) is a temporary file of the writer's form for the
// file `target` (a path), in the same folder.
bool isTempNameFor(std::string_view name, std::string_view target) noexcept;

// Why a file could not be written, for people: "the disk is full",
// "permission denied", ...; other errors as describeError words them.
std::string_view describeWriteError(Error e) noexcept;

// Flushes the folder holding `path`, so that renames into it survive a crash.
// A failure here loses nothing and is not reported.
void syncFolderOf(const std::string& path);

// The name of the writer's temporary file for a file named `name` (no
// folder), written by process `pid` as its `counter`-th: ".NAME.mirvel-PID-N-CHECK.tmp",
// hidden, and carrying a check of the rest that no person would type, so the
// clean-up below can tell the writer's files from anyone else's.
std::string tempFileName(std::string_view name, pid_t pid, unsigned counter);
// The same beside the file `path`: its folder, then tempFileName of its name.
std::string tempPathFor(std::string_view path, pid_t pid, unsigned counter);
// The process id in a name of that form (check included), or none when the
// name is not the writer's.
std::optional<pid_t> tempFileOwner(std::string_view name) noexcept;

// The writer's temporary files that a killed program left below `root`
// (of the form above, whose process no longer runs): removed, and their
// paths returned. Folders are walked depth first without following links,
// ".git" left out; a file of a live process (this one's or another
// instance's) and every file of another form is never touched. Nor is a
// file that a journal in `root`/.mirvel names (config/file_transaction.h),
// one moved aside as refused included: the step's temporary files wait for
// its recovery, or for the writer (nothing at all goes while a journal
// cannot be read). A folder below `root` that is a project of its own
// (its .mirvel/project.json) or holds a step's journal in its .mirvel folder
// is not entered: it cleans up after itself, and its recovery needs them.
std::vector<std::string> removeStaleTempFiles(const std::string& root);

// Whether `folder` keeps its own steps over many files: a project of its
// own, or a folder whose .mirvel folder holds a journal (a "journal-" file
// other than a lock), with or without a project file.
bool keepsOwnSteps(const std::string& folder);

// One of those calls, read and swapped atomically: a test swaps it while the
// program's writer thread may be writing.
template <class Fn>
class SwappableCall {
 public:
  constexpr SwappableCall() noexcept : fn_(nullptr) {}
  constexpr SwappableCall(Fn* fn) noexcept : fn_(fn) {}
  SwappableCall(const SwappableCall& other) noexcept : fn_(other.fn_.load()) {}
  SwappableCall& operator=(const SwappableCall& other) noexcept {
    fn_.store(other.fn_.load());
    return *this;
  }
  SwappableCall& operator=(Fn* fn) noexcept {
    fn_.store(fn);
    return *this;
  }
  template <class... Args>
  auto operator()(Args&&... args) const {
    return fn_.load()(std::forward<Args>(args)...);
  }

 private:
  std::atomic<Fn*> fn_;
};

// The system calls the writer makes for the temporary file (fsync also for
// the folder after the rename). Tests swap them to make a write fail
// part-way, benchmarks to leave the disk out; nothing else changes them.
struct AtomicWriteCalls {
  SwappableCall<ssize_t(int fd, const void* data, std::size_t size)> write;
  SwappableCall<int(int fd)> fsync;
  SwappableCall<int(const char* from, const char* to)> rename;
};
AtomicWriteCalls& atomicWriteCalls();

}  // namespace utils
