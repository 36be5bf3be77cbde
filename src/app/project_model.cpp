/*
 * Backs the shell's view of the open project by moving work between two background stages and the
 * main thread. Opening starts the cache refresh; once its result is handed over, the cache's keys
 * are the paths a first index build can start from, and that build is installed by a later
 * hand-over. Changes arriving during the build are noted with the indexer instead of applied to
 * the live index. Only the picked folder is guarded by a mutex, so the remaining state relies on
 * being used from one thread.
 */
#include "app/project_model.h"

#include <algorithm>
#include <utility>

#include "config/project.h"
#include "log/log.h"
#include "platform/host.h"
#include "ui/views/file_tree.h"
#include "utils/path_inside.h"

namespace app {

std::string ProjectModel::shownPath(std::string_view path) const {
  if (root_ && !root_->empty()) {
    std::string_view root = *root_;
    while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
    // The slash test stops a sibling from matching: with root "/p", "/p/a.qorl" gives "a.qorl",
    // while "/pq/a.qorl" and "/p" itself come back in full.
    if (path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/') {
      return std::string(path.substr(root.size() + 1));
    }
  }
  return std::string(path);
}

namespace {

// Whether `path` is absolute and has no "." or ".." part.
bool plainAbsolute(std::string_view path) {
  if (!path.starts_with('/')) return false;
  // `at` stays on a slash and `end` on the next one or the end of the path: "/a/../b" yields "a",
  // then "..", and fails there. Empty parts from doubled slashes pass.
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at + 1), path.size());
    const std::string_view part = path.substr(at + 1, end - at - 1);
    if (part == "." || part == "..") return false;
    at = end;
  }
  return true;
}

}  // namespace

std::optional<std::string> ProjectModel::pathInProject(std::string_view path, std::string_view what) const {
  // No file's name holds a NUL: the system would read the path cut there,
  // naming another file than the one stored.
  if (const std::size_t nul = path.find('\0'); nul != std::string_view::npos) {
    logging::scoped(logging::Scope::project).warn("ignored ", what, " with a NUL byte in its path: ", path.substr(0, nul));
    return std::nullopt;
  }
  std::optional<std::string> inside;
  // With no root `inside` stays empty, so a closed project takes the same refusal as a path
  // outside.
  if (root_) inside = utils::resolveInside(*root_, path);
  if (!inside) {
    logging::scoped(logging::Scope::project).warn("ignored ", what, " outside the project: ", path);
    return std::nullopt;
  }
  // A plain absolute path keeps its form, so that it names the tab that may
  // already show it (tabs keep the path as opened).
  if (plainAbsolute(path)) return std::string(path);
  return inside;
}

void ProjectModel::wakeWhenReady(platform::Host* host) {
  if (!host) return;
  // The hooks hold a bare pointer, so the host must outlive both threads' work.
  refresh_.on_done = [host] { host->wake(); };
  indexer_.on_done = [host] { host->wake(); };
}

void ProjectModel::open(std::string root, std::optional<std::int64_t> record_opened_at) {
  std::function<void()> first;
  if (record_opened_at) {
    first = [root, at = *record_opened_at] { config::Project::recordOpenedProject(root, at); };
  }
  index_.reset();
  file_cache_.reset();
  // An earlier first build is stopped, and dropped.
  indexer_.stop();
  refresh_.start(root, std::move(first));
  // Moved last, because the recording step and the refresh both need `root` before it is emptied.
  root_ = std::move(root);
}

std::optional<std::vector<std::string>> ProjectModel::handOverFileCache() {
  std::optional<analysis::FileCache> cache = refresh_.take();
  if (!cache) return std::nullopt;
  file_cache_.emplace(std::move(*cache));
  std::vector<std::string> paths;
  paths.reserve(file_cache_->entries.size());
  for (const auto& [key, entry] : file_cache_->entries) paths.push_back(key);
  return paths;
}

void ProjectModel::close() {
  // Comes first, so that both threads have been stopped before the state below is dropped.
  joinIndexing();
  index_.reset();
  file_cache_.reset();
  root_.reset();
}

analysis::SymbolIndex& ProjectModel::installIndex(analysis::SymbolIndex index) {
  // The previous index is destroyed here, so references into it end.
  index_.emplace(std::move(index));
  return *index_;
}

bool ProjectModel::startIndexing(std::span<const std::string> paths, analysis::FlowGraph* graph) {
  indexer_.start(paths, index_, graph);
  return indexer_.state() == analysis::Indexer::State::idle;
}

bool ProjectModel::handOverIndex() {
  if (indexer_.state() != analysis::Indexer::State::running) return false;
  return indexer_.takeOver(index_, nullptr);
}

bool ProjectModel::takeIndexChanges(std::span<const std::string> changed, std::span<const std::string> removed) {
  if (indexer_.state() == analysis::Indexer::State::running) {
    // The first index is still being built: it takes these when installed.
    indexer_.noteChanges(changed, removed);
    return false;
  }
  if (!index_) return false;
  for (const auto& path : changed) index_->indexFile(path);
  for (const auto& path : removed) index_->removeFile(path);
  return true;
}

bool ProjectModel::externalPollDue(std::uint64_t nowMs, std::uint64_t intervalMs) noexcept {
  // A clock behind the last poll gives 0 instead of wrapping to a huge unsigned gap. With a last
  // poll at 1000 and an interval of 500, 1400 is too early and 1500 is due.
  const std::uint64_t since = nowMs >= last_external_poll_ms_ ? nowMs - last_external_poll_ms_ : 0;
  if (since < intervalMs) return false;
  last_external_poll_ms_ = nowMs;
  return true;
}

bool ProjectModel::rescanTree(ui::FileTree& tree, std::uint64_t nowMs, std::uint64_t intervalMs) {
  if (tree.rootPath().empty()) return false;
  const std::uint64_t since = nowMs >= last_tree_rescan_ms_ ? nowMs - last_tree_rescan_ms_ : 0;
  if (since < intervalMs) return false;
  // Set before the comparison, so a rescan that finds nothing also starts a new interval.
  last_tree_rescan_ms_ = nowMs;
  return tree.checkForChanges();
}

void ProjectModel::queueExternalChange(const std::string& id) {
  // Only waiting ids count as duplicates; one already taken can be queued again.
  if (std::ranges::find(external_queue_, id) == external_queue_.end()) external_queue_.push_back(id);
}

std::optional<std::string> ProjectModel::nextExternalChange() {
  if (external_queue_.empty()) return std::nullopt;
  std::string id = std::move(external_queue_.front());
  external_queue_.pop_front();
  return id;
}

void ProjectModel::offerFolder(std::string path) {
  std::lock_guard lock(picked_mutex_);
  picked_folder_ = std::move(path);
}

std::optional<std::string> ProjectModel::takePickedFolder() {
  std::lock_guard lock(picked_mutex_);
  // Reading and clearing under one lock hands each choice over once, without losing one offered in
  // between.
  return std::exchange(picked_folder_, std::nullopt);
}

}  // namespace app
