// Many files replaced all or nothing: staging, the put-in-place step, and
// the recovery of a step a kill cut short (a forked child ends itself with
// _exit at a chosen rename, leaving the disk as a kill would), and hostile
// journals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <latch>
#include <random>
#include <set>
#include <signal.h>
#include <thread>

#include "config/file_transaction.h"
#include "config/json.h"
#include "support/test_support.h"
#include "utils/atomic_file.h"
#include "utils/wyhash.h"

namespace {

namespace fs = std::filesystem;
using config::FileTransaction;
using config::journalPath;
using config::StepRecovery;
using Outcome = config::StepRecovery::Outcome;

constexpr std::size_t kFiles = 12;

class FileTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(dir_.path()).string();
    fs::create_directories(root_ + "/.mirvel");
    fs::create_directories(root_ + "/sub");
    for (std::size_t i = 0; i < kFiles; ++i) testsupport::writeAll(path(i), oldText(i));
  }
  void TearDown() override {
    utils::atomicWriteCalls() = saved_;
    FileTransaction::before_rename = nullptr;
    FileTransaction::remove_journal = ::unlink;
  }
  std::string path(std::size_t i) const {
    return root_ + (i % 2 ? "/sub/f" : "/f") + std::to_string(i) + ".qorl";
  }
  static std::string oldText(std::size_t i) { return "var gold" + std::to_string(i) + " = 1\n"; }
  static std::string newText(std::size_t i) { return "var coins" + std::to_string(i) + " = 1\n"; }
  void stageAll(FileTransaction& step) {
    for (std::size_t i = 0; i < kFiles; ++i) ASSERT_TRUE(step.stage(path(i), newText(i)));
  }
  // Every file old (false) or every file new (true); fails on a mix.
  std::optional<bool> allOldOrAllNew() const {
    std::size_t fresh = 0;
    for (std::size_t i = 0; i < kFiles; ++i) {
      const std::string text = testsupport::readAll(path(i));
      if (text == newText(i)) {
        ++fresh;
      } else if (text != oldText(i)) {
        ADD_FAILURE() << path(i) << " holds " << text;
        return std::nullopt;
      }
    }
    if (fresh != 0 && fresh != kFiles) {
      ADD_FAILURE() << fresh << " of " << kFiles << " files are new";
      return std::nullopt;
    }
    return fresh == kFiles;
  }
  // Every file below the root whose name is not a source's or the journal's
  // ".bad" copy: temporary files and journals left behind.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      if (name.ends_with(".qorl") || name.find(".bad") != std::string::npos) continue;
      out.push_back(e.path().string());
    }
    return out;
  }
  // Runs `body` in a forked child that ends with _exit (no destructor runs,
  // as under a kill); waits for it.
  static void inChild(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      body();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }

  // A child stages every file's new text (after a file that did not exist,
  // with `withNewFile`), commits, and is killed right before rename
  // `killAt` of the step (not at all when there are fewer).
  void killedStep(std::size_t killAt, const std::string& what, bool withNewFile) {
    static std::size_t at;
    at = killAt;
    inChild([&] {
      FileTransaction::before_rename = [](std::size_t i) {
        if (i == at) ::_exit(0);
      };
      FileTransaction step(root_, what);
      if (withNewFile) (void)step.stage(root_ + "/sub/new.qorl", "fresh\n");
      for (std::size_t i = 0; i < kFiles; ++i) (void)step.stage(path(i), newText(i));
      (void)step.commit();
    });
  }

  testsupport::TempDir dir_;
  std::string root_;
  utils::AtomicWriteCalls saved_ = utils::atomicWriteCalls();
};

TEST_F(FileTransactionTest, CommitPutsEveryFileInPlaceAndLeavesNothing) {
  {
    FileTransaction step(root_, "the rename of gold to coins");
    stageAll(step);
    ASSERT_TRUE(step.stage(root_ + "/sub/new.qorl", "fresh\n"));  // a file that did not exist
    // Staged, nothing changed yet.
    EXPECT_EQ(allOldOrAllNew(), false);
    EXPECT_FALSE(fs::exists(root_ + "/sub/new.qorl"));
    ASSERT_TRUE(step.commit());
  }
  EXPECT_EQ(allOldOrAllNew(), true);
  EXPECT_EQ(testsupport::readAll(root_ + "/sub/new.qorl"), "fresh\n");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(config::recoverUnfinishedSteps(root_).empty());
}

