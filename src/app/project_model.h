// The open project as the shell keeps it: its root, the content-hash cache of
// its scripts (refreshed on a thread of its own when the project opens), its
// diagnostics with the thread that builds the first ones, the spell checker
// and the spelling words it ignores, the live symbol index with the
// first build's thread and its hand-over, the times of the periodic checks
// (outside changes, the file tree's rescan), the modified tabs whose files
// changed outside and wait to be asked about, and the folder the picker
// chose. Opening and closing the project with their effects on the tabs and
// views are the projects' (app/projects.h); this holds what they work
// on. Main thread only, except `offerFolder`, which the folder picker calls
// from its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/diagnostics.h"
#include "analysis/file_cache.h"
#include "analysis/file_cache_refresh.h"
#include "analysis/flow_graph.h"
#include "analysis/indexing.h"
#include "analysis/project_check.h"
#include "analysis/spell_check.h"
#include "analysis/symbol_index.h"

namespace platform {
class Host;
}
namespace ui {
class FileTree;
}

namespace app {

class ProjectModel {
 public:
  // --- the root and the file cache -------------------------------------------------
  const std::optional<std::string>& root() const noexcept { return root_; }
  bool isOpen() const noexcept { return root_.has_value(); }
  // A path as questions name it: below the project root relative to it,
  // anything else in full.
  std::string shownPath(std::string_view path) const;
  // Forgets the project shown so far (its index and cache; a running first
  // build or refresh is stopped and dropped), then takes `root` and starts
  // refreshing the file cache stored under it on its own thread. Given
  // `record_opened_at` (seconds since the Unix epoch), that thread first
  // records the project in the recent projects' list, so the list's flush to
  // disk is not waited for on the window's thread.
  void open(std::string root, std::optional<std::int64_t> record_opened_at = std::nullopt);
  // Once a frame: installs the refreshed file cache; its scripts (every key
  // of the cache, from which the first index and diagnostics start) when it
  // did, none otherwise.
  std::optional<std::vector<std::string>> handOverFileCache();
  bool refreshingFileCache() const noexcept { return refresh_.running(); }
  // The refreshing thread wakes the host's frame loop once the cache is
  // ready, and the first build's once the index is (nothing without a host).
  void wakeWhenReady(platform::Host* host);
  // The refreshing thread, whose hooks tests set to hold it at a chosen
  // point (before it hands the cache over).
  analysis::FileCacheRefresh& refreshThread() noexcept { return refresh_; }
  // Stops a running first build or refresh and forgets root, index and
  // cache.
  void close();
  // The root alone, with no cache read: for hosts that fill in the rest
  // themselves (a fixture that opens tabs by hand).
  void setRoot(std::optional<std::string> root) { root_ = std::move(root); }
  // The path to use for `path` (a relative one is taken from the root):
  // resolved ("..", symbolic links) and inside the root, kept in its own form
  // when it is absolute and plain so that it names the tab that shows it;
  // none, with a warning naming `what` in the log, when it lies outside or no
  // project is open. Paths read from the project's files (open tabs,
  // bookmarks, saves) or from requests built on them (search matches,
  // flow-graph nodes, history locations) are someone else's data: they are
  // opened or written only through this.
  std::optional<std::string> pathInProject(std::string_view path, std::string_view what) const;
  // None until the refresh that opening started has been handed over.
  analysis::FileCache* fileCache() noexcept { return file_cache_ ? &*file_cache_ : nullptr; }
  const analysis::FileCache* fileCache() const noexcept { return file_cache_ ? &*file_cache_ : nullptr; }

  // --- the live symbol index -----------------------------------------------------------
  analysis::SymbolIndex* index() noexcept { return index_ ? &*index_ : nullptr; }
  const analysis::SymbolIndex* index() const noexcept { return index_ ? &*index_ : nullptr; }
  // Puts `index` in place of the live one.
  analysis::SymbolIndex& installIndex(analysis::SymbolIndex index = {});
  void dropIndex() noexcept { index_.reset(); }
  // Starts the first build over `paths` on its own thread; true when it was
  // installed at once (no paths, or no thread could start).
  bool startIndexing(std::span<const std::string> paths, analysis::FlowGraph* graph = nullptr);
  // Once a frame: installs a finished first build; true when it did.
  bool handOverIndex();
  // Stops a running first build, or the refresh it would start from, and
  // drops it.
  void joinIndexing() {
    requestStop();
    refresh_.stop();
    indexer_.stop();
  }
  // Asks the refreshing and indexing threads to end without waiting
  // (`joinIndexing` waits).
  void requestStop() noexcept {
    refresh_.requestStop();
    indexer_.requestStop();
  }
  // The first index is on its way: its build runs, or the file cache it
  // starts from is still being refreshed.
  bool indexing() const noexcept { return refresh_.running() || indexer_.state() == analysis::Indexer::State::running; }
  std::uint32_t indexProgress() const noexcept { return indexer_.progress(); }
  std::uint32_t indexTotal() const noexcept { return indexer_.total(); }
  // The first build's threads, whose hooks tests set to hold them at a
  // chosen point (after a file, before a parse).
  analysis::Indexer& indexThread() noexcept { return indexer_; }
  // Scripts changed or removed on disk: the live index takes them, or a
  // running first build notes them for its install. True when the live index
  // changed (what was built from it is stale).
  bool takeIndexChanges(std::span<const std::string> changed, std::span<const std::string> removed);

