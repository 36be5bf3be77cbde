// Scripts changed outside the program, on the fake clock: the poll every two
// seconds, clean tabs reloaded, modified tabs asked about one at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/actions.h"
#include "app/file_actions.h"
#include "app_fixture.h"
#include "config/project.h"
#include "support/app_peer.h"

namespace apptest {
namespace {
using testsupport::peer;

class ExternalChangeTest : public LoggedAppTest {
 protected:
  void SetUp() override {
    LoggedAppTest::SetUp();
    config::Project::createProject(project.path(), "p");
    for (const char* name : {"a", "b", "c", "d", "e"}) testsupport::writeAll(project.path() + "/" + name + ".qorl", "text\n");
    peer(app).projects.openPath(project.path());
    ASSERT_TRUE(peer(app).project.root());
    ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).project.indexing(); }, [&] { peer(app).projects.handOverIndex(); }));
    frame();
  }
  std::string path(const char* name) const { return *peer(app).project.root() + "/" + name + ".qorl"; }
  std::size_t open(const char* name, bool modify) {
    EXPECT_TRUE(peer(app).documents.open(path(name)));
    if (modify) type("mine ");
    return *peer(app).tabs.bar().active;
  }
  std::string askedTab() const {
    const auto* p = peer(app).overlays.active_dialog.as<app::TabQuestion>();
    return peer(app).overlays.dialog.visible && p ? p->tab_id : std::string();
  }
  // The user answers; the answer is taken.
  void answer() {
    peer(app).overlays.dialog.hide();
    peer(app).overlays.active_dialog.deinit();
  }
  std::string logText() const { return testsupport::readAll(home.path() + "/mirvel/mirvel.log"); }
  // A click on the open dialog's button, where the dialog draws it.
  void clickButton(ui::DialogButton wanted) {
    const ui::Rect window{0, 0, 1280, 800};
    for (float y = 0; y < window.height; y += 2) {
      for (float x = 0; x < window.width; x += 4) {
        if (peer(app).overlays.dialog.hitTestButton(window, *peer(app).canvas, x, y) == wanted) {
          click(x, y);
          frame();
          return;
        }
      }
    }
    ADD_FAILURE() << "no such button in the dialog";
  }
  bool askedAbout(const char* name) const {
    return askedTab() == path(name) && peer(app).overlays.dialog.title == "This file has been modified externally.";
  }
};

TEST_F(ExternalChangeTest, CleanTabsReloadAndModifiedTabsAreAskedInTurn) {
  const std::size_t a = open("a", false);
  open("b", true);
  open("c", true);
  open("d", true);
  open("e", false);
  for (const char* name : {"a", "b", "c", "d"}) testsupport::writeAll(path(name), "changed outside\n");
  std::filesystem::remove(path("e"));

  // Nothing before two seconds have passed since the last poll.
  frame();
  EXPECT_EQ(peer(app).tabs.buffer(a)->text(), "text\n");
  frames(2'000);
  EXPECT_EQ(peer(app).tabs.buffer(a)->text(), "changed outside\n");
  EXPECT_FALSE(peer(app).tabs.bar().tabs[a].modified);
  EXPECT_EQ(peer(app).tabs.bar().tabs.size(), 5u);  // the removed file's tab stays

  // One question at a time; a queued tab closed meanwhile is dropped.
  std::vector<std::string> modified = {path("b"), path("c"), path("d")};
  const std::string first = askedTab();
  ASSERT_NE(std::ranges::find(modified, first), modified.end());
  EXPECT_EQ(peer(app).overlays.dialog.title, "This file has been modified externally.");
  std::erase(modified, first);
  for (std::size_t i = 0; i < peer(app).tabs.bar().tabs.size(); ++i) {
    if (peer(app).tabs.bar().tabs[i].id == modified[0]) peer(app).documents.forceClose(i);
  }
  frame();
  EXPECT_EQ(askedTab(), first);  // never over the open question
  answer();
  frame();
  EXPECT_EQ(askedTab(), modified[1]);
  answer();
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);

  const std::string log = logText();
  EXPECT_NE(log.find("external change: " + path("b")), std::string::npos);
  EXPECT_NE(log.find("external remove: " + path("e")), std::string::npos);
}