// The disk fills up part-way through staging, or a file may not be written:
// every such file is named with its reason, commit refuses, no file changed
// and no temporary file is left.
TEST_F(FileTransactionTest, AFailedStageChangesNothingAndNamesEveryFile) {
  struct Case {
    const char* name;
    int err;
    const char* why;
  };
  for (const Case c : {Case{"full", ENOSPC, "the disk is full"}, Case{"denied", EACCES, "permission denied"}}) {
    SCOPED_TRACE(c.name);
    static int failWith;
    static int allowed;
    failWith = c.err;
    allowed = 4;  // the first four files fit
    utils::atomicWriteCalls().write = [](int fd, const void* data, std::size_t size) -> ssize_t {
      if (allowed-- > 0) return ::write(fd, data, size);
      errno = failWith;
      return -1;
    };
    {
      FileTransaction step(root_, "x");
      for (std::size_t i = 0; i < kFiles; ++i) (void)step.stage(path(i), newText(i));
      ASSERT_EQ(step.failures().size(), kFiles - 4);
      for (std::size_t i = 0; i < step.failures().size(); ++i) {
        EXPECT_EQ(step.failures()[i].path, path(i + 4));
        EXPECT_EQ(step.failures()[i].why, c.why);
      }
      EXPECT_EQ(step.commit().error(), Error::InvalidArgument);
    }
    utils::atomicWriteCalls() = saved_;
    EXPECT_EQ(allOldOrAllNew(), false);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// A rename that fails part-way puts the files already replaced back.
TEST_F(FileTransactionTest, ARenameFailingPartWayPutsTheOldFilesBack) {
  for (int failAt : {0, 1, 5, static_cast<int>(kFiles) - 1}) {
    SCOPED_TRACE(failAt);
    static int countdown;
    static std::string journalFolder;
    countdown = failAt;
    journalFolder = root_ + "/.mirvel/";
    utils::atomicWriteCalls().rename = [](const char* from, const char* to) {
      // The journal's own write is not one of the files.
      if (std::string_view(to).starts_with(journalFolder)) return ::rename(from, to);
      if (countdown-- == 0) {
        errno = EIO;
        return -1;
      }
      return ::rename(from, to);
    };
    {
      FileTransaction step(root_, "x");
      stageAll(step);
      EXPECT_EQ(step.commit().error(), Error::InputOutput);
    }
    utils::atomicWriteCalls() = saved_;
    EXPECT_EQ(allOldOrAllNew(), false);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// Killed at every rename of the step (and before the first one): the next
// opening finishes the step, and says so; killed before the journal was
// written nothing changed and there is nothing to say.
TEST_F(FileTransactionTest, AStepKilledAtAnyRenameIsFinished) {
  for (std::size_t killAt = 0; killAt <= kFiles; ++killAt) {
    SCOPED_TRACE(killAt);
    for (std::size_t i = 0; i < kFiles; ++i) testsupport::writeAll(path(i), oldText(i));
    killedStep(killAt, "the rename of gold to coins", false);
    const bool journal = std::any_of(fs::directory_iterator(root_ + "/.mirvel"), fs::directory_iterator(),
                                     [](const auto& e) { return e.path().filename().string().starts_with("journal-"); });
    EXPECT_EQ(journal, killAt < kFiles);
    if (journal) {
      // The clean-up of a dead program's temporary files waits for the
      // recovery, whichever runs first.
      EXPECT_TRUE(utils::removeStaleTempFiles(root_).empty());
    }
    const auto recovered = config::recoverUnfinishedSteps(root_);
    EXPECT_EQ(allOldOrAllNew(), true);
    if (killAt < kFiles) {
      ASSERT_EQ(recovered.size(), 1u);
      EXPECT_EQ(recovered[0].outcome, Outcome::finished);
      EXPECT_EQ(recovered[0].what, "the rename of gold to coins");
      // Named apart: the files it renamed, and those already new.
      EXPECT_EQ(recovered[0].files.size(), kFiles - killAt);
      EXPECT_EQ(recovered[0].unchanged.size(), killAt);
    } else {
      EXPECT_TRUE(recovered.empty());
    }
    // What is left are temporary files of the dead child only, which the
    // clean-up at opening removes.
    (void)utils::removeStaleTempFiles(root_);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// When a new text is gone (its temporary file removed by someone, or
// damaged) the step cannot be finished: every file already replaced gets
// its old text back; a file that did not exist before is removed again.
TEST_F(FileTransactionTest, AStepThatCannotBeFinishedIsUndone) {
  for (std::size_t killAt : {1u, 6u, static_cast<unsigned>(kFiles) - 1}) {
    for (const bool damage : {false, true}) {
      SCOPED_TRACE(std::to_string(killAt) + (damage ? " damaged" : " removed"));
      for (std::size_t i = 0; i < kFiles; ++i) testsupport::writeAll(path(i), oldText(i));
      fs::remove(root_ + "/sub/new.qorl");
      killedStep(killAt, "Stamp All", true);
      // The last file's new text, not yet in place.
      bool found = false;
      for (const auto& e : fs::directory_iterator(fs::path(path(kFiles - 1)).parent_path())) {
        const std::string name = e.path().filename().string();
        if (!utils::isTempNameFor(e.path().string(), path(kFiles - 1))) continue;
        if (testsupport::readAll(e.path().string()) != newText(kFiles - 1)) continue;
        found = true;
        if (damage) {
          testsupport::writeAll(e.path().string(), "something else\n");
        } else {
          fs::remove(e.path());
        }
      }
      ASSERT_TRUE(found);
      const auto recovered = config::recoverUnfinishedSteps(root_);
      ASSERT_EQ(recovered.size(), 1u);
      EXPECT_EQ(recovered[0].outcome, Outcome::undone);
      EXPECT_EQ(recovered[0].what, "Stamp All");
      EXPECT_EQ(allOldOrAllNew(), false);
      EXPECT_FALSE(fs::exists(root_ + "/sub/new.qorl"));
      (void)utils::removeStaleTempFiles(root_);
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
}

// Journals are outside data: one that does not parse or names anything
// outside the project, or temporary files not of the writer's form beside
// their file, is used in no part. It is moved aside with a reason in words,
// and no file is touched (a file outside the project included).
TEST_F(FileTransactionTest, HostileJournalsAreRefusedWhole) {
  testsupport::TempDir outside;
  const std::string victim = fs::canonical(outside.path()).string() + "/victim.txt";
  testsupport::writeAll(victim, "keep me\n");
  testsupport::writeAll(utils::tempPathFor(victim, 1, 1), "evil\n");
  fs::create_directory_symlink(outside.path(), root_ + "/link");
  const std::string f0 = path(0);
  testsupport::writeAll(utils::tempPathFor(f0, 1, 1), newText(0));
  testsupport::writeAll(f0 + ".evil", newText(0));
  testsupport::writeAll(utils::tempPathFor(root_ + "/sub/f1.qorl", 1, 2), newText(0));
  const auto entry = [](const std::string& target, const std::string& temp, const std::string& hash = "0123456789abcdef") {
    return R"({"target": ")" + target + R"(", "temp": ")" + temp + R"(", "kept": null, "hash": ")" + hash +
           R"(", "size": 10})";
  };
  const auto journal = [](const std::string& files, const std::string& version = "1") {
    return R"({"version": )" + version + R"(, "pid": 999999999, "what": "x", "files": [)" + files + "]}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  };
  const std::string damaged = "it is damaged";
  const std::string confined = "it names files outside the project or temporary files that are not the program's";
  const Case cases[] = {
      {"not json", "{\"version\": 1, \"files\": [", damaged},
      {"empty", "", damaged},
      {"an array", "[]", damaged},
      {"no files", R"({"version": 1, "pid": 5})", damaged},
      {"files not a list", R"({"version": 1, "pid": 5, "files": {}})", damaged},
      {"a key twice", R"({"version": 1, "version": 1, "pid": 5, "files": []})", damaged},
      {"pid zero", R"({"version": 1, "pid": 0, "files": []})", damaged},
      {"newer", journal("", "2"), "it was written by another version of the program"},
      {"no hash", R"({"version": 1, "pid": 5, "files": [{"target": ")" + f0 + R"(", "temp": ")" + utils::tempPathFor(f0, 1, 1) + R"("}]})",
       damaged},
      {"bad hash", journal(entry(f0, utils::tempPathFor(f0, 1, 1), "xyz")), damaged},
      {"outside", journal(entry(victim, utils::tempPathFor(victim, 1, 1))), confined},
      {"through a link", journal(entry(root_ + "/link/victim.txt", utils::tempPathFor(root_ + "/link/victim.txt", 1, 1))), confined},
      {"dot dot", journal(entry(root_ + "/sub/../../victim.txt", utils::tempPathFor(root_ + "/sub/../../victim.txt", 1, 1))), confined},
      {"relative", journal(entry("f0.qorl", utils::tempPathFor("f0.qorl", 1, 1))), confined},
      {"the project itself", journal(entry(root_, utils::tempPathFor(root_, 1, 1))), confined},
      {"not our temp form", journal(entry(f0, f0 + ".evil")), confined},
      {"temp in another folder", journal(entry(f0, utils::tempPathFor(root_ + "/sub/f1.qorl", 1, 2))), confined},
      {"one file twice", journal(entry(f0, utils::tempPathFor(f0, 1, 1)) + "," + entry(f0, utils::tempPathFor(f0, 1, 1))), confined},
  };
  const std::string mirvel = root_ + "/.mirvel";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> old;
    for (const auto& e : fs::directory_iterator(mirvel)) old.push_back(e.path());
    for (const auto& p : old) fs::remove(p);
    const std::string path = mirvel + "/journal-77.json";
    testsupport::writeAll(path, c.text);
    const auto recovered = config::recoverUnfinishedSteps(root_);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].outcome, Outcome::unreadable);
    EXPECT_EQ(recovered[0].problem, c.problem);
    EXPECT_EQ(recovered[0].journal, path);
    // Kept aside, byte for byte, and not read again.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(testsupport::readAll(path + ".bad"), c.text);
    EXPECT_TRUE(config::recoverUnfinishedSteps(root_).empty());
    EXPECT_EQ(testsupport::readAll(victim), "keep me\n");
    EXPECT_EQ(testsupport::readAll(f0), oldText(0));
    EXPECT_TRUE(fs::exists(utils::tempPathFor(f0, 1, 1)));
  }
}

// A temporary file that is a link (to a file outside, holding the expected
// text) is never renamed into the project; names that are not journals are
// left alone.
TEST_F(FileTransactionTest, LinksAndOtherNamesAreLeftAlone) {
  testsupport::TempDir outside;
  const std::string evil = fs::canonical(outside.path()).string() + "/evil.qorl";
  testsupport::writeAll(evil, newText(0));
  const std::string f0 = path(0);
  const std::string temp = utils::tempPathFor(f0, 1, 1);
  const std::string kept = utils::tempPathFor(f0, 1, 2);
  fs::create_symlink(evil, temp);
  testsupport::writeAll(kept, oldText(0));
  config::Journal j;
  j.pid = 999'999'999;
  j.what = "the rename of gold to coins";
  // The texts' hashes as the writer records them: only the link stands in the way.
  j.files.push_back({"f0.qorl", fs::path(temp).filename().string(), fs::path(kept).filename().string(),
                     utils::wyhash::hash(0, newText(0)), newText(0).size(), true, utils::wyhash::hash(0, oldText(0)),
                     oldText(0).size()});
  const std::string text = config::serializeJournal(j);
  ASSERT_TRUE(config::parseJournal(text));
  testsupport::writeAll(root_ + "/.mirvel/journal-1.json", text);
  const auto recovered = config::recoverUnfinishedSteps(root_);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].outcome, Outcome::undone);
  EXPECT_EQ(recovered[0].files, std::vector<std::string>{});  // nothing needed putting back
  EXPECT_EQ(testsupport::readAll(f0), oldText(0));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f0)));
  EXPECT_EQ(testsupport::readAll(evil), newText(0));

  testsupport::writeAll(root_ + "/.mirvel/journal-x.json", "{");
  testsupport::writeAll(root_ + "/.mirvel/journal.json", "{");
  EXPECT_TRUE(config::recoverUnfinishedSteps(root_).empty());
  EXPECT_EQ(testsupport::readAll(f0), oldText(0));
}

