// A write that fails part-way leaves the old file byte for byte and no
// temporary file behind: failures injected into write, fsync and rename, and
// a real full disk through the file size limit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "support/test_support.h"
#include "utils/atomic_file.h"

namespace {

using testsupport::readAll;
using testsupport::TempDir;
using testsupport::writeAll;

// Restores the real system calls when a test ends, however it ends.
struct CallsGuard {
  utils::AtomicWriteCalls saved = utils::atomicWriteCalls();
  ~CallsGuard() { utils::atomicWriteCalls() = saved; }
};

// A write that stores half of what it is given the first time, then fails.
int writesSeen = 0;
ssize_t halfThenFail(int fd, const void* data, std::size_t size) {
  if (writesSeen++ == 0) return ::write(fd, data, size / 2);
  errno = ENOSPC;
  return -1;
}
int failingFsync(int) {
  errno = EIO;
  return -1;
}
int failingRename(const char*, const char*) {
  errno = EACCES;
  return -1;
}

TEST(AtomicFileFailures, InjectedFailuresKeepTheOldFile) {
  const std::string old = "the old contents\n\x01\x02 and more\n";
  const std::string fresh(1 << 16, 'n');
  struct Case {
    const char* name;
    void (*inject)(utils::AtomicWriteCalls&);
  };
  const Case cases[] = {
      {"write part-way", [](utils::AtomicWriteCalls& c) { c.write = halfThenFail; }},
      {"fsync", [](utils::AtomicWriteCalls& c) { c.fsync = failingFsync; }},
      {"rename", [](utils::AtomicWriteCalls& c) { c.rename = failingRename; }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string target = dir / "settings.json";
    writeAll(target, old);
    {
      CallsGuard guard;
      writesSeen = 0;
      c.inject(utils::atomicWriteCalls());
      EXPECT_FALSE(utils::writeFileAtomic(target, fresh)) << c.name;
    }
    EXPECT_EQ(readAll(target), old) << c.name;
    EXPECT_EQ(dir.entries(), 1u) << c.name << ": a temporary file was left";
    // With the real calls back, the same write goes through.
    ASSERT_TRUE(utils::writeFileAtomic(target, fresh)) << c.name;
    EXPECT_EQ(readAll(target), fresh) << c.name;
    EXPECT_EQ(dir.entries(), 1u) << c.name;
  }
}

TEST(AtomicFileFailures, AFullDiskKeepsTheOldFile) {
  // The file size limit makes the kernel refuse the write past 4 KiB, as a
  // full disk would. It is set in a child process, which reports back
  // through its exit status.
  TempDir dir;
  const std::string target = dir / "save.json";
  const std::string old(1000, 'o');
  writeAll(target, old);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const auto r = utils::writeFileAtomic(target, std::string(1 << 20, 'n'));
    ::_exit(r ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write past the limit did not fail";
  EXPECT_EQ(readAll(target), old);
  EXPECT_EQ(dir.entries(), 1u);
}

}  // namespace
