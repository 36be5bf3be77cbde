// The program itself under the test display: started with a configuration
// home of its own, ended by SIGTERM like a desktop session ending it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace {

const std::string kProgram = std::string(MIRVEL_BINARY_DIR) + "/mirvel";

struct ProgramRun {
  int status = -1;
  bool exited = false;
  int signal = 0;  // the signal that ended it, if one did
};

// Starts the program with XDG_CONFIG_HOME set to `home` (or neither it nor
// HOME set) and, when given, a file size limit (RLIMIT_FSIZE, bytes), waits
// until `ready` says it is up (at most 20 s), sends SIGTERM and waits for it.
template <class Ready>
ProgramRun runProgram(const std::optional<std::string>& home, Ready ready,
                      std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("HOME=")) continue;
    env.emplace_back(entry);
  }
  if (home) env.push_back("XDG_CONFIG_HOME=" + *home);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = kProgram;
  char* argv[] = {program.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec. The program starts
    // with SIGXFSZ at its default, as a desktop starts it.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    (void)::sigaction(SIGXFSZ, &byDefault, nullptr);
    if (fileSizeLimit) {
      const rlimit limit{*fileSizeLimit, *fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFEXITED(status), WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (!testsupport::exists(kProgram)) GTEST_SKIP() << "program not built";
  }
  std::string log() const { return testsupport::readAll(home.path() + "/mirvel/mirvel.log"); }
  std::string previousLog() const { return testsupport::readAll(home.path() + "/mirvel/mirvel.prev.log"); }
  testsupport::TempDir home;
};

TEST_F(Program, SigtermEndsCleanlyAndTheNextRunKeepsThePreviousLog) {
  const auto up = [this] { return log().find("init complete") != std::string::npos; };
  const ProgramRun first = runProgram(home.path(), up);
  ASSERT_TRUE(first.exited);
  EXPECT_EQ(first.status, 0);
  const std::string firstLog = log();
  EXPECT_NE(firstLog.find("shutting down"), std::string::npos);
  EXPECT_NE(firstLog.find("clean shutdown"), std::string::npos);
  EXPECT_TRUE(testsupport::exists(home.path() + "/mirvel/settings.json"));

  // Up again: the log has been rotated and the new one says so.
  const ProgramRun second = runProgram(home.path(), [&] {
    const std::string now = log();
    return now != firstLog && now.find("init complete") != std::string::npos;
  });
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(previousLog(), firstLog);
  const std::string secondLog = log();
  // The two banner lines first, then start-up, and the closing line last.
  const std::size_t firstLine = secondLog.find('\n');
  ASSERT_NE(firstLine, std::string::npos);
  EXPECT_NE(secondLog.substr(0, firstLine).find("[info] [app] Quorlin Mirvel ("), std::string::npos);
  EXPECT_NE(secondLog.find(" [info] [app] cwd="), std::string::npos);
  EXPECT_LT(secondLog.find("cwd="), secondLog.find("init starting"));
  EXPECT_LT(secondLog.find("init starting"), secondLog.find("init complete"));
  EXPECT_TRUE(secondLog.ends_with("[info] [app] clean shutdown\n"));
}

TEST_F(Program, RunsWithoutAConfigurationHomeAndWritesNoLog) {
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = runProgram(std::nullopt, [&] {
    return std::chrono::steady_clock::now() - start > std::chrono::seconds(3);
  });
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(testsupport::exists(home.path() + "/mirvel/mirvel.log"));
}

// The program under a file size limit far below what it writes (its log and
// settings.json) and without one. A write past the limit must fail like a
// full disk, not end the process with SIGXFSZ: the program runs until told
// to stop and ends cleanly; the file it could not rewrite keeps its bytes and
// its inode, and no temporary file is left beside it.
TEST_F(Program, AWritePastTheFileSizeLimitFailsWithoutEndingTheProgram) {
  struct Case {
    const char* name;
    std::optional<rlim_t> limit;
  };
  const std::string original = R"({"window_width":1280,"window_height":800,"update_check_enabled":false})";
  for (const Case& c : {Case{"no limit", std::nullopt}, Case{"a 300-byte limit", 300}}) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir caseHome;
    const std::string folder = caseHome.path() + "/mirvel";
    std::filesystem::create_directories(folder);
    const std::string settings = folder + "/settings.json";
    testsupport::writeAll(settings, original);
    struct stat before {};
    ASSERT_EQ(::stat(settings.c_str(), &before), 0);
    const std::string logPath = folder + "/mirvel.log";
    const auto start = std::chrono::steady_clock::now();
    // Up once it says so, or (when the limit cuts its log short) after a
    // while that start-up takes well within.
    const ProgramRun run = runProgram(caseHome.path(), [&] {
      return testsupport::readAll(logPath).find("init complete") != std::string::npos ||
             std::chrono::steady_clock::now() - start > std::chrono::seconds(6);
    }, c.limit);
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    const std::string log = testsupport::readAll(logPath);
    struct stat after {};
    ASSERT_EQ(::stat(settings.c_str(), &after), 0);
    if (c.limit) {
      EXPECT_LE(log.size(), *c.limit);
      EXPECT_NE(log.find("Quorlin Mirvel ("), std::string::npos) << log;
      EXPECT_EQ(testsupport::readAll(settings), original);
      EXPECT_EQ(after.st_ino, before.st_ino);
    } else {
      EXPECT_TRUE(log.ends_with("[info] [app] clean shutdown\n")) << log;
      EXPECT_NE(testsupport::readAll(settings), original);  // rewritten in full at shutdown
    }
  }
}

}  // namespace
