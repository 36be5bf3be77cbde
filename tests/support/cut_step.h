// A step over many files cut short by the program stopping, as a crash
// leaves it: a child process stages each file's new text, commits, and ends
// right before it puts file `stopBefore` of the step in place, leaving its
// record and texts behind for the next opening to settle.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "config/file_transaction.h"

namespace testsupport {

// Each file's path and new text, in the step's order. Returns the process id
// the step's record names as its writer (it has ended), or -1 when the child
// could not be started or waited for.
inline pid_t cutShortStep(const std::string& root, const std::string& what,
                          const std::vector<std::pair<std::string, std::string>>& files, std::size_t stopBefore) {
  static std::size_t stopAt;
  stopAt = stopBefore;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    config::FileTransaction::before_rename = [](std::size_t i) {
      if (i == stopAt) ::_exit(0);
    };
    config::FileTransaction step(root, what);
    for (const auto& [path, text] : files) (void)step.stage(path, text);
    (void)step.commit();
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child ? child : -1;
}

// The same new text in every file.
inline std::vector<std::pair<std::string, std::string>> sameText(const std::vector<std::string>& paths,
                                                                const std::string& text) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& p : paths) files.emplace_back(p, text);
  return files;
}

}  // namespace testsupport