TEST_F(ExternalChangeTest, NoPollBeforeTwoSecondsNorBeforeABackwardClockCatchesUp) {
  const std::size_t a = open("a", false);
  testsupport::writeAll(path("a"), "one\n");
  frames(2'000);
  ASSERT_EQ(peer(app).tabs.buffer(a)->text(), "one\n");
  // The clock going backwards counts as no time passed.
  testsupport::writeAll(path("a"), "two\n");
  host->wall_ns -= 1'000'000'000;
  frames(1'000);
  EXPECT_EQ(peer(app).tabs.buffer(a)->text(), "one\n");
  frames(2'100);
  EXPECT_EQ(peer(app).tabs.buffer(a)->text(), "two\n");
  // A program's own save is no outside change.
  type("x");
  peer(app).documents.saveActive();
  frames(2'100);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).tabs.buffer(a)->text(), "xtwo\n");
}

TEST_F(ExternalChangeTest, FilesTheProgramCreatesAreNeverChangesFromOutside) {
  // New File, a name, Return, and typing straight away.
  peer(app).file_actions.createFileAtRoot();
  type("fresh");
  key("return");
  frame();
  ASSERT_EQ(peer(app).tabs.active()->id, path("fresh"));
  type("// typed at once");
  // And a duplicate beside it.
  peer(app).overlays.context_menu.context_path = path("a");
  app::actions::duplicateFile(*app);
  ASSERT_EQ(testsupport::readAll(path("a_copy")), "text\n");
  frames(4'100);
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  EXPECT_EQ(logText().find("external change"), std::string::npos) << logText();

  key("ctrl+s");
  frame();
  EXPECT_EQ(testsupport::readAll(path("fresh")), "// typed at once\n");  // formatted
  EXPECT_FALSE(peer(app).tabs.active()->modified);
}

TEST_F(ExternalChangeTest, SaveNeverWritesOverAnOutsideChangeUnasked) {
  // A story source the poll sees, and a note it never looks at.
  testsupport::writeAll(*peer(app).project.root() + "/n.md", "text\n");
  for (const std::string& file : {path("b"), *peer(app).project.root() + "/n.md"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(peer(app).documents.open(file));
    type("// mine ");
    const std::size_t tab = *peer(app).tabs.bar().active;
    testsupport::writeAll(file, "theirs\n");

    // Ctrl+S before any poll: the question, and nothing written.
    key("ctrl+s");
    frame();
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(askedTab(), file);
    EXPECT_EQ(peer(app).overlays.dialog.title, "This file has been modified externally.");
    EXPECT_EQ(testsupport::readAll(file), "theirs\n");

    // Return is Cancel: nothing written, nothing reloaded.
    key("return");
    frames(2'100);
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(testsupport::readAll(file), "theirs\n");
    EXPECT_EQ(peer(app).tabs.buffer(tab)->text(), "// mine text\n");
    EXPECT_TRUE(peer(app).tabs.bar().tabs[tab].modified);

    // Whatever was answered before, the next save asks again.
    key("ctrl+s");
    frame();
    ASSERT_EQ(askedTab(), file);
    EXPECT_EQ(testsupport::readAll(file), "theirs\n");
    clickButton(ui::DialogButton::save_to_disk);
    EXPECT_EQ(testsupport::readAll(file), "// mine text\n");
    EXPECT_FALSE(peer(app).tabs.bar().tabs[tab].modified);

    // Written by the program itself: the next save asks nothing.
    type("more ");
    key("ctrl+s");
    frames(2'100);
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(testsupport::readAll(file), "// mine more text\n");
  }
}

// The file cache of an opening project comes from a thread of its own. Until
// it arrives, a save still compares the file with what its tab last read,
// and the program's own saves made meanwhile are not taken for outside
// changes once it has arrived.
TEST_F(ExternalChangeTest, SavesBeforeTheOpeningsFileCacheArrivesAreStillChecked) {
  // The refresh has hashed every script and waits to hand the cache over
  // (let go whatever happens, so the fixture's end can join it).
  static std::atomic<bool> hashed, release;
  hashed = false;
  release = false;
  const std::shared_ptr<void> letGo(nullptr, [](void*) { release = true; });
  peer(app).project.refreshThread().before_hand_over = [](const std::atomic<bool>&) {
    hashed = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  peer(app).projects.openPath(project.path());
  (void)testsupport::waitFor([&] { return hashed.load(); });
  ASSERT_TRUE(hashed);
  frame();
  ASSERT_EQ(peer(app).project.fileCache(), nullptr);

  // Changed outside, then saved over: the question, and nothing written.
  const std::size_t a = open("a", true);
  testsupport::writeAll(path("a"), "theirs\n");
  key("ctrl+s");
  frame();
  EXPECT_TRUE(askedAbout("a"));
  EXPECT_EQ(testsupport::readAll(path("a")), "theirs\n");
  key("return");  // Cancel
  frame();
  EXPECT_TRUE(peer(app).tabs.bar().tabs[a].modified);

  // A script only the program changed is written.
  const std::size_t b = open("b", true);
  key("ctrl+s");
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  const std::string saved = testsupport::readAll(path("b"));
  EXPECT_EQ(saved, peer(app).tabs.buffer(b)->text());
  EXPECT_NE(saved, "text\n");

  // The cache arrives (hashed before both writes), and the polls after it:
  // the outside change is still one (the tab differs from the disk), the
  // program's own save is not.
  release = true;
  untilChecked();
  ASSERT_NE(peer(app).project.fileCache(), nullptr);
  frames(2'100);
  EXPECT_TRUE(askedAbout("a"));
  answer();
  frames(2'100);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).tabs.buffer(b)->text(), saved);
  EXPECT_FALSE(peer(app).tabs.bar().tabs[b].modified);
  EXPECT_EQ(peer(app).tabs.buffer(a)->text(), "mine text\n");
  EXPECT_EQ(testsupport::readAll(path("a")), "theirs\n");
}

TEST_F(ExternalChangeTest, ReloadFromDiskOverUnsavedTextIsOneUndoStep) {
  const std::size_t b = open("b", false);
  type("// mine ");
  for (int i = 0; i < 3; ++i) key("left");
  testsupport::writeAll(path("b"), "changed outside\n");
  frames(2'100);
  ASSERT_TRUE(askedAbout("b"));
  clickButton(ui::DialogButton::reload_from_disk);
  EXPECT_EQ(peer(app).tabs.buffer(b)->text(), "changed outside\n");
  EXPECT_FALSE(peer(app).tabs.bar().tabs[b].modified);

  key("ctrl+z");
  frame();
  EXPECT_EQ(peer(app).tabs.buffer(b)->text(), "// mine text\n");
  EXPECT_TRUE(peer(app).tabs.bar().tabs[b].modified);
  EXPECT_EQ(peer(app).code_editor->buffer().primary().position(), (core::Position{0, 5}));
  // The file was read since: saving the text brought back asks nothing.
  key("ctrl+s");
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(testsupport::readAll(path("b")), "// mine text\n");
}

TEST_F(ExternalChangeTest, AWriteSeenFirstByTheProgramsOwnRefreshStillReachesItsTabs) {
  const std::size_t a = open("a", false);
  open("b", true);
  open("c", true);
  testsupport::writeAll(path("a"), "theirs\n");
  testsupport::writeAll(path("b"), "theirs\n");
  // The program's own save of c walks the project before the poll does.
  key("ctrl+s");
  frame();
  EXPECT_EQ(peer(app).tabs.buffer(a)->text(), "theirs\n");
  EXPECT_TRUE(askedAbout("b"));
}

}  // namespace
}  // namespace apptest
