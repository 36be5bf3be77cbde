// Which script files of the open project changed since the last look. The
// cache keeps a content hash (Wyhash, seed 0) per ".qorl" file under the
// project root; each refresh walks the tree again and reports the new or
// changed files and the ones that disappeared. Those two lists drive
// re-indexing, diagnostics and the spell check. The hashes persist in
// ".mirvel/cache/file_hashes.json", so opening a project redoes only what
// changed while it was closed.
//
// A refresh decides from each file's metadata first: a file whose size,
// modification and status-change times (to the nanosecond), inode and device
// are those it had when it was last hashed is taken as unchanged without
// being read. Any write, truncation, rename onto it, or restoring of its
// modification time moves the status-change time, which no program can set,
// so such a file is read and hashed again; only a different hash reports it.
// Metadata seen within kRacyWindowNs of its own times is not trusted (a write
// in the same clock tick would not move them), so such a file is hashed again
// at the next refresh.
//
// Walking itself is spared while the walked folders are watched (inotify): a
// refresh told of no change to a script file or folder since the last walk
// returns at once. Every kFullWalkEvery-th refresh walks anyway, for file
// systems that report nothing (network ones); a folder that could not be
// watched or read, an overflowing event queue, or a failed walk make the next
// refresh walk; without watching every refresh walks.
//
// The walk skips names beginning with "." and never follows symbolic links.
// A subfolder that cannot be read is skipped with a warning, its known files
// kept as they were; only the root failing fails a refresh, and a failed
// refresh leaves the map exactly as before, so no change is ever lost.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/path_map.h"
#include "utils/result.h"

namespace analysis {

// Script files larger than this are left out of the cache.
inline constexpr std::size_t kMaxScriptBytes = 1'048'576;

// Reads a whole regular file of at most `limit` bytes into `out` (reusing its
// storage). FileTooBig past the limit; links are not followed.
Result<void> readFileLimited(const std::string& path, std::size_t limit, std::string& out);
// The same for `name` relative to the open folder `dirFd` (AT_FDCWD: the
// current folder).
// `st`, when given, receives the status of the file that was read.
Result<void> readFileLimitedAt(int dirFd, const char* name, std::size_t limit, std::string& out,
                               struct ::stat* st = nullptr);

// How close to a file's own times its metadata may be taken and still be
// trusted to stand for the content that was read.
inline constexpr std::int64_t kRacyWindowNs = 2'000'000'000;
// Refreshes between two walks of a watched project that reports no change.
inline constexpr std::size_t kFullWalkEvery = 30;

class FileCache {
 public:
  // What a file looked like when it was hashed.
  struct Metadata {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const Metadata&) const = default;
  };

  struct HashEntry {
    HashEntry() = default;
    HashEntry(std::uint64_t h, bool c, bool s, std::optional<Metadata> m = std::nullopt)
        : hash(h), changed(c), seen(s), metadata(m) {}

    std::uint64_t hash = 0;
    bool changed = false;  // this refresh found the file new or with another hash
    bool seen = false;     // this refresh met the file
    // Set when `hash` is known to be the content of a file that looks like this.
    std::optional<Metadata> metadata;
  };

  // What a refresh found; both lists own their paths.
  struct Changes {
    std::vector<std::string> changed;  // in walk order
    std::vector<std::string> removed;
  };

  explicit FileCache(std::string projectRoot) : root(std::move(projectRoot)) {}

  // A cache filled from the project's "file_hashes.json" (not refreshed yet).
  // A missing, unreadable, oversized or malformed file gives an empty cache;
  // members whose value is not a whole number 0..2^64-1 are skipped.
  static FileCache load(std::string projectRoot);

  // Walks the project and returns what changed since the last refresh.
  Result<Changes> refresh();
  // Writes "file_hashes.json"; a failure is only logged.
  void save() const;
  // The text `save` writes.
  std::string serialize() const;
  // What `save` does with that text, for a caller that writes it elsewhere
  // (on a writer's thread); the failure is logged and returned.
  static Result<void> writeHashFile(const std::string& root, std::string_view text);
  std::string hashFilePath() const;

  std::string root;
  PathMap<HashEntry> entries;  // keys: the root joined with the names below it by "/"

  // Test hook: an error to report when opening (or, for the root, listing)
  // the folder or reading the entry at this path.
  std::function<std::optional<Error>(const std::string& path)> fail_at;
  // Raised by another thread to end a refresh before its next file: it then
  // fails with Cancelled and leaves the map as it was. Borrowed; none for a
  // cache nobody stops.
  const std::atomic<bool>* stop = nullptr;
  // How recent a file's times may be for its metadata to be trusted.
  std::int64_t racy_window_ns = kRacyWindowNs;
  // Watch the walked folders (off: every refresh walks).
  bool use_watch = true;
  // Whether the last refresh walked the tree.
  bool last_walked = false;
  // Files read and hashed by the last refresh (the rest were known by their
  // metadata).
  std::size_t last_hashed = 0;

 private:
  struct Undo {
    std::string key;
    std::optional<HashEntry> old;  // none: the key was new
  };
  Result<void> walk(const std::string& folder, bool isRoot, std::vector<std::string>& changed,
                    std::vector<Undo>& undo, std::string& buffer);
  void rollBack(std::vector<Undo>& undo, std::size_t to);
  void watchFolder(const std::string& folder, bool isRoot);
  // Reads every pending change notice; true when one may concern a script
  // file or folder (or cannot tell).
  bool takeWatchEvents();

  // The inotify descriptor, closed with the cache.
  struct WatchFd {
    int fd = -1;
    WatchFd() = default;
    WatchFd(WatchFd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    WatchFd& operator=(WatchFd&& o) noexcept;
    ~WatchFd();
  };
  WatchFd watch_;
  bool watch_failed_ = false;  // watching could not be set up: walk every time
  bool walk_needed_ = true;    // the next refresh must walk
  bool walk_sound_ = true;     // the walk under way watched and read every folder
  std::size_t quiet_refreshes_ = 0;

  std::string buffer_;  // one read buffer for every file of every refresh
  // Folders the last walk skipped, with the error each gave (named in the
  // log when first skipped or when the error changes), and those of the walk
  // under way.
  PathMap<Error> skipped_folders_;
  PathMap<Error> skipped_now_;
};

}  // namespace analysis
