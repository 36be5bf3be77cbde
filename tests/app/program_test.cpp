// The program itself under the test display: started with a configuration
// home of its own, ended by SIGTERM like a desktop session ending it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
};

// Starts the program with XDG_CONFIG_HOME set to `home` (or neither it nor
// HOME set), waits until `ready` says it is up (at most 20 s), sends SIGTERM
// and waits for it.
template <class Ready>
ProgramRun runProgram(const std::optional<std::string>& home, Ready ready) {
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
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFEXITED(status)};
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

}  // namespace
