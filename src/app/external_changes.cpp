// Scripts changed outside the program, found by the file cache every two
// seconds: the analysis catches up, clean tabs reload, and each modified tab
// is asked about in turn ("This file has been modified externally.", with
// the file's path under it), one question at a time, never over another
// dialog. A tab whose file holds the bytes the tab itself last read or wrote
// is not changed for it, whoever wrote them. The same question comes when a
// save finds its file changed by another program; Return answers Cancel.
#include <algorithm>

#include "app/app.h"
#include "app/dialog_answers.h"
#include "log/log.h"

namespace app {

namespace {

constexpr std::uint64_t kPollMs = timing::kExternalPollMs;

std::optional<std::size_t> tabWithId(const ui::TabBar& bar, std::string_view id) {
  for (std::size_t i = 0; i < bar.tabs.size(); ++i) {
    if (bar.tabs[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string App::shownPath(std::string_view path) const {
  if (project.root() && !project.root()->empty()) {
    std::string_view root = *project.root();
    while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
    if (path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/') {
      return std::string(path.substr(root.size() + 1));
    }
  }
  return std::string(path);
}

void App::pollExternalChanges(std::uint64_t nowMs) {
  if (!projectOpen() || !project.externalPollDue(nowMs, kPollMs)) return;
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
  takeChangedFilesIntoTabs(changes->changed, std::nullopt);
  file_tree.reloadPreservingState();
  cache->save();
}

void App::takeChangedFilesIntoTabs(std::span<const std::string> changed, std::optional<std::string_view> except) {
  const analysis::FileCache* cache = project.fileCache();
  for (const std::string& path : changed) {
    if (except && path == *except) continue;
    const auto index = tabWithId(tabs.bar(), path);
    if (!index) continue;
    // The bytes the tab last read or wrote (a file just created for it, the
    // program's own save): nothing changed for this tab.
    if (const auto known = tabs.diskHash(*index); known && cache) {
      const auto entry = cache->entries.find(path);
      if (entry != cache->entries.end() && entry->second.hash == *known) continue;
    }
    if (!tabs.bar().tabs[*index].modified) {
      documents.reload(*index);
    } else {
      project.queueExternalChange(path);
    }
  }
}

void App::askNextExternalChange() {
  // Never over a dialog, nor while an answer waits to be taken.
  if (!project.externalChangesQueued() || dialog.visible || dialog_result.ready ||
      active_dialog.kind() != dialogs::Kind::none) {
    return;
  }
  while (std::optional<std::string> next = project.nextExternalChange()) {
    std::string id = std::move(*next);
    // A tab closed, or saved over the outside change or reloaded meanwhile:
    // nothing to ask.
    const auto index = tabWithId(tabs.bar(), id);
    if (!index || !tabs.changedOnDisk(*index)) continue;
    dialog.reset();
    dialog.layout = ui::Dialog::Layout::message;
    dialog.title = "This file has been modified externally.";
    // Which file: with several tabs open, "this file" could be any of them.
    dialog.lines.push_back({shownPath(id)});
    dialog.buttons = {ui::DialogButton::reload_from_disk, ui::DialogButton::save_to_disk, ui::DialogButton::cancel};
    // Both other answers lose someone's text; Return loses nothing.
    dialog.enter_button = ui::DialogButton::cancel;
    dialog.visible = true;
    active_dialog.set(dialogs::Kind::external_change, dialogs::UnsavedChangesPayload{std::move(id)});
    return;
  }
}

namespace dialog_answers {

AnswerOutcome externalChange(dialogs::ActiveDialog& record, const ui::TabBar& bar,
                             const std::function<void(std::size_t index, bool reload)>& take,
                             const DialogResult& answer) {
  const bool reload = isButton(answer, ui::DialogButton::reload_from_disk);
  if (!reload && !isButton(answer, ui::DialogButton::save_to_disk)) return AnswerOutcome::ignored;
  const auto id = payloadText(record, &dialogs::UnsavedChangesPayload::tab_id);
  const auto index = id ? bar.findById(*id) : std::nullopt;
  if (index) take(*index, reload);
  return AnswerOutcome::acted;
}

}  // namespace dialog_answers

}  // namespace app
