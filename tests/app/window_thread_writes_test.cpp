// Opening a project makes no disk wait of its own on the window's thread:
// the files it writes as it opens (the recent projects' list) are flushed to
// disk on the opening's own thread (the one that refreshes the file cache),
// and quitting waits for them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "config/project.h"
#include "support/app_peer.h"
#include "utils/atomic_file.h"

namespace apptest {
namespace {

using testsupport::peer;

// The files (by descriptor's path) flushed on the window's thread and on
// other threads, while the counting flush is in place.
struct Flushes {
  std::mutex mutex;
  std::thread::id window;
  std::vector<std::string> on_window;
  std::vector<std::string> elsewhere;
};
Flushes* gFlushes = nullptr;

int countingFsync(int fd) {
  char buf[1024];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  const std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
  {
    std::lock_guard lock(gFlushes->mutex);
    (std::this_thread::get_id() == gFlushes->window ? gFlushes->on_window : gFlushes->elsewhere).push_back(path);
  }
  return ::fsync(fd);
}

class WindowThreadWrites : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    flushes_.window = std::this_thread::get_id();
    gFlushes = &flushes_;
    saved_ = utils::atomicWriteCalls();
    utils::atomicWriteCalls().fsync = countingFsync;
  }
  void TearDown() override {
    AppTest::TearDown();  // quits the application: it waits for the writes
    utils::atomicWriteCalls() = saved_;
    gFlushes = nullptr;
  }
  std::vector<std::string> onWindow() {
    std::lock_guard lock(flushes_.mutex);
    return flushes_.on_window;
  }
  void forgetWindowFlushes() {
    std::lock_guard lock(flushes_.mutex);
    flushes_.on_window.clear();
  }
  std::vector<std::string> elsewhere() {
    std::lock_guard lock(flushes_.mutex);
    return flushes_.elsewhere;
  }

  Flushes flushes_;
  utils::AtomicWriteCalls saved_{};
};

TEST_F(WindowThreadWrites, OpeningAProjectFlushesNothingOnTheWindowsThread) {
  writeSettings("{}");
  startApp(platform::Size{1280, 800});
  config::Project::createProject(project.path(), "Garden");
  testsupport::writeAll(project / "main.qorl", "=== start {\n    :Guide: \"Hello.\"\n}\n");
  // Opened twice: the second opening also reads and rewrites the list.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    forgetWindowFlushes();  // the project's creation, the closing before
    peer(app).projects.openPath(project.path());
    untilChecked();
    ASSERT_TRUE(peer(app).documents.open(project / "main.qorl"));
    frames(50);
    // The workspace layout's periodic write, which the opened tab changes,
    // is still the window's own and comes once a second of the frames'
    // clock: on a slow machine within these frames. What the opening itself
    // writes is not.
    const auto window = onWindow();
    EXPECT_TRUE(std::none_of(window.begin(), window.end(), [](const std::string& p) {
      return p.find("recents.json") != std::string::npos || p.ends_with("/mirvel");
    })) << testing::PrintToString(window);
    if (round == 0) peer(app).projects.close();
  }
  // The list was written all the same, on the opening's thread, and reads
  // back with the project first.
  const auto recents = config::Project::readRecents();
  ASSERT_FALSE(recents.empty());
  EXPECT_EQ(recents[0].path, project.path());
  const auto other = elsewhere();
  EXPECT_TRUE(std::any_of(other.begin(), other.end(), [](const std::string& p) {
    return p.find("recents.json") != std::string::npos;
  })) << "the list was not flushed on another thread";
}

// Quitting waits for a write still on its way: the list is on disk once the
// application has shut down.
TEST_F(WindowThreadWrites, QuittingWaitsForTheRecentsWrite) {
  writeSettings("{}");
  startApp(platform::Size{1280, 800});
  config::Project::createProject(project.path(), "Garden");
  peer(app).projects.openPath(project.path());
  app->shutdown();
  const std::string text = testsupport::readAll(home / "mirvel/recents.json");
  auto parsed = config::Project::parseRecents(text);
  ASSERT_TRUE(parsed) << text;
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ((*parsed)[0].path, project.path());
}

}  // namespace
}  // namespace apptest
