// The application's side of its parts: what a part asks of the window,
// answered from the application's records. Each part is built with (or
// called with) the calls and the other parts it uses; the calls land here.
#include <string>

#include "app/app.h"
#include "app/diagnostics_hover.h"
#include "app/dialog_answers.h"

namespace app {

// --- navigation ----------------------------------------------------------------------

std::optional<NavigationStack::Location> App::currentLocation() const {
  return cursorLocation(tabs.active(), code_editor.get());
}

void App::navigateToLocation(const NavigationStack::Location& location) {
  // A location may come from a bookmark or a reference: while a project is
  // open, only its own files are opened.
  std::optional<std::string> path = location.path;
  if (project.root()) path = project.pathInProject(location.path, "history location");
  if (!path || !documents.open(*path) || !code_editor) return;
  placeCursorAt(*code_editor, location);
}

// --- location list ------------------------------------------------------------------

// The chosen row's place: its file opened (or its tab shown), the cursor on
// its line and column (both 1-based) and centred; the place left recorded.
AnswerOutcome dialog_answers::locationList(App& app, const DialogResult& answer) {
  const auto* list = app.active_dialog.as<dialogs::LocationListDialog>();
  if (answer.kind != DialogResult::Kind::row || !list || answer.row >= list->locations.size()) {
    return AnswerOutcome::ignored;
  }
  const dialogs::LocationListDialog::Location at = list->locations[answer.row];
  app.active_dialog.deinit();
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
          .may_write_over_tab_file = [this](std::size_t index) { return documents.mayWriteOver(index); },
          .capture_baseline = [this](const std::string& path,
                                     const core::TextBuffer& buffer) { documents.captureBaseline(path, buffer); },
          .notice =
              [this](std::string text, std::vector<std::string> lines) {
                notices.show(std::move(text));
                for (std::string& line : lines) dialog.lines.push_back({std::move(line)});
              },
          .take_own_file_changes = [this] { takeOwnFileChanges(); }};
}

}  // namespace app