// The files of a step cut short are changed by hand before the project is
// opened again (in another editor; one replaced by a folder). Those are
// left exactly as they are, the step's texts of them kept beside them as
// NAME.new and NAME.old; the others are still all finished.
TEST_F(FileTransactionTest, FilesChangedSinceTheKillAreLeftAsTheWriterLeftThem) {
  struct Case {
    std::size_t killAt;
    std::size_t edited;  // before killAt: already renamed; after: not yet
  };
  for (const Case c : {Case{3, 1}, Case{3, 10}, Case{8, 8}}) {
    SCOPED_TRACE(std::to_string(c.killAt) + " " + std::to_string(c.edited));
    for (std::size_t i = 0; i < kFiles; ++i) testsupport::writeAll(path(i), oldText(i));
    for (const std::string suffix : {".new", ".old"}) fs::remove(path(c.edited) + suffix);
    killedStep(c.killAt, "the rename of gold to coins", false);
    // Saved as many editors save: a new file renamed over the old.
    fs::remove(path(c.edited));
    testsupport::writeAll(path(c.edited), "the writer's own fix\n");
    const auto recovered = config::recoverUnfinishedSteps(root_);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].outcome, Outcome::finished);
    EXPECT_EQ(testsupport::readAll(path(c.edited)), "the writer's own fix\n");
    for (std::size_t i = 0; i < kFiles; ++i) {
      if (i != c.edited) {
        EXPECT_EQ(testsupport::readAll(path(i)), newText(i)) << i;
      }
    }
    ASSERT_EQ(recovered[0].apart.size(), 1u);
    const StepRecovery::Apart& a = recovered[0].apart[0];
    EXPECT_EQ(a.path, path(c.edited));
    EXPECT_EQ(a.new_text, c.edited >= c.killAt ? path(c.edited) + ".new" : "");
    EXPECT_EQ(a.old_text, path(c.edited) + ".old");
    if (!a.new_text.empty()) {
      EXPECT_EQ(testsupport::readAll(a.new_text), newText(c.edited));
    }
    EXPECT_EQ(testsupport::readAll(a.old_text), oldText(c.edited));
    EXPECT_EQ(std::count(recovered[0].files.begin(), recovered[0].files.end(), path(c.edited)), 0);
    (void)utils::removeStaleTempFiles(root_);
    EXPECT_EQ(leftovers().size(), a.new_text.empty() ? 1u : 2u);  // the .new and .old files the writer can find
    for (const std::string suffix : {".new", ".old"}) fs::remove(path(c.edited) + suffix);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// The undo names only the files it put back; a file edited by hand and one
