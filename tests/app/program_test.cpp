// The program itself under the test display: started with a configuration
// home of its own, ended by SIGTERM like a desktop session ending it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
  std::string terminal;  // what it wrote to its standard error
};

// Whether the program's terminal says that its window is up and its fonts
// are in place (the four atlases warmed): it then ends on SIGTERM as on a
// quit. Before its window system is started SIGTERM would kill it outright.
bool windowUp(const std::string& terminal) {
  std::size_t atlases = 0;
  for (std::size_t at = terminal.find("warmed"); at != std::string::npos; at = terminal.find("warmed", at + 1)) {
    ++atlases;
  }
  return terminal.find("PresentMode: ") != std::string::npos && atlases >= 4;
}

// Starts the program with XDG_CONFIG_HOME set to `home` (or neither it nor
// HOME set), the environment's entries in `replace` put in place of the
// ones of the same name (an entry "NAME=" leaves NAME out), and, when given,
// a file size limit (RLIMIT_FSIZE, bytes); its process id, or -1. With
// `terminal` its standard error goes to a pipe whose reading end that is.
pid_t startProgram(const std::optional<std::string>& home, const std::vector<std::string>& replace = {},
                   std::optional<rlim_t> fileSizeLimit = std::nullopt, int* terminal = nullptr) {
  const auto replaced = [&](std::string_view entry) {
    if (entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("HOME=")) return true;
    for (const std::string& r : replace) {
      if (entry.starts_with(r.substr(0, r.find('=') + 1))) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!replaced(*e)) env.emplace_back(*e);
  }
  for (const std::string& r : replace) {
    if (!r.ends_with('=')) env.push_back(r);
  }
  if (home) env.push_back("XDG_CONFIG_HOME=" + *home);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = kProgram;
  char* argv[] = {program.data(), nullptr};
  int pipeFds[2] = {-1, -1};
  if (terminal && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (terminal) {
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
    }
    return -1;
  }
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
    if (terminal) ::dup2(pipeFds[1], STDERR_FILENO);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  if (terminal) {
    ::close(pipeFds[1]);
    *terminal = pipeFds[0];
  }
  return pid;
}

// Waits until `done` holds, at most `patience`.
template <class Done>
void waitUntil(Done done, std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// How the process ended; it is sent SIGKILL when it has not ended within
// `patience`, which then shows as the signal that ended it.
ProgramRun waitForEnd(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(60)) {
  int status = 0;
  bool ended = false;
  waitUntil([&] { return ended = ::waitpid(pid, &status, WNOHANG) == pid; }, patience);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ProgramRun run;
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

// Starts the program (as startProgram), waits until `ready` says it is up
// (at most 60 s: start-up on a busy machine), sends SIGTERM and waits for
// it. `ready` is given what the program has written to its standard error
// so far.
template <class Ready>
ProgramRun runProgram(const std::optional<std::string>& home, Ready ready,
                      std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  int terminal = -1;
  const pid_t pid = startProgram(home, {}, fileSizeLimit, &terminal);
  if (pid < 0) return {};
  std::string written;
  // Takes what the program wrote, waiting at most `ms` for more; false at its end.
  auto take = [&](int ms) {
    pollfd p{terminal, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n > 0) written.append(buffer, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool open = true;
  while (!ready(written) && std::chrono::steady_clock::now() < deadline) {
    if (!open || !take(50)) {
      open = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ::kill(pid, SIGTERM);
  while (open && take(-1)) {
  }
  ::close(terminal);
  ProgramRun run = waitForEnd(pid);
  run.terminal = std::move(written);
  return run;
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
  const auto up = [this](const std::string&) { return log().find("init complete") != std::string::npos; };
  const ProgramRun first = runProgram(home.path(), up);
  ASSERT_TRUE(first.exited);
  EXPECT_EQ(first.status, 0);
  const std::string firstLog = log();
  EXPECT_NE(firstLog.find("shutting down"), std::string::npos);
  EXPECT_NE(firstLog.find("clean shutdown"), std::string::npos);
  EXPECT_TRUE(testsupport::exists(home.path() + "/mirvel/settings.json"));

  // Up again: the log has been rotated and the new one says so.
  const ProgramRun second = runProgram(home.path(), [&](const std::string&) {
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
  const ProgramRun run = runProgram(std::nullopt, windowUp);
  EXPECT_TRUE(windowUp(run.terminal)) << run.terminal;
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
    // Up once its log says so or, when the limit cuts its log short, once
    // its terminal says its window is up.
    const ProgramRun run = runProgram(caseHome.path(), [&](const std::string& terminal) {
      return testsupport::readAll(logPath).find("init complete") != std::string::npos ||
             (c.limit && windowUp(terminal));
    }, c.limit);
    EXPECT_TRUE(windowUp(run.terminal)) << run.terminal;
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
      // Nothing was changed, so nothing is written over what another
      // instance may have written meanwhile.
      EXPECT_EQ(testsupport::readAll(settings), original);
    }
  }
}

// A display that cannot be reached: SDL then starts a video driver that
// shows nothing, where the program used to wait for input for good.
TEST_F(Program, WithoutADisplayToReachTheStartEndsAndSaysWhy) {
  int unused = 900;
  while (testsupport::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
  const pid_t pid = startProgram(home.path(), {"DISPLAY=:" + std::to_string(unused), "WAYLAND_DISPLAY="});
  ASSERT_GT(pid, 0);
  const ProgramRun run = waitForEnd(pid);
  ASSERT_TRUE(run.exited) << "still running, or ended by signal " << run.signal;
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(log().find("no display could be opened"), std::string::npos) << log();
}

// The display's server ends under a running program: it ends too, at once
// and saying why, instead of drawing for no one.
TEST_F(Program, ALostDisplayEndsTheProgramAndSaysWhy) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t server = ::fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    ::close(pipeFds[0]);
    const std::string fd = std::to_string(pipeFds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The server writes the display number it took once it accepts clients.
  std::string number;
  char c = 0;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipeFds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";

  const pid_t pid = startProgram(home.path(), {"DISPLAY=:" + number, "WAYLAND_DISPLAY="});
  ASSERT_GT(pid, 0);
  waitUntil([&] { return log().find("init complete") != std::string::npos; }, std::chrono::seconds(60));
  const bool up = log().find("init complete") != std::string::npos;
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  const ProgramRun run = waitForEnd(pid);
  ASSERT_TRUE(up) << log();
  ASSERT_TRUE(run.exited) << "still running, or ended by signal " << run.signal;
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(log().find("display connection lost"), std::string::npos) << log();
  EXPECT_EQ(log().find("clean shutdown"), std::string::npos);
}

}  // namespace
