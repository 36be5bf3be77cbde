#include "config/file_transaction.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>

#include "config/files.h"
#include "config/json.h"
#include "config/json_bytes.h"
#include "log/log.h"
#include "utils/file_limits.h"
#include "utils/path_inside.h"
#include "utils/read_file.h"
#include "utils/wyhash.h"

namespace config {

namespace {

constexpr auto kStepLog = logging::scoped(logging::Scope::project);
constexpr std::int64_t kJournalVersion = 1;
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

}  // namespace

void (*FileTransaction::before_rename)(std::size_t index) = nullptr;

std::string journalPath(std::string_view root, pid_t pid) {
  return std::string(root) + "/.mirvel/" + std::string(kJournalPrefix) + std::to_string(pid) +
         std::string(kJournalSuffix);
}

// --- the journal's text ------------------------------------------------------------

std::string serializeJournal(const Journal& journal) {
  json::Value doc = json::Value::object();
  doc["version"] = kJournalVersion;
  doc["pid"] = journal.pid;
  doc["what"] = json::bytesValue(journal.what);
  json::Value list = json::Value::array();
  for (const JournalEntry& e : journal.files) {
    json::Value entry = json::Value::object();
    entry["target"] = json::bytesValue(e.target);
    entry["temp"] = json::bytesValue(e.temp);
    entry["kept"] = e.kept.empty() ? json::Value(nullptr) : json::bytesValue(e.kept);
    entry["hash"] = hexOf(e.hash);
    entry["size"] = e.size;
    list.push_back(std::move(entry));
  }
  doc["files"] = std::move(list);
  return json::dump(doc);
}

Result<Journal> parseJournal(std::string_view text, std::string_view root) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected(Error::UnexpectedToken);
  const auto field = [&](const json::Value& object, const char* key) -> Result<const json::Value*> {
    const auto it = object.find(key);
    if (it == object.end()) return std::unexpected(Error::MissingField);
    return &*it;
  };
  auto version = field(*doc, "version");
  if (!version) return std::unexpected(version.error());
  auto v = json::integer(**version, 0, INT32_MAX);
  if (!v) return std::unexpected(v.error());
  if (*v != kJournalVersion) return std::unexpected(Error::UnsupportedStateVersion);
  Journal out;
  auto pid = field(*doc, "pid");
  if (!pid) return std::unexpected(pid.error());
  auto p = json::integer(**pid, 1, INT32_MAX);
  if (!p) return std::unexpected(p.error());
  out.pid = *p;
  if (const auto it = doc->find("what"); it != doc->end()) {
    auto what = json::bytes(*it);
    if (!what) return std::unexpected(what.error());
    out.what = oneLine(*what);
  }
  auto files = field(*doc, "files");
  if (!files) return std::unexpected(files.error());
  if (!(*files)->is_array()) return std::unexpected(Error::UnexpectedToken);
  std::set<std::string> targets;
  const std::optional<std::string> realRoot = utils::resolveInside(root, root);
  for (const json::Value& item : **files) {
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
    auto hash = field(item, "hash");
    if (!hash) return std::unexpected(hash.error());
    auto hashText = json::string(**hash);
    if (!hashText) return std::unexpected(hashText.error());
    const auto h = parseHex(*hashText);
    if (!h) return std::unexpected(Error::InvalidNumber);
    e.hash = *h;
    auto size = field(item, "size");
    if (!size) return std::unexpected(size.error());
    auto n = json::integer(**size, 0, INT64_MAX);
    if (!n) return std::unexpected(n.error());
    e.size = static_cast<std::uint64_t>(*n);
    // Confined: an absolute target inside the project, its temporary files
    // of the writer's form beside it, each file once.
    const auto inside = e.target.empty() || e.target.front() != '/' ? std::nullopt : utils::resolveInside(root, e.target);
    if (!inside || inside == realRoot || e.target.find('\0') != std::string::npos ||
        !utils::isTempNameFor(e.temp, e.target) ||
        (!e.kept.empty() && !utils::isTempNameFor(e.kept, e.target)) || e.kept == e.temp ||
        !targets.insert(e.target).second) {
      return std::unexpected(Error::InvalidFormat);
    }
    out.files.push_back(std::move(e));
  }
  return out;
}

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
  if (!utils::resolveInside(root_, pending->target())) {
    return failed("it lies outside the project", Error::AccessDenied);
  }
  const auto same = std::find_if(files_.begin(), files_.end(),
                                 [&](const File& f) { return f.fresh.target() == pending->target(); });
  File file{path, std::move(*pending), hashOf(bytes), bytes.size()};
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
    if (struct stat st{}; ::lstat(target.c_str(), &st) == 0) {
      auto old = utils::keepOldFile(target);
      if (!old) {
        kStepLog.warn("could not keep the old ", target, ": ", old.error());
        return std::unexpected(old.error());
      }
      kept[i].emplace(std::move(*old));
    }
    journal.files.push_back(
        {target, files_[i].fresh.temp(), kept[i] ? kept[i]->temp() : std::string(), files_[i].hash, files_[i].size});
  }
  // The temporary files' names are on disk before the journal names them.
  for (const std::string& folder : folders) utils::syncFolderOf(folder + "/.");
  const std::string journalFile = journalPath(root_, ::getpid());
  if (auto made = files::createDirectories(root_ + "/.mirvel"); !made) return std::unexpected(made.error());
  if (auto written = files::writeFileAtomic(journalFile, serializeJournal(journal)); !written) {
    kStepLog.warn("write ", journalFile, " failed: ", written.error());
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
        return std::unexpected(r.error());
      }
      for (const std::string& folder : folders) utils::syncFolderOf(folder + "/.");
      ::unlink(journalFile.c_str());
      files_.clear();
      return std::unexpected(r.error());
    }
  }
  for (const std::string& folder : folders) utils::syncFolderOf(folder + "/.");
  ::unlink(journalFile.c_str());
  files_.clear();
  return {};  // the kept old files go with `kept`
}

