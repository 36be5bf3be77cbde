#include "config/file_transaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <variant>

#include "config/files.h"
#include "config/json.h"
#include "config/json_bytes.h"
#include "log/log.h"
#include "utils/file_limits.h"
#include "utils/errno_error.h"
#include "utils/fd.h"
#include "utils/path_inside.h"
#include "utils/read_file.h"
#include "utils/wyhash.h"

namespace config {

namespace {

constexpr auto kStepLog = logging::scoped(logging::Scope::project);
constexpr std::int64_t kJournalVersion = 2;
constexpr std::string_view kJournalPrefix = "journal-";
constexpr std::string_view kJournalSuffix = ".json";
// A journal names a path and two temporary names a file: a few hundred bytes
// each, so room for a hundred thousand files.
constexpr std::size_t kJournalBytes = 64 * utils::file_limits::kMiB;
// The largest file a step replaces: a CSV of translations.
constexpr std::size_t kSteppedFileBytes = utils::file_limits::kLocaleCsvBytes;
// What of the change's name is shown to the writer.
constexpr std::size_t kWhatBytes = 200;

std::uint64_t hashOf(std::string_view bytes) noexcept { return utils::wyhash::hash(0, bytes); }

std::string hexOf(std::uint64_t v) {
  char out[16];
  for (int i = 15; i >= 0; --i, v >>= 4) out[i] = "0123456789abcdef"[v & 15];
  return std::string(out, 16);
}

std::optional<std::uint64_t> parseHex(std::string_view text) noexcept {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// The change's name as one short line of printable text.
std::string oneLine(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, kWhatBytes)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
  return out;
}

bool regularFile(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the regular file `path` holds the text of this hash and size.
bool holds(const std::string& path, std::uint64_t hash, std::uint64_t size) {
  if (!regularFile(path)) return false;
  auto text = files::readFile(path, kSteppedFileBytes);
  return text && text->size() == size && hashOf(*text) == hash;
}

bool processRuns(pid_t pid) noexcept { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "journal-PID.json" -> "journal-PID.lock".
std::string lockPathOf(std::string_view journal) {
  return std::string(journal.substr(0, journal.size() - kJournalSuffix.size())) + ".lock";
}

// A journal that cannot be removed (a read-only folder) is harmless: the
// next start finds every file complete and replays nothing.
void removeJournal(const std::string& journal) {
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
    kStepLog.warn("remove ", journal, " failed: ", utils::errorFromErrno(errno),
                  "; the next opening will find the step complete");
  }
}

}  // namespace

void (*FileTransaction::before_rename)(std::size_t index) = nullptr;
int (*FileTransaction::remove_journal)(const char* path) = ::unlink;

std::string journalPath(std::string_view root, pid_t pid) {
  return std::string(root) + "/.mirvel/" + std::string(kJournalPrefix) + std::to_string(pid) +
         std::string(kJournalSuffix);
}

// --- the journal's text ------------------------------------------------------------

namespace {

// The first format: one JSON document, absolute paths, no old texts' hashes.
// Read only so that a journal an older version left is still recovered
// (conservatively); never written.
constexpr std::int64_t kFirstJournalVersion = 1;
// An old document is parsed whole: one that large is not read.
constexpr std::size_t kFirstJournalBytes = 16 * utils::file_limits::kMiB;
// The line format's first line (version, pid, the change's name, the count)
// is a few hundred bytes: a longer first line is not taken for it, and is
// never parsed alone (it is the first format's one document).
constexpr std::size_t kHeadBytes = 64 * utils::file_limits::kKiB;

// The line format's head, when `firstLine` is one.
std::optional<json::Value> lineHead(std::string_view firstLine) {
  if (firstLine.size() > kHeadBytes) return std::nullopt;
  auto head = json::parse(firstLine);
  if (!head || !head->is_object()) return std::nullopt;
  const auto files = head->find("files");
  if (files == head->end() || !files->is_number()) return std::nullopt;
  return std::move(*head);
}

std::string lineOf(const json::Value& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

Result<const json::Value*> field(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected(Error::MissingField);
  return &*it;
}

Result<std::uint64_t> hashField(const json::Value& object, const char* key) {
  auto f = field(object, key);
  if (!f) return std::unexpected(f.error());
  auto text = json::string(**f);
  if (!text) return std::unexpected(text.error());
  const auto h = parseHex(*text);
  if (!h) return std::unexpected(Error::InvalidNumber);
  return *h;
}

Result<std::uint64_t> sizeField(const json::Value& object, const char* key) {
  auto f = field(object, key);
  if (!f) return std::unexpected(f.error());
  auto n = json::integer(**f, 0, INT64_MAX);
  if (!n) return std::unexpected(n.error());
  return static_cast<std::uint64_t>(*n);
}

Result<JournalEntry> parseEntry(const json::Value& item, bool first) {
  if (!item.is_object()) return std::unexpected(Error::UnexpectedToken);
  JournalEntry e;
  for (auto [key, into] : {std::pair{"target", &e.target}, std::pair{"temp", &e.temp}}) {
    auto f = field(item, key);
    if (!f) return std::unexpected(f.error());
    auto s = json::bytes(**f);
    if (!s) return std::unexpected(s.error());
    *into = std::move(*s);
  }
  if (const auto it = item.find("kept"); it != item.end() && !it->is_null()) {
    auto s = json::bytes(*it);
    if (!s) return std::unexpected(s.error());
    e.kept = std::move(*s);
  }
  auto hash = hashField(item, "hash");
  if (!hash) return std::unexpected(hash.error());
  e.hash = *hash;
  auto size = sizeField(item, "size");
  if (!size) return std::unexpected(size.error());
  e.size = *size;
  if (!first && !e.kept.empty()) {
    auto oldHash = hashField(item, "old_hash");
    if (!oldHash) return std::unexpected(oldHash.error());
    auto oldSize = sizeField(item, "old_size");
    if (!oldSize) return std::unexpected(oldSize.error());
    e.old_known = true;
    e.old_hash = *oldHash;
    e.old_size = *oldSize;
  }
  return e;
}

Result<void> parseHead(const json::Value& doc, Journal& out) {
  if (!doc.is_object()) return std::unexpected(Error::UnexpectedToken);
  auto version = field(doc, "version");
  if (!version) return std::unexpected(version.error());
  auto v = json::integer(**version, 0, INT32_MAX);
  if (!v) return std::unexpected(v.error());
  if (*v != kJournalVersion && *v != kFirstJournalVersion) return std::unexpected(Error::UnsupportedStateVersion);
  out.version = *v;
  auto pid = field(doc, "pid");
  if (!pid) return std::unexpected(pid.error());
  auto p = json::integer(**pid, 1, INT32_MAX);
  if (!p) return std::unexpected(p.error());
  out.pid = *p;
  if (const auto it = doc.find("what"); it != doc.end()) {
    auto what = json::bytes(*it);
    if (!what) return std::unexpected(what.error());
    out.what = oneLine(*what);
  }
  return {};
}

}  // namespace

std::string serializeJournal(const Journal& journal) {
  json::Value head = json::Value::object();
  head["version"] = kJournalVersion;
  head["pid"] = journal.pid;
  head["what"] = json::bytesValue(journal.what);
  head["files"] = journal.files.size();
  std::string out = lineOf(head);
  out += '\n';
  for (const JournalEntry& e : journal.files) {
    json::Value entry = json::Value::object();
    entry["target"] = json::bytesValue(e.target);
    entry["temp"] = json::bytesValue(e.temp);
    entry["kept"] = e.kept.empty() ? json::Value(nullptr) : json::bytesValue(e.kept);
    entry["hash"] = hexOf(e.hash);
    entry["size"] = e.size;
    if (!e.kept.empty()) {
      entry["old_hash"] = hexOf(e.old_hash);
      entry["old_size"] = e.old_size;
    }
    out += lineOf(entry);
    out += '\n';
  }
  return out;
}

Result<Journal> parseJournal(std::string_view text) {
  Journal out;
  const std::size_t firstEnd = text.find('\n');
  const std::string_view firstLine = text.substr(0, firstEnd);
  // The journal's format: one line of the step, then a line per file. Each
  // line is parsed alone, so reading takes time in proportion to the text.
  if (auto head = lineHead(firstLine)) {
    if (auto r = parseHead(*head, out); !r) return std::unexpected(r.error());
    if (out.version != kJournalVersion) return std::unexpected(Error::UnsupportedStateVersion);
    auto count = json::integer(*head->find("files"), 0, INT64_MAX);
    if (!count) return std::unexpected(count.error());
    if (static_cast<std::uint64_t>(*count) > kMaxStepFiles) return std::unexpected(Error::FileTooBig);
    out.files.reserve(static_cast<std::size_t>(*count));
    std::size_t at = firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
    std::size_t lines = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(at, end - at);
      at = end + 1;
      if (line.empty()) continue;
      if (++lines > static_cast<std::size_t>(*count)) return std::unexpected(Error::InvalidFormat);
      auto item = json::parse(line);
      auto entry = item ? parseEntry(*item, false) : Result<JournalEntry>(std::unexpected(item.error()));
      if (entry) {
        out.files.push_back(std::move(*entry));
      } else {
        ++out.unreadable_entries;
      }
    }
    out.unreadable_entries += static_cast<std::size_t>(*count) - lines;
    return out;
  }
  // The first format, as an older version wrote it.
  if (text.size() > kFirstJournalBytes) return std::unexpected(Error::FileTooBig);
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  if (auto r = parseHead(*doc, out); !r) return std::unexpected(r.error());
  if (out.version != kFirstJournalVersion) return std::unexpected(Error::UnsupportedStateVersion);
  auto files = field(*doc, "files");
  if (!files) return std::unexpected(files.error());
  if (!(*files)->is_array()) return std::unexpected(Error::UnexpectedToken);
  for (const json::Value& item : **files) {
    auto entry = parseEntry(item, true);
    if (!entry) return std::unexpected(entry.error());
    out.files.push_back(std::move(*entry));
  }
  return out;
}

namespace {

// The most bytes a journal of the format its start shows may have: a first
// line that is the line format's head allows the line format's size, anything
// else is the first format's one document.
std::size_t journalCap(std::string_view start) {
  const std::size_t end = start.find('\n');
  return end != std::string_view::npos && lineHead(start.substr(0, end)) ? kJournalBytes : kFirstJournalBytes;
}

// The change's name from the line format's head at the start of `fd`, or
// empty: nothing more of the journal is read.
std::string headWhat(int fd) {
  std::string start(kHeadBytes + 1, '\0');
  const ssize_t n = ::pread(fd, start.data(), start.size(), 0);
  if (n <= 0) return {};
  start.resize(static_cast<std::size_t>(n));
  const std::size_t end = start.find('\n');
  if (end == std::string::npos) return {};
  const auto head = lineHead(std::string_view(start).substr(0, end));
  if (!head) return {};
  Journal j;
  return parseHead(*head, j) ? j.what : std::string();
}

}  // namespace

// --- a transaction -------------------------------------------------------------------

FileTransaction::FileTransaction(std::string root, std::string what) : what_(std::move(what)) {
  root_ = utils::resolveInside(root, root).value_or(std::move(root));
}

FileTransaction::~FileTransaction() = default;

Result<void> FileTransaction::stage(const std::string& path, std::string_view bytes) {
  auto failed = [&](std::string why, Error e) -> Result<void> {
    failures_.push_back({path, std::move(why)});
    return std::unexpected(e);
  };
  Result<utils::PendingFile> pending = std::unexpected(Error::OutOfMemory);
  try {
    pending = utils::prepareFileAtomic(path, bytes);
  } catch (const std::bad_alloc&) {
  }
  if (!pending) return failed(std::string(utils::describeWriteError(pending.error())), pending.error());
  // A link out of the project is not followed: the journal could not name
  // its target, and the next start could not finish it.
  const auto inside = utils::resolveInside(root_, pending->target());
  if (!inside || inside->size() <= root_.size() + 1) {
    return failed("it lies outside the project", Error::AccessDenied);
  }
  const auto same = std::find_if(files_.begin(), files_.end(),
                                 [&](const File& f) { return f.fresh.target() == pending->target(); });
  File file{path, std::move(*pending), inside->substr(root_.size() + 1), hashOf(bytes), bytes.size()};
  if (same != files_.end()) {
    *same = std::move(file);
  } else {
    files_.push_back(std::move(file));
  }
  return {};
}

void FileTransaction::fail(std::string path, std::string why) { failures_.push_back({std::move(path), std::move(why)}); }

Result<void> FileTransaction::commit() {
  if (!failures_.empty()) return std::unexpected(Error::InvalidArgument);
  if (files_.empty()) return {};
  if (files_.size() == 1) {
    // One rename is all or nothing by itself: no journal is needed.
    utils::PendingFile& only = files_.front().fresh;
    if (before_rename) before_rename(0);
    auto r = only.commit();
    if (r) utils::syncFolderOf(only.target());
    files_.clear();
    return r;
  }
  // The old files, kept beside them: what undoing puts back.
  std::vector<std::optional<utils::PendingFile>> kept(files_.size());
  std::set<std::string> folders;
  Journal journal;
  journal.pid = ::getpid();
  journal.what = what_;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const std::string& target = files_[i].fresh.target();
    folders.insert(folderOf(target));
    JournalEntry entry{files_[i].inside, baseName(files_[i].fresh.temp()), {}, files_[i].hash, files_[i].size};
    if (struct stat st{}; ::lstat(target.c_str(), &st) == 0) {
      auto old = utils::keepOldFile(target);
      // What the file held, so that a later start can tell it from an edit.
      auto oldText = old ? files::readFile(old->temp(), kSteppedFileBytes) : Result<std::string>(std::unexpected(old.error()));
      if (!oldText) {
        kStepLog.warn("could not keep the old ", target, ": ", oldText.error());
        return std::unexpected(oldText.error());
      }
      entry.kept = baseName(old->temp());
      entry.old_known = true;
      entry.old_hash = hashOf(*oldText);
      entry.old_size = oldText->size();
      kept[i].emplace(std::move(*old));
    }
    journal.files.push_back(std::move(entry));
  }
  // The temporary files' names are on disk before the journal names them.
  for (const std::string& folder : folders) utils::syncFolderOf(folder + "/.");
  if (auto made = files::createDirectories(root_ + "/.mirvel"); !made) return std::unexpected(made.error());
  // A journal an earlier process of the same id left (one recovery could
  // not settle) is never written over.
  std::string journalFile = journalPath(root_, ::getpid());
  for (unsigned n = 2; utils::fileExists(journalFile); ++n) {
    journalFile = root_ + "/.mirvel/" + std::string(kJournalPrefix) + std::to_string(::getpid()) + "-" +
                  std::to_string(n) + std::string(kJournalSuffix);
  }
  // Held while the step runs: a later start tells a live step from a dead
  // one by it, whatever process now has this id. The system lets it go
  // however the process ends.
  const std::string lockFile = lockPathOf(journalFile);
  const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const Error e = utils::errorFromErrno(errno);
    if (lock >= 0) ::close(lock);
    kStepLog.warn("lock ", lockFile, " failed: ", e);
    return std::unexpected(e);
  }
  const auto unlock = [&] {
    ::unlink(lockFile.c_str());
    ::close(lock);
  };
  if (auto written = files::writeFileAtomic(journalFile, serializeJournal(journal)); !written) {
    kStepLog.warn("write ", journalFile, " failed: ", written.error());
    unlock();
    return std::unexpected(written.error());
  }
  // The one short step.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (before_rename) before_rename(i);
    if (auto r = files_[i].fresh.commit(); !r) {
      kStepLog.warn("rename onto ", files_[i].fresh.target(), " failed: ", r.error(), "; putting the old files back");
      bool undone = true;
      for (std::size_t j = 0; j < i; ++j) {
        const Result<void> back = kept[j] ? kept[j]->commit()
                                          : (::unlink(files_[j].fresh.target().c_str()) == 0
                                                 ? Result<void>{}
                                                 : Result<void>(std::unexpected(utils::errorFromErrno(errno))));
        if (!back) undone = false;
      }
      if (!undone) {
        // The journal and the files it names stay for the next start.
        for (auto& k : kept) {
          if (k) k->release();
        }
        for (auto& f : files_) f.fresh.release();
        kStepLog.err("could not put back the old files of ", what_, "; the next opening of the project will");
        files_.clear();
        ::close(lock);  // the lock file stays with the journal
        return std::unexpected(r.error());
      }
      for (const std::string& folder : folders) utils::syncFolderOf(folder + "/.");
      removeJournal(journalFile);
      unlock();
      files_.clear();
      return std::unexpected(r.error());
    }
  }
  for (const std::string& folder : folders) utils::syncFolderOf(folder + "/.");
  removeJournal(journalFile);
  unlock();
  files_.clear();
  return {};  // the kept old files go with `kept`
}

