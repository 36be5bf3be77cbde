#include "analysis/file_cache_refresh.h"

#include <utility>

#include "log/log.h"
#include "utils/atomic_file.h"

namespace analysis {

void FileCacheRefresh::start(std::string root, std::function<void()> first) {
  job_.start_thread = start_thread;
  job_.on_done = on_done;
  job_.start([root = std::move(root), first = std::move(first),
              before_hand_over = before_hand_over](const std::atomic<bool>& stopping) {
    if (first) first();
    // What a save cut short by a killed program left beside its file (the
    // file tree hides it; it would stay for good): a walk of the whole tree,
    // which a large project's opening frame could not afford.
    for (const std::string& stale : utils::removeStaleTempFiles(root)) {
      logging::scoped(logging::Scope::project).info("removed an unfinished save's temporary file: ", stale);
    }
    FileCache cache = FileCache::load(root);
    cache.stop = &stopping;
    // The stored hashes tell what changed since the last session; they are
    // written back only when something did, and never by a stopped refresh
    // (it has not seen every file).
    if (auto changes = cache.refresh()) {
      if ((!changes->changed.empty() || !changes->removed.empty()) && !stopping.load(std::memory_order_relaxed)) {
        cache.save();
      }
    }
    cache.stop = nullptr;
    if (before_hand_over) before_hand_over(stopping);
    return cache;
  });
}

std::optional<FileCache> FileCacheRefresh::take() { return job_.take(); }

}  // namespace analysis
