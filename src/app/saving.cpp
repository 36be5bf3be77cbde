// Bringing the project's analysis up to date after files changed on disk,
// and quitting over unsaved changes. Saving and reloading a tab is the open
// documents' (app/documents.cpp).
#include <algorithm>

#include "app/app.h"
#include "app/dialog_answers.h"
#include "config/settings.h"

namespace app {

namespace {

bool anyModified(const ui::TabBar& bar) {
  return std::ranges::any_of(bar.tabs, [](const ui::TabBar::Tab& t) { return t.modified; });
}

}  // namespace

void App::refreshFileCache() {
  analysis::FileCache* cache = project.fileCache();
  if (!cache) return;
  auto changes = cache->refresh();
  if (!changes) return;
  if (changes->changed.empty() && changes->removed.empty()) return;
  analyseFileChanges(*changes);
  // Besides the program's own writes the walk may meet another program's
  // change before the poll does: its tabs take it as the poll's would.
  documents.takeChangedFiles(changes->changed);
  cache->save();
}

void App::takeOwnFileChanges() {
  refreshFileCache();
  project.restartExternalPoll(frame_time_ms);
}

void App::analyseFileChanges(const analysis::FileCache::Changes& changes) {
  // The marks the rebuild keeps must stand where the open texts hold them
  // now, or an edit still pending would move them again afterwards.
  documents.moveAllMarks();
  if (project.takeIndexChanges(changes.changed, changes.removed)) {
    // The state view's rows and the flow graph were built from the symbol
    // lists just replaced.
    pointStateViewAtIndex();
    views.flow_graph.rebuild();
  }
  // While the first diagnostics are built they are noted, and done again
  // over them when they arrive.
  workers.project_check.noteChanges(changes.changed, changes.removed, true);
  if (diagnostics) diagnostics->rebuildFromChanges(changes.changed, changes.removed);
  runSpellCheckOnChanges(changes.changed, changes.removed);
  // The locale panel compares the file's lines with its CSV: a saved
  // revision can make the CSV out of date.
  if (views.locale.file && (std::ranges::find(changes.changed, *views.locale.file) != changes.changed.end() ||
                           std::ranges::find(changes.removed, *views.locale.file) != changes.removed.end())) {
    views.locale.updateStats();
  }
}

void App::runSpellCheckOnChanges(std::span<const std::string> changed, std::span<const std::string> removed) {
  workers.project_check.noteChanges(changed, removed, false);
  const std::optional<std::string_view> root =
      project.root() ? std::optional<std::string_view>(*project.root()) : std::nullopt;
  analysis::runSpellCheckOnChanges(spell_check, diagnostics ? &*diagnostics : nullptr, root,
                                 config::Settings::program.spell_check_enabled, changed, removed);
  // The checker is built on first use; from then on suggestions and the
  // ignore list work.
  project.setSpellReady(spell_check.has_value());
}

void App::requestQuit() {
  if (overlays.active_dialog.kind() == dialogs::Kind::quit_unsaved && overlays.dialog.visible) return;
  if (!anyModified(tabs.bar())) {
    running = false;
    return;
  }
  overlays.active_dialog.setKind(dialogs::Kind::quit_unsaved);
  overlays.dialog.reset();
  overlays.dialog.title = "Some files have unsaved changes.";
  overlays.dialog.buttons = {ui::DialogButton::save, ui::DialogButton::close_without_saving, ui::DialogButton::cancel};
  overlays.dialog.layout = ui::Dialog::Layout::message;
  overlays.dialog.visible = true;
  // An answer still waiting was meant for the question this one replaced.
  overlays.dialog_result = {};
}

namespace dialog_answers {

AnswerOutcome quitUnsaved(const ui::TabBar& bar, bool& running, const std::function<void()>& saveModified,
                          const DialogResult& answer) {
  if (isButton(answer, ui::DialogButton::save)) {
    saveModified();
    // A failed save keeps the program running with the edits.
    if (!anyModified(bar)) running = false;
    return AnswerOutcome::acted;
  }
  if (isButton(answer, ui::DialogButton::close_without_saving)) {
    running = false;
    return AnswerOutcome::acted;
  }
  return AnswerOutcome::ignored;
}

}  // namespace dialog_answers

}  // namespace app