// replaced by a folder are named apart, and left alone.
TEST_F(FileTransactionTest, TheUndoNamesOnlyWhatItChanged) {
  killedStep(6, "Stamp All", false);
  // The step cannot be finished: a new text not yet in place is gone.
  for (const auto& e : fs::directory_iterator(fs::path(path(9)).parent_path())) {
    if (utils::isTempNameFor(e.path().string(), path(9))) fs::remove(e.path());
  }
  testsupport::writeAll(path(2), "edited\n");
  fs::remove(path(3));
  fs::create_directory(path(3));
  const auto recovered = config::recoverUnfinishedSteps(root_);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].outcome, Outcome::undone);
  EXPECT_EQ(recovered[0].files, (std::vector<std::string>{path(0), path(1), path(4), path(5)}));
  EXPECT_EQ(recovered[0].unchanged.size(), 6u);  // 6 to 11 held their old text
  ASSERT_EQ(recovered[0].apart.size(), 2u);
  std::set<std::string> apart;
  for (const auto& a : recovered[0].apart) apart.insert(a.path);
  EXPECT_EQ(apart, (std::set<std::string>{path(2), path(3)}));
  EXPECT_EQ(testsupport::readAll(path(2)), "edited\n");
  EXPECT_TRUE(fs::is_directory(path(3)));
  for (std::size_t i : {0u, 1u, 4u, 5u, 6u, 9u, 11u}) EXPECT_EQ(testsupport::readAll(path(i)), oldText(i)) << i;
  EXPECT_EQ(testsupport::readAll(path(2) + ".old"), oldText(2));
  EXPECT_EQ(testsupport::readAll(path(3) + ".old"), oldText(3));
}

