#include "utils/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <set>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <utility>

#include "utils/byte_text.h"
#include "utils/errno_error.h"
#include "utils/read_file.h"
#include "utils/wyhash.h"

namespace utils {

namespace {

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The file a write to `path` must replace: `path` itself, or for a symbolic
// link the file it finally names (which need not exist yet), so that the link
// stays a link. SymlinkLoop after 40 links, like the system's own lookup.
// `st` gets what lstat says of that file, so it need not be asked again;
// `exists` says whether there is one.
Result<std::string> followLinks(std::string path, struct stat& st, bool& exists) {
  for (int hops = 0; hops < 40; ++hops) {
    exists = false;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(errorFromErrno(errno));
    }
    exists = true;
    if (!S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errorFromErrno(errno));
    target.resize(static_cast<std::size_t>(n));
    path = !target.empty() && target[0] == '/' ? target : folderOf(path) + "/" + target;
  }
  return std::unexpected(Error::SymlinkLoop);
}

// A fresh temporary name beside `path`, in the writer's form.
std::string tempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return tempPathFor(path, ::getpid(), counter.fetch_add(1));
}

}  // namespace

AtomicWriteCalls& atomicWriteCalls() {
  static AtomicWriteCalls calls{::write, ::fsync, ::rename};
  return calls;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)), tmp_(std::exchange(other.tmp_, {})) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    tmp_ = std::exchange(other.tmp_, {});
  }
  return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() noexcept {
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

Result<void> PendingFile::commit() {
  if (tmp_.empty()) return std::unexpected(Error::InvalidArgument);
  if (atomicWriteCalls().rename(tmp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    discard();
    return std::unexpected(errorFromErrno(err));
  }
  tmp_.clear();
  return {};
}

void syncFolderOf(const std::string& path) {
  const std::string folder = folderOf(path);
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)atomicWriteCalls().fsync(dir);
    ::close(dir);
  }
}

Result<void> writeFileAtomic(const std::string& path, std::string_view bytes) {
  auto pending = prepareFileAtomic(path, bytes);
  if (!pending) return std::unexpected(pending.error());
  if (auto r = pending->commit(); !r) return r;
  // Make the rename itself durable; a failure here loses nothing.
  syncFolderOf(pending->target());
  return {};
}

Result<PendingFile> prepareFileAtomic(const std::string& requested, std::string_view bytes) {
  struct stat existing{};
  bool exists = false;
  auto followed = followLinks(requested, existing, exists);
  if (!followed) return std::unexpected(followed.error());
  const std::string& path = *followed;
  // Only a regular file is replaced: renaming over a device, a FIFO or a
  // socket would put a plain file where the node was.
  if (exists && S_ISDIR(existing.st_mode)) return std::unexpected(Error::IsDir);
  if (exists && !S_ISREG(existing.st_mode)) return std::unexpected(Error::NotRegularFile);
  // A file we may not write keeps its contents: that its folder lets a new
  // file take its name does not make it ours to replace.
  if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return std::unexpected(errorFromErrno(errno));
  }

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = tempNameFor(path);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errorFromErrno(errno));
  }
  if (fd < 0) return std::unexpected(Error::PathAlreadyExists);

  auto fail = [&](int err) -> Result<PendingFile> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(errorFromErrno(err));
  };
  // The new file keeps the permission bits of the one it replaces (and its
  // owner, where we may set it).
  if (exists) {
    if (::fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      (void)::fchown(fd, existing.st_uid, existing.st_gid);
    }
  }
  while (!bytes.empty()) {
    const ssize_t n = atomicWriteCalls().write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return fail(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (atomicWriteCalls().fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errorFromErrno(err));
  }
  return PendingFile(path, std::move(tmp));
}

Result<PendingFile> keepOldFile(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errorFromErrno(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(S_ISDIR(st.st_mode) ? Error::IsDir : Error::NotRegularFile);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string kept = tempNameFor(path);
    if (::link(path.c_str(), kept.c_str()) == 0) return PendingFile(path, std::move(kept));
    if (errno == EEXIST) continue;
    // No second link here (a file system without them, or too many): a copy.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errorFromErrno(errno));
    std::string bytes;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return std::unexpected(errorFromErrno(err));
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return prepareFileAtomic(path, bytes);
  }
  return std::unexpected(Error::PathAlreadyExists);
}

bool isTempNameFor(std::string_view name, std::string_view target) noexcept {
  // Both in one folder, and the temporary name the writer's for that file:
  // ".TARGET.mirvel-PID-N-CHECK.tmp" with a right check.
  const std::size_t slash = target.rfind('/');
  const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view folder = target.substr(0, cut);
  const std::string_view base = target.substr(cut);
  if (base.empty() || !name.starts_with(folder)) return false;
  const std::string_view file = name.substr(folder.size());
  if (file.find('/') != std::string_view::npos) return false;
  if (file.size() <= 1 + base.size() || file[0] != '.' || file.substr(1, base.size()) != base ||
      !file.substr(1 + base.size()).starts_with(".mirvel-")) {
    return false;
  }
  return tempFileOwner(file).has_value();
}

