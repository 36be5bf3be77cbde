// Two instances of the program on one project, each a process of its own:
// the bookmarks each sets or clears reach bookmarks.json merged with the
// other's, and an instance that changed none writes none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "config/project_files.h"
#include "e2e_fixture.h"
#include "headless.h"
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

}  // namespace
}  // namespace e2e
