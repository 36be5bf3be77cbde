// Two instances of the program on one project, each a process of its own:
// the bookmarks each sets or clears reach bookmarks.json merged with the
// other's, and an instance that changed none writes none; the key bindings
// each makes or takes back on its settings dialog's Hotkeys page reach
// settings.json merged with the other's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "config/file_transaction.h"
#include "config/project_files.h"
#include "config/settings.h"
#include "e2e_fixture.h"
#include "headless.h"
#include "hotkeys_page.h"
#include "input/key_bindings.h"
#include "support/app_peer.h"
#include "support/cut_step.h"

namespace e2e {
namespace {

namespace pf = config::project_files;
using testsupport::peer;

// The other instance: starts on the project, toggles the marks ("FILE:LINE")
// and quits. Its exit status.
int otherInstance(const std::string& project, std::vector<std::string> marks) {
  marks.insert(marks.begin(), {"toggle-bookmarks", project});
  Child child = spawnChild(marks);
  if (child.pid <= 0) return -1;
  (void)readAllFrom(child.out);
  ::close(child.out);
  return waitChild(child.pid);
}

// bookmarks.json as the program reads it, written out again: a failure
// shows the text.
std::string onDisk(const std::string& root) { return pf::serializeBookmarks(pf::readBookmarks(root)); }
std::string text(const std::vector<pf::BookmarkRecord>& records) { return pf::serializeBookmarks(records); }

ino_t inodeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(E2E, TwoInstancesKeepEachOthersBookmarks) {
  makeGarden();
  logging::Logger::initGlobal();
  auto h = Headless::start();
  ASSERT_TRUE(h);
  ASSERT_TRUE(h->openProject(garden->project));
  app::App& app = *h->app;
  const std::string root = garden->project;
  const std::string mainPath = garden->file("main.qorl");
  const auto toggle = [&](std::size_t line) {
    ASSERT_TRUE(peer(app).bookmarks.toggle(mainPath, line));
    peer(app).own_files.saveBookmarks();
    h->settle();  // written on the writer's thread
  };

  // The other instance marks line 1; this one, which never read it, marks 5.
  ASSERT_EQ(otherInstance(root, {"main.qorl:1"}), 0);
  toggle(5);
  EXPECT_EQ(onDisk(root), text({{"main.qorl", {1, 5}}}));
  // The other instance clears its 1 and marks 2 in shed.qorl; this one marks
  // 7 and brings neither the 1 back nor loses the 2.
  ASSERT_EQ(otherInstance(root, {"main.qorl:1", "shed.qorl:2"}), 0);
  EXPECT_EQ(onDisk(root), text({{"main.qorl", {5}}, {"shed.qorl", {2}}}));
  toggle(7);
  EXPECT_EQ(onDisk(root), text({{"main.qorl", {5, 7}}, {"shed.qorl", {2}}}));
  // This one clears its 5: the other's 2 stays.
  toggle(5);
  EXPECT_EQ(onDisk(root), text({{"main.qorl", {7}}, {"shed.qorl", {2}}}));

  // An instance that changed no bookmark does not write the file when it
  // quits: neither this one nor the other.
  const std::string path = pf::bookmarksPath(root);
  const ino_t before = inodeOf(path);
  const std::string written = testsupport::readAll(path);
  ASSERT_EQ(otherInstance(root, {}), 0);
  h.reset();
  EXPECT_EQ(inodeOf(path), before) << "bookmarks.json was written again";
  EXPECT_EQ(testsupport::readAll(path), written);
  logging::Logger::deinitGlobal();
}

// The other instance: starts on the same settings, runs the steps on its
// Hotkeys page and quits. What went wrong in it, or "".
std::string otherInstanceHotkeys(std::vector<std::string> steps) {
  steps.insert(steps.begin(), "use-hotkeys");
  Child child = spawnChild(steps);
  if (child.pid <= 0) return "not started";
  const std::string said = readAllFrom(child.out);
  ::close(child.out);
  const int status = waitChild(child.pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "status " + std::to_string(status) + ": " + said;
}

// The bindings settings.json holds, one "action char flags" line each, in
// the file's order: a failure shows them.
std::string bindingsOnDisk() {
  std::string out;
  for (const config::HotkeyOverride& o : config::Settings::loadUserSettings().hotkey_overrides) {
    out += o.action + " " + std::to_string(o.ch) + (o.ctrl ? " ctrl" : "") + (o.shift ? " shift" : "") +
           (o.alt ? " alt" : "") + (o.gui ? " gui" : "") + "\n";
  }
  return out;
}

TEST_F(E2E, TwoInstancesKeepEachOthersKeyBindings) {
  makeGarden();
  const input::KeyBindings before = input::KeyBindings::global;  // program-wide: restored at the end
  logging::Logger::initGlobal();
  auto h = Headless::start();
  ASSERT_TRUE(h);
  std::string why;

  // The other instance binds Close Tab to Ctrl+W; this one, started before
  // and never told, binds Quit to Ctrl+Q: both stay.
  ASSERT_EQ(otherInstanceHotkeys({"close_tab=ctrl+w"}), "");
  EXPECT_EQ(bindingsOnDisk(), "close_tab 119 gui\n");
  ASSERT_TRUE(useHotkeysPage(*h, {"quit_app=ctrl+q"}, why)) << why;
  EXPECT_EQ(bindingsOnDisk(), "close_tab 119 gui\nquit_app 113 gui\n");

  // The other instance, started on both, puts every binding back to its
  // default; this one then binds Next Tab: neither Close Tab nor its own
  // Quit comes back.
  ASSERT_EQ(otherInstanceHotkeys({"reset-all"}), "");
  EXPECT_EQ(bindingsOnDisk(), "");
  ASSERT_TRUE(useHotkeysPage(*h, {"next_tab=ctrl+n"}, why)) << why;
  EXPECT_EQ(bindingsOnDisk(), "next_tab 110 gui\n");

  // The other instance, started on that, binds Close Tab again; this one
  // puts its own bindings back to their defaults: Close Tab stays.
  ASSERT_EQ(otherInstanceHotkeys({"close_tab=ctrl+e"}), "");
  ASSERT_TRUE(useHotkeysPage(*h, {"reset-all"}, why)) << why;
  EXPECT_EQ(bindingsOnDisk(), "close_tab 101 gui\n");

  // Quitting changes nothing more.
  h.reset();
  EXPECT_EQ(bindingsOnDisk(), "close_tab 101 gui\n");
  logging::Logger::deinitGlobal();
  input::KeyBindings::global = before;
}

// Two windows open a project at the same moment while a step over its
// files, cut short, waits there without the writer's lock file. One of them
// finishes it; the other says it is being settled (or, opening a moment
// later, finds nothing to do). The files end all new, and neither notice
// says of a file what was not done to it.
TEST_F(E2E, TwoWindowsOpeningAtOnceSettleACutStepOnce) {
  makeGarden();
  const std::string root = std::filesystem::canonical(garden->project).string();
#ifdef MIRVEL_TEST_ASAN
  constexpr int kRounds = 2;
#else
  constexpr int kRounds = 4;
#endif
  constexpr std::size_t kFiles = 40;
  const auto path = [&](std::size_t i) { return root + "/step/f" + std::to_string(i) + ".qorl"; };
  const auto oldText = [](std::size_t i) { return "var gold" + std::to_string(i) + " = 1\n"; };
  const auto newText = [](std::size_t i) { return "var coins" + std::to_string(i) + " = 1\n"; };
  std::filesystem::create_directories(root + "/step");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (std::size_t i = 0; i < kFiles; ++i) testsupport::writeAll(path(i), oldText(i));
    // The step, its process killed before its 13th rename.
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < kFiles; ++i) files.emplace_back(path(i), newText(i));
    const pid_t writer = testsupport::cutShortStep(root, "the rename of gold to coins", files, 12);
    ASSERT_GT(writer, 0);
    ASSERT_TRUE(std::filesystem::remove(root + "/.mirvel/journal-" + std::to_string(writer) + ".lock"));

    const std::string go = garden->work.path() + "/go" + std::to_string(round);
    Child windows[2];
    for (Child& w : windows) {
      w = spawnChild({"open-and-report", root, go});
      ASSERT_GT(w.pid, 0);
    }
    for (Child& w : windows) {
      char ready = 0;
      ASSERT_EQ(::read(w.out, &ready, 1), 1);
    }
    testsupport::writeAll(go, "");
    std::string said[2];
    for (int w = 0; w < 2; ++w) {
      said[w] = readAllFrom(windows[w].out);
      ::close(windows[w].out);
      EXPECT_EQ(waitChild(windows[w].pid), 0) << said[w];
    }
    for (std::size_t i = 0; i < kFiles; ++i) EXPECT_EQ(testsupport::readAll(path(i)), newText(i)) << path(i);
    int finished = 0;
    for (const std::string& s : said) {
      SCOPED_TRACE(s);
      if (s.empty()) continue;  // opened after the other had settled it
      if (s.starts_with("title=Finished the rename of gold to coins, which was cut short when the program stopped.\n")) {
        ++finished;
        // The 28 files it renamed, and the 12 that held the new text already.
        EXPECT_NE(s.find("line=These 28 files now hold the new text:\n"), std::string::npos);
        EXPECT_NE(s.find("line=12 more files held it already and were not touched.\n"), std::string::npos);
        continue;
      }
      EXPECT_EQ(s, "title=Left the rename of gold to coins alone: another window of the program is settling it now.\n"
                   "line=.mirvel/journal-" + std::to_string(writer) + ".json stays until it is finished.\n");
    }
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(std::filesystem::exists(root + "/.mirvel/journal-" + std::to_string(writer) + ".json"));
  }
}

}  // namespace
}  // namespace e2e