// --- recovery --------------------------------------------------------------------------

namespace {

// An entry of a journal, confined to the project, with absolute paths.
struct Step {
  JournalEntry entry;
  std::string target;
  std::string temp;
  std::string kept;  // empty when the target did not exist before
  bool there = true;  // whether anything was at `target` when the entry was confined
};

enum class Now : std::uint8_t {
  fresh,    // the target holds its new text
  old,      // the target holds its old text (is absent, for a file the step creates)
  changed,  // neither: the writer's (or a folder now): never touched
};

// Confines journal entries to `root` (resolved): each target below it, in
// no nested project, no link on the way, its temporary names the writer's
// and beside it. Folders are resolved once each, so a long journal costs
// time in proportion to its length.
class Confiner {
 public:
  explicit Confiner(std::string root) : root_(std::move(root)) {}

  // The entry's absolute paths, or why it is refused.
  std::variant<Step, std::string> confine(const JournalEntry& e, bool first) {
    std::string rel = e.target;
    std::string temp = e.temp;
    std::string kept = e.kept;
    if (first) {
      // Absolute paths: usable only where the project still is.
      if (!rel.starts_with(root_ + "/")) return std::string("it lies outside the project");
      if (!utils::isTempNameFor(temp, rel) || (!kept.empty() && !utils::isTempNameFor(kept, rel))) {
        return std::string("its temporary files are not the program's");
      }
      rel.erase(0, root_.size() + 1);
      temp = baseName(temp);
      kept = kept.empty() ? std::string() : baseName(kept);
    }
    if (!plainRelative(rel)) return std::string("it lies outside the project");
    const std::size_t slash = rel.rfind('/');
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? root_ : root_ + "/" + rel.substr(0, slash);
    const auto isOurs = [&](const std::string& n) {
      return n.find('/') == std::string::npos && utils::isTempNameFor(folder + "/" + n, folder + "/" + name);
    };
    if (!isOurs(temp) || (!kept.empty() && !isOurs(kept)) || kept == temp) {
      return std::string("its temporary files are not the program's");
    }
    if (const auto why = folderProblem(folder, slash == std::string::npos ? "" : rel.substr(0, slash))) return *why;
    Step step{e, folder + "/" + name, folder + "/" + temp, kept.empty() ? std::string() : folder + "/" + kept};
    struct stat st{};
    if (::lstat(step.target.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return std::string("it was replaced by a link");
      if (S_ISDIR(st.st_mode) && nested(step.target)) return std::string("it is a project of its own");
    } else {
      step.there = errno != ENOENT;
    }
    return step;
  }

 private:
  static bool plainRelative(std::string_view rel) {
    if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos) return false;
    for (std::size_t at = 0; at <= rel.size();) {
      std::size_t end = rel.find('/', at);
      if (end == std::string_view::npos) end = rel.size();
      const std::string_view part = rel.substr(at, end - at);
      if (part.empty() || part == "." || part == "..") return false;
      at = end + 1;
    }
    return true;
  }

