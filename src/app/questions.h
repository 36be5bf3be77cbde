// The one way the shell's parts speak to the writer through the modal
// dialog: a question asked with what its answer does, or a notice with an OK
// button that tells what could not be done ("Could not save NAME: REASON").
// A part is wired with this service alone; the dialog it shows in, the
// record of the open question and the answer waiting for the next update
// stay behind it.
//
// One notice shows at once, in place of any open question; one that must not
// replace a question waits until no dialog is open, in order.
#pragma once

#include <any>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_input.h"
#include "dialogs/active_dialog.h"
#include "ui/dialog.h"

namespace app {

class Questions {
 public:
  // The modal dialog the questions and notices show in, the record of its
  // open question and the answer still waiting for the next update.
  Questions(ui::Dialog& dialog, dialogs::ActiveDialog& record, DialogResult& answer) noexcept
      : dialog_(dialog), record_(record), answer_(answer) {}
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;

  // The dialog, and the record of the question it asks.
  ui::Dialog& dialog() noexcept { return dialog_; }
  const ui::Dialog& dialog() const noexcept { return dialog_; }
  dialogs::ActiveDialog& record() noexcept { return record_; }
  const dialogs::ActiveDialog& record() const noexcept { return record_; }

  // Asks `question` in the dialog: the record holds what happens with its
  // answer and what it is about (`subject`, read back with `record().as`).
  // The ticket tells later whether this question is still the open one.
  dialogs::ActiveDialog::Ticket ask(dialogs::Question question, dialogs::OnAnswer on_answer, std::any subject = {}) {
    return record_.ask(dialog_, std::move(question), std::move(on_answer), std::move(subject));
  }
  // Whether the question asked with `ticket` is still open.
  bool isOpen(dialogs::ActiveDialog::Ticket ticket) const noexcept { return record_.holds(ticket); }
  // Shows a message that waits for no answer in place of any open question.
  void tell(dialogs::Question message);

  // Whether an answer was given that the next update has not carried out.
  bool answerWaiting() const noexcept { return answer_.ready; }
  // Drops such an answer: it was meant for a question being replaced.
  void dropAnswer() noexcept { answer_ = {}; }
  // Whether the dialog is taken: it shows, a question is held, or an answer
  // waits to be carried out. Nothing is asked over such a dialog unasked.
  bool busy() const noexcept { return dialog_.visible || answer_.ready || record_.kind() != dialogs::Kind::none; }

  // Shows `text` in a message with an OK button, in place of any open
  // question: its record goes, and an answer still waiting with it.
  void notice(std::string text);
  // The same once no dialog is open: a notice that comes while a question
  // waits for its answer (or another notice shows) waits its turn, in order.
  // Words already showing in a notice, or waiting, are not added again.
  void noticeWhenFree(std::string text);
  // Shows the first notice waiting, when no dialog is open (once a frame).
  void showWaitingNotice();
  std::size_t noticesWaiting() const noexcept { return waiting_.size(); }

 private:
  ui::Dialog& dialog_;
  dialogs::ActiveDialog& record_;
  DialogResult& answer_;
  std::vector<std::string> waiting_;
};

}  // namespace app
