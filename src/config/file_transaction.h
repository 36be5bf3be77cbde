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
// which the opening of the project runs first of all: when every new text
// is still there (renamed or not) the step is finished; otherwise every
// file already replaced gets its kept old text back. Either way every file
// is all old or all new, and the caller tells the writer which.
//
// Journals are read as outside data: a journal that does not parse, or that
// names a file outside the project or a temporary file not of the writer's
// form beside its target, is acted on in no part. It is moved aside
// (".bad") so that it is reported once, and nothing else is touched.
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

 private:
  struct File {
    std::string path;          // as the caller named it
    utils::PendingFile fresh;  // the new text beside its target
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
    finished,    // every file now holds its new text
    undone,      // every file holds its old text again
    unreadable,  // the journal could not be read or is not ours: moved aside, nothing touched
    stuck,       // some files could be neither finished nor undone: the journal stays
  };
  Outcome outcome = Outcome::finished;
  std::string journal;             // the journal's path
  std::string what;                // the change it names (cut to a line)
  std::vector<std::string> files;  // the files the step changes (finished, undone or stuck)
  std::string problem;             // unreadable and stuck: why, in words
};

// The journal a process writes for its step under `root`.
std::string journalPath(std::string_view root, pid_t pid);

// Finishes or undoes every step under `root` whose journal a process that no
// longer runs left (or this one). Run when a project opens, before anything
// reads its files and before its stale temporary files are cleaned up.
std::vector<StepRecovery> recoverUnfinishedSteps(const std::string& root);

// Reads a journal's text (for tests and the fuzz target): the files it
// names, confined to `root`. Errors: those of json::parse and its typed
// readers, MissingField, InvalidNumber (a hash that is not 16 hexadecimal
// digits), InvalidFormat (a path outside `root`, a temporary name not of the
// writer's form beside its target, a file named twice),
// UnsupportedStateVersion.
struct JournalEntry {
  std::string target;
  std::string temp;
  std::string kept;  // empty when the target did not exist before
  std::uint64_t hash = 0;
  std::uint64_t size = 0;
};
struct Journal {
  std::int64_t pid = 0;
  std::string what;
  std::vector<JournalEntry> files;
};
Result<Journal> parseJournal(std::string_view text, std::string_view root);
std::string serializeJournal(const Journal& journal);

}  // namespace config
