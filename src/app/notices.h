// The notices: messages with an OK button that tell the writer what could
// not be done ("Could not save NAME: REASON"). One shows at once, in place
// of any open question; one that must not replace a question waits until
// no dialog is open, in order.
#pragma once

#include <string>
#include <vector>

#include "app/dialog_input.h"
#include "dialogs/active_dialog.h"
#include "ui/dialog.h"

namespace app {

class Notices {
 public:
  // The modal dialog a notice shows in, the record of its open question and
  // the answer still waiting for the next update.
  Notices(ui::Dialog& dialog, dialogs::ActiveDialog& record, DialogResult& answer) noexcept
      : dialog_(dialog), record_(record), answer_(answer) {}
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  // Shows `text` in a message with an OK button, in place of any open
  // question: its record goes, and an answer still waiting with it.
  void show(std::string text);
  // The same once no dialog is open: a notice that comes while a question
  // waits for its answer (or another notice shows) waits its turn, in order.
  void showWhenFree(std::string text);
  // Shows the first notice waiting, when no dialog is open (once a frame).
  void showWaiting();
  const std::vector<std::string>& waiting() const noexcept { return waiting_; }

 private:
  ui::Dialog& dialog_;
  dialogs::ActiveDialog& record_;
  DialogResult& answer_;
  std::vector<std::string> waiting_;
};

}  // namespace app
