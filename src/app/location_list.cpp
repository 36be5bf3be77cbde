// The list of places to jump to (a symbol's references, the bookmarks): the
// list shown with the highlighted row's lines in a preview, and the jump to
// the chosen row.
#include "app/location_list.h"

#include <utility>

#include "app/dialog_answers.h"
#include "app/documents.h"
#include "app/navigation.h"
#include "app/tab_manager.h"
#include "app/window_layout.h"
#include "editor/code_editor.h"

namespace app {

namespace {

// The chosen row's place: its file opened (or its tab shown), the cursor on
// its line and column (both 1-based) and centred; the place left recorded.
AnswerOutcome jumpToRow(dialogs::ActiveDialog& record, const LocationJump& jump, const DialogResult& answer) {
  const auto* list = record.as<dialogs::LocationListDialog>();
  if (answer.kind != DialogResult::Kind::row || !list || answer.row >= list->locations.size()) {
    return AnswerOutcome::ignored;
  }
  const dialogs::LocationListDialog::Location at = list->locations[answer.row];
  record.deinit();
  const auto from = jump.navigation.here();
  if (!jump.documents.open(at.path)) return AnswerOutcome::acted;
  if (from) jump.navigation.pushCurrent(from->path, from->line, from->column);
  jump.editor->placeCaret(at.line > 0 ? at.line - 1 : 0, at.column > 0 ? at.column - 1 : 0);
  jump.layout.centerPrimaryRow();
  return AnswerOutcome::acted;
}

}  // namespace

void showLocationList(ui::Dialog& dialog, dialogs::ActiveDialog& record, TabManager& tabs, std::string title,
                      dialogs::LocationListDialog list, LocationJump jump) {
  // The dialog was reset and its rows filled by the caller.
  dialog.layout = ui::Dialog::Layout::location_list;
  dialog.title = std::move(title);
  dialog.selected_row = 0;
  dialog.first_visible_row = 0;
  record.ask(dialogs::Kind::location_list, std::move(list),
             [&record, jump](const DialogResult& answer) { return jumpToRow(record, jump, answer); });
  dialog_answers::refreshLocationPreview(record, dialog, tabs);
  dialog.show();
}

namespace dialog_answers {

void refreshLocationPreview(dialogs::ActiveDialog& record, ui::Dialog& dialog, TabManager& tabs) {
  if (const auto* list = record.as<dialogs::LocationListDialog>()) {
    list->updatePreview(dialog, [&tabs](std::string_view path) -> const core::TextBuffer* {
      return tabs.bufferOf(path);
    });
  }
}

}  // namespace dialog_answers

}  // namespace app
