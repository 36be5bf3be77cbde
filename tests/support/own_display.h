// A display of a test's own: an Xvfb started for it on a free display number
// and ended with it. ctest runs the graphical tests side by side on one
// display, where a window another test opens covers, exposes or takes the
// focus from ours and any of them may take the clipboard. A test whose
// verdict depends on what the X server does with its window (its pixels read
// back, its events, the clipboard's owner) runs on a display of its own.
//
// Started only where a display is wanted at all (DISPLAY is set, as under
// xvfb-run); without one the graphical tests skip as before. Use it through
// useOwnDisplay(), before the window system is first opened.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "support/test_support.h"

namespace testsupport {

class OwnDisplay {
 public:
  // The screen matches the one scripts/test gives xvfb-run.
  OwnDisplay() {
    if (!std::getenv("DISPLAY")) return;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      error_ = "no pipe for the display number";
      return;
    }
    // The server's output, kept while it starts (the folder goes once it has).
    const TempDir logDir;
    const std::string log = logDir.path() + "/xvfb.log";
    std::string fd = std::to_string(ready[1]);
    // -noreset: a server whose last client went away starts itself again,
    // and a window opened meanwhile (a second start of the application in
    // the same test) finds no server.
    std::string program = "Xvfb", displayfd = "-displayfd", screen = "-screen", first = "0", size = "1280x800x24",
                nolisten = "-nolisten", tcp = "tcp", noreset = "-noreset";
    char* argv[] = {program.data(), displayfd.data(), fd.data(), screen.data(), first.data(), size.data(),
                    nolisten.data(), tcp.data(),     noreset.data(), nullptr};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec. The server ends with the
      // test process, however that ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(126);
      ::fcntl(ready[1], F_SETFD, 0);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
      }
      ::execvp(argv[0], argv);
      ::_exit(127);
    }
    ::close(ready[1]);
    if (pid_ < 0) {
      ::close(ready[0]);
      error_ = "could not start Xvfb";
      return;
    }
    // The server writes its display number once it takes connections; it
    // ends without one when it cannot start. The limit only ends a hang.
    std::string number;
    for (char c = 0; c != '\n';) {
      pollfd p{ready[0], POLLIN, 0};
      const int polled = ::poll(&p, 1, 120'000);
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0 || ::read(ready[0], &c, 1) != 1) break;
      if (c != '\n') number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
      error_ = "no display of its own: Xvfb (from the xvfb package) did not start; its output: " + readAll(log);
      stop();
      return;
    }
    display_ = std::make_unique<EnvVar>("DISPLAY", ":" + number);
  }
  ~OwnDisplay() {
    display_.reset();
    stop();
  }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  // Whether the test runs graphically: its own server is up, or none was
  // wanted (no DISPLAY).
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::unique_ptr<EnvVar> display_;
  std::string error_;
};

// Moves the test process to a display of its own, started at the first call
// (from the test's main thread) and kept until the process ends, when the
// server ends with it: the window system's libraries keep their connections
// open after a window closes, and one that meets a server gone away ends the
// process. ctest runs each test in a process of its own. Returns why the
// display could not be started, or nothing.
inline std::string useOwnDisplay() {
  static const OwnDisplay* display = new OwnDisplay();
  return display->error();
}

}  // namespace testsupport
