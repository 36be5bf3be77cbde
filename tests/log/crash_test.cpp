/*
 * Checks what the crash handlers leave in the log when a process dies. Most cases run inside
 * EXPECT_EXIT: the child opens the log, installs the handlers and crashes, and the parent then
 * reads the file left in the temporary folder they share. The parent judges both the text of the
 * record and the signal that ended the child.
 */
#include "log/crash.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <string>

#include "support/test_support.h"
#include "log/log.h"
#include "log/panic.h"

namespace {

using logging::Logger;
using testsupport::EnvVar;
using testsupport::TempDir;

class CrashRecord : public ::testing::Test {
 protected:
  // The fast style forks without starting the test again, so the child uses this fixture's folder.
  // A re-run from the beginning would build another TempDir, and the parent would find no record
  // in its own.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  void TearDown() override { Logger::deinitGlobal(); }

  // The crash records in the log: everything from the first "!!! CRASH".
  std::string records() const {
    const std::string text = testsupport::readAll(dir_ / "mirvel/mirvel.log");
    // The leading newline stays in the result, so expected heads begin with one too.
    const auto pos = text.find("\n!!! CRASH");
    return pos == std::string::npos ? std::string() : text.substr(pos);
  }
  // Every frame line is "  at 0x" and lower-case hex without leading zeros.
  static bool framesWellFormed(const std::string& s) {
    for (std::size_t p = s.find("  at 0x"); p != std::string::npos; p = s.find("  at 0x", p + 1)) {
      // The marker is seven characters long. Text with no frames at all passes, so a caller that
      // needs frames must also use countFrames.
      const std::size_t start = p + 7, end = s.find('\n', start);
      if (end == std::string::npos || end == start || s[start] == '0') return false;
      for (std::size_t i = start; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])) && (s[i] < 'a' || s[i] > 'f')) return false;
      }
    }
    return true;
  }
  static int countFrames(const std::string& s) {
    int n = 0;
    for (std::size_t p = s.find("  at 0x"); p != std::string::npos; p = s.find("  at 0x", p + 1)) ++n;
    return n;
  }

  TempDir dir_;
  EnvVar xdg_{"XDG_CONFIG_HOME", dir_.path()};
};

void openLogAndInstall() {
  Logger::initGlobal();
  logging::panic::installCrashHandlers();
}

// Adding one to the volatile result after the call rules out a tail call, and noinline keeps the
// levels as real frames: depth 3 leaves four on the stack, for depths 3, 2, 1 and 0.
[[gnu::noinline]] int recurseThenRaise(int depth, int sig) {
  if (depth == 0) {
    ::raise(sig);
    return 0;
  }
  volatile int keep = recurseThenRaise(depth - 1, sig);
  return keep + 1;
}

[[gnu::noinline]] int overflowStack(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth == -1) return 0;  // never: keeps the recursion finite to the compiler
  // Reading pad after the call keeps each 512-byte array alive, so the stack really grows.
  return overflowStack(depth + 1) + pad[0];
}

TEST_F(CrashRecord, FatalSignalsAppendARecordAndKillTheProcess) {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    EXPECT_EXIT(
        {
          openLogAndInstall();
          recurseThenRaise(3, sig);
        },
        ::testing::KilledBySignal(sig), "");
    // Each child's start moves the earlier log aside, so the first record found here belongs to
    // the current signal.
    const std::string rec = records();
    const std::string head = std::string("\n!!! CRASH (signal): ") + std::string(logging::panic::signalName(sig)) + "\n";
    ASSERT_TRUE(rec.starts_with(head)) << rec;
    EXPECT_TRUE(framesWellFormed(rec)) << rec;
    EXPECT_GE(countFrames(rec), 4);
    EXPECT_LT(countFrames(rec), 32);
    EXPECT_EQ(rec.find("additional frames skipped"), std::string::npos);
  }
}

TEST_F(CrashRecord, DeepStackKeeps32FramesAndSaysSo) {
  EXPECT_EXIT(
      {
        openLogAndInstall();
        recurseThenRaise(100, SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string rec = records();
  // The recursion alone puts 101 frames on the stack.
  EXPECT_EQ(countFrames(rec), 32);
  EXPECT_TRUE(rec.ends_with("  (additional frames skipped)\n")) << rec;
}

TEST_F(CrashRecord, PanicRecordIsFollowedByTheAbortRecord) {
  EXPECT_EXIT(
      {
        openLogAndInstall();
        logging::panic::panicFn("internal error: bad node");
      },
      ::testing::KilledBySignal(SIGABRT), "internal error: bad node");
  const std::string rec = records();
  ASSERT_TRUE(rec.starts_with("\n!!! CRASH (panic): internal error: bad node\n")) << rec;
  // panicFn ends in SIGABRT, which the installed handler catches, hence a second record.
  EXPECT_NE(rec.find("\n!!! CRASH (signal): SIGABRT\n"), std::string::npos) << rec;
}

#if !defined(__SANITIZE_ADDRESS__)
// A handler cannot run on a stack that is already full, so it needs the alternate one, set up on
// the same thread that overflows.
TEST_F(CrashRecord, StackOverflowStillGetsItsRecord) {
  EXPECT_EXIT(
      {
        logging::panic::installAlternateSignalStack();
        openLogAndInstall();
        overflowStack(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(records().starts_with("\n!!! CRASH (signal): SIGSEGV\n")) << records();
}
#endif

TEST_F(CrashRecord, NoLogMeansNoRecordButTheSameDeath) {
  EnvVar noXdg("XDG_CONFIG_HOME", std::nullopt);
  EnvVar noHome("HOME", std::nullopt);
  EXPECT_EXIT(
      {
        openLogAndInstall();
        ::raise(SIGFPE);
      },
      ::testing::KilledBySignal(SIGFPE), "");
  EXPECT_FALSE(testsupport::exists(dir_ / "mirvel/mirvel.log"));
}

TEST_F(CrashRecord, LongMessageIsCutAt4096Bytes) {
  Logger::initGlobal();
  const auto before = testsupport::readAll(dir_ / "mirvel/mirvel.log").size();
  logging::panic::writeCrashRecord("panic", std::string(5000, 'm'), nullptr);
  const std::string after = testsupport::readAll(dir_ / "mirvel/mirvel.log");
  // Header and message share one buffer, so the file grows by exactly its size, not by 5000 bytes
  // plus the header.
  EXPECT_EQ(after.size() - before, logging::panic::kCrashBufferSize);
  EXPECT_EQ(countFrames(after), 0);
}

TEST(CrashSignalNames, KnownAndUnknown) {
  EXPECT_EQ(logging::panic::signalName(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(logging::panic::signalName(SIGBUS), "SIGBUS");
  EXPECT_EQ(logging::panic::signalName(SIGABRT), "SIGABRT");
  EXPECT_EQ(logging::panic::signalName(SIGFPE), "SIGFPE");
  EXPECT_EQ(logging::panic::signalName(SIGILL), "SIGILL");
  EXPECT_EQ(logging::panic::signalName(SIGTERM), "SIG?");
}

}  // namespace