  // --- periodic checks ---------------------------------------------------------------
  std::uint64_t lastExternalPollMs() const noexcept { return last_external_poll_ms_; }
  // The outside-change poll counts from `nowMs`: after the program's own
  // writes, so that they are never taken for outside changes.
  void restartExternalPoll(std::uint64_t nowMs) noexcept { last_external_poll_ms_ = nowMs; }
  // Whether `intervalMs` has passed since the last poll (a clock that went
  // backwards counts as no time passed); the poll then counts from `nowMs`.
  bool externalPollDue(std::uint64_t nowMs, std::uint64_t intervalMs) noexcept;
  std::uint64_t lastTreeRescanMs() const noexcept { return last_tree_rescan_ms_; }
  // Every `intervalMs` while the tree has a root: compares the tree with the
  // disk. True when the tree changed.
  bool rescanTree(ui::FileTree& tree, std::uint64_t nowMs, std::uint64_t intervalMs);

  // --- modified tabs changed outside -------------------------------------------------
  // Queues a tab id to be asked about (once).
  void queueExternalChange(const std::string& id);
  std::optional<std::string> nextExternalChange();
  bool externalChangesQueued() const noexcept { return !external_queue_.empty(); }

  // --- diagnostics and spelling --------------------------------------------------------
  // The opened project's first compile and spell check of every script, on
  // a thread of its own; the projects hand its outcome over.
  analysis::ProjectCheck& projectCheck() noexcept { return project_check_; }
  const analysis::ProjectCheck& projectCheck() const noexcept { return project_check_; }
  // Absent while no project is open, and while an opened project's first
  // diagnostics are still being built by that thread; the editor keeps a
  // pointer to them, so they stay in place while set.
  std::optional<analysis::Diagnostics>& diagnostics() noexcept { return diagnostics_; }
  const std::optional<analysis::Diagnostics>& diagnostics() const noexcept { return diagnostics_; }
  // The spell checker, built on first use.
  std::optional<analysis::SpellCheck>& spellCheck() noexcept { return spell_check_; }
  const std::optional<analysis::SpellCheck>& spellCheck() const noexcept { return spell_check_; }
  // Whether the spell checker exists (built on first use).
  bool spellReady() const noexcept { return spell_ready_; }
  void setSpellReady(bool ready) noexcept { spell_ready_ = ready; }
  // Adds a lower-case word to the ignored ones; false when it was there.
  bool ignoreSpelling(const std::string& word) { return spell_ignore_.insert(word).second; }
  bool ignoresSpelling(const std::string& word) const { return spell_ignore_.contains(word); }

  // --- the folder picker's hand-over ----------------------------------------------------
  // Any thread: a newer choice replaces one not yet taken.
  void offerFolder(std::string path);
  std::optional<std::string> takePickedFolder();

 private:
  std::optional<std::string> root_;
  std::optional<analysis::FileCache> file_cache_;
  analysis::FileCacheRefresh refresh_;
  std::optional<analysis::SymbolIndex> index_;
  analysis::Indexer indexer_;
  analysis::ProjectCheck project_check_;
  std::optional<analysis::Diagnostics> diagnostics_;
  std::optional<analysis::SpellCheck> spell_check_;
  std::unordered_set<std::string> spell_ignore_;
  bool spell_ready_ = false;
  std::uint64_t last_external_poll_ms_ = 0;
  std::uint64_t last_tree_rescan_ms_ = 0;
  std::deque<std::string> external_queue_;  // ids of modified tabs, asked about in turn
  std::mutex picked_mutex_;                 // guards picked_folder_
  std::optional<std::string> picked_folder_;
};

}  // namespace app
