// Saves that must survive the process being killed at any moment or running
// out of room: a child process (this executable's second entry) saves in a
// loop or on a full disk, and the parent reads what is left on disk with the
// program's own strict readers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "config/project.h"
#include "config/project_files.h"
#include "config/settings.h"
#include "child_process.h"
#include "e2e_fixture.h"
#include "headless.h"
#include "locale/locale.h"
#include "save_versions.h"
#include "support/test_support.h"
#include "config/json.h"
#include "utils/atomic_file.h"
#include "support/app_peer.h"

namespace e2e {
namespace {
using testsupport::peer;

constexpr const char* kSaveSettings =
    R"({"window_width": 1280, "window_height": 800, "update_check_enabled": false,)"
    R"( "format_on_save": true, "stamp_ids_on_save": true})";

// The atomic writer's temporary name (its check included).
bool writerTempName(std::string_view name) { return utils::tempFileOwner(name).has_value(); }

// What the saving loop leaves on disk, read back strictly after each kill.
struct SaveCheck {
  const Garden& garden;
  std::vector<std::string> originals;  // the sources' texts before the first child
  std::set<std::string> seen;          // files that existed once (they must stay)
  std::set<std::string> temps;         // temporary files left behind

  void checkProject() {
    const std::string& root = garden.project;
    for (std::size_t i = 0; i < kSavedSources.size(); ++i) {
      const std::string path = root + "/" + std::string(kSavedSources[i]);
      const std::string text = testsupport::readAll(path);
      if (text == originals[i]) continue;
      const auto version = claimedVersion(text);
      ASSERT_TRUE(version && text == versionText(i, *version)) << path << " holds neither its old text nor a "
                                                                << "whole version:\n" << text;
    }
    auto parses = [&](const std::string& path, auto&& parse) {
      if (!std::filesystem::exists(path)) {
        EXPECT_FALSE(seen.contains(path)) << path << " disappeared";
        return;
      }
      seen.insert(path);
      const std::string text = testsupport::readAll(path);
      EXPECT_FALSE(text.empty()) << path;
      EXPECT_TRUE(parse(text)) << path << " does not parse:\n" << text;
    };
    parses(home() + "/mirvel/settings.json",
          [](const std::string& t) { return config::Settings::parseUserSettings(t).has_value(); });
    parses(config::project_files::workspacePath(root),
          [](const std::string& t) { return config::project_files::parseWorkspace(t).has_value(); });
    parses(config::project_files::bookmarksPath(root),
          [](const std::string& t) { return config::project_files::parseBookmarks(t).has_value(); });
    parses(root + "/.mirvel/cache/file_hashes.json", [](const std::string& t) {
      auto doc = config::json::parse(t);
      return doc && doc->is_object();
    });
    parses(root + "/.mirvel/saves/run.json", [](const std::string& t) {
      auto doc = config::json::parse(t);
      return doc && doc->is_object();
    });
    parses(root + "/main.qorl.csv", [](const std::string& t) {
      return t.starts_with("\"id\",") && locale::Locale::CsvIndex::read(t).has_value();
    });
    // Temporary files only under the writer's own naming.
    for (const auto& folder : {root, root + "/.mirvel", root + "/.mirvel/cache", root + "/.mirvel/saves",
                               home() + "/mirvel"}) {
      if (!std::filesystem::is_directory(folder)) continue;
      for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp") == std::string::npos) continue;
        EXPECT_TRUE(writerTempName(name)) << "a stray file " << folder << "/" << name;
        temps.insert(folder + "/" + name);
      }
    }
  }
  std::string home() const { return garden.home.path(); }
};

// The kills run in groups, each a test of its own (a process of its own
// under ctest), so that no one process holds them all against its time limit
// on a slow or busy machine. Each kill draws its moment from a generator of
// its own, so a kill is the same whichever group makes it.
constexpr int kSaveKillGroups = 4;

class SavesKilled : public E2E, public ::testing::WithParamInterface<int> {};

TEST_P(SavesKilled, LeaveEveryFileWholeOrAsItWas) {
  makeGarden(kSaveSettings);
  for (std::size_t i = 2; i < kSavedSources.size(); ++i) {
    testsupport::writeAll(garden->file(std::string(kSavedSources[i])), versionText(i, 0));
  }
  SaveCheck check{*garden, {}, {}, {}};
  for (std::string_view name : kSavedSources) {
    check.originals.push_back(testsupport::readAll(garden->file(std::string(name))));
  }

#ifdef MIRVEL_TEST_ASAN
  // Each child starts, and its loop runs, several times slower under the
  // sanitizer: fewer kills, spread over as many rounds of the loop.
  constexpr int kKills = 24;
  std::uniform_int_distribution<int> delayUs(0, 1'350'000);
#else
  constexpr int kKills = 100;
  std::uniform_int_distribution<int> delayUs(0, 450'000);  // a round of the loop takes 100-300 ms
#endif
  const int group = GetParam();
  const int first = kKills * group / kSaveKillGroups;
  const int end = kKills * (group + 1) / kSaveKillGroups;
  for (int run = first; run < end; ++run) {
    SCOPED_TRACE("kill " + std::to_string(run + 1));
    std::mt19937 random(43 + static_cast<unsigned>(run));
    Child child = spawnChild({"save-loop", garden->project, std::to_string(1 + run * 100'000), "@ready"}, "@ready");
    ASSERT_GT(child.pid, 0);
    pollfd p{child.out, POLLIN, 0};
    const int ready = ::poll(&p, 1, 60'000);
    char byte = 0;
    const bool started = ready == 1 && ::read(child.out, &byte, 1) == 1;
    // The kill lands anywhere in the loop's saves: the seeded delay is the test.
    // A group's last kill waits for the loop to have exported the CSV once,
    // however slow the machine, so that every group kills past it too.
    if (started && run == end - 1) {
      (void)testsupport::waitFor([&] { return std::filesystem::exists(garden->project + "/main.qorl.csv"); });
    }
    if (started) std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(child.pid, SIGKILL);
    const int status = waitChild(child.pid);
    ::close(child.out);
    ASSERT_TRUE(started) << "the child did not reach its loop (status " << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    check.checkProject();
    if (HasFailure()) return;
  }
  EXPECT_TRUE(check.seen.contains(garden->project + "/main.qorl.csv")) << "the loop never got as far as the CSV";

  // The program's own view of the folder afterwards: temporary files are never
  // listed, indexed or hashed.
  logging::Logger::initGlobal();
  auto h = Headless::start();
  ASSERT_TRUE(h);
  ASSERT_TRUE(h->openProject(garden->project));
  for (const auto& entry : peer(h->app).views.file_tree.entries()) {
    EXPECT_EQ(entry.path.find(".tmp"), std::string::npos) << entry.path;
  }
  for (const auto& [path, _] : peer(h->app).project.index()->symbols) EXPECT_EQ(path.find(".tmp"), std::string::npos) << path;
  for (const auto& [path, _] : peer(h->app).project.fileCache()->entries) {
    EXPECT_EQ(path.find(".tmp"), std::string::npos) << path;
  }
  h.reset();
  logging::Logger::deinitGlobal();
  std::cout << "kills: " << end - first << ", temporary files left: " << check.temps.size() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Rounds, SavesKilled, ::testing::Range(0, kSaveKillGroups));

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A save that cannot reach the disk, from a file size limit below the new
// text (with the program's own signal set-up: the child ignores nothing
// itself), a read-only project folder or a read-only file in a folder anyone
// may write (the child gives up root before saving): the process lives on,
// the old file stays, the tab stays modified,
// the window says which file could not be saved and why, the log names the
// failed write with its error, quitting asks, "Save" keeps the program
// running and "Close Without Saving" ends it with the old file as it was;
// where the writer's own files cannot be written either (the child owns
// neither the settings folder nor .mirvel), the window first says so and
// closes once the notices are dismissed.
TEST_F(E2E, SaveOnFullDiskOrReadOnlyFolder) {
  struct Case {
    const char* mode;
    const char* error;
    const char* reason;
    const char* close_notices;
  };
  // The child, not root, may write neither the settings folder nor .mirvel.
  // The layout's periodic write fails just before the quit, so its notice
  // comes first, and the same failure at the close is not said again: each
  // is said once.
  constexpr const char* kOwnFilesDenied =
      "Could not save your settings: permission denied;"
      "Could not save your workspace layout (open tabs and panels): permission denied;";
  auto noticesOf = [](std::string_view list) {
    std::multiset<std::string> each;
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = list.find(';', at);
      each.emplace(list.substr(at, end - at));
      at = end == std::string_view::npos ? list.size() : end + 1;
    }
    return each;
  };
  for (const Case c : {Case{"fsize", "FileTooBig", "the file is larger than the system's file size limit", ""},
                       Case{"readonly", "AccessDenied", "permission denied", kOwnFilesDenied},
                       Case{"readonly_file", "AccessDenied", "permission denied", kOwnFilesDenied}}) {
    SCOPED_TRACE(c.mode);
    makeGarden();
    const std::string mainPath = garden->file("main.qorl");
    const std::string before = testsupport::readAll(mainPath);
    struct stat st{};
    ASSERT_EQ(::stat(mainPath.c_str(), &st), 0);
    // The child, no longer root, must reach the project through its parent.
    ::chmod(garden->work.path().c_str(), 0755);
    if (std::string_view(c.mode) == "readonly") ::chmod(garden->project.c_str(), 0555);
    if (std::string_view(c.mode) == "readonly_file") {
      // Only the file's own bits forbid the write: a new file could be put in its place.
      ::chmod(garden->project.c_str(), 0777);
      ::chmod(mainPath.c_str(), 0444);
      ASSERT_EQ(::stat(mainPath.c_str(), &st), 0);
    }
    Child child = spawnChild({"save-where-full", garden->project, c.mode});
    ASSERT_GT(child.pid, 0);
    const std::string report = readAllFrom(child.out);
    ::close(child.out);
    const int status = waitChild(child.pid);
    ::chmod(garden->project.c_str(), 0755);
    ::chmod(mainPath.c_str(), 0644);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << report;
    EXPECT_NE(report.find("saved=0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("modified=1\n"), std::string::npos) << report;
    EXPECT_NE(report.find(std::string("notice=Could not save main.qorl: ") + c.reason + "\n"), std::string::npos)
        << report;
    const bool told = *c.close_notices != '\0';
    for (const std::string& line : {std::string("asked=1\n"), std::string("running_after_save=1\n"),
                                   std::string("modified_after_save=1\n"), std::string("asked_again=1\n"),
                                   std::string(told ? "running_after_close=1\n" : "running_after_close=0\n"),
                                   std::string("running_after_notices=0\n")}) {
      EXPECT_NE(report.find(line), std::string::npos) << line << report;
    }
    const std::size_t notices = report.find("close_notices=");
    ASSERT_NE(notices, std::string::npos) << report;
    const std::size_t from = notices + std::string_view("close_notices=").size();
    EXPECT_EQ(noticesOf(std::string_view(report).substr(from, report.find('\n', from) - from)),
              noticesOf(c.close_notices))
        << report;
    EXPECT_EQ(testsupport::readAll(mainPath), before);
    struct stat after{};
    ASSERT_EQ(::stat(mainPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    const std::size_t at = report.find("log=");
    ASSERT_NE(at, std::string::npos);
    const std::string log = testsupport::readAll(report.substr(at + 4, report.find('\n', at) - at - 4));
    EXPECT_NE(log.find("write " + mainPath + " failed: " + c.error), std::string::npos) << log;
    for (const auto& e : std::filesystem::directory_iterator(garden->project)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    garden.reset();
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A project of its own: defs.qorl declares `gold`, and 300 scripts in ten
// folders use it twice each.
constexpr std::size_t kRenamedScripts = 300;

std::string usesText(std::size_t i, std::string_view name) {
  const std::string n(name);
  return "var use_" + std::to_string(i) + " = " + n + " + " + std::to_string(i) + "\n// spend\nuse_" +
         std::to_string(i) + " = " + n + "\n";
}

// Which name every file holds: all "gold", all "coins", or none on a mix
// (each file whole and every file agreeing).
std::optional<std::string> commonName(const std::string& root, std::string& why) {
  std::optional<std::string> seen;
  auto agree = [&](const std::string& path, const std::string& name) {
    if (!seen) seen = name;
    if (*seen == name) return true;
    why = path + " holds " + name + " where others hold " + *seen;
    return false;
  };
  const std::string defs = testsupport::readAll(root + "/defs.qorl");
  if (defs != "var gold = 1\n" && defs != "var coins = 1\n") {
    why = "defs.qorl holds: " + defs;
    return std::nullopt;
  }
  if (!agree(root + "/defs.qorl", defs == "var gold = 1\n" ? "gold" : "coins")) return std::nullopt;
  for (std::size_t i = 0; i < kRenamedScripts; ++i) {
    const std::string path = root + "/part" + std::to_string(i % 10) + "/s" + std::to_string(i) + ".qorl";
    const std::string text = testsupport::readAll(path);
    const char* name = text == usesText(i, "gold") ? "gold" : text == usesText(i, "coins") ? "coins" : nullptr;
    if (!name) {
      why = path + " holds neither whole text:\n" + text;
      return std::nullopt;
    }
    if (!agree(path, name)) return std::nullopt;
  }
  return seen;
}

std::vector<std::string> journalsIn(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(root + "/.mirvel")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("journal-") && name.ends_with(".json")) out.push_back(e.path().string());
  }
  return out;
}

// The rename's kill rounds run in groups, each group a test of its own (a
// process of its own under ctest), so that no one process holds all the
// rounds against its time limit on a slow or busy machine. Each round draws
// its moment from a generator of its own, so a round is the same whichever
// group runs it.
constexpr int kRenameRoundGroups = 4;
#ifdef MIRVEL_TEST_ASAN
// Every start of the program is several times slower under the sanitizer.
constexpr int kRenameRounds = 8;
#else
constexpr int kRenameRounds = 24;
#endif

class RenameKilled : public E2E, public ::testing::WithParamInterface<int> {};

// A rename over 300 closed files and the open tab of the declaration, the
// program killed at random moments and right before chosen renames of the
// put-in-place step: after each kill the next opening of the project (the
// program's own recovery) leaves every file all old or all new, and says so
// on screen when it finished or undid a step. MIRVEL_KILL_ROUNDS sets the
// number of rounds of all the groups together.
TEST_P(RenameKilled, AtAnyMomentIsAllOrNothing) {
  makeGarden(kSaveSettings);
  std::filesystem::create_directories(garden->work.path() + "/many");
  const std::string root = std::filesystem::canonical(garden->work.path() + "/many").string();
  ASSERT_TRUE(config::Project::createProject(root, "Many"));
  testsupport::writeAll(root + "/defs.qorl", "var gold = 1\n");
  for (std::size_t i = 0; i < kRenamedScripts; ++i) {
    testsupport::writeAll(root + "/part" + std::to_string(i % 10) + "/s" + std::to_string(i) + ".qorl",
                          usesText(i, "gold"));
  }
  int rounds = kRenameRounds;
  if (const char* env = std::getenv("MIRVEL_KILL_ROUNDS")) rounds = std::max(1, std::atoi(env));
  const int group = GetParam();
  const int first = rounds * group / kRenameRoundGroups;
  const int end = rounds * (group + 1) / kRenameRoundGroups;
  std::uniform_int_distribution<int> delayUs(0, 1'500'000);
  // The files of a step: the 300 scripts and defs.qorl.
  std::uniform_int_distribution<long> renameIndex(0, static_cast<long>(kRenamedScripts));
  std::map<std::string, int> outcomes;
  logging::Logger::initGlobal();
  for (int round = first; round < end; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    std::mt19937 random(78 + static_cast<unsigned>(round));
    // Odd rounds end right before a chosen rename of the step; even ones at
    // a random moment.
    const bool atRename = round % 2 == 1;
    const long killAt = atRename ? renameIndex(random) : -1;
    Child child = spawnChild({"rename-loop", root, "@ready", std::to_string(killAt)}, "@ready");
    ASSERT_GT(child.pid, 0);
    pollfd p{child.out, POLLIN, 0};
    char byte = 0;
    const bool started = ::poll(&p, 1, 120'000) == 1 && ::read(child.out, &byte, 1) == 1;
    if (started && !atRename) {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
      ::kill(child.pid, SIGKILL);
    }
    const int status = waitChild(child.pid);
    ::close(child.out);
    ASSERT_TRUE(started) << "the child did not reach its loop (status " << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const bool cut = !journalsIn(root).empty();

    // The next start.
    auto h = Headless::start();
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->openProject(root));
    std::string why;
    const std::optional<std::string> name = commonName(root, why);
    ASSERT_TRUE(name) << why;
    EXPECT_TRUE(journalsIn(root).empty());
    const ui::Dialog& notice = peer(h->app).overlays.dialog;
    if (cut) {
      ASSERT_TRUE(notice.visible);
      const bool finished = notice.title.starts_with("Finished the rename of ");
      EXPECT_TRUE(finished || notice.title.starts_with("Undid the rename of ")) << notice.title;
      EXPECT_NE(notice.title.find(", which was cut short when the program stopped"), std::string::npos)
          << notice.title;
      // A finished rename ends in the name it was going to.
      if (finished) {
        EXPECT_TRUE(notice.title.ends_with(" to " + *name + ", which was cut short when the program stopped."))
            << notice.title;
      }
      ASSERT_FALSE(notice.lines.empty());
      // The files it changed, then those that held that text already:
      // 301 in all (or all 301 already new, when the kill came after the
      // last rename).
      const std::string& first = notice.lines[0].text;
      std::size_t changed = 0, already = 0;
      if (first == "All 301 files already held the new text; no file was changed.") {
        EXPECT_TRUE(finished);
        already = 301;
      } else {
        const std::string changedText = finished ? " now hold the new text:" : " hold their old text again:";
        // "... and was not touched." for one file.
        const std::string alreadyText = finished ? " held it already and w" : " still held their old text and w";
        for (const auto& line : notice.lines) {
          std::size_t n = 0;
          const std::string& text = line.text;
          if (text.ends_with(changedText) && std::sscanf(text.c_str(), "These %zu file", &n) == 1) changed = n;
          if (text == (finished ? "This file now holds the new text:" : "This file holds its old text again:")) changed = 1;
          if (text.find(alreadyText) != std::string::npos && std::sscanf(text.c_str(), "%zu more file", &n) == 1) already = n;
        }
        EXPECT_GT(changed, 0u) << first;
      }
      EXPECT_EQ(changed + already, 301u) << first;
      ++outcomes[finished ? "finished" : "undone"];
    } else {
      EXPECT_FALSE(notice.visible) << notice.title;
      ++outcomes["not cut in the step"];
    }
    // The tab and the index follow the files.
    ASSERT_TRUE(peer(h->app).documents.open(root + "/defs.qorl"));
    EXPECT_EQ(peer(h->app).tabs.active()->id, root + "/defs.qorl");
    EXPECT_EQ(peer(h->app).project.index()->findReferencesInternal(*name, 0).size(), 2 * kRenamedScripts + 1);
    h.reset();
    // No temporary file of a dead process is left: the opening removed them.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      EXPECT_FALSE(utils::tempFileOwner(e.path().filename().string())) << e.path();
    }
    if (HasFailure()) break;
  }
  logging::Logger::deinitGlobal();
  std::cout << "kill rounds " << first + 1 << " to " << end << " of " << rounds;
  for (const auto& [what, n] : outcomes) std::cout << ", " << what << ": " << n;
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Rounds, RenameKilled, ::testing::Range(0, kRenameRoundGroups));

}  // namespace
}  // namespace e2e
