// The application's side of its parts: what a part asks of the window,
// answered from the application's records. Each part is built with (or
// called with) the calls and the other parts it uses; the calls land here.
#include <string>

#include "app/app.h"
#include "app/diagnostics_hover.h"
#include "app/dialog_answers.h"

namespace app {

// --- location list ------------------------------------------------------------------

// The chosen row's place: its file opened (or its tab shown), the cursor on
// its line and column (both 1-based) and centred; the place left recorded.
AnswerOutcome dialog_answers::locationList(App& app, const DialogResult& answer) {
  const auto* list = app.overlays.active_dialog.as<dialogs::LocationListDialog>();
  if (answer.kind != DialogResult::Kind::row || !list || answer.row >= list->locations.size()) {
    return AnswerOutcome::ignored;
  }
  const dialogs::LocationListDialog::Location at = list->locations[answer.row];
  app.overlays.active_dialog.deinit();
  const auto from = app.navigation.here();
  if (!app.documents.open(at.path)) return AnswerOutcome::acted;
  if (from) app.navigation.pushCurrent(from->path, from->line, from->column);
  app.code_editor->placeCaret(at.line > 0 ? at.line - 1 : 0, at.column > 0 ? at.column - 1 : 0);
  app.window_layout.centerPrimaryRow();
  return AnswerOutcome::acted;
}

// --- symbol rename ------------------------------------------------

SymbolRenameContext App::symbolRenaming() {
  return {.tabs = tabs,
          .project = project,
          .editor = *code_editor,
          .documents = documents,
          .notices = overlays.notices,
          .dialog = overlays.dialog,
          .file_changes = file_changes};
}

}  // namespace app