// A project inside the project: its own step cut short is its own. Opening
// the enclosing folder neither cleans up nor recovers into it, and an
// enclosing journal's entry inside it is refused alone.
TEST_F(FileTransactionTest, ANestedProjectKeepsItsOwnRecovery) {
  for (const bool projectFile : {true, false}) {
    SCOPED_TRACE(projectFile ? "a project of its own" : "a folder holding a journal, without a project file");
    const std::string inner = root_ + (projectFile ? "/inner" : "/bare");
    fs::create_directories(inner + "/.mirvel");
    if (projectFile) testsupport::writeAll(inner + "/.mirvel/project.json", "{\"name\": \"inner\"}");
    const std::string a = inner + "/a.qorl", b = inner + "/b.qorl";
    testsupport::writeAll(a, "var a = 1\n");
    testsupport::writeAll(b, "var b = 1\n");
    inChild([&] {
      FileTransaction::before_rename = [](std::size_t i) {
        if (i == 1) ::_exit(0);
      };
      FileTransaction step(inner, "the inner rename");
      (void)step.stage(a, "var a = 2\n");
      (void)step.stage(b, "var b = 2\n");
      (void)step.commit();
    });
    // The enclosing project opens: its clean-up and recovery stop at inner.
    EXPECT_EQ(utils::removeStaleTempFiles(root_), std::vector<std::string>{});
    EXPECT_TRUE(config::recoverUnfinishedSteps(root_).empty());
    // The inner project opens: the step is finished.
    const auto recovered = config::recoverUnfinishedSteps(inner);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].outcome, Outcome::finished);
    EXPECT_EQ(testsupport::readAll(a), "var a = 2\n");
    EXPECT_EQ(testsupport::readAll(b), "var b = 2\n");
    if (!projectFile) continue;

    // An entry of the outer journal that lies in the inner project.
    config::Journal j;
    j.pid = 999'999'999;
    j.files.push_back({"inner/a.qorl", fs::path(utils::tempPathFor(a, 1, 1)).filename().string(), "", 1, 1});
    testsupport::writeAll(root_ + "/.mirvel/journal-3.json", config::serializeJournal(j));
    const auto outer = config::recoverUnfinishedSteps(root_);
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0].outcome, Outcome::unreadable);
    ASSERT_EQ(outer[0].apart.size(), 1u);
    EXPECT_EQ(outer[0].apart[0].why, "it lies in " + inner + ", a project of its own");
    EXPECT_EQ(testsupport::readAll(a), "var a = 2\n");
  }
}

// A step that was complete (the kill came after the last rename, or its
// journal could not be removed) is never replayed, whatever the writer did
// since: a file it created and then edited stays. When the journal cannot
// be removed the writer is told once, and no file changes.
TEST_F(FileTransactionTest, ACompleteStepIsNeverReplayed) {
  for (const bool removable : {true, false}) {
    SCOPED_TRACE(removable ? "removable" : "read-only");
    for (std::size_t i = 0; i < kFiles; ++i) testsupport::writeAll(path(i), oldText(i));
    fs::remove(root_ + "/sub/new.qorl");
    // The journal as it stood during the step, put back after it.
    static std::string journalFile, journalText;
    FileTransaction::before_rename = [](std::size_t i) {
      if (i != 0) return;
      for (const auto& e : fs::directory_iterator(fs::path(journalFile).parent_path())) {
        if (e.path().extension() == ".json") {
          journalFile = e.path().string();
          journalText = testsupport::readAll(journalFile);
        }
      }
    };
    journalFile = root_ + "/.mirvel/x";
    {
      FileTransaction step(root_, "Stamp All");
      ASSERT_TRUE(step.stage(root_ + "/sub/new.qorl", "fresh\n"));
      stageAll(step);
      ASSERT_TRUE(step.commit());
    }
    FileTransaction::before_rename = nullptr;
    ASSERT_FALSE(journalText.empty());
    testsupport::writeAll(journalFile, journalText);
    // The writer goes on.
    testsupport::writeAll(root_ + "/sub/new.qorl", "fresh, and edited\n");
    testsupport::writeAll(path(4), "edited\n");
    if (!removable) {
      FileTransaction::remove_journal = [](const char*) {
        errno = EROFS;
        return -1;
      };
    }
    const auto recovered = config::recoverUnfinishedSteps(root_);
    EXPECT_EQ(testsupport::readAll(root_ + "/sub/new.qorl"), "fresh, and edited\n");
    EXPECT_EQ(testsupport::readAll(path(4)), "edited\n");
    for (std::size_t i = 0; i < kFiles; ++i) {
      if (i != 4) {
        EXPECT_EQ(testsupport::readAll(path(i)), newText(i)) << i;
      }
    }
    if (removable) {
      EXPECT_FALSE(fs::exists(journalFile));
      // Nothing to say beyond the file changed since.
      ASSERT_EQ(recovered.size(), 1u);
      EXPECT_EQ(recovered[0].outcome, Outcome::complete);
      EXPECT_TRUE(recovered[0].files.empty());
    } else {
      ASSERT_EQ(recovered.size(), 1u);
      EXPECT_EQ(recovered[0].outcome, Outcome::complete);
      EXPECT_TRUE(recovered[0].journal_stays);
      EXPECT_TRUE(recovered[0].files.empty());
      EXPECT_NE(recovered[0].problem.find("could not be removed"), std::string::npos);
      // Told once.
      EXPECT_TRUE(config::recoverUnfinishedSteps(root_).empty());
      EXPECT_TRUE(fs::exists(journalFile));
      EXPECT_EQ(testsupport::readAll(root_ + "/sub/new.qorl"), "fresh, and edited\n");
      FileTransaction::remove_journal = ::unlink;
      (void)config::recoverUnfinishedSteps(root_);
      EXPECT_FALSE(fs::exists(journalFile));
    }
  }
}

