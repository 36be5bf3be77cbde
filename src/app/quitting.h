// Quitting: at once when no tab has unsaved changes, else after the question
// "Some files have unsaved changes." (its answer sits beside the other
// answers, app/dialog_answers.h).
#pragma once

#include "app/dialog_input.h"
#include "app/tab_manager.h"
#include "dialogs/active_dialog.h"
#include "ui/dialog.h"

namespace app {

class Quitting {
 public:
  // What quitting works on; every record outlives the object.
  struct Parts {
    const TabManager& tabs;
    ui::Dialog& dialog;
    dialogs::ActiveDialog& active_dialog;
    DialogResult& dialog_result;  // an answer still waiting was meant for the question replaced
    bool& running;                // lowered to end the frame loop
  };
  explicit Quitting(Parts parts) : parts_(parts) {}
  Quitting(const Quitting&) = delete;
  Quitting& operator=(const Quitting&) = delete;

  // Quit: ends the program, or asks first when a tab has unsaved changes
  // (nothing while that question is already open).
  void request();

 private:
  Parts parts_;
};

}  // namespace app
