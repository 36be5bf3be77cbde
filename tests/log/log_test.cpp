/*
 * Exercises the logger against real files in a temporary config folder: a test seeds the folder,
 * opens the global logger, writes scoped lines, closes it and compares the file text. Opening adds
 * two lines and closing adds one, so expected line counts are three above what the test wrote. The
 * logger is shared by the whole process, which is why the fixture closes it after each test. Near
 * the end the allocation operators are replaced, for the entire test program, to show that a log
 * call takes no heap memory.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using logging::Logger;
using logging::Scope;
using testsupport::EnvVar;
using testsupport::TempDir;

// 2024-01-05 03:07:09.004 UTC.
constexpr std::int64_t kFixedNanos = 1704424029LL * 1'000'000'000 + 4'000'000;
// Given to initGlobal as the clock, it makes the stamps equal kStamp, so whole lines can be
// compared.
std::int64_t fixedClock() noexcept { return kFixedNanos; }
constexpr std::string_view kStamp = "[2024-01-05 03:07:09.004]";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    // Text after the last newline is kept as a line, while a final newline adds no empty one:
    // "a\nb\n" gives two entries.
    if (nl == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::string stamp(std::int64_t nanos) {
  char buf[64];
  logging::LineBuffer b(buf, sizeof buf);
  EXPECT_TRUE(logging::formatTimestamp(nanos, b));
  return std::string(b.view());
}

TEST(LogTimestamp, UtcCalendar) {
  struct Case {
    std::int64_t seconds;
    std::int64_t millis;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, "[1970-01-01 00:00:00.000]"},
      {1704424029, 4, "[2024-01-05 03:07:09.004]"},
      {951868799, 999, "[2000-02-29 23:59:59.999]"},  // 2000 is a leap year
      {4107542400 - 1, 0, "[2100-02-28 23:59:59.000]"},  // 2100 is not
      {4107542400, 0, "[2100-03-01 00:00:00.000]"},
      {1735646400, 0, "[2024-12-31 12:00:00.000]"},   // day 366 of a leap year
      {1677628800 - 1, 500, "[2023-02-28 23:59:59.500]"},
  };
  for (const auto& c : cases) {
    // The largest case, 4107542400 seconds, is about 4.1e18 nanoseconds and still fits in a signed
    // 64-bit integer.
    EXPECT_EQ(stamp(c.seconds * 1'000'000'000 + c.millis * 1'000'000), c.expected) << c.seconds;
  }
}

class LogFile : public ::testing::Test {
 protected:
  // Many tests have closed the logger by now, so deinitGlobal has to accept a second call.
  void TearDown() override { Logger::deinitGlobal(); }

  std::string logPath() const { return dir_ / "mirvel/mirvel.log"; }
  std::string prevPath() const { return dir_ / "mirvel/mirvel.prev.log"; }

  TempDir dir_;
  EnvVar xdg_{"XDG_CONFIG_HOME", dir_.path()};
};

TEST_F(LogFile, RotatesAndWritesBannerAndLines) {
  testsupport::writeAll(logPath(), "last run\n");
  testsupport::writeAll(prevPath(), "run before\n");

  logging::scoped(Scope::app).info("before open");  // lost without error
  Logger::initGlobal(fixedClock);
  ASSERT_TRUE(Logger::global_instance.initialised());
  // The old log has replaced the older previous one, so "run before" is gone.
  EXPECT_EQ(testsupport::readAll(prevPath()), "last run\n");

  logging::scoped(Scope::project).warn("write ", "/x/recents.json", " failed: ", Error::AccessDenied);
  logging::scoped(Scope::default_).err(Error::OutOfMemory);
  logging::scoped(Scope::qorl).info("n=", 42, " ok=", true, " c=", 'x', " f=", 1.5);
  Logger::deinitGlobal();
  logging::scoped(Scope::app).info("after close");  // lost without error

  const auto got = lines(testsupport::readAll(logPath()));
  // Two opening lines, three messages and the shutdown line; the messages sent before opening and
  // after closing are absent.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_TRUE(got[0].starts_with(std::string(kStamp) + " [info] [app] Quorlin Mirvel (")) << got[0];
  EXPECT_NE(got[0].find(" pid="), std::string::npos);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(got[1], std::string(kStamp) + " [info] [app] cwd=" + cwd + " log=" + logPath());
  EXPECT_EQ(got[2], std::string(kStamp) + " [warning] [project] write /x/recents.json failed: AccessDenied");
  EXPECT_EQ(got[3], std::string(kStamp) + " [error] [default] OutOfMemory");
  EXPECT_EQ(got[4], std::string(kStamp) + " [info] [qorl] n=42 ok=true c=x f=1.5");
  EXPECT_EQ(got[5], std::string(kStamp) + " [info] [app] clean shutdown");

  // A second start keeps exactly one previous log.
  Logger::initGlobal(fixedClock);
  Logger::deinitGlobal();
  // The six-line log has become the previous one, and the new log holds just its two opening lines
  // and the shutdown line.
  EXPECT_EQ(lines(testsupport::readAll(prevPath())).size(), 6u);
  EXPECT_EQ(lines(testsupport::readAll(logPath())).size(), 3u);
}

// Two instances at once: the log another live process holds (its lock is
// what tells) is neither moved nor truncated; this process writes a side log
// beside it. Once no process holds them, the next start rotates as usual and
// removes the side logs nobody holds, and no other file.
TEST_F(LogFile, ALiveInstancesLogIsNeverMovedAside) {
  testsupport::writeAll(logPath(), "first instance, still running\n");
  testsupport::writeAll(prevPath(), "run before\n");
  const std::string dir = dir_ / "mirvel";
  const auto held = [](const std::string& path) {
    // A flock lock belongs to the open file description, not to the process, so this separate
    // descriptor conflicts with the logger's own just as another process's would. That lets one
    // process play both instances. Closing the descriptor gives the lock up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    return fd;
  };
  int first = held(logPath());

  Logger::initGlobal(fixedClock);
  ASSERT_TRUE(Logger::global_instance.initialised());
  const std::string side = dir + "/mirvel." + std::to_string(::getpid()) + ".log";
  EXPECT_EQ(Logger::global_instance.logPath(), side);
  logging::scoped(Scope::app).info("second instance");
  Logger::deinitGlobal();
  EXPECT_EQ(testsupport::readAll(logPath()), "first instance, still running\n");
  EXPECT_EQ(testsupport::readAll(prevPath()), "run before\n");
  EXPECT_NE(testsupport::readAll(side).find("second instance"), std::string::npos);

  // A third instance's side log, still held, and files that only look alike.
  testsupport::writeAll(dir + "/mirvel.4242.log", "third instance\n");
  const int third = held(dir + "/mirvel.4242.log");
  testsupport::writeAll(dir + "/mirvel.notes.log", "mine\n");
  testsupport::writeAll(dir + "/mirvel.77.log.txt", "mine too\n");
  ::close(first);  // the first instance ends
  // Same process and pid as before, but the main log is free now, so the logger returns to it and
  // deletes its own earlier side log.
  Logger::initGlobal(fixedClock);
  EXPECT_EQ(Logger::global_instance.logPath(), logPath());
  Logger::deinitGlobal();
  EXPECT_EQ(testsupport::readAll(prevPath()), "first instance, still running\n");
  EXPECT_FALSE(testsupport::exists(side)) << "a side log nobody holds goes";
  EXPECT_EQ(testsupport::readAll(dir + "/mirvel.4242.log"), "third instance\n");
  EXPECT_EQ(testsupport::readAll(dir + "/mirvel.notes.log"), "mine\n");
  EXPECT_EQ(testsupport::readAll(dir + "/mirvel.77.log.txt"), "mine too\n");
  ::close(third);
}

TEST_F(LogFile, LineOfExactly4096BytesIsWrittenOneMoreIsDropped) {
  Logger::initGlobal(fixedClock);
  const std::string prefix = std::string(kStamp) + " [info] [vim] ";
  // The stamp takes 25 bytes, the level and scope with their spaces 14, and the newline one, so
  // with a 4096-byte buffer 4056 bytes of message fit.
  const std::size_t fits = Logger::kLineBufferSize - prefix.size() - 1;
  logging::scoped(Scope::vim).info(std::string(fits, 'a'));
  // One byte too many drops the whole line instead of cutting it, and the next call must still
  // work.
  logging::scoped(Scope::vim).info(std::string(fits + 1, 'b'));
  logging::scoped(Scope::vim).info("after");
  Logger::deinitGlobal();
  const auto got = lines(testsupport::readAll(logPath()));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[2].size() + 1, Logger::kLineBufferSize);
  EXPECT_EQ(got[2], prefix + std::string(fits, 'a'));
  EXPECT_EQ(got[3], prefix + "after");
}

TEST_F(LogFile, ConcurrentWritersNeverInterleave) {
  Logger::initGlobal();
  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Thread t writes its own letter at its own length, 100, 150, 200 or 250, so a piece of
      // another thread's line would show up in the comparison.
      const std::string body(100 + t * 50, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) logging::scoped(Scope::render).info(t, ":", i, ":", body);
    });
  }
  for (auto& th : threads) th.join();
  Logger::deinitGlobal();

  const auto got = lines(testsupport::readAll(logPath()));
  ASSERT_EQ(got.size(), static_cast<std::size_t>(2 + kThreads * kLines + 1));
  std::vector<int> next(kThreads, 0);
  for (std::size_t i = 2; i + 1 < got.size(); ++i) {
    const auto pos = got[i].find("] [info] [render] ");
    // The real clock runs here, so the stamp's digits vary but not its width: its closing bracket
    // is at index 24. The searched text is 18 characters long, and the message starts right behind
    // it.
    ASSERT_EQ(pos, 24u) << got[i];
    const std::string msg = got[i].substr(pos + 18);
    const int t = msg[0] - '0';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Each thread's lines appear whole and in its own order.
    EXPECT_EQ(msg, std::to_string(t) + ":" + std::to_string(next[t]) + ":" +
                       std::string(100 + t * 50, static_cast<char>('a' + t)));
    // Expecting the exact next number makes a lost, doubled or swapped line fail.
    ++next[t];
  }
}

TEST_F(LogFile, OverlongWorkingFolderIsWrittenAsQuestionMark) {
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  std::string deep = dir_.path();
  while (deep.size() <= 1100) deep += "/" + std::string(200, 'd');
  std::filesystem::create_directories(deep);
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  Logger::initGlobal(fixedClock);
  // The working folder belongs to the whole process, so it is put back at once; the cwd line was
  // already written during initGlobal.
  ASSERT_EQ(::chdir(old), 0);
  Logger::deinitGlobal();
  const auto got = lines(testsupport::readAll(logPath()));
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[1], std::string(kStamp) + " [info] [app] cwd=? log=" + logPath());
}

TEST(LogUnlogged, NoConfigHomeMeansNoLog) {
  // The LogFile fixture would point XDG_CONFIG_HOME at a folder, so this is a plain TEST. HOME
  // goes too, since by convention the config folder is $HOME/.config when the first is unset.
  EnvVar xdg("XDG_CONFIG_HOME", std::nullopt);
  EnvVar home("HOME", std::nullopt);
  Logger::initGlobal();
  EXPECT_FALSE(Logger::global_instance.initialised());
  logging::scoped(Scope::app).info("nothing happens");
  Logger::deinitGlobal();
}

TEST(LogUnlogged, UncreatableFileMeansNoLog) {
  TempDir dir;
  // The per-user folder's place is taken by a plain file.
  testsupport::writeAll(dir / "mirvel", "not a folder");
  EnvVar xdg("XDG_CONFIG_HOME", dir.path());
  Logger::initGlobal();
  EXPECT_FALSE(Logger::global_instance.initialised());
  logging::scoped(Scope::app).info("nothing happens");
  EXPECT_EQ(testsupport::readAll(dir / "mirvel"), "not a folder");
}

}  // namespace

// Counts allocations made by this thread, to show a log line makes none. The
// replacement pair below uses malloc and free throughout, which the compiler
// cannot see across the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Kept per thread, so allocations elsewhere cannot disturb a measurement and no atomic is needed.
thread_local long tAllocations = 0;
}

void* operator new(std::size_t n) {
  ++tAllocations;
  // malloc(0) may return null, which would look like exhaustion here, so zero becomes one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The no-throw form too (std::stable_sort's buffer takes it): left to the
// library, its memory would come to the free() above from another allocator.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++tAllocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST_F(LogFile, ALineAllocatesNothing) {
  Logger::initGlobal(fixedClock);
  const long start = tAllocations;
  const std::string path = "/some/long/path/to/a/file.json";
  // The 30-character path is too long for a string's inline buffer, so building it must allocate.
  // Without this check a counter that did not work would pass the test below.
  ASSERT_GT(tAllocations, start);  // the counter sees this thread's allocations
  // Taken after the log is open and path is built, so the difference covers just the loop.
  const long before = tAllocations;
  for (int i = 0; i < 100; ++i) {
    logging::scoped(Scope::settings).warn("write ", path, " failed: ", Error::AccessDenied, " #", i, " ", 2.5);
  }
  EXPECT_EQ(tAllocations - before, 0);
}

}  // namespace