// A journal with bad entries (a file swapped for a link out of the
// project, lines cut off the end) still settles its good entries; the bad
// ones are named with where their texts are, and the clean-up removes no
// file any journal names, refused or not.
TEST_F(FileTransactionTest, ARefusedEntryLeavesTheRestSettledAndItsTextsKept) {
  testsupport::TempDir outside;
  const std::string elsewhere = fs::canonical(outside.path()).string() + "/f8.qorl";
  testsupport::writeAll(elsewhere, "not the project's\n");
  for (const bool truncate : {false, true}) {
    SCOPED_TRACE(truncate ? "truncated" : "a link");
    for (const auto& e : fs::directory_iterator(root_ + "/.mirvel")) fs::remove(e.path());
    for (std::size_t i = 0; i < kFiles; ++i) {
      fs::remove(path(i));
      testsupport::writeAll(path(i), oldText(i));
    }
    killedStep(6, "the rename of gold to coins", false);
    std::string journal;
    for (const auto& e : fs::directory_iterator(root_ + "/.mirvel")) {
      if (e.path().extension() == ".json") journal = e.path().string();
    }
    ASSERT_FALSE(journal.empty());
    std::size_t bad = 8;
    if (truncate) {
      // The last two files' lines cut off, and half of the one before.
      std::string text = testsupport::readAll(journal);
      for (int cut = 0; cut < 3; ++cut) text.erase(text.rfind('\n', text.size() - 2) + 1);
      const std::size_t half = text.size() - 20;
      text.erase(half);
      testsupport::writeAll(journal, text);
      bad = 8;  // f8 to f11 unknown
    } else {
      fs::remove(path(8));
      fs::create_symlink(elsewhere, path(8));
    }
    const auto recovered = config::recoverUnfinishedSteps(root_);
    ASSERT_EQ(recovered.size(), 1u);
    // A journal cut short cannot finish the step: what it names is
    // settled, and it is never said to be finished.
    EXPECT_EQ(recovered[0].outcome, truncate ? Outcome::partial : Outcome::finished);
    if (truncate) {
      EXPECT_EQ(recovered[0].settled, Outcome::finished);
    }
    for (std::size_t i = 0; i < bad; ++i) {
      if (i != 8 || truncate) {
        EXPECT_EQ(testsupport::readAll(path(i)), newText(i)) << i;
      }
    }
    EXPECT_EQ(testsupport::readAll(elsewhere), "not the project's\n");
    ASSERT_FALSE(recovered[0].apart.empty());
    if (!truncate) {
      EXPECT_EQ(recovered[0].apart[0].path, path(8));
      EXPECT_EQ(recovered[0].apart[0].why, "it was replaced by a link");
      EXPECT_EQ(testsupport::readAll(recovered[0].apart[0].new_text), newText(8));
    } else {
      EXPECT_EQ(recovered[0].problem, "4 files of its record could not be read");
      // Each file it no longer names, found by the texts its step left
      // beside it: the new one and the old, each where it is.
      std::map<std::string, const StepRecovery::Apart*> named;
      for (const auto& a : recovered[0].apart) named[a.path] = &a;
      ASSERT_EQ(named.size(), 4u);
      for (std::size_t i = 8; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(named.contains(path(i)));
        const StepRecovery::Apart& a = *named[path(i)];
        EXPECT_EQ(testsupport::readAll(path(i)), oldText(i));
        ASSERT_TRUE(utils::isTempNameFor(a.new_text, path(i)));
        ASSERT_TRUE(utils::isTempNameFor(a.old_text, path(i)));
        EXPECT_EQ(testsupport::readAll(a.new_text), newText(i));
        EXPECT_EQ(testsupport::readAll(a.old_text), oldText(i));
      }
    }
    // Moved aside, and what it names is kept by the clean-up.
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(fs::exists(journal + ".bad"));
    (void)utils::removeStaleTempFiles(root_);
    // Every text named to the writer stays until the writer removes it.
    for (const auto& a : recovered[0].apart) {
      for (const std::string* text : {&a.new_text, &a.old_text}) {
        if (!text->empty()) {
          EXPECT_TRUE(fs::exists(*text)) << *text;
        }
      }
    }
    for (std::size_t i = bad; i < (truncate ? kFiles : bad + 1); ++i) {
      bool kept = false;
      for (const auto& e : fs::directory_iterator(fs::path(path(i)).parent_path())) {
        kept = kept || (utils::isTempNameFor(e.path().string(), path(i)) && testsupport::readAll(e.path().string()) == newText(i));
      }
      EXPECT_TRUE(kept) << i;
    }
  }
}