  // Why files in `folder` (`rel` below the root) may not be touched, if so.
  std::optional<std::string> folderProblem(const std::string& folder, const std::string& rel) {
    if (const auto it = folders_.find(folder); it != folders_.end()) return it->second;
    std::optional<std::string> why;
    // The folder as the writer resolved it: a link on the way (to outside,
    // or anywhere) means the tree changed since.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    if (!real) {
      why = "its folder is gone";
    } else if (real.get() != folder) {
      why = "its folder is now a link";
    } else {
      // A nested project recovers its own steps: stop at it.
      for (std::size_t at = 0; !why && !rel.empty();) {
        std::size_t end = rel.find('/', at);
        if (end == std::string::npos) end = rel.size();
        const std::string inner = root_ + "/" + rel.substr(0, end);
        if (nested(inner)) why = "it lies in " + inner + ", a project of its own";
        if (end == rel.size()) break;
        at = end + 1;
      }
    }
    folders_.emplace(folder, why);
    return why;
  }

  bool nested(const std::string& folder) {
    if (const auto it = projects_.find(folder); it != projects_.end()) return it->second;
    struct stat st{};
    const bool is = ::lstat((folder + "/.mirvel/project.json").c_str(), &st) == 0;
    projects_.emplace(folder, is);
    return is;
  }

