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

#include "config/file_transaction.h"
#include "config/json.h"
#include "support/test_support.h"
#include "utils/atomic_file.h"
#include "utils/wyhash.h"

namespace {

namespace fs = std::filesystem;
using config::FileTransaction;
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
      EXPECT_EQ(recovered[0].files.size(), kFiles);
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
// text) is never renamed into the project; names that are not journals and
// a journal of a running process are left alone.
TEST_F(FileTransactionTest, LinksAndOtherProcessesJournalsAreLeftAlone) {
  testsupport::TempDir outside;
  const std::string evil = fs::canonical(outside.path()).string() + "/evil.qorl";
  testsupport::writeAll(evil, newText(0));
  const std::string f0 = path(0);
  fs::create_symlink(evil, utils::tempPathFor(f0, 1, 1));
  config::Journal j;
  j.pid = 999'999'999;
  j.what = "the rename of gold to coins";
  // The new text's hash as the writer records it: only the link stands in the way.
  j.files.push_back({f0, utils::tempPathFor(f0, 1, 1), "", utils::wyhash::hash(0, newText(0)), newText(0).size()});
  const std::string text = config::serializeJournal(j);
  ASSERT_TRUE(config::parseJournal(text, root_));
  testsupport::writeAll(root_ + "/.mirvel/journal-1.json", text);
  const auto recovered = config::recoverUnfinishedSteps(root_);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].outcome, Outcome::undone);
  EXPECT_EQ(testsupport::readAll(f0), oldText(0));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f0)));

  // A running process's step is its own; other names are not journals.
  j.pid = ::getppid();
  testsupport::writeAll(root_ + "/.mirvel/journal-2.json", config::serializeJournal(j));
  testsupport::writeAll(root_ + "/.mirvel/journal-x.json", "{");
  testsupport::writeAll(root_ + "/.mirvel/journal.json", "{");
  EXPECT_TRUE(config::recoverUnfinishedSteps(root_).empty());
  EXPECT_TRUE(fs::exists(root_ + "/.mirvel/journal-2.json"));
  EXPECT_EQ(testsupport::readAll(f0), oldText(0));
}

}  // namespace
