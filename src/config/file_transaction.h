// Replacing many files of a project all or nothing.
//
// A change over many files (a symbol renamed in three hundred scripts, every
// story stamped, every CSV exported again) must never be left half made: a
// kill, a full disk or an unwritable file part-way would leave the files
// disagreeing with each other. So it goes in three steps:
//
//   1. stage: every new text is written beside its file, under the atomic
//      writer's temporary name (.NAME.mirvel-PID-N-CHECK.tmp), and flushed. A failure here
//      changes nothing; every failure is kept, with the reason in words.
//   2. commit: the old files are kept beside them under temporary names too
//      (second links, so no copying), then a journal naming every file, its
//      new text's temporary file, its kept old file and the new text's hash
//      is written atomically to the project's ".mirvel" folder.
//   3. put in place: the temporary files are renamed over their targets, one
//      short run of renames; then the journal goes, then the kept old files.
//
// A process killed before the journal exists leaves only temporary files of
// a dead process, which the clean-up at the project's opening removes. One
// killed while the journal exists leaves it for `recoverUnfinishedSteps`,
// which the opening of the project runs first of all.
//
// The journal (one JSON line of the step, then one line per file, paths
// relative to the project so that a project moved or copied whole recovers
// in its new place) records each file's new text and old text by hash and
// size. Recovery compares every file with them before it acts:
//   - a file that holds neither was changed since the kill (in another
//     editor, or replaced by a folder): it is left exactly as it is, and the
//     step's new and old texts of it are kept beside it as NAME.new and
//     NAME.old (numbered when taken) for the writer to compare;
//   - the others are all finished (every new text still there) or all undone
//     (every old text still there); when neither is possible no file is
//     touched and the journal stays;
//   - when every file already holds its new text the step was complete (a
//     kill after the last rename, or a journal that could not be removed):
//     nothing is replayed, the journal goes, or the writer is told once that
//     it cannot.
// The writing process holds a lock (flock) on journal-PID.lock beside the
// journal while its step runs, so a journal whose process id now belongs to
// another running process (after a reboot) is still recovered; a journal
// whose lock is held is another window's business and is left alone.
// Recovery itself holds a lock (flock) on the journal file while it reads
// and settles the step, whatever the journal's format and whether or not
// the writer's lock file is there: of two windows opening the project at
// once, one settles the step and the other is told it is being settled. The
// journal goes last, after every text of the step was put beside its file or
// removed, so that a clean-up that finds no journal finds nothing to keep.
//
// A journal cut short (lines of files missing or damaged) cannot settle the
// step: what it names is settled, and the files it no longer names are
// found by their temporary files (the writer's process id is in each name),
// named to the writer with those texts, and kept for the writer to finish
// by hand.
//
// Journals are read as outside data. A journal that does not parse is acted
// on in no part; an entry naming a file outside the project, inside a
// nested project of its own, through a link or with temporary names not of
// the writer's form is refused alone, and named. A journal with refused
// entries is moved aside (".bad") so that it is reported once; the clean-up
// of stale temporary files never removes a file any journal names, refused
// or not (utils::removeStaleTempFiles), so every text stays findable.
//
// Main thread only; one transaction at a time per process and project.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/atomic_file.h"
#include "utils/result.h"

namespace config {

class FileTransaction {
 public:
  // A file that could not be changed, and why in words ("the disk is full").
  struct Failure {
    std::string path;  // as the caller named it
    std::string why;
  };

  // `root`: the project root (resolved); every file must lie below it, and
  // the journal is written to its ".mirvel" folder. `what` names the change
  // for the writer should a later start have to finish or undo it ("the
  // rename of mood to spirit").
  FileTransaction(std::string root, std::string what);
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;
  // Removes every temporary file of a transaction not committed.
  ~FileTransaction();

  // Writes `bytes` beside `path` (through a symbolic link, beside the file it
  // names). On failure the file is listed in failures() and the error is
  // returned. Staging a path twice keeps the later text.
  Result<void> stage(const std::string& path, std::string_view bytes);
  // A file whose new text could not even be made (its old text unreadable):
  // listed like a failed write, so that commit refuses.
  void fail(std::string path, std::string why);

  const std::vector<Failure>& failures() const noexcept { return failures_; }
  std::size_t size() const noexcept { return files_.size(); }
  bool empty() const noexcept { return files_.empty(); }

  // When nothing failed: puts every staged file in place as described above.
  // On an error no file is changed (a rename that fails part-way puts the
  // files already replaced back), except when even that fails: the journal
  // then stays for the next start, which undoes the step.
  // Errors: InvalidArgument when something failed to stage, the journal's
  // write error, a rename's error.
  Result<void> commit();