  std::string root_;
  std::map<std::string, std::optional<std::string>> folders_;
  std::map<std::string, bool> projects_;
};

bool sameBytes(const std::string& a, const std::string& b) {
  auto x = files::readFile(a, kSteppedFileBytes);
  auto y = x ? files::readFile(b, kSteppedFileBytes) : Result<std::string>(std::unexpected(x.error()));
  return x && y && *x == *y;
}

bool absent(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Whether the kept file holds the step's old text.
bool keptHoldsOld(const Step& s) {
  if (s.kept.empty()) return false;
  if (s.entry.old_known) return holds(s.kept, s.entry.old_hash, s.entry.old_size);
  return regularFile(s.kept);
}

Now nowOf(const Step& s) {
  // Nothing there (as confining found just now): it holds no text.
  if (!s.there) return s.kept.empty() ? Now::old : Now::changed;
  if (holds(s.target, s.entry.hash, s.entry.size)) return Now::fresh;
  if (s.kept.empty()) return absent(s.target) ? Now::old : Now::changed;
  if (s.entry.old_known) return holds(s.target, s.entry.old_hash, s.entry.old_size) ? Now::old : Now::changed;
  // The first format kept no hash of the old text: the kept copy is it.
  return regularFile(s.target) && regularFile(s.kept) && sameBytes(s.target, s.kept) ? Now::old : Now::changed;
}

// `path` + `suffix`, numbered when taken ("f.qorl.new", "f.qorl.new.2").
std::string freeName(const std::string& path, std::string_view suffix) {
  std::string name = path + std::string(suffix);
  for (unsigned n = 2; !absent(name); ++n) name = path + std::string(suffix) + "." + std::to_string(n);
  return name;
}

// Moves the temporary file `from` to a free name of `target` + `suffix`,
// never over another file; the new name, or empty.
std::string putBeside(const std::string& from, const std::string& target, std::string_view suffix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string to = freeName(target, suffix);
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return to;
    }
    if (errno == EEXIST) continue;
    // No second links here: a rename to a name just seen free.
    return ::rename(from.c_str(), to.c_str()) == 0 ? to : std::string();
  }
  return {};
}

