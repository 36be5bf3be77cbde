// The list of places to jump to (a symbol's references, the bookmarks): the
// list shown with the highlighted row's lines in a preview, and the jump to
// the chosen row.
#include "app/location_list.h"

#include <utility>

#include "app/app.h"
#include "app/dialog_answers.h"

namespace app {

void showLocationList(App& app, std::string title, dialogs::LocationListDialog list) {
  // The dialog was reset and its rows filled by the caller.
  ui::Dialog& dialog = app.dialog;
  dialog.layout = ui::Dialog::Layout::location_list;
  dialog.title = std::move(title);
  dialog.selected_row = 0;
  dialog.first_visible_row = 0;
  app.active_dialog.set(dialogs::Kind::location_list, std::move(list));
  dialog_answers::refreshLocationPreview(app.active_dialog, dialog, app.tabs);
  dialog.visible = true;
}

namespace dialog_answers {

void refreshLocationPreview(dialogs::ActiveDialog& record, ui::Dialog& dialog, TabManager& tabs) {
  if (const auto* list = record.as<dialogs::LocationListDialog>()) {
    list->updatePreview(dialog, [&tabs](std::string_view path) -> const core::TextBuffer* {
      return tabs.bufferOf(path);
    });
  }
}

AnswerOutcome locationList(App& app, const DialogResult& answer) {
  const auto* list = app.active_dialog.as<dialogs::LocationListDialog>();
  if (answer.kind != DialogResult::Kind::row || !list || answer.row >= list->locations.size()) {
    return AnswerOutcome::ignored;
  }
  const dialogs::LocationListDialog::Location at = list->locations[answer.row];
  app.active_dialog.deinit();
  const auto from = app.navigation.here();
  if (!app.openFileInTab(at.path)) return AnswerOutcome::acted;
  if (from) app.navigation.pushCurrent(from->path, from->line, from->column);
  core::Cursor& c = app.code_editor->buffer().primary();
  c.line = at.line > 0 ? at.line - 1 : 0;
  c.col = at.column > 0 ? at.column - 1 : 0;
  c.clearAnchor();
  c.goal_col.reset();
  app.code_editor->visual_goal_x.reset();
  app.centerPrimaryRow();
  return AnswerOutcome::acted;
}

}  // namespace dialog_answers

}  // namespace app