  // Test hook: called before each rename of the put-in-place run, with its
  // number (0 for the first).
  static void (*before_rename)(std::size_t index);
  // Test hook: how recovery removes a settled journal (::unlink), so that a
  // test can make it fail as a read-only folder does.
  static int (*remove_journal)(const char* path);

 private:
  struct File {
    std::string path;          // as the caller named it
    utils::PendingFile fresh;  // the new text beside its target
    std::string inside;        // the target relative to the root
    std::uint64_t hash = 0;    // of the new text
    std::uint64_t size = 0;
  };

  std::string root_;
  std::string what_;
  std::vector<File> files_;
  std::vector<Failure> failures_;
};

// What the opening of a project found of a step cut short.
struct StepRecovery {
  enum class Outcome : std::uint8_t {
    finished,    // `files` now hold their new text
    undone,      // `files` hold their old text again
    complete,    // the step had been complete: nothing was replayed (said only when the journal stays)
    unreadable,  // the journal could not be read or no entry of it could be used: moved aside, nothing touched
    stuck,       // the files could be neither all finished nor all undone: none touched, the journal stays
    busy,        // a running process holds the step's lock, or another window is settling it: left alone
    partial,     // the journal is cut short: what it names was settled as `settled` says, the rest is in `apart`
  };
  // A file the recovery did not change: changed since the step (left as
  // the writer left it) or refused (its entry not usable). Each text of the
  // step that is still on disk is named, so the writer can find it.
  struct Apart {
    std::string path;      // the file (as the journal names it, made absolute when it can be)
    std::string why;       // in words
    std::string new_text;  // where the step's new text of it is, or empty
    std::string old_text;  // where its old text is, or empty
  };
  Outcome outcome = Outcome::finished;
  // partial: what was done to the files the journal still names (finished,
  // undone or complete).
  Outcome settled = Outcome::finished;
  std::string journal;                // the journal's path (moved aside to a ".bad" name when refused)
  std::string what;                   // the change it names (cut to a line)
  std::vector<std::string> files;     // the files this recovery changed (stuck: those holding the new text)
  std::vector<std::string> unchanged; // files that held the outcome's text already (stuck: those holding the old)
  std::vector<Apart> apart;           // changed since, refused, or not named by what could be read of the journal
  // stuck: the files this recovery changed before it found it could not go
  // on (each is also in `files` or `unchanged`, by what it holds now).
  std::vector<std::string> touched;
  std::string problem;                // unreadable, stuck, busy, partial, or a journal that stays: why, in words
  bool journal_stays = false;         // the journal could not be removed or must stay
};

// The journal a process writes for its step under `root`.
std::string journalPath(std::string_view root, pid_t pid);

// Finishes or undoes every step under `root` whose writing process no longer
// holds its lock. Run when a project opens, before anything reads its files
// and before its stale temporary files are cleaned up.
std::vector<StepRecovery> recoverUnfinishedSteps(const std::string& root);

// Whether `root` holds a journal for `recoverUnfinishedSteps` to look at (a
// listing of the project's .mirvel folder; nothing is opened or read), so
// that an opening without one need not wait for it.
bool hasUnfinishedSteps(const std::string& root);

// A journal's text, read as it is written (for tests and the fuzz target);
// it is not checked against a project here: recovery confines each entry.
// Errors: those of json::parse and its typed readers, MissingField,
// InvalidNumber (a hash that is not 16 hexadecimal digits),
// UnsupportedStateVersion, FileTooBig (more files than a step can hold).
struct JournalEntry {
  std::string target;  // relative to the project (the first format: absolute)
  std::string temp;    // the new text's temporary file, a name beside `target` (the first format: a path)
  std::string kept;    // the old text's, the same way; empty when the target did not exist before
  std::uint64_t hash = 0;  // of the new text
  std::uint64_t size = 0;
  bool old_known = false;  // the first format did not record the old text's hash
  std::uint64_t old_hash = 0;
  std::uint64_t old_size = 0;
};
struct Journal {
  std::int64_t version = 2;
  std::int64_t pid = 0;
  std::string what;
  std::vector<JournalEntry> files;
  // Lines of files the journal announces but that are missing (cut short)
  // or damaged: their entries are unknown.
  std::size_t unreadable_entries = 0;
};
Result<Journal> parseJournal(std::string_view text);
std::string serializeJournal(const Journal& journal);

// The most files one step names: far above a project's scripts and CSV
// files; a journal announcing more is refused unread.
inline constexpr std::size_t kMaxStepFiles = 1'000'000;

}  // namespace config
