// What follows a change of the project's scripts on disk (app/file_changes.h).
#include "app/file_changes.h"

#include <algorithm>

#include "config/settings.h"
#include "log/log.h"

namespace app {

void FileChanges::refresh() {
  analysis::FileCache* cache = parts_.project.fileCache();
  if (!cache) return;
  auto changes = cache->refresh();
  if (!changes) return;
  if (changes->changed.empty() && changes->removed.empty()) return;
  analyse(*changes);
  // Besides the program's own writes the walk may meet another program's
  // change before the poll does: its tabs take it as the poll's would.
  parts_.documents.takeChangedFiles(changes->changed);
  saveCache(*cache);
}

void FileChanges::takeOwn() {
  refresh();
  parts_.project.restartExternalPoll(parts_.now_ms);
}

void FileChanges::followUp(AppEvents& events) {
  const bool written = events.takeAll(AppEvent::Kind::files_written);
  const bool outsideChange = events.takeAll(AppEvent::Kind::outside_change_found);
  // Each follow-up once, however many reported it.
  if (written) {
    takeOwn();
  } else if (outsideChange) {
    refresh();
  }
}

void FileChanges::poll(std::uint64_t nowMs, std::uint64_t intervalMs) {
  if (!parts_.project.isOpen() || !parts_.project.externalPollDue(nowMs, intervalMs)) return;
  analysis::FileCache* cache = parts_.project.fileCache();
  if (!cache) return;
  auto changes = cache->refresh();
  if (!changes || (changes->changed.empty() && changes->removed.empty())) return;
  parts_.frame_requested = true;  // marks, tabs and the tree change on screen

  constexpr auto log = logging::scoped(logging::Scope::tabs);
  for (const std::string& path : changes->changed) log.info("external change: ", path);
  for (const std::string& path : changes->removed) log.info("external remove: ", path);
  analyse(*changes);

  // Removed files leave their tabs open.
  parts_.documents.takeChangedFiles(changes->changed);
  parts_.file_tree.reloadPreservingState();
  saveCache(*cache);
}

void FileChanges::saveCache(const analysis::FileCache& cache) {
  if (!parts_.writer) {
    cache.save();
    return;
  }
  parts_.writer->post([root = cache.root, text = cache.serialize()] {
    return analysis::FileCache::writeHashFile(root, text);
  });
}

void FileChanges::analyse(const analysis::FileCache::Changes& changes) {
  // The marks the rebuild keeps must stand where the open texts hold them
  // now, or an edit still pending would move them again afterwards.
  parts_.documents.moveAllMarks();
  if (parts_.project.takeIndexChanges(changes.changed, changes.removed)) {
    // The state view's rows and the flow graph were built from the symbol
    // lists just replaced.
    pointStateViewAtIndex();
    parts_.flow_graph.rebuild();
  }
  // While the first diagnostics are built they are noted, and done again
  // over them when they arrive.
  parts_.project.projectCheck().noteChanges(changes.changed, changes.removed, true);
  if (parts_.project.diagnostics()) parts_.project.diagnostics()->rebuildFromChanges(changes.changed, changes.removed);
  spellCheck(changes.changed, changes.removed);
  // The locale panel compares the file's lines with its CSV: a saved
  // revision can make the CSV out of date.
  const ui::LocaleView& locale = parts_.locale_view;
  if (locale.file && (std::ranges::find(changes.changed, *locale.file) != changes.changed.end() ||
                      std::ranges::find(changes.removed, *locale.file) != changes.removed.end())) {
    parts_.locale_view.updateStats();
  }
}

void FileChanges::spellCheck(std::span<const std::string> changed, std::span<const std::string> removed) {
  parts_.project.projectCheck().noteChanges(changed, removed, false);
  const std::optional<std::string>& root = parts_.project.root();
  const std::optional<std::string_view> rootView = root ? std::optional<std::string_view>(*root) : std::nullopt;
  analysis::runSpellCheckOnChanges(parts_.project.spellCheck(), parts_.project.diagnostics() ? &*parts_.project.diagnostics() : nullptr, rootView,
                                   config::Settings::program.spell_check_enabled, changed, removed);
  // The checker is built on first use; from then on suggestions and the
  // ignore list work.
  parts_.project.setSpellReady(parts_.project.spellCheck().has_value());
}

void FileChanges::pointStateViewAtIndex() {
  ui::StateView& view = parts_.state_view;
  if (const analysis::SymbolIndex* index = parts_.project.index()) {
    std::vector<ui::StateView::IndexFile> files;
    for (const auto& [path, symbols] : index->symbols) files.push_back({path, symbols});
    view.setIndex(std::move(files));
  } else {
    view.setIndex(std::nullopt);
  }
  if (view.doc) view.rebuildEntries();
}

}  // namespace app
