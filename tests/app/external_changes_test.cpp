// Scripts changed outside the program, on the fake clock: the poll every two
// seconds, clean tabs reloaded, modified tabs asked about one at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "config/project.h"

namespace apptest {
namespace {

class ExternalChangeTest : public LoggedAppTest {
 protected:
  void SetUp() override {
    LoggedAppTest::SetUp();
    config::Project::createProject(project.path(), "p");
    for (const char* name : {"a", "b", "c", "d", "e"}) testsupport::writeAll(project.path() + "/" + name + ".qorl", "text\n");
    app->openProjectPath(project.path());
    ASSERT_TRUE(app->project.root());
    for (int i = 0; i < 2000 && app->project.indexing(); ++i) {
      app->handOverIndex();
      ::usleep(1000);
    }
    frame();
  }
  std::string path(const char* name) const { return *app->project.root() + "/" + name + ".qorl"; }
  std::size_t open(const char* name, bool modify) {
    EXPECT_TRUE(app->openFileInTab(path(name)));
    if (modify) type("mine ");
    return *app->tabs.bar().active;
  }
  std::string askedTab() const {
    const auto* p = std::get_if<dialogs::UnsavedChangesPayload>(&app->active_dialog.payload());
    return app->dialog.visible && p ? p->tab_id : std::string();
  }
  // The user answers; the answer is taken.
  void answer() {
    app->dialog.visible = false;
    app->active_dialog.deinit();
  }
  std::string logText() const { return testsupport::readAll(home.path() + "/mirvel/mirvel.log"); }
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
  EXPECT_EQ(app->tabs.buffer(a)->text(), "text\n");
  frames(2'000);
  EXPECT_EQ(app->tabs.buffer(a)->text(), "changed outside\n");
  EXPECT_FALSE(app->tabs.bar().tabs[a].modified);
  EXPECT_EQ(app->tabs.bar().tabs.size(), 5u);  // the removed file's tab stays

  // One question at a time; a queued tab closed meanwhile is dropped.
  std::vector<std::string> modified = {path("b"), path("c"), path("d")};
  const std::string first = askedTab();
  ASSERT_NE(std::ranges::find(modified, first), modified.end());
  EXPECT_EQ(app->dialog.title, "This file has been modified externally.");
  std::erase(modified, first);
  for (std::size_t i = 0; i < app->tabs.bar().tabs.size(); ++i) {
    if (app->tabs.bar().tabs[i].id == modified[0]) app->forceCloseTabAt(i);
  }
  frame();
  EXPECT_EQ(askedTab(), first);  // never over the open question
  answer();
  frame();
  EXPECT_EQ(askedTab(), modified[1]);
  answer();
  frame();
  EXPECT_FALSE(app->dialog.visible);

  const std::string log = logText();
  EXPECT_NE(log.find("external change: " + path("b")), std::string::npos);
  EXPECT_NE(log.find("external remove: " + path("e")), std::string::npos);
}

TEST_F(ExternalChangeTest, NoPollBeforeTwoSecondsNorBeforeABackwardClockCatchesUp) {
  const std::size_t a = open("a", false);
  testsupport::writeAll(path("a"), "one\n");
  frames(2'000);
  ASSERT_EQ(app->tabs.buffer(a)->text(), "one\n");
  // The clock going backwards counts as no time passed.
  testsupport::writeAll(path("a"), "two\n");
  host->wall_ns -= 1'000'000'000;
  frames(1'000);
  EXPECT_EQ(app->tabs.buffer(a)->text(), "one\n");
  frames(2'100);
  EXPECT_EQ(app->tabs.buffer(a)->text(), "two\n");
  // A program's own save is no outside change.
  type("x");
  app->saveActiveTab();
  frames(2'100);
  EXPECT_FALSE(app->dialog.visible);
  EXPECT_EQ(app->tabs.buffer(a)->text(), "xtwo\n");
}

}  // namespace
}  // namespace apptest
