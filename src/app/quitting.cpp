// Quitting over unsaved changes (app/quitting.h).
#include "app/quitting.h"

#include <algorithm>

#include "app/dialog_answers.h"
#include "app/documents.h"
#include "app/questions.h"
#include "app/own_files.h"
#include "app/settings_persistence.h"
#include "config/settings.h"

namespace app {

namespace {

bool anyModified(const ui::TabBar& bar) {
  return std::ranges::any_of(bar.tabs, [](const ui::TabBar::Tab& t) { return t.modified; });
}

}  // namespace

void Quitting::request() {
  if (parts_.questions.isOpen(question_) && parts_.questions.dialog().visible) return;
  if (!anyModified(parts_.tabs.bar())) {
    close();
    return;
  }
  // Save writes every modified tab; the window closes unless one of them
  // stayed modified (a failed save keeps the program running with the edits).
  auto carryOut = [this](const DialogResult& answer) {
    if (dialog_answers::isButton(answer, ui::DialogButton::save)) {
      (void)parts_.documents.saveModified();
      // The window closes once the texts are on disk.
      parts_.documents.settleSaves();
      if (!anyModified(parts_.tabs.bar())) close();
      return AnswerOutcome::acted;
    }
    if (dialog_answers::isButton(answer, ui::DialogButton::close_without_saving)) {
      close();
      return AnswerOutcome::acted;
    }
    return AnswerOutcome::ignored;
  };
  question_ = parts_.questions.ask(
      dialogs::Question::message("Some files have unsaved changes.", {ui::DialogButton::save,
                                                                      ui::DialogButton::close_without_saving,
                                                                      ui::DialogButton::cancel}),
      std::move(carryOut));
  // An answer still waiting was meant for the question this one replaced.
  parts_.questions.dropAnswer();
}

void Quitting::close() {
  if (closing_) return;
  // A question open now would never be answered; a notice shows in its place.
  parts_.questions.record().deinit();
  parts_.questions.dialog().reset();
  parts_.questions.dropAnswer();
  parts_.own_files.closing();
  const std::size_t waiting = parts_.questions.noticesWaiting();
  parts_.persistence.persist();
  // The writes go on the writer's thread; the window waits for them here.
  parts_.own_files.settle();
  // What the writes had to say (a failure, settings saved without another
  // window's changes) is read before the window goes.
  const bool told = parts_.questions.dialog().visible || parts_.questions.noticesWaiting() > waiting;
  if (!parts_.own_files.anyFailing() && !told) {
    parts_.running = false;
    return;
  }
  closing_ = true;
}

void Quitting::closeWhenTold() {
  if (!closing_ || parts_.questions.dialog().visible || parts_.questions.noticesWaiting() != 0) return;
  closing_ = false;
  parts_.running = false;
}

}  // namespace app
