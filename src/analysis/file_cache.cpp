/*
 * Finds new, altered and vanished scripts below a project root by comparing content hashes kept
 * between calls. A refresh first asks the inotify queue whether a walk is needed; if so it clears
 * the flags of the entries, walks depth first, and lastly erases the entries the walk did not mark
 * as seen, returning them as removed. The walk edits the map in place and logs new and altered
 * hashes in an undo list, so a failed folder can be taken back. The saved hashes must be loaded
 * before the first refresh to count as known.
 */
#include "analysis/file_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <nlohmann/json.hpp>

#include "config/files.h"
#include "config/file_hashes.h"
#include "config/project_files.h"
#include "log/log.h"
#include "utils/errno_error.h"
#include "utils/file_limits.h"
#include "utils/wyhash.h"

namespace analysis {

namespace {

bool isScript(std::string_view name) { return name.size() >= 5 && name.ends_with(".qorl"); }

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileCache::Metadata metadataOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
          static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
}

// The metadata to keep for a file just read: none when its times are so close
// to now that another write in the same clock tick would leave them as they
// are (or when they lie in the future).
std::optional<FileCache::Metadata> trustedMetadata(const struct stat& st, std::int64_t racyWindowNs) {
  struct timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  // The newer time decides, since either may be recent. With the default window of 2'000'000'000
  // ns, a file touched 1.5 s ago gets no metadata, while one touched 3 s ago does. A time in the
  // future gives a negative age, which is below the window too.
  const std::int64_t newest = std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim));
  if (nanoseconds(now) - newest < racyWindowNs) return std::nullopt;
  return metadataOf(st);
}

}  // namespace

Result<void> readFileLimited(const std::string& path, std::size_t limit, std::string& out) {
  return readFileLimitedAt(AT_FDCWD, path.c_str(), limit, out);
}

Result<void> readFileLimitedAt(int dirFd, const char* name, std::size_t limit, std::string& out, struct ::stat* stOut) {
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the regular-file check
  // below then turns the pipe away.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(utils::errorFromErrno(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(utils::errorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(Error::IsDir);
  if (!S_ISREG(st.st_mode)) return std::unexpected(Error::InvalidArgument);
  if (static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected(Error::FileTooBig);
  // Taken before the content is read, so a later write moves the file's times away from these and
  // the next comparison fails.
  if (stOut != nullptr) *stOut = st;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(utils::errorFromErrno(errno));
    }
    // The file shrank after fstat; the resize below cuts the buffer to what was read. Growth past
    // the first size is not read.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return {};
}

// --- Walking -------------------------------------------------------------------------

void FileCache::rollBack(std::vector<Undo>& undo, std::size_t to) {
  // Undone from the newest back to the mark, leaving older records for an outer folder or for
  // refresh. The saved entry brings back its old metadata with its old hash, so an altered file
  // does not pass as unchanged next time.
  while (undo.size() > to) {
    Undo& u = undo.back();
    if (u.old) {
      entries[u.key] = *u.old;
    } else if (auto it = entries.find(u.key); it != entries.end()) {
      entries.erase(it);
    }
    undo.pop_back();
  }
}