// What is left below `root` of the files a step of process `pid` changed
// that its journal no longer names (cut short): the writer's temporary
// files of that process whose names are not in `known`, by the file each is
// for. A step writes every new text before it keeps any old one, so of two
// texts of one file the earlier numbered is the new one; a single text is
// the new one of a file not there (the step was to create it), else the
// kept old one (the new one is in place). Folders are walked without
// following links, ".git" and folders keeping their own steps left out.
std::vector<StepRecovery::Apart> textsLeftBy(const std::string& root, pid_t pid, const std::set<std::string>& known) {
  std::map<std::string, std::vector<std::pair<unsigned long, std::string>>> byTarget;
  constexpr int kMaxDepth = 64;
  const std::function<void(const std::string&, int)> walk = [&](const std::string& folder, int depth) {
    if (depth > kMaxDepth || (depth > 0 && utils::keepsOwnSteps(folder))) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name(entry->d_name);
      if (name == "." || name == ".." || name == ".git") continue;
      struct stat st{};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(folder + "/" + name);
        continue;
      }
      if (!S_ISREG(st.st_mode) || utils::tempFileOwner(name) != pid || known.contains(name)) continue;
      // ".NAME.mirvel-PID-N-CHECK.tmp"
      const std::size_t mark = name.rfind(".mirvel-");
      const std::size_t dash = name.find('-', mark + 8);
      unsigned long counter = 0;
      std::from_chars(name.data() + dash + 1, name.data() + name.size(), counter);
      const std::string target = folder + "/" + name.substr(1, mark - 1);
      if (folder == root + "/.mirvel" && name.substr(1).starts_with(kJournalPrefix)) continue;
      byTarget[target].emplace_back(counter, folder + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& f : folders) walk(f, depth + 1);
  };
  walk(root, 0);
  std::vector<StepRecovery::Apart> out;
  for (auto& [target, texts] : byTarget) {
    std::sort(texts.begin(), texts.end());
    StepRecovery::Apart a{target, "what could be read of the record does not name it", {}, {}};
    if (texts.size() >= 2) {
      a.new_text = texts.front().second;
      a.old_text = texts.back().second;
    } else if (absent(target)) {
      a.new_text = texts.front().second;
    } else {
      a.old_text = texts.front().second;
    }
    out.push_back(std::move(a));
  }
  return out;
}

// The bytes of the open file `fd` (`size` of them as it was found), at
// most `cap`.
Result<std::string> readOpenFile(int fd, std::size_t size, std::size_t cap) {
  std::string out;
  try {
    out.reserve(std::min(size, cap));
    char buf[1 << 16];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buf, sizeof buf, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(utils::errorFromErrno(errno));
      }
      if (n == 0) break;
      if (out.size() + static_cast<std::size_t>(n) > cap) return std::unexpected(Error::FileTooBig);
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return out;
}

