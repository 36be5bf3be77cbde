// Scripts changed outside the program, found by the file cache every two
// seconds: the analysis catches up, clean tabs reload, and each modified tab
// is asked about in turn ("This file has been modified externally.", with
// the file's path under it), one question at a time, never over another
// dialog.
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
  if (project_root && !project_root->empty()) {
    std::string_view root = *project_root;
    while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
    if (path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/') {
      return std::string(path.substr(root.size() + 1));
    }
  }
  return std::string(path);
}

void App::pollExternalChanges(std::uint64_t nowMs) {
  FileSystemState& fs = file_system;
  if (!projectOpen()) return;
  // A clock that went backwards counts as no time passed.
  if ((nowMs >= fs.last_external_poll_ms ? nowMs - fs.last_external_poll_ms : 0) < kPollMs) return;
  fs.last_external_poll_ms = nowMs;
  if (!fs.file_cache) return;
  auto changes = fs.file_cache->refresh();
  if (!changes || (changes->changed.empty() && changes->removed.empty())) return;
  requestFrame();  // marks, tabs and the tree change on screen

  constexpr auto log = logging::scoped(logging::Scope::tabs);
  for (const std::string& path : changes->changed) log.info("external change: ", path);
  for (const std::string& path : changes->removed) log.info("external remove: ", path);
  analyseFileChanges(*changes);
  if (locale_view.file && (std::ranges::find(changes->changed, *locale_view.file) != changes->changed.end() ||
                           std::ranges::find(changes->removed, *locale_view.file) != changes->removed.end())) {
    locale_view.updateStats();
  }

  // Removed files leave their tabs open.
  takeChangedFilesIntoTabs(changes->changed, std::nullopt);
  file_tree.reloadPreservingState();
  fs.file_cache->save();
}

void App::takeChangedFilesIntoTabs(std::span<const std::string> changed, std::optional<std::string_view> except) {
  for (const std::string& path : changed) {
    if (except && path == *except) continue;
    const auto index = tabWithId(tabs.bar(), path);
    if (!index) continue;
    if (!tabs.bar().tabs[*index].modified) {
      reloadTabFromDisk(*index);
    } else if (std::ranges::find(file_system.external_queue, path) == file_system.external_queue.end()) {
      file_system.external_queue.push_back(path);
    }
  }
}

void App::askNextExternalChange() {
  std::deque<std::string>& queue = file_system.external_queue;
  // Never over a dialog, nor while an answer waits to be taken.
  if (queue.empty() || dialog.visible || dialog_result.ready || active_dialog.kind() != dialogs::Kind::none) return;
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    // A tab closed, or saved over the outside change, meanwhile: nothing to ask.
    const auto index = tabWithId(tabs.bar(), id);
    if (!index || !tabs.bar().tabs[*index].modified) continue;
    dialog.reset();
    dialog.layout = ui::Dialog::Layout::message;
    dialog.title = "This file has been modified externally.";
    // Which file: with several tabs open, "this file" could be any of them.
    dialog.lines.push_back({shownPath(id)});
    dialog.buttons = {ui::DialogButton::reload_from_disk, ui::DialogButton::save_to_disk, ui::DialogButton::cancel};
    dialog.visible = true;
    active_dialog.set(dialogs::Kind::external_change, dialogs::UnsavedChangesPayload{std::move(id)});
    return;
  }
}

namespace dialog_answers {

AnswerOutcome externalChange(App& app, const DialogResult& answer) {
  const bool reload = isButton(answer, ui::DialogButton::reload_from_disk);
  if (!reload && !isButton(answer, ui::DialogButton::save_to_disk)) return AnswerOutcome::ignored;
  const auto id = payloadText(app.active_dialog, &dialogs::UnsavedChangesPayload::tab_id);
  const auto index = id ? app.tabs.bar().findById(*id) : std::nullopt;
  if (!index) return AnswerOutcome::acted;
  if (reload) {
    app.reloadTabFromDisk(*index);
  } else {
    (void)app.saveTab(*index);
    app.refreshFileCache();
    app.file_system.last_external_poll_ms = app.frame_time_ms;
  }
  return AnswerOutcome::acted;
}

}  // namespace dialog_answers

}  // namespace app
