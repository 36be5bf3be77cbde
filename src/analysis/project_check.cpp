/*
 * Compiles the paths and then checks their spelling into one store on a worker job, while the
 * caller's side merges paths touched meanwhile into one note each. Taking the result sorts those
 * notes into the lists that leave with it. The notes have no lock and the job never touches them,
 * so the member functions that use them belong on one thread.
 */
#include "analysis/project_check.h"

#include <utility>

namespace analysis {

void ProjectCheck::start(std::vector<std::string> paths, std::optional<SpellCheck> checker, std::string root,
                         bool spelling) {
  stop();
  job_.start_thread = start_thread;
  job_.on_done = on_done;
  job_.start([paths = std::move(paths), checker = std::move(checker), root = std::move(root), spelling,
              before_compile = before_compile,
              before_hand_over = before_hand_over](const std::atomic<bool>& stopping) mutable {
    Outcome outcome;
    if (before_compile) before_compile(stopping);
    outcome.store.rebuildFromChanges(paths, {}, &stopping);
    // Read before the spell check, which can fill an empty checker: afterwards a built one would
    // look handed in.
    const bool handed = checker.has_value();
    runSpellCheckOnChanges(checker, &outcome.store, root, spelling, paths, {}, &stopping);
    if (!handed) outcome.built_checker = std::move(checker);
    if (before_hand_over) before_hand_over(stopping);
    return outcome;
  });
}

std::optional<ProjectCheck::Outcome> ProjectCheck::take() {
  std::optional<Outcome> finished = job_.take();
  if (!finished) return std::nullopt;
  for (auto& [path, note] : noted_) {
    if (note.removed) {
      finished->noted.removed.push_back(path);
      continue;
    }
    if (note.compile) finished->noted.compile.push_back(path);
    finished->noted.spell.push_back(path);
  }
  noted_.clear();
  return finished;
}

void ProjectCheck::stop() {
  job_.stop();
  noted_.clear();
}

void ProjectCheck::noteChanges(std::span<const std::string> changed, std::span<const std::string> removed,
                               bool compile) {
  if (!running()) return;
  for (const std::string& path : changed) {
    Note& note = noted_[path];
    // A compile request sticks: noted with true, then with false, the path is still compiled.
    note.compile = note.compile || compile;
    note.removed = false;
  }
  // With compile set, a removed path later noted for spelling alone is compiled too.
  for (const std::string& path : removed) noted_[path] = Note{.removed = true, .compile = true};
}

}  // namespace analysis
