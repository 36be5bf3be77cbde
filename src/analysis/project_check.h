// The first diagnostics of an opened project, on a thread of its own so the
// window keeps drawing: every script is compiled into a fresh store, then
// (with the setting on) every ".qorl" file's spelling is checked into the
// same store, in that order, and the store is handed over whole under a
// mutex. The main thread polls once a frame (`take`), after the first index's
// hand-over, installs the store and joins the thread.
//
// The thread works on its own copies: the script paths, and the shell's spell
// checker (or, when the shell has none yet, one it builds itself, with the
// project's ignore list, and hands back). Saves, outside changes and spelling
// requests made while it runs cannot reach a store that is not installed, so
// the shell notes their paths (`noteChanges`); they come back with the result
// and are compiled and checked again over it, so the thread's older marks
// never stand in for newer ones.
//
// Closing or reopening the project and quitting stop a running thread
// (`stop`): the compile under way ends at its parse's next token, the spelling
// between two files, and what it built is dropped.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/diagnostics.h"
#include "analysis/path_map.h"
#include "analysis/spell_check.h"
#include "analysis/worker_thread.h"

namespace analysis {

class ProjectCheck {
 public:
  // Paths changed or removed while the thread ran, to be done again over its
  // store: `compile` ones also compiled, all of `spell` checked again.
  struct Noted {
    std::vector<std::string> compile;
    std::vector<std::string> spell;
    std::vector<std::string> removed;
  };
  struct Outcome {
    Diagnostics store;
    // The checker the thread built, when it was handed none.
    std::optional<SpellCheck> built_checker;
    Noted noted;
  };

  ProjectCheck() = default;
  ProjectCheck(const ProjectCheck&) = delete;
  ProjectCheck& operator=(const ProjectCheck&) = delete;

  // Stops a running check, then starts one over `paths` (the project's
  // scripts, compiled and checked in this order). `checker` is a copy of the
  // shell's, or none; `spelling` is the setting as it stands. When no thread
  // can be made the same work runs here, and the next `take` hands it over.
  void start(std::vector<std::string> paths, std::optional<SpellCheck> checker, std::string root, bool spelling);
  // Once a frame: the finished store with what was noted meanwhile, the
  // thread joined; none while it runs (or when none was started).
  std::optional<Outcome> take();
  // Asks a running thread to end, waits for it and drops what it built.
  void stop();
  // Asks a running thread to end without waiting (`stop` waits).
  void requestStop() noexcept { job_.requestStop(); }
  bool running() const noexcept { return job_.running(); }
  // Paths changed or removed on disk (`compile`), or whose spelling alone is
  // to be checked again, while the thread runs (later notes win).
  void noteChanges(std::span<const std::string> changed, std::span<const std::string> removed, bool compile);

  ThreadStarter start_thread = &pthread_create;
  // Called on the thread once its result is ready (the shell wakes its frame
  // loop with it).
  std::function<void()> on_done;
  // Test hooks, called on the thread with the flag `stop` raises: before the
  // scripts are compiled, and before it hands its result over.
  std::function<void(const std::atomic<bool>& stopping)> before_compile;
  std::function<void(const std::atomic<bool>& stopping)> before_hand_over;

 private:
  WorkerJob<Outcome> job_;
  struct Note {
    bool removed = false;
    bool compile = false;
  };
  PathMap<Note> noted_;
};

}  // namespace analysis