Result<void> FileCache::walk(const std::string& folder, bool isRoot, std::vector<std::string>& changed,
                             std::vector<Undo>& undo, std::string& buffer) {
  if (fail_at) {
    if (auto e = fail_at(folder)) return std::unexpected(*e);
  }
  // The root may itself be a link; below it links are refused, even when a folder was swapped for
  // one after it was listed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::unexpected(utils::errorFromErrno(errno));
  // Watched before it is listed: whatever changes after the listing is told.
  watchFolder(folder, isRoot);
  // On success the stream owns fd and closedir closes it. On failure it is closed by hand, with
  // errno saved first because close may change it.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(utils::errorFromErrno(err));
  }
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};

  for (;;) {
    // readdir returns null both at the end and on an error, and only an error sets errno. Taking
    // an error for the end would report the unlisted files as removed.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(utils::errorFromErrno(errno));
      break;
    }
    const std::string_view name(entry->d_name);
    if (name.empty() || name.front() == '.') continue;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::unexpected(Error::Cancelled);
    std::string path = folder + "/" + std::string(name);
    if (fail_at) {
      if (auto e = fail_at(path)) return std::unexpected(*e);
    }
    unsigned type = entry->d_type;
    // Some file systems leave the type unset. What is neither folder nor regular file becomes
    // DT_LNK here, which the checks below pass over.
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }

    if (type == DT_DIR) {
      const std::size_t changedMark = changed.size();
      const std::size_t undoMark = undo.size();
      if (auto r = walk(path, false, changed, undo, buffer); !r) {
        if (r.error() == Error::Cancelled) return r;
        // Skip the folder: what is known under it stays as it was. It is
        // named once while it stays so, not at every refresh.
        const auto known = skipped_folders_.find(path);
        if (known == skipped_folders_.end() || known->second != r.error()) {
          logging::scoped(logging::Scope::project).warn("refresh: skipped folder ", path, ": ", r.error());
        }
        skipped_now_.insert_or_assign(path, r.error());
        walk_sound_ = false;
        rollBack(undo, undoMark);
        // Paths found before the folder failed go with their map edits: with 7 changed before it
        // and 2 found inside, the list returns to 7.
        changed.resize(changedMark);
        // The slash keeps neighbours apart: skipping "ch1" must not mark "ch10/a.qorl". Marked
        // files are not reported as removed.
        const std::string prefix = path + "/";
        for (auto& [key, e] : entries) {
          if (key.starts_with(prefix)) e.seen = true;
        }
      }
      continue;
    }
    if (type != DT_REG || !isScript(name)) continue;
    auto it = entries.find(path);
    // Entries filled by load have no metadata, so the first refresh reads those files whatever
    // their times.
    if (it != entries.end() && it->second.metadata) {
      // Looked up beside the listing, so the kernel does not walk the whole path again.
      struct stat st{};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          metadataOf(st) == *it->second.metadata) {
        it->second.seen = true;
        continue;
      }
    }
    struct stat st{};
    // A file that vanished, cannot be read or is over the limit stays unmarked, so refresh reports
    // it as removed if it was known.
    if (!readFileLimitedAt(::dirfd(dir), entry->d_name, kMaxScriptBytes, buffer, &st)) continue;
    ++last_hashed;
    const std::uint64_t hash = utils::wyhash::hash(0, buffer);
    if (it == entries.end()) {
      undo.push_back({path, std::nullopt});
      entries.emplace(path, HashEntry{hash, true, true, trustedMetadata(st, racy_window_ns)});
      changed.push_back(std::move(path));
      continue;
    }
    HashEntry& e = it->second;
    e.seen = true;
    if (e.hash != hash) {
      undo.push_back({it->first, e});
      e.hash = hash;
      e.changed = true;
      changed.push_back(it->first);
    }
    // Renewed even when the hash is the same, so a file merely touched is known by its new times
    // once they are old enough.
    e.metadata = trustedMetadata(st, racy_window_ns);
  }
  return {};
}

FileCache::WatchFd& FileCache::WatchFd::operator=(WatchFd&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(o.fd, -1);
  }
  return *this;
}

FileCache::WatchFd::~WatchFd() {
  if (fd >= 0) ::close(fd);
}

void FileCache::watchFolder(const std::string& folder, bool isRoot) {
  if (!use_watch || watch_failed_) return;
  const auto giveUp = [&](int err) {
    logging::scoped(logging::Scope::project)
        .warn("refresh: cannot watch ", folder, ": ", utils::errorFromErrno(err), "; every refresh walks the project");
    // Closing the descriptor drops the watches already set, as a partly watched tree would let
    // changes go unnoticed. The failure flag stays set for the life of this cache.
    watch_ = WatchFd();
    watch_failed_ = true;
  };
  if (watch_.fd < 0) {
    watch_.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_.fd < 0) return giveUp(errno);
  }
  std::uint32_t mask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (!isRoot) mask |= IN_DONT_FOLLOW;
  // Later walks ask again for folders already watched; inotify then updates the existing watch
  // instead of adding a second.
  if (::inotify_add_watch(watch_.fd, folder.c_str(), mask) >= 0) return;
  if (errno == ENOSPC || errno == ENOMEM) return giveUp(errno);
  walk_sound_ = false;  // gone or unreadable: look again next time
}

