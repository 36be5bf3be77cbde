/*
 * Runs a project check over one broken script and looks at what comes back: diagnostics from
 * compiling and spelling, the spell checker if the check built one, and the changes noted
 * meanwhile. A run goes from start() through polling take() to a single outcome, or ends in stop()
 * with none. Hooks called during the run hold it at a chosen point, so that notes and stops arrive
 * there whatever the machine's speed. They must be set before start().
 */
#include "analysis/project_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using analysis::Diagnostics;
using analysis::ProjectCheck;
using analysis::SpellCheck;
using testsupport::TempDir;

class ProjectChecking : public ::testing::Test {
 protected:
  void SetUp() override {
    broken_ = dir_ / "broken.qorl";
    // Gives one finding of each kind: "cellar" is a block that the script doesn't define, and
    // "mountian" is misspelled. The tests tell from these two which passes ran.
    testsupport::writeAll(broken_, "=== start {\n    :: \"A mountian.\"\n    => cellar\n}\n");
    paths_ = {broken_};
  }
  // Polls once a "frame" until the result is taken.
  std::optional<ProjectCheck::Outcome> waitForTake() {
    // Sleeps 2 ms up to 5000 times, so a run that never ends fails after 10 seconds or a little
    // more with nullopt, rather than hanging the test.
    for (int frame = 0; frame < 5000; ++frame) {
      if (auto outcome = check_.take()) return outcome;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }
  // "compiler" or "spelling" for each diagnostic of the file.
  static std::vector<std::string> sources(const Diagnostics& store, const std::string& path) {
    std::vector<std::string> out;
    // A file without an entry in the store gives a null list, which comes out as an empty vector.
    if (const auto* list = store.find(path)) {
      for (const auto& d : *list) out.push_back(d.source == Diagnostics::Source::compiler ? "compiler" : "spelling");
    }
    return out;
  }

  TempDir dir_;
  std::string broken_;
  std::vector<std::string> paths_;
  // Declared last and so destroyed first, while the directory with the script still exists.
  ProjectCheck check_;
};

// Has the signature of pthread_create and, like it, reports failure through the return value, not
// through errno.
int noThreadCanStart(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST_F(ProjectChecking, CompilesThenSpellsEveryScriptAndHandsBackTheCheckerItBuilt) {
  // The threaded round has to come first, because the failing start function stays set once
  // assigned.
  for (const bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "on its thread" : "no thread could start");
    if (!threaded) check_.start_thread = &noThreadCanStart;
    check_.start(paths_, std::nullopt, dir_.path(), true);
    // Holds without a thread too: the check counts as running until its outcome is taken.
    EXPECT_TRUE(check_.running());
    auto outcome = waitForTake();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(check_.running());
    EXPECT_EQ(sources(outcome->store, broken_), (std::vector<std::string>{"compiler", "spelling"}));
    ASSERT_TRUE(outcome->built_checker.has_value());
    EXPECT_FALSE(check_.take().has_value()) << "taken once";
  }
}

TEST_F(ProjectChecking, AHandedCheckerIsUsedAndKeptAndTheSettingOffSpellsNothing) {
  auto checker = SpellCheck::init();
  ASSERT_TRUE(checker.has_value());
  // Shows which checker was used: one built by the check itself wouldn't ignore this word and
  // would add a "spelling" entry.
  checker->addIgnoreWord("mountian");
  check_.start(paths_, std::move(*checker), dir_.path(), true);
  auto outcome = waitForTake();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(sources(outcome->store, broken_), std::vector<std::string>{"compiler"});
  EXPECT_FALSE(outcome->built_checker.has_value());

  check_.start(paths_, std::nullopt, dir_.path(), false);
  outcome = waitForTake();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(sources(outcome->store, broken_), std::vector<std::string>{"compiler"});
}

TEST_F(ProjectChecking, ChangesNotedWhileItRunsComeBackWithTheResultLaterOnesWinning) {
  struct Note {
    std::vector<std::string> changed, removed;
    bool compile;
  };
  struct Case {
    const char* name;
    std::vector<Note> notes;
    ProjectCheck::Noted expected;
  };
  // Expected lists are in the order compile, spell, removed. In "saved, then removed" the first
  // note puts "a" in compile and spell, and the second takes it out of both and leaves it in
  // removed alone.
  const std::vector<Case> cases = {
      {"saved", {{{"a"}, {}, true}}, {{"a"}, {"a"}, {}}},
      {"spelling alone", {{{"a"}, {}, false}}, {{}, {"a"}, {}}},
      {"spelling, then saved", {{{"a"}, {}, false}, {{"a"}, {}, true}}, {{"a"}, {"a"}, {}}},
      {"saved, then spelling", {{{"a"}, {}, true}, {{"a"}, {}, false}}, {{"a"}, {"a"}, {}}},
      {"saved, then removed", {{{"a"}, {}, true}, {{}, {"a"}, true}}, {{}, {}, {"a"}}},
      {"removed, then made again", {{{}, {"a"}, true}, {{"a"}, {}, true}}, {{"a"}, {"a"}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::binary_semaphore go(0);
    // Holds the finished work back until the notes below are in; otherwise a quick run could hand
    // over before them.
    check_.before_hand_over = [&go](const std::atomic<bool>&) { go.acquire(); };
    check_.noteChanges(std::vector<std::string>{"early"}, {}, true);  // none runs: not kept
    check_.start(paths_, std::nullopt, dir_.path(), false);
    for (const Note& n : c.notes) check_.noteChanges(n.changed, n.removed, n.compile);
    go.release();
    auto outcome = waitForTake();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->noted.compile, c.expected.compile);
    EXPECT_EQ(outcome->noted.spell, c.expected.spell);
    EXPECT_EQ(outcome->noted.removed, c.expected.removed);
  }
}

// Stopping while the scripts are being compiled: the thread, held until the
// flag is up, ends without compiling on, and nothing is handed over or woken.
TEST_F(ProjectChecking, StopDuringTheCompilesHandsNothingOver) {
  std::atomic<bool> compiling{false};
  std::atomic<bool> done{false};
  check_.before_compile = [&](const std::atomic<bool>& stopping) {
    compiling = true;
    // Blocks while the flag is false, so only stop() can let this compile go on.
    stopping.wait(false);
  };
  check_.on_done = [&] { done = true; };
  check_.start(paths_, std::nullopt, dir_.path(), true);
  // Waits up to about a minute for the hook to be entered, so that the stop meets a compile under
  // way and not a run yet to begin.
  for (int i = 0; i < 60'000 && !compiling; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(compiling.load());
  check_.stop();
  EXPECT_FALSE(check_.running());
  EXPECT_FALSE(check_.take().has_value());
  EXPECT_FALSE(done.load());
}

TEST_F(ProjectChecking, StopEndsAHeldThreadAndDropsWhatItBuiltAndNoted) {
  check_.before_hand_over = [](const std::atomic<bool>& stopping) { stopping.wait(false); };
  check_.start(paths_, std::nullopt, dir_.path(), true);
  // Noted during a run that is then stopped; the empty compile list at the end shows that it
  // doesn't leak into the next run.
  check_.noteChanges(paths_, {}, true);
  check_.stop();
  EXPECT_FALSE(check_.running());
  EXPECT_FALSE(check_.take().has_value());
  // A new start after a stop runs to its end.
  check_.before_hand_over = nullptr;
  check_.start(paths_, std::nullopt, dir_.path(), false);
  auto outcome = waitForTake();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->noted.compile.empty());
}

}  // namespace
