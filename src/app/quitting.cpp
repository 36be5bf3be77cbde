// Quitting over unsaved changes (app/quitting.h).
#include "app/quitting.h"

#include <algorithm>

#include "app/dialog_answers.h"
#include "app/documents.h"
#include "config/settings.h"

namespace app {

namespace {

bool anyModified(const ui::TabBar& bar) {
  return std::ranges::any_of(bar.tabs, [](const ui::TabBar::Tab& t) { return t.modified; });
}

}  // namespace

void Quitting::request() {
  ui::Dialog& dialog = parts_.dialog;
  if (parts_.active_dialog.kind() == dialogs::Kind::quit_unsaved && dialog.visible) return;
  if (!anyModified(parts_.tabs.bar())) {
    parts_.running = false;
    return;
  }
  parts_.active_dialog.setKind(dialogs::Kind::quit_unsaved);
  dialog.reset();
  dialog.title = "Some files have unsaved changes.";
  dialog.buttons = {ui::DialogButton::save, ui::DialogButton::close_without_saving, ui::DialogButton::cancel};
  dialog.layout = ui::Dialog::Layout::message;
  dialog.show();
  // An answer still waiting was meant for the question this one replaced.
  parts_.dialog_result = {};
}

namespace dialog_answers {

AnswerOutcome quitUnsaved(const ui::TabBar& bar, bool& running, Documents& documents,
                          const DialogResult& answer) {
  if (isButton(answer, ui::DialogButton::save)) {
    (void)documents.saveModified();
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
