// Scripts changed outside the program, found by the file cache every two
// seconds: the analysis catches up and the open documents take the changes
// (app/documents.h: clean tabs reload, each modified tab is asked about in
// turn).
#include <algorithm>

#include "app/app.h"
#include "log/log.h"

namespace app {

namespace {

constexpr std::uint64_t kPollMs = timing::kExternalPollMs;

}  // namespace

void App::pollExternalChanges(std::uint64_t nowMs) {
  if (!project.isOpen() || !project.externalPollDue(nowMs, kPollMs)) return;
  analysis::FileCache* cache = project.fileCache();
  if (!cache) return;
  auto changes = cache->refresh();
  if (!changes || (changes->changed.empty() && changes->removed.empty())) return;
  requestFrame();  // marks, tabs and the tree change on screen

  constexpr auto log = logging::scoped(logging::Scope::tabs);
  for (const std::string& path : changes->changed) log.info("external change: ", path);
  for (const std::string& path : changes->removed) log.info("external remove: ", path);
  analyseFileChanges(*changes);

  // Removed files leave their tabs open.
  documents.takeChangedFiles(changes->changed);
  views.file_tree.reloadPreservingState();
  cache->save();
}

}  // namespace app
