/*
 * Exercises a refresh of a project's file cache that is started, polled and handed over once, on
 * real temporary folders. Each start is followed either by polling until the cache arrives or by a
 * stop that discards it. The main scenario reuses one refresh object for three rounds over the
 * same folder, where each round relies on the hash file the earlier ones left on disk. It runs
 * both with a thread and with thread creation failing, and expects the same results.
 */
#include "analysis/file_cache_refresh.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace {

using analysis::FileCache;
using analysis::FileCacheRefresh;
using testsupport::TempDir;

// Has the signature of pthread_create and fails as that does when resources run out, without ever
// calling the start routine.
int noRefreshThreadCanStart(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// Polls once a "frame" until the cache is taken.
std::optional<FileCache> takeRefreshed(FileCacheRefresh& refresh) {
  // Gives up after 5000 polls of 2 ms, at least 10 seconds, so a refresh that never finishes fails
  // the test instead of hanging it.
  for (int frame = 0; frame < 5000; ++frame) {
    if (auto cache = refresh.take()) return cache;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

TEST(FileCacheRefreshing, HandsOverTheRefreshedCacheAndWritesTheHashFileOnlyWhenSomethingChanged) {
  for (const bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "on its thread" : "no thread could start");
    TempDir dir;
    testsupport::writeAll(dir / "a.qorl", "=== a {\n}\n");
    std::filesystem::create_directories(dir.path() + "/sub");
    testsupport::writeAll(dir / "sub/b.qorl", "=== b {\n}\n");
    FileCacheRefresh refresh;
    // Has to be set before start, which is where a thread would be created.
    if (!threaded) refresh.start_thread = &noRefreshThreadCanStart;

    refresh.start(dir.path());
    // Holds without a thread too: the refresh counts as running until take has handed the cache
    // over, not merely until the work is done.
    EXPECT_TRUE(refresh.running());
    std::optional<FileCache> cache = takeRefreshed(refresh);
    ASSERT_TRUE(cache.has_value());
    EXPECT_FALSE(refresh.running());
    EXPECT_FALSE(refresh.take().has_value());  // handed over once
    EXPECT_EQ(cache->entries.size(), 2u);
    EXPECT_TRUE(cache->entries.contains(dir.path() + "/a.qorl"));
    EXPECT_TRUE(cache->entries.contains(dir.path() + "/sub/b.qorl"));
    const std::string hashFile = cache->hashFilePath();
    ASSERT_TRUE(std::filesystem::exists(hashFile));

    // Opened again with nothing changed: the stored hashes are all current,
    // and the file is not written again.
    const auto earlier = std::filesystem::last_write_time(hashFile) - std::chrono::hours(1);
    // Backdating by an hour makes a rewrite show in the time even if it came within one tick of
    // the file system's clock.
    std::filesystem::last_write_time(hashFile, earlier);
    refresh.start(dir.path());
    cache = takeRefreshed(refresh);
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ(cache->entries.size(), 2u);
    EXPECT_EQ(std::filesystem::last_write_time(hashFile), earlier);

    // A script changed since: found, and the file written.
    testsupport::writeAll(dir / "a.qorl", "=== a {\n    fin\n}\n");
    refresh.start(dir.path());
    cache = takeRefreshed(refresh);
    ASSERT_TRUE(cache.has_value());
    EXPECT_TRUE(cache->entries.at(dir.path() + "/a.qorl").changed);
    EXPECT_NE(std::filesystem::last_write_time(hashFile), earlier);
  }
}

TEST(FileCacheRefreshing, StoppingDropsWhatTheRefreshFound) {
  TempDir dir;
  testsupport::writeAll(dir / "a.qorl", "=== a {\n}\n");
  FileCacheRefresh refresh;
  refresh.start(dir.path());
  // Comes straight after start, so the refresh may or may not have finished; in either case
  // nothing may be left to take.
  refresh.stop();
  EXPECT_FALSE(refresh.running());
  EXPECT_FALSE(refresh.take().has_value());
}

}  // namespace