bool FileCache::takeWatchEvents() {
  bool relevant = false;
  alignas(struct inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(watch_.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return true;
    for (std::size_t at = 0; at + sizeof(struct inotify_event) <= static_cast<std::size_t>(n);) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += sizeof(struct inotify_event) + ev->len;
      // The queue overflowed, a watched folder went, or the folder itself changed.
      if ((ev->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0 || ev->len == 0) {
        // Reading goes on so that the queue is emptied; the walk that follows covers the remaining
        // events too.
        relevant = true;
        continue;
      }
      const std::string_view name(ev->name);
      if (name.empty() || name.front() == '.') continue;
      // A folder counts whatever it holds, since it may bring scripts along and a new one is not
      // watched until a walk reaches it.
      if ((ev->mask & IN_ISDIR) != 0 || isScript(name)) relevant = true;
    }
  }
  return relevant;
}

Result<FileCache::Changes> FileCache::refresh() {
  last_hashed = 0;
  last_walked = false;
  // A test hook in place always walks.
  if (!fail_at && use_watch && watch_.fd >= 0 && !walk_needed_ && !takeWatchEvents() &&
      ++quiet_refreshes_ < kFullWalkEvery) {
    for (auto& [key, e] : entries) e.changed = false;
    return Changes{};
  }
  quiet_refreshes_ = 0;
  last_walked = true;
  walk_sound_ = true;
  // Set before the walk because the events that asked for it are already consumed; if the walk
  // fails, the next refresh still walks.
  walk_needed_ = true;
  for (auto& [key, e] : entries) {
    e.changed = false;
    e.seen = false;
  }
  Changes out;
  std::vector<Undo> undo;
  skipped_now_.clear();
  auto walked = walk(root, true, out.changed, undo, buffer_);
  // The folders this walk skipped are those to name again only once their
  // error changes (one read again and then lost is named anew).
  std::swap(skipped_folders_, skipped_now_);
  if (!walked) {
    rollBack(undo, 0);
    for (auto& [key, e] : entries) {
      e.changed = false;
      e.seen = false;
    }
    return std::unexpected(walked.error());
  }
  walk_needed_ = !walk_sound_;
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->second.seen) {
      ++it;
      continue;
    }
    out.removed.push_back(it->first);
    it = entries.erase(it);
  }
  return out;
}

// --- The hash file ---------------------------------------------------------------------

std::string FileCache::hashFilePath() const { return root + "/.mirvel/cache/file_hashes.json"; }

std::string FileCache::serialize() const {
  if (entries.empty()) return "{}";
  std::string out = "{\n";
  std::size_t i = 0;
  for (const auto& [key, e] : entries) {
    out += "  ";
    config::project_files::appendFileHashMember(out, key, e.hash);
    out += ++i < entries.size() ? ",\n" : "\n";
  }
  out += "}";
  return out;
}

void FileCache::save() const { (void)writeHashFile(root, serialize()); }

Result<void> FileCache::writeHashFile(const std::string& root, std::string_view text) {
  auto fail = [](Error e) -> Result<void> {
    logging::scoped(logging::Scope::project).warn("write file_hashes.json failed: ", e);
    return std::unexpected(e);
  };
  if (auto r = config::files::createDirectories(root + "/.mirvel/cache"); !r) return fail(r.error());
  if (auto r = config::files::writeFileAtomic(FileCache(root).hashFilePath(), text); !r) return fail(r.error());
  return {};
}

FileCache FileCache::load(std::string projectRoot) {
  FileCache cache(std::move(projectRoot));
  std::string text;
  // An empty cache makes the first refresh report every script it can read as changed.
  if (!readFileLimited(cache.hashFilePath(), utils::file_limits::kFileHashesBytes, text)) return cache;
  for (auto& [key, hash] : config::project_files::parseFileHashes(text)) {
    // Left unseen, so a file deleted while the project was closed is reported as removed by the
    // first refresh.
    cache.entries.insert_or_assign(std::move(key), HashEntry{hash, false, false});
  }
  return cache;
}

}  // namespace analysis