// --- recovery --------------------------------------------------------------------------

namespace {

StepRecovery recoverJournal(const std::string& path, Journal journal) {
  StepRecovery out;
  out.journal = path;
  out.what = journal.what;
  for (const JournalEntry& e : journal.files) out.files.push_back(e.target);
  enum class State : std::uint8_t { pending, done, lost };
  std::vector<State> states;
  bool anyLost = false;
  for (const JournalEntry& e : journal.files) {
    State s = State::lost;
    if (holds(e.temp, e.hash, e.size)) {
      s = State::pending;
    } else if (holds(e.target, e.hash, e.size)) {
      s = State::done;
    }
    anyLost = anyLost || s == State::lost;
    states.push_back(s);
  }
  std::set<std::string> folders;
  for (const JournalEntry& e : journal.files) folders.insert(folderOf(e.target));
  const auto sync = [&] {
    for (const std::string& folder : folders) utils::syncFolderOf(folder + "/.");
  };
  bool finished = !anyLost;
  if (finished) {
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
      const JournalEntry& e = journal.files[i];
      if (states[i] != State::pending) continue;
      if (::rename(e.temp.c_str(), e.target.c_str()) != 0) {
        kStepLog.warn("finishing ", e.target, " failed: ", utils::errorFromErrno(errno));
        finished = false;
        break;
      }
      states[i] = State::done;
    }
  }
  if (!finished) {
    // Undo: every file already replaced gets its old text back.
    std::vector<std::string> stuck;
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
      const JournalEntry& e = journal.files[i];
      if (states[i] != State::done) continue;
      bool back = false;
      if (!e.kept.empty()) {
        back = regularFile(e.kept) && ::rename(e.kept.c_str(), e.target.c_str()) == 0;
      } else {
        back = ::unlink(e.target.c_str()) == 0 || errno == ENOENT;
      }
      if (!back) stuck.push_back(e.target);
    }
    if (!stuck.empty()) {
      sync();
      out.outcome = StepRecovery::Outcome::stuck;
      out.files = std::move(stuck);
      out.problem = "their old text is gone";
      return out;  // the journal stays
    }
    out.outcome = StepRecovery::Outcome::undone;
  }
  sync();
  ::unlink(path.c_str());
  // What is left of the step: temporary files of the writer's form only.
  for (const JournalEntry& e : journal.files) {
    for (const std::string* leftover : {&e.temp, &e.kept}) {
      if (!leftover->empty() && regularFile(*leftover)) ::unlink(leftover->c_str());
    }
  }
  return out;
}

}  // namespace

std::vector<StepRecovery> recoverUnfinishedSteps(const std::string& root) {
  std::vector<StepRecovery> out;
  const std::string folder = root + "/.mirvel";
  std::vector<std::string> journals;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (!name.starts_with(kJournalPrefix) || !name.ends_with(kJournalSuffix)) continue;
      const std::string_view digits =
          name.substr(kJournalPrefix.size(), name.size() - kJournalPrefix.size() - kJournalSuffix.size());
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
      journals.push_back(folder + "/" + std::string(name));
    }
    ::closedir(dir);
  }
  std::sort(journals.begin(), journals.end());
  for (const std::string& path : journals) {
    auto refuse = [&](std::string problem) {
      StepRecovery r;
      r.outcome = StepRecovery::Outcome::unreadable;
      r.journal = path;
      r.problem = std::move(problem);
      kStepLog.warn("unfinished change record ", path, " not used: ", r.problem);
      // Reported once: kept aside, never read again.
      if (auto aside = files::keepAside(path); !aside) ::unlink(path.c_str());
      out.push_back(std::move(r));
    };
    auto text = files::readFile(path, kJournalBytes);
    if (!text) {
      if (text.error() == Error::FileNotFound) continue;
      const std::string_view why = utils::describeFileError(text.error());
      refuse(why.empty() ? "it could not be read" : "it could not be read: " + std::string(why));
      continue;
    }
    auto journal = parseJournal(*text, root);
    if (!journal) {
      refuse(journal.error() == Error::InvalidFormat
                 ? "it names files outside the project or temporary files that are not the program's"
                 : journal.error() == Error::UnsupportedStateVersion
                   ? "it was written by another version of the program"
                   : "it is damaged");
      continue;
    }
    // A step another running window is making is its own business.
    const auto pid = static_cast<pid_t>(journal->pid);
    if (pid != ::getpid() && processRuns(pid)) {
      kStepLog.info("unfinished change record ", path, " belongs to running process ", pid, "; left alone");
      continue;
    }
    StepRecovery r = recoverJournal(path, std::move(*journal));
    kStepLog.info(r.outcome == StepRecovery::Outcome::finished ? "finished" : r.outcome == StepRecovery::Outcome::undone ? "undid" : "could not finish or undo",
              " the change cut short: ", r.what, " (", r.files.size(), " files):");
    for (const std::string& file : r.files) kStepLog.info("  ", file);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace config
