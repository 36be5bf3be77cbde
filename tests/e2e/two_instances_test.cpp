// Two instances of the program on one project, each a process of its own:
// the bookmarks each sets or clears reach bookmarks.json merged with the
// other's, and an instance that changed none writes none; the key bindings
// each makes or takes back on its settings dialog's Hotkeys page reach
// settings.json merged with the other's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "config/project_files.h"
#include "config/settings.h"
#include "e2e_fixture.h"
#include "headless.h"
#include "hotkeys_page.h"
#include "input/key_bindings.h"
#include "support/app_peer.h"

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

}  // namespace
}  // namespace e2e
