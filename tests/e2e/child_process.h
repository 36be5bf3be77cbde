// The tests' child processes: this executable started again as
// "--child ARGS..." (child_entries.h), with a pipe to read what it reports.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace e2e {

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of the child's pipe
};

// Starts "--child ARGS..." with a pipe; `pipeArg` (if not empty) in the
// arguments is replaced by the pipe's write end, else the pipe is stdout.
inline Child spawnChild(std::vector<std::string> args, const std::string& pipeArg = {}) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeArg.empty()) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  } else {
    // The write end stays open across exec under a fixed number.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 9);
    for (auto& a : args) {
      if (a == pipeArg) a = "9";
    }
  }
  std::vector<std::string> argv = {"/proc/self/exe", "--child"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, raw.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = fds[0];
  return child;
}

inline int waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

inline std::string readAllFrom(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

}  // namespace e2e