// A journal damaged in its first line is used in no part, but the id of
// its writer it still shows finds what the step left: every file of it is
// named with the program's texts of it, and no file is touched.
TEST_F(FileTransactionTest, ADamagedJournalStillNamesTheTextsItsWriterLeft) {
  killedStep(6, "the rename of gold to coins", false);
  std::string journal;
  for (const auto& e : fs::directory_iterator(root_ + "/.mirvel")) {
    if (e.path().extension() == ".json") journal = e.path().string();
  }
  ASSERT_FALSE(journal.empty());
  const std::string text = testsupport::readAll(journal);
  ASSERT_NE(text.substr(0, 40).find("\"pid\":"), std::string::npos);
  testsupport::writeAll(journal, text.substr(0, 40));
  const auto recovered = config::recoverUnfinishedSteps(root_);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].outcome, Outcome::unreadable);
  EXPECT_EQ(recovered[0].problem, "it is damaged");
  std::map<std::string, const StepRecovery::Apart*> named;
  for (const auto& a : recovered[0].apart) named[a.path] = &a;
  ASSERT_EQ(named.size(), kFiles);
  for (std::size_t i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(named.contains(path(i)));
    const StepRecovery::Apart& a = *named[path(i)];
    // Renamed already: its new text is in place, its old one kept.
    EXPECT_EQ(testsupport::readAll(path(i)), i < 6 ? newText(i) : oldText(i));
    EXPECT_EQ(testsupport::readAll(a.old_text), oldText(i));
    if (i < 6) {
      EXPECT_EQ(a.new_text, "");
    } else {
      EXPECT_EQ(testsupport::readAll(a.new_text), newText(i));
    }
  }
}

// A project copied (or moved) whole while a step was cut short: the copy
// recovers in its own place, and the original is not touched from it.
TEST_F(FileTransactionTest, AProjectCopiedWholeRecoversInItsNewPlace) {
  killedStep(5, "the rename of gold to coins", false);
  testsupport::TempDir other;
  const std::string copy = fs::canonical(other.path()).string() + "/copy";
  fs::copy(root_, copy, fs::copy_options::recursive);
  const auto recovered = config::recoverUnfinishedSteps(copy);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].outcome, Outcome::finished);
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string rel = path(i).substr(root_.size());
    EXPECT_EQ(testsupport::readAll(copy + rel), newText(i)) << i;
    // The original still waits for its own recovery.
    EXPECT_EQ(testsupport::readAll(path(i)), i < 5 ? newText(i) : oldText(i)) << i;
  }
}

// Whether a step is still being made is decided by the lock its process
// holds, not by its id: a journal whose id belongs to some running process
// but whose lock is free is recovered; one whose lock is held is left alone
// and said so.
TEST_F(FileTransactionTest, ALiveStepIsToldByItsLock) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  static int readyFd, goFd;
  readyFd = ready[1];
  goFd = go[0];
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileTransaction::before_rename = [](std::size_t i) {
      if (i != 3) return;
      char c = 1;
      (void)!::write(readyFd, &c, 1);
      (void)!::read(goFd, &c, 1);  // until the parent says, or forever
      ::_exit(0);
    };
    FileTransaction step(root_, "the rename of gold to coins");
    for (std::size_t i = 0; i < kFiles; ++i) (void)step.stage(path(i), newText(i));
    (void)step.commit();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto recovered = config::recoverUnfinishedSteps(root_);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].outcome, Outcome::busy);
  EXPECT_EQ(testsupport::readAll(path(5)), oldText(5));
  // Its temporary files are its own too.
  EXPECT_EQ(utils::removeStaleTempFiles(root_), std::vector<std::string>{});
  // The writer dies; a running process (this one's parent) has its id now.
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::string journal;
  for (const auto& e : fs::directory_iterator(root_ + "/.mirvel")) {
    if (e.path().extension() == ".json") journal = e.path().string();
  }
  ASSERT_FALSE(journal.empty());
  const std::string renamed = journalPath(root_, ::getppid());
  fs::rename(journal, renamed);
  fs::rename(journal.substr(0, journal.size() - 5) + ".lock", renamed.substr(0, renamed.size() - 5) + ".lock");
  recovered = config::recoverUnfinishedSteps(root_);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].outcome, Outcome::finished);
  EXPECT_EQ(allOldOrAllNew(), true);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// Two windows open a project at the same moment while a step cut short
