// The list of places to jump to (a symbol's references, the bookmarks): the
// list shown with the highlighted row's lines in a preview, and the jump to
// the chosen row.
#include "app/location_list.h"

#include <utility>

#include "app/dialog_answers.h"
#include "app/documents.h"
#include "app/navigation.h"
#include "app/questions.h"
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

void showLocationList(Questions& questions, TabManager& tabs, std::string title, std::vector<ui::Dialog::Row> rows,
                      dialogs::LocationListDialog list, LocationJump jump) {
  dialogs::Question question;
  question.layout = ui::Dialog::Layout::location_list;
  question.title = std::move(title);
  question.rows = std::move(rows);
  dialogs::ActiveDialog& record = questions.record();
  questions.ask(std::move(question),
                [&record, jump](const DialogResult& answer) { return jumpToRow(record, jump, answer); },
                std::move(list));
  dialog_answers::refreshLocationPreview(record, questions.dialog(), tabs);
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