// The process id a damaged journal still shows ("pid": N), or none.
std::optional<pid_t> pidIn(std::string_view text) {
  const std::size_t key = text.find("\"pid\":");
  if (key == std::string_view::npos) return std::nullopt;
  std::size_t at = key + 6;
  while (at < text.size() && text[at] == ' ') ++at;
  pid_t pid = 0;
  if (std::from_chars(text.data() + at, text.data() + text.size(), pid).ec != std::errc{} || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

// When process `pid` started, in seconds since the epoch (Linux), or none.
std::optional<std::int64_t> processStart(pid_t pid) {
  auto stat = files::readFile("/proc/" + std::to_string(pid) + "/stat", 64 * utils::file_limits::kKiB);
  auto uptime = files::readFile("/proc/stat", utils::file_limits::kMiB);
  if (!stat || !uptime) return std::nullopt;
  // Field 22 (start time in clock ticks after boot) counts from after the
  // command's closing parenthesis, which is field 2.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::size_t at = close + 1;
  std::string_view rest = std::string_view(*stat).substr(at);
  std::uint64_t ticks = 0;
  for (int fieldNo = 3; fieldNo <= 22; ++fieldNo) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (fieldNo == 22) {
      if (std::from_chars(rest.data(), rest.data() + end, ticks).ec != std::errc{}) return std::nullopt;
    }
    rest.remove_prefix(end);
  }
  const std::size_t btime = uptime->find("\nbtime ");
  if (btime == std::string::npos) return std::nullopt;
  std::int64_t boot = 0;
  const char* from = uptime->data() + btime + 7;
  if (std::from_chars(from, uptime->data() + uptime->size(), boot).ec != std::errc{}) return std::nullopt;
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (hz <= 0) return std::nullopt;
  return boot + static_cast<std::int64_t>(ticks / static_cast<std::uint64_t>(hz));
}

// Journals already said to be complete but not removable, by this process:
// said once.
std::set<std::pair<dev_t, ino_t>>& toldStaying() {
  static std::set<std::pair<dev_t, ino_t>> told;
  return told;
}
std::mutex& toldStayingMutex() {
  static std::mutex m;
  return m;
}

StepRecovery settle(const std::string& root, const std::string& path, Journal journal) {
  StepRecovery out;
  out.journal = path;
  out.what = journal.what;
  // Confine every entry; a file named twice is refused both times.
  Confiner confiner(root);
  std::vector<Step> steps;
  std::map<std::string, std::size_t> named;
  for (const JournalEntry& e : journal.files) ++named[e.target];
  const bool first = journal.version == kFirstJournalVersion;
  for (const JournalEntry& e : journal.files) {
    std::variant<Step, std::string> c =
        named[e.target] > 1 ? std::variant<Step, std::string>(std::string("the record names it twice")) : confiner.confine(e, first);
    if (auto* why = std::get_if<std::string>(&c)) {
      StepRecovery::Apart refused{e.target, std::move(*why), {}, {}};
      // Where its texts may be, as the journal names them: files of the
      // writer's form that are there.
      const std::string folder = first ? folderOf(e.target) : folderOf(root + "/" + e.target);
      if (!first) refused.path = root + "/" + e.target;
      const auto there = [&](const std::string& name) {
        if (name.empty()) return std::string();
        const std::string at = first ? name : folder + "/" + name;
        return utils::tempFileOwner(baseName(at)) && regularFile(at) ? at : std::string();
      };
      refused.new_text = there(e.temp);
      refused.old_text = there(e.kept);
      out.apart.push_back(std::move(refused));
      continue;
    }
    steps.push_back(std::move(std::get<Step>(c)));
  }
  const std::size_t refused = out.apart.size() + journal.unreadable_entries;
  // The files the journal no longer names, by the texts their step left.
  const auto apartUnread = [&] {
    if (journal.unreadable_entries == 0) return;
    std::set<std::string> known;
    for (const JournalEntry& e : journal.files) {
      for (const std::string* name : {&e.temp, &e.kept}) {
        if (!name->empty()) known.insert(baseName(*name));
      }
    }
    std::vector<StepRecovery::Apart> found = textsLeftBy(root, static_cast<pid_t>(journal.pid), known);
    const std::size_t lost = journal.unreadable_entries > found.size() ? journal.unreadable_entries - found.size() : 0;
    out.apart.insert(out.apart.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    if (lost > 0) {
      const char* why = lost == 1 ? " more file of the record could not be read, and no text of it was found"
                                  : " more files of the record could not be read, and no text of theirs was found";
      out.apart.push_back({"", std::to_string(lost) + why, {}, {}});
    }
  };
  if (steps.empty()) {
    out.outcome = StepRecovery::Outcome::unreadable;
    out.problem = journal.unreadable_entries > 0 && out.apart.empty()
                      ? "it is damaged"
                      : "it names files outside the project or temporary files that are not the program's";
    apartUnread();
    return out;  // the caller moves it aside
  }

  // What each file holds now.
  std::vector<Now> now;
  bool canFinish = true, canUndo = true, anyPending = false, anyDone = false;
  for (const Step& s : steps) {
    const Now n = nowOf(s);
    now.push_back(n);
    if (n == Now::changed) continue;
    const bool tempOk = holds(s.temp, s.entry.hash, s.entry.size);
    if (n == Now::old) {
      anyPending = true;
      canFinish = canFinish && tempOk;
    } else {
      anyDone = true;
      canUndo = canUndo && (s.kept.empty() || keptHoldsOld(s));
    }
  }
  std::set<std::string> folders;
  for (const Step& s : steps) folders.insert(folderOf(s.target));
  const auto sync = [&] {
    for (const std::string& folder : folders) utils::syncFolderOf(folder + "/.");
  };
  const auto apartChanged = [&](bool moveTexts) {
    std::vector<StepRecovery::Apart> changed;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (now[i] != Now::changed) continue;
      const Step& s = steps[i];
      StepRecovery::Apart a{s.target, "it was changed after the step was cut short", {}, {}};
      const bool hasNew = holds(s.temp, s.entry.hash, s.entry.size);
      const bool hasOld = keptHoldsOld(s);
      if (moveTexts) {
        if (hasNew) a.new_text = putBeside(s.temp, s.target, ".new");
        if (hasOld) a.old_text = putBeside(s.kept, s.target, ".old");
      } else {
        if (hasNew) a.new_text = s.temp;
        if (hasOld) a.old_text = s.kept;
      }
      changed.push_back(std::move(a));
    }
    // Before the refused entries.
    out.apart.insert(out.apart.begin(), std::make_move_iterator(changed.begin()), std::make_move_iterator(changed.end()));
  };

  if (!anyPending) {
    // Every file the writer left alone holds its new text: the step was
    // complete. Nothing is replayed.
    out.outcome = StepRecovery::Outcome::complete;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (now[i] == Now::fresh) out.unchanged.push_back(steps[i].target);
    }
    if (!anyDone && std::none_of(now.begin(), now.end(), [](Now n) { return n == Now::changed; })) {
      // Only files that the step would create, all missing: settled too.
    }
  } else if (canFinish) {
    out.outcome = StepRecovery::Outcome::finished;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (now[i] != Now::old) {
        if (now[i] == Now::fresh) out.unchanged.push_back(steps[i].target);
        continue;
      }
      if (::rename(steps[i].temp.c_str(), steps[i].target.c_str()) != 0) {
        kStepLog.warn("finishing ", steps[i].target, " failed: ", utils::errorFromErrno(errno));
        canFinish = false;
        break;
      }
      now[i] = Now::fresh;
      out.files.push_back(steps[i].target);
    }
    if (!canFinish) {
      // Back to undoing, when every old text is there.
      out.touched = out.files;
      canUndo = true;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (now[i] == Now::fresh) canUndo = canUndo && (steps[i].kept.empty() || keptHoldsOld(steps[i]));
      }
      anyDone = true;
      out.files.clear();
      out.unchanged.clear();
    }
  }
  if (out.outcome != StepRecovery::Outcome::complete && !canFinish) {
    if (!canUndo) {
      out.outcome = StepRecovery::Outcome::stuck;
      out.problem = "the new text of some files is gone, and the old text of others";
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (now[i] == Now::fresh) out.files.push_back(steps[i].target);
        if (now[i] == Now::old) out.unchanged.push_back(steps[i].target);
      }
      apartChanged(false);
      apartUnread();
      out.journal_stays = true;
      sync();
      return out;  // no file touched; the journal stays
    }
    out.outcome = StepRecovery::Outcome::undone;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      if (now[i] == Now::old) out.unchanged.push_back(s.target);
      if (now[i] != Now::fresh) continue;
      const bool back = !s.kept.empty() ? ::rename(s.kept.c_str(), s.target.c_str()) == 0
                                        : (::unlink(s.target.c_str()) == 0 || errno == ENOENT);
      if (back) {
        now[i] = Now::old;
        out.files.push_back(s.target);
      } else {
        failed.push_back(s.target);
      }
    }
    if (!failed.empty()) {
      out.outcome = StepRecovery::Outcome::stuck;
      out.problem = "some files could not be given their old text back";
      // Those given it back were changed by this recovery: whatever it
      // finished before it turned to undoing holds its old text again.
      out.touched = out.files;
      out.unchanged.insert(out.unchanged.end(), out.files.begin(), out.files.end());
      out.files = std::move(failed);
      apartChanged(false);
      apartUnread();
      out.journal_stays = true;
      sync();
      return out;
    }
  }
  sync();

  // What is left of the step goes first: the texts of files changed since
  // beside them, the other temporary files removed. The journal goes last
  // (aside when it has entries not acted on, whose texts it still names),
  // so that a clean-up that finds no journal finds none of the step's
  // texts either.
  apartChanged(true);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (now[i] == Now::changed) continue;
    for (const std::string* leftover : {&steps[i].temp, &steps[i].kept}) {
      if (!leftover->empty() && regularFile(*leftover)) ::unlink(leftover->c_str());
    }
  }
  if (journal.unreadable_entries > 0) {
    // Part of the step is unknown: what the journal names was settled, the
    // rest waits for the writer, with its texts kept.
    out.settled = out.outcome;
    out.outcome = StepRecovery::Outcome::partial;
    out.problem = std::to_string(journal.unreadable_entries) +
                  (journal.unreadable_entries == 1 ? " file of its record could not be read"
                                                   : " files of its record could not be read");
    apartUnread();
  }
  if (refused > 0) {
    out.journal_stays = !files::keepAside(path);
  } else if (FileTransaction::remove_journal(path.c_str()) != 0 && errno != ENOENT) {
    out.journal_stays = true;
    out.problem = "its record " + path + " could not be removed (" +
                  std::string(utils::describeWriteError(utils::errorFromErrno(errno))) + ")";
  }
  return out;
}