// waits there without the writer's lock file (the first format never had
// one; a copy can lose it). Recovery's own lock on the journal lets one of
// them settle it; the other is told it is being settled, or finds it
// settled. Neither says of a file what was not done to it.
TEST_F(FileTransactionTest, TwoRecoveriesAtOnceSettleAStepOnce) {
#ifdef MIRVEL_TEST_ASAN
  constexpr int kRounds = 6;
#else
  constexpr int kRounds = 12;
#endif
  std::mt19937 random(1234);
  for (int round = 0; round < kRounds; ++round) {
    const std::size_t killAt = 1 + random() % (kFiles - 1);
    // Some rounds cannot be finished (a new text not yet in place is gone)
    // and are undone instead.
    const bool undo = round % 3 == 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", cut at " + std::to_string(killAt) + (undo ? ", undone" : "") +
                 (round % 2 == 1 ? ", first format" : ""));
    for (const auto& e : fs::directory_iterator(root_ + "/.mirvel")) fs::remove(e.path());
    for (std::size_t i = 0; i < kFiles; ++i) testsupport::writeAll(path(i), oldText(i));
    killedStep(killAt, "the rename of gold to coins", false);
    const bool firstFormat = round % 2 == 1;
    for (const auto& e : fs::directory_iterator(root_ + "/.mirvel")) {
      if (e.path().extension() == ".lock") fs::remove(e.path());
      if (e.path().extension() == ".json" && firstFormat) {
        // As an older version wrote it: one document, absolute paths.
        auto j = config::parseJournal(testsupport::readAll(e.path().string()));
        ASSERT_TRUE(j);
        std::string text = R"({"version": 1, "pid": )" + std::to_string(j->pid) + R"(, "what": "x", "files": [)";
        for (const config::JournalEntry& f : j->files) {
          const std::string folder = root_ + "/" + fs::path(f.target).parent_path().string();
          const std::string at = folder.ends_with("/") ? folder : folder + "/";
          char hash[17];
          std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(f.hash));
          if (&f != &j->files.front()) text += ", ";
          text += R"({"target": ")" + root_ + "/" + f.target + R"(", "temp": ")" + at + f.temp + R"(", "kept": ")" + at +
                  f.kept + R"(", "hash": ")" + hash + R"(", "size": )" + std::to_string(f.size) + "}";
        }
        testsupport::writeAll(e.path().string(), text + "]}");
      }
    }
    if (undo) {
      for (const auto& e : fs::directory_iterator(fs::path(path(kFiles - 1)).parent_path())) {
        if (utils::isTempNameFor(e.path().string(), path(kFiles - 1)) &&
            testsupport::readAll(e.path().string()) == newText(kFiles - 1)) {
          fs::remove(e.path());
        }
      }
    }
    std::vector<std::string> before;
    for (std::size_t i = 0; i < kFiles; ++i) before.push_back(testsupport::readAll(path(i)));

    std::latch start(2);
    std::vector<StepRecovery> results[2];
    std::thread windows[2];
    for (int w = 0; w < 2; ++w) {
      windows[w] = std::thread([&, w] {
        start.arrive_and_wait();
        results[w] = config::recoverUnfinishedSteps(root_);
      });
    }
    for (std::thread& t : windows) t.join();

    EXPECT_EQ(allOldOrAllNew(), !undo);
    std::size_t settled = 0;
    std::set<std::string> said;
    for (const auto& result : results) {
      ASSERT_LE(result.size(), 1u);
      if (result.empty()) continue;
      const StepRecovery& r = result[0];
      if (r.outcome == Outcome::busy) {
        EXPECT_EQ(r.problem, "another window of the program is settling it now");
        // Named by the line format's first line; the first format's
        // document is not read for it.
        EXPECT_EQ(r.what, firstFormat ? "" : "the rename of gold to coins");
        continue;
      }
      ++settled;
      EXPECT_EQ(r.outcome, undo ? Outcome::undone : Outcome::finished);
      // What it says it changed did change, and what it says it left held
      // that text before.
      said.insert(r.files.begin(), r.files.end());
      for (const std::string& f : r.unchanged) {
        for (std::size_t i = 0; i < kFiles; ++i) {
          if (path(i) == f) {
            EXPECT_EQ(before[i], testsupport::readAll(path(i))) << f << " was changed, yet said untouched";
          }
        }
      }
    }
    EXPECT_EQ(settled, 1u);
    for (std::size_t i = 0; i < kFiles; ++i) {
      EXPECT_EQ(said.contains(path(i)), before[i] != testsupport::readAll(path(i))) << path(i);
    }
    EXPECT_TRUE(config::recoverUnfinishedSteps(root_).empty());
    (void)utils::removeStaleTempFiles(root_);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// A journal larger than its format allows is refused by its size, before
// it is read, and says so; a file of neither format by the first format's
// size.
TEST_F(FileTransactionTest, AJournalTooLargeIsRefusedByItsSize) {
  struct Case {
    const char* name;
    std::string start;
    std::size_t size;
    std::string problem;
  };
  const std::string head = R"({"version":2,"pid":999999999,"what":"x","files":3})" "\n";
  const Case cases[] = {
      {"the first format", R"({"version": 1, "pid": 999999999, "what": "x", "files": [)", 17 * 1024 * 1024,
       "it is too large (17 MB; the program writes at most 16 MB)"},
      {"the line format", head, 65 * 1024 * 1024, "it is too large (65 MB; the program writes at most 64 MB)"},
      {"no format", "garbage", 30 * 1024 * 1024, "it is too large (30 MB; the program writes at most 16 MB)"},
  };
  const std::string journal = root_ + "/.mirvel/journal-5.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(root_ + "/.mirvel")) fs::remove(e.path());
    testsupport::writeAll(journal, c.start);
    fs::resize_file(journal, c.size);  // a hole: no disk is used
    const auto recovered = config::recoverUnfinishedSteps(root_);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].outcome, Outcome::unreadable);
    EXPECT_EQ(recovered[0].problem, c.problem);
    EXPECT_EQ(fs::file_size(journal + ".bad"), c.size);
    EXPECT_EQ(allOldOrAllNew(), false);
  }
}

}  // namespace