std::string_view describeWriteError(Error e) noexcept {
  switch (e) {
    case Error::NoSpaceLeft: return "the disk is full";
    case Error::FileTooBig: return "the file is larger than the system's file size limit";
    case Error::FileNotFound: return "its folder does not exist";
    case Error::NotDir: return "a part of the path is not a folder";
    case Error::IsDir: return "it is a folder";
    case Error::NotRegularFile: return "it is not a regular file";
    case Error::NameTooLong: return "the name is too long";
    case Error::SymlinkLoop: return "its symbolic links form a loop";
    case Error::AccessDenied: return "permission denied";
    case Error::ReadOnlyFileSystem: return "the disk is read-only";
    case Error::InputOutput: return "the system could not write it";
    default: return describeError(e);
  }
}

namespace {

constexpr std::string_view kTempMark = ".mirvel-";
constexpr std::string_view kTempEnd = ".tmp";
// Seeds the check of a temporary file's name; changing it orphans the
// temporary files of killed older versions (they are then kept for good).
constexpr std::uint64_t kTempSeed = 0x6d69727665'6c746dull;

std::uint64_t tempCheck(std::string_view name, std::string_view pid, std::string_view counter) noexcept {
  std::uint64_t h = wyhash::hash(kTempSeed, name);
  h = wyhash::hash(h, pid);
  return wyhash::hash(h, counter);
}

void appendHex(std::string& out, std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xf];
}

bool allDigits(std::string_view s) noexcept {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string tempFileName(std::string_view name, pid_t pid, unsigned counter) {
  const std::string p = std::to_string(pid);
  const std::string n = std::to_string(counter);
  std::string out;
  out.reserve(1 + name.size() + kTempMark.size() + p.size() + n.size() + 18 + kTempEnd.size());
  out += '.';
  out += name;
  out += kTempMark;
  out += p;
  out += '-';
  out += n;
  out += '-';
  appendHex(out, tempCheck(name, p, n));
  out += kTempEnd;
  return out;
}

std::string tempPathFor(std::string_view path, pid_t pid, unsigned counter) {
  const std::size_t slash = path.rfind('/');
  const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(0, cut)) + tempFileName(path.substr(cut), pid, counter);
}

std::optional<pid_t> tempFileOwner(std::string_view file) noexcept {
  // ".NAME.mirvel-PID-N-CHECK.tmp": CHECK, 16 hex digits, is a hash of NAME,
  // PID and N that only the writer computes, so no name a person or another
  // program chose passes.
  if (file.size() < 2 || file.front() != '.' || !file.ends_with(kTempEnd)) return std::nullopt;
  std::string_view rest = file.substr(1, file.size() - 1 - kTempEnd.size());
  const std::size_t mark = rest.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  const std::string_view name = rest.substr(0, mark);
  rest.remove_prefix(mark + kTempMark.size());
  const std::size_t dash1 = rest.find('-');
  if (dash1 == std::string_view::npos) return std::nullopt;
  const std::size_t dash2 = rest.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return std::nullopt;
  const std::string_view pid_text = rest.substr(0, dash1);
  const std::string_view counter = rest.substr(dash1 + 1, dash2 - dash1 - 1);
  const std::string_view check = rest.substr(dash2 + 1);
  if (!allDigits(pid_text) || !allDigits(counter) || check.size() != 16) return std::nullopt;
  // Digits as the writer prints them: no leading zero.
  if ((pid_text.size() > 1 && pid_text[0] == '0') || (counter.size() > 1 && counter[0] == '0')) return std::nullopt;
  std::string expected;
  appendHex(expected, tempCheck(name, pid_text, counter));
  if (check != expected) return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (ec != std::errc{} || pid <= 0) return std::nullopt;
  return pid;
}