std::vector<std::string> journalsIn(const std::string& folder) {
  std::vector<std::string> journals;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (!name.starts_with(kJournalPrefix) || !name.ends_with(kJournalSuffix)) continue;
      const std::string_view digits =
          name.substr(kJournalPrefix.size(), name.size() - kJournalPrefix.size() - kJournalSuffix.size());
      if (digits.empty() || digits.find_first_not_of("0123456789-") != std::string_view::npos ||
          !std::isdigit(static_cast<unsigned char>(digits.front()))) {
        continue;
      }
      journals.push_back(folder + "/" + std::string(name));
    }
    ::closedir(dir);
  }
  std::sort(journals.begin(), journals.end());
  return journals;
}

}  // namespace

bool hasUnfinishedSteps(const std::string& givenRoot) {
  return !journalsIn(utils::resolveInside(givenRoot, givenRoot).value_or(givenRoot) + "/.mirvel").empty();
}

std::vector<StepRecovery> recoverUnfinishedSteps(const std::string& givenRoot) {
  std::vector<StepRecovery> out;
  const std::string root = utils::resolveInside(givenRoot, givenRoot).value_or(givenRoot);
  const std::string folder = root + "/.mirvel";
  for (const std::string& path : journalsIn(folder)) {
    auto refuse = [&](std::string problem) -> StepRecovery& {
      StepRecovery r;
      r.outcome = StepRecovery::Outcome::unreadable;
      r.journal = path;
      r.problem = std::move(problem);
      kStepLog.warn("unfinished change record ", path, " not used: ", r.problem);
      // Reported once: kept aside, never read again; the clean-up still
      // keeps every file it names.
      if (auto aside = files::keepAside(path); !aside) r.journal_stays = true;
      out.push_back(std::move(r));
      return out.back();
    };
    const auto busy = [&](std::string what, std::string problem) {
      StepRecovery r;
      r.outcome = StepRecovery::Outcome::busy;
      r.journal = path;
      r.what = std::move(what);
      r.journal_stays = true;
      r.problem = std::move(problem);
      out.push_back(std::move(r));
    };
    // Recovery's own lock, on the journal itself, held until the step is
    // settled and the journal gone: another window opening the project now
    // leaves the step to this one, whatever the journal's format.
    // O_NONBLOCK: a FIFO of that name must not hold the opening up.
    const utils::Fd held(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (held.get() < 0) {
      if (errno == ENOENT) continue;  // settled just now by another window
      refuse("it could not be read: " + std::string(utils::describeFileError(utils::errorFromErrno(errno))));
      continue;
    }
    struct stat st{};
    if (::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      refuse("it could not be read: " + std::string(utils::describeFileError(Error::NotRegularFile)));
      continue;
    }
    if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        kStepLog.info("unfinished change record ", path, " is being settled by another window; left alone");
        busy(headWhat(held.get()), "another window of the program is settling it now");
        continue;
      }
      // A file system without locks: as before there were any.
      kStepLog.warn("lock ", path, " failed: ", utils::errorFromErrno(errno));
    }
    // The window that held it a moment ago settled the step: the journal
    // is gone, or moved aside.
    if (struct stat now{}; ::stat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      continue;
    }
    // The writer's lock, taken (and held while this settles the step) when
    // its process is gone.
    const std::string lockFile = lockPathOf(path);
    const utils::Fd lock(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock.get() >= 0 && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      // Its name only: reading changes nothing.
      kStepLog.info("unfinished change record ", path, " is locked by a running process; left alone");
      busy(headWhat(held.get()), "another window of the program is making this change now");
      continue;
    }
    // Refused by its size before a byte of it is read: the size its format
    // (shown by its first line) allows.
    std::string start(kHeadBytes + 1, '\0');
    const ssize_t got = ::pread(held.get(), start.data(), start.size(), 0);
    start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t cap = journalCap(start);
    if (static_cast<std::uint64_t>(st.st_size) > cap) {
      const auto mb = [](std::uint64_t bytes) {
        return std::to_string((bytes + utils::file_limits::kMiB - 1) / utils::file_limits::kMiB) + " MB";
      };
      refuse("it is too large (" + mb(static_cast<std::uint64_t>(st.st_size)) + "; the program writes at most " +
             mb(cap) + ")");
      continue;
    }
    auto text = readOpenFile(held.get(), static_cast<std::size_t>(st.st_size), cap);
    if (!text) {
      const std::string_view why = utils::describeFileError(text.error());
      refuse(why.empty() ? "it could not be read" : "it could not be read: " + std::string(why));
      continue;
    }
    auto journal = parseJournal(*text);
    if (!journal) {
      StepRecovery& r = refuse(journal.error() == Error::UnsupportedStateVersion
                                   ? "it was written by another version of the program"
                               : journal.error() == Error::FileTooBig ? "it names more files than a change can"
                                                                      : "it is damaged");
      // What its writer left is still found by the writer's id (not while
      // a process of that id runs: its temporary files may be a save of its
      // own).
      if (journal.error() != Error::UnsupportedStateVersion) {
        if (const auto pid = pidIn(*text); pid && !processRuns(*pid)) r.apart = textsLeftBy(root, *pid, {});
      }
      continue;
    }
    if (lock.get() < 0) {
      // No lock: the first format, whose writer took none. Its process
      // decides, unless that process started after the journal was
      // written (its id was given again, after a restart).
      const auto pid = static_cast<pid_t>(journal->pid);
      const auto started = processStart(pid);
      const bool reused = started && *started > st.st_mtime;
      if (journal->version == kFirstJournalVersion && pid != ::getpid() && processRuns(pid) && !reused) {
        kStepLog.info("unfinished change record ", path, " belongs to running process ", pid, "; left alone");
        busy(journal->what, "process " + std::to_string(pid) + ", which wrote it, is still running");
        continue;
      }
    }
    StepRecovery r = settle(root, path, std::move(*journal));
    if (r.outcome == StepRecovery::Outcome::unreadable) {
      StepRecovery& refused = refuse(r.problem);
      refused.apart = std::move(r.apart);
      refused.what = std::move(r.what);
      continue;
    }
    if (r.outcome != StepRecovery::Outcome::stuck && !r.journal_stays) ::unlink(lockFile.c_str());
    if (r.outcome == StepRecovery::Outcome::complete && r.journal_stays) {
      std::lock_guard guard(toldStayingMutex());
      if (!toldStaying().insert({st.st_dev, st.st_ino}).second) continue;
    }
    const StepRecovery::Outcome done = r.outcome == StepRecovery::Outcome::partial ? r.settled : r.outcome;
    kStepLog.info(done == StepRecovery::Outcome::finished ? "finished"
                  : done == StepRecovery::Outcome::undone ? "undid"
                  : done == StepRecovery::Outcome::complete ? "found complete"
                                                            : "could not finish or undo",
                  r.outcome == StepRecovery::Outcome::partial ? " what could be read of" : "",
                  " the change cut short: ", r.what, " (", r.files.size(), " files changed)");
    for (const std::string& file : r.files) kStepLog.info("  ", file);
    for (const auto& a : r.apart) kStepLog.info("  left alone: ", a.path, ": ", a.why);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace config
