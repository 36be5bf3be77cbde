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

// Whether a tab holds text neither on disk nor on its way there.
bool anyUnsaved(const TabManager& tabs) {
  for (std::size_t i = 0; i < tabs.bar().tabs.size(); ++i) {
    if (tabs.unsaved(i)) return true;
  }
  return false;
}

}  // namespace

void Quitting::request() {
  if (parts_.questions.isOpen(question_) && parts_.questions.dialog().visible) return;
  if (!anyUnsaved(parts_.tabs)) {
    // Text on its way to disk is not unsaved: the window closes once it
    // landed, drawing meanwhile.
    closeOnceSaved();
    return;
  }
  // Save writes every tab with text not yet written or sent; the window
  // closes once the saves landed, unless a tab stayed modified (a failed
  // save keeps the program running with the edits).
  auto carryOut = [this](const DialogResult& answer) {
    if (dialog_answers::isButton(answer, ui::DialogButton::save)) {
      (void)parts_.documents.saveModified();
      closeOnceSaved();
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

void Quitting::closeOnceSaved() {
  waiting_for_saves_ = true;
  parts_.documents.waitToQuit(true);
  closeWhenSaved();
}

void Quitting::closeWhenSaved() {
  if (!waiting_for_saves_ || parts_.tabs.savesInFlight() != 0) return;
  waiting_for_saves_ = false;
  parts_.documents.waitToQuit(false);
  // A save that failed (said in its notice) keeps the window open with the
  // text; so does text typed while the saves were on their way.
  if (anyModified(parts_.tabs.bar())) return;
  close();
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