namespace {

// A journal is read whole to find the names it holds: one larger than a
// step can write is not read, and then nothing is removed.
constexpr std::size_t kJournalScanBytes = 64 * 1024 * 1024;

// Whether a process with this id runs (one we may not signal runs too).
bool processRuns(pid_t pid) noexcept { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Every name of the writer's form that a JSON text mentions (as a string or
// as Base64 of one, a path's last part or the whole), read loosely: a
// journal cut short or damaged still names what it names.
void tempNamesIn(std::string_view text, std::set<std::string>& names, std::set<pid_t>& writers) {
  const auto consider = [&](const std::string& s) {
    const std::size_t slash = s.rfind('/');
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    if (const auto owner = tempFileOwner(name)) {
      writers.insert(*owner);
      names.insert(std::move(name));
    }
  };
  // The writer's own id, which every temporary file of its step carries:
  // what a journal cut short no longer names is still known by it.
  if (const std::size_t key = text.find("\"pid\":"); key != std::string_view::npos) {
    std::size_t at = key + 6;
    while (at < text.size() && text[at] == ' ') ++at;
    pid_t pid = 0;
    if (std::from_chars(text.data() + at, text.data() + text.size(), pid).ec == std::errc{} && pid > 0) {
      writers.insert(pid);
    }
  }
  for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at)) {
    std::string s;
    bool closed = false;
    std::size_t i = at + 1;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\' || i + 1 >= text.size()) {
        s += c;
        continue;
      }
      const char e = text[++i];
      switch (e) {
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (i + 4 >= text.size() ||
              std::from_chars(text.data() + i + 1, text.data() + i + 5, code, 16).ptr != text.data() + i + 5) {
            break;
          }
          i += 4;
          if (code >= 0xD800 && code < 0xDC00 && i + 6 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u') {
            unsigned low = 0;
            if (std::from_chars(text.data() + i + 3, text.data() + i + 7, low, 16).ptr == text.data() + i + 7 &&
                low >= 0xDC00 && low < 0xE000) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
              i += 6;
            }
          }
          if (code < 0x80) {
            s += static_cast<char>(code);
          } else if (code < 0x800) {
            s += static_cast<char>(0xC0 | (code >> 6));
            s += static_cast<char>(0x80 | (code & 0x3F));
          } else if (code < 0x10000) {
            s += static_cast<char>(0xE0 | (code >> 12));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            s += static_cast<char>(0xF0 | (code >> 18));
            s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: s += e; break;
      }
    }
    if (!closed) break;
    at = i + 1;
    consider(s);
    if (auto decoded = byte_text::decodeBase64(s)) consider(*decoded);
  }
}

// The temporary files that the journals in `root`/.mirvel name (any
// "journal-..." file, those moved aside as refused included), and the
// processes that wrote them: the step they belong to may still need them,
// and the writer may look for them. None when a journal cannot be read:
// then nothing is removed at all.
struct Named {
  std::set<std::string> names;
  std::set<pid_t> writers;
};
std::optional<Named> namedByJournals(const std::string& root) {
  Named named;
  const std::string folder = root + "/.mirvel";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return named;
  bool unreadable = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with("journal-") || name.ends_with(".lock")) continue;
    auto text = readWholeFile(::dirfd(dir), std::string(name), kJournalScanBytes);
    if (!text) {
      unreadable = unreadable || text.error() != Error::FileNotFound;
      continue;
    }
    tempNamesIn(*text, named.names, named.writers);
  }
  ::closedir(dir);
  if (unreadable) return std::nullopt;
  return named;
}

void removeStaleIn(const std::string& folder, int depth, const Named& named,
                   std::vector<std::string>& removed) {
  // Deeper than any project's folders are nested: a loop of bind mounts ends.
  constexpr int kMaxDepth = 64;
  if (depth > kMaxDepth) return;
  // A project inside the project cleans up after itself: its journals
  // name what its own recovery needs. So does a folder holding a journal
  // without a project file: it is that step's.
  if (depth > 0 && keepsOwnSteps(folder)) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || name == ".git") continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = folder + "/" + std::string(name);
    if (S_ISDIR(st.st_mode)) {
      removeStaleIn(path, depth + 1, named, removed);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const auto owner = tempFileOwner(name);
    if (!owner || processRuns(*owner) || named.writers.contains(*owner) || named.names.contains(std::string(name))) {
      continue;
    }
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) removed.push_back(std::move(path));
  }
  ::closedir(dir);
}

}  // namespace

bool keepsOwnSteps(const std::string& folder) {
  if (fileExists(folder + "/.mirvel/project.json")) return true;
  DIR* dir = ::opendir((folder + "/.mirvel").c_str());
  if (!dir) return false;
  bool journal = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.starts_with("journal-") && !name.ends_with(".lock")) {
      journal = true;
      break;
    }
  }
  ::closedir(dir);
  return journal;
}

std::vector<std::string> removeStaleTempFiles(const std::string& root) {
  std::vector<std::string> removed;
  // A step over many files that a kill cut short still needs the temporary
  // files its journal names (config/file_transaction.h), and a journal
  // refused at recovery names where the texts of its files are: those stay.
  const auto named = namedByJournals(root);
  if (!named) return removed;
  removeStaleIn(root, 0, *named, removed);
  return removed;
}

}  // namespace utils
