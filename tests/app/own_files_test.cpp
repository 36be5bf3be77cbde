// The writer's own files beside the project's sources: settings.json in the
// per-user folder, workspace.json and bookmarks.json in the project. A write
// of them that fails is said in the window once; a second instance on the
// same settings and project never writes its unchanged values over the
// first one's; a broken settings.json is said, not only logged; and the
// per-user folder loses what killed writes left there, nothing else.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app_fixture.h"
#include "config/project_files.h"
#include "config/settings.h"
#include "utils/atomic_file.h"
#include "utils/folder_lock.h"
#include "support/app_peer.h"

namespace apptest {
namespace {

namespace pf = config::project_files;
using testsupport::peer;

ssize_t diskFullOnWrite(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

int renameRefused(const char*, const char*) {
  errno = EACCES;
  return -1;
}

class OwnFiles : public AppTest {
 protected:
  void TearDown() override {
    utils::atomicWriteCalls() = saved_calls_;
    AppTest::TearDown();
  }
  // The notice shown, dismissed with Return as the writer would; empty when
  // none shows.
  std::string takeNotice() {
    frame();
    if (!peer(app).overlays.dialog.visible) return {};
    std::string title = peer(app).overlays.dialog.title;
    pressAsTyped("return");
    frame();
    return title;
  }
  // A project with one story, a bookmark set in it, and the disk full from
  // then on: the bookmarks' write fails.
  void failBookmarksWithDiskFull() {
    startWithProject("{}");
    const std::string scene = project / "scene.qorl";
    testsupport::writeAll(scene, "=== start {\n    fin\n}\n");
    frame();
    utils::atomicWriteCalls().write = diskFullOnWrite;
    ASSERT_TRUE(peer(app).bookmarks.toggle(scene, 1));
    peer(app).own_files.saveBookmarks();
  }
  // A process id that ran and no longer does: a child that has ended.
  static pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }

  utils::AtomicWriteCalls saved_calls_ = utils::atomicWriteCalls();
};

TEST_F(OwnFiles, AFailedWriteOfEachIsShownOnceInWords) {
  startWithProject("{}");
  const std::string scene = project / "scene.qorl";
  testsupport::writeAll(scene, "=== start {\n    fin\n}\n");
  const struct {
    const char* why;
    void (*fail)();
    const char* words;
  } failures[] = {
      {"full disk", [] { utils::atomicWriteCalls().write = diskFullOnWrite; }, "the disk is full"},
      {"refused", [] { utils::atomicWriteCalls().rename = renameRefused; }, "permission denied"},
  };
  ASSERT_TRUE(peer(app).bookmarks.toggle(scene, 0));  // bookmarks.json is written once one changed
  peer(app).settings_persistence.persist();  // every file there to begin with
  settleWrites();
  ASSERT_TRUE(testsupport::exists(pf::workspacePath(project.path())));
  ASSERT_TRUE(testsupport::exists(pf::bookmarksPath(project.path())));
  int change = 0;
  for (const auto& f : failures) {
    SCOPED_TRACE(f.why);
    f.fail();
    // settings.json: a changed setting at the settings dialog's close.
    peer(app).code_font_size = static_cast<float>(16 + ++change);
    peer(app).settings_persistence.persist();
    EXPECT_EQ(takeNotice(), std::string("Could not save your settings: ") + f.words);
    peer(app).settings_persistence.persist();
    EXPECT_EQ(takeNotice(), "") << "said once";
    // workspace.json: the layout changed.
    peer(app).panels.sidebar().visible = !peer(app).panels.sidebar().visible;
    frame(3'000);  // the periodic write
    EXPECT_EQ(takeNotice(), std::string("Could not save your workspace layout (open tabs and panels): ") + f.words);
    peer(app).panels.sidebar().visible = !peer(app).panels.sidebar().visible;
    frame(3'000);
    EXPECT_EQ(takeNotice(), "");
    // bookmarks.json: a bookmark set.
    ASSERT_TRUE(peer(app).bookmarks.toggle(scene, static_cast<std::size_t>(change)));
    peer(app).own_files.saveBookmarks();
    EXPECT_EQ(takeNotice(), std::string("Could not save your bookmarks: ") + f.words);

    // Once a write succeeds, the next failure is said again.
    utils::atomicWriteCalls() = saved_calls_;
    peer(app).settings_persistence.persist();
    peer(app).panels.sidebar().visible = !peer(app).panels.sidebar().visible;
    frame(3'000);
    EXPECT_EQ(takeNotice(), "");
    EXPECT_EQ(config::Settings::loadUserSettings().font_size, 16 + change);
    EXPECT_EQ(pf::readWorkspace(project.path()).sidebar_open, peer(app).panels.sidebar().visible);
    EXPECT_EQ(pf::readBookmarks(project.path()).size(), 1u);
  }
}

// The session a failed write could not keep is written at quit, once the
// disk has room again, though the layout did not change since.
TEST_F(OwnFiles, AFailedLayoutIsWrittenAtQuit) {
  startWithProject("{}");
  utils::atomicWriteCalls().write = diskFullOnWrite;
  openWritten("a.qorl", "=== a {\n    fin\n}\n");
  frame(3'000);
  EXPECT_EQ(takeNotice(), "Could not save your workspace layout (open tabs and panels): the disk is full");
  EXPECT_FALSE(testsupport::exists(pf::workspacePath(project.path())));
  utils::atomicWriteCalls() = saved_calls_;
  frame(3'000);
  EXPECT_FALSE(testsupport::exists(pf::workspacePath(project.path()))) << "not tried at every check";
  app->shutdown();
  EXPECT_EQ(pf::readWorkspace(project.path()).open_tabs, std::vector<std::string>{project / "a.qorl"});
}

// A write that fails as the window closes is said before it closes, one
// notice a file, even one said earlier in the session; the window closes
// once the writer has dismissed them. It used to go to the log alone.
TEST_F(OwnFiles, AFailedWriteAtQuitIsSaidBeforeTheWindowCloses) {
  ASSERT_NO_FATAL_FAILURE(failBookmarksWithDiskFull());
  EXPECT_EQ(takeNotice(), "Could not save your bookmarks: the disk is full") << "said in the session";
  peer(app).panels.sidebar().visible = !peer(app).panels.sidebar().visible;

  platform::Event quit;
  quit.type = platform::EventType::quit;
  send(quit);
  frame();
  EXPECT_TRUE(peer(app).running) << "the window waits for the writer";
  EXPECT_EQ(takeNotice(), "Could not save your workspace layout (open tabs and panels): the disk is full");
  EXPECT_TRUE(peer(app).running);
  EXPECT_EQ(takeNotice(), "Could not save your bookmarks: the disk is full");
  EXPECT_FALSE(peer(app).running);
}

// A failure whose notice the writer has not dismissed yet (showing, or
// waiting behind another) is not said a second time when the same write
// fails again at the close.
TEST_F(OwnFiles, AFailureNotYetDismissedIsNotSaidAgainAtQuit) {
  ASSERT_NO_FATAL_FAILURE(failBookmarksWithDiskFull());
  frame();
  ASSERT_EQ(peer(app).overlays.dialog.title, "Could not save your bookmarks: the disk is full");
  // The periodic write of a changed layout fails behind the showing notice.
  peer(app).panels.sidebar().visible = !peer(app).panels.sidebar().visible;
  frame(3'000);
  ASSERT_EQ(peer(app).overlays.questions.noticesWaiting(), 1u);

  platform::Event quit;
  quit.type = platform::EventType::quit;
  send(quit);
  frame();
  EXPECT_TRUE(peer(app).running);
  // The close puts away the notice showing; the waiting one comes first.
  EXPECT_EQ(takeNotice(), "Could not save your workspace layout (open tabs and panels): the disk is full");
  EXPECT_EQ(takeNotice(), "Could not save your bookmarks: the disk is full");
  EXPECT_EQ(takeNotice(), "") << "each said once";
  EXPECT_FALSE(peer(app).running);
}

// Another window holds the settings folder's lock and never lets it go (a
// stopped process): quitting saves the settings without merging after the
// wait, and says so before the window closes.
TEST_F(OwnFiles, SettingsSavedUnmergedAtQuitAreSaidBeforeTheWindowCloses) {
  startWithProject("{}");
  const auto settings = config::Project::mirvelConfigPath("settings.json");
  ASSERT_TRUE(settings);
  const auto saved_wait = config::Settings::lock_wait;
  config::Settings::lock_wait = std::chrono::milliseconds(50);
  {
    const utils::FolderLock other(std::filesystem::path(*settings).parent_path().string());
    ASSERT_TRUE(other.held());
    peer(app).code_font_size = 20;
    platform::Event quit;
    quit.type = platform::EventType::quit;
    send(quit);
    frame();
    EXPECT_TRUE(peer(app).running) << "the window waits for the writer to read why";
    EXPECT_NE(takeNotice().find("without taking in that window's changes"), std::string::npos);
    EXPECT_FALSE(peer(app).running);
  }
  config::Settings::lock_wait = saved_wait;
  EXPECT_NE(testsupport::readAll(*settings).find("\"font_size\": 20"), std::string::npos);
}

// A notice that comes while a question is open waits for its answer.
TEST_F(OwnFiles, ANoticeWaitsForTheOpenQuestion) {
  startWithProject("{}");
  openWritten("a.qorl", "=== a {\n    fin\n}\n");
  peer(app).tabs.bar().tabs[0].modified = true;
  peer(app).quitting.request();  // "Some files have unsaved changes."
  frame();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  const std::string question = peer(app).overlays.dialog.title;
  utils::atomicWriteCalls().write = diskFullOnWrite;
  peer(app).code_font_size = 20;
  peer(app).settings_persistence.persist();
  frame();
  EXPECT_EQ(peer(app).overlays.dialog.title, question) << "the question stays";
  peer(app).overlays.dialog.hide();  // answered
  frame();
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not save your settings: the disk is full");
}

// Two instances on one project: the other one changes the theme, the
// layout and the bookmarks and quits; this one changed only the font size.
// Quitting, it writes its font size into what the other left and nothing
// else of its own.
TEST_F(OwnFiles, ASecondInstanceKeepsTheFirstOnesChanges) {
  startWithProject(R"({"theme_name": "Nord", "font_size": 14})");
  const config::UserSettings theirsBase = config::Settings::loadUserSettings();
  config::UserSettings theirs = theirsBase;
  theirs.theme_name = "Dracula";
  ASSERT_TRUE(config::Settings::saveUserSettings(theirs, &theirsBase));
  pf::Workspace layout;
  layout.sidebar_open = false;
  layout.right_panel_view = "flow_graph";
  ASSERT_TRUE(pf::writeWorkspace(project.path(), layout));
  ASSERT_TRUE(pf::writeBookmarks(project.path(), {{"scene.qorl", {3}}}));
  const std::string workspaceText = testsupport::readAll(pf::workspacePath(project.path()));
  const std::string bookmarksText = testsupport::readAll(pf::bookmarksPath(project.path()));

  peer(app).code_font_size = 18;
  frame(3'000);
  app->shutdown();
  const config::UserSettings now = config::Settings::loadUserSettings();
  EXPECT_EQ(now.theme_name, "Dracula") << "the other instance's change stays";
  EXPECT_EQ(now.font_size, 18) << "this one's change is written";
  EXPECT_EQ(testsupport::readAll(pf::workspacePath(project.path())), workspaceText);
  EXPECT_EQ(testsupport::readAll(pf::bookmarksPath(project.path())), bookmarksText);
}

// A bad byte in settings.json: every setting is back to its default, and the
// window says so (after a broken theme's notice, which shows first).
TEST_F(OwnFiles, ABrokenSettingsFileIsSaid) {
  writeSettings("{\"font_size\": 16,\x01\"tab_width\": 2}");
  testsupport::writeAll(home / "mirvel/themes/Broken.json", "{");
  startApp();
  EXPECT_EQ(takeNotice(), "The theme file Broken.json could not be loaded: 1:2: unexpected end of input; "
                          "expected string literal");
  const std::string notice = takeNotice();
  EXPECT_TRUE(notice.starts_with("Your settings could not be read (settings.json:1:18: ")) << notice;
  EXPECT_TRUE(notice.ends_with("): every setting is back to its default. The file was kept as settings.json.bad."))
      << notice;
  EXPECT_TRUE(testsupport::exists(settingsPath() + ".bad"));
}

// What writes cut short by a killed program left in the per-user folder
// goes at start-up; a file of the user's that only looks like one stays.
TEST_F(OwnFiles, StartUpRemovesTheConfigFoldersLeftovers) {
  const pid_t gone = endedProcess();
  const std::string dir = home / "mirvel";
  const std::string leftovers[] = {
      dir + "/" + utils::tempFileName("settings.json", gone, 0),
      dir + "/" + utils::tempFileName("recents.json", gone, 4),
      dir + "/themes/" + utils::tempFileName("Mine.json", gone, 1),
  };
  const std::string kept[] = {
      dir + "/settings.json.tmp" + std::to_string(gone) + "_0",
      dir + "/themes/Mine.json.tmp",
      dir + "/" + utils::tempFileName("recents.json", ::getpid(), 9),  // a live writer's
  };
  for (const auto& path : leftovers) testsupport::writeAll(path, "partial");
  for (const auto& path : kept) testsupport::writeAll(path, "mine");
  startApp();
  for (const auto& path : leftovers) EXPECT_FALSE(testsupport::exists(path)) << path;
  for (const auto& path : kept) EXPECT_EQ(testsupport::readAll(path), "mine") << path;
}

}  // namespace
}  // namespace apptest
