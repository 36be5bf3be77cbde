// Quitting: at once when no tab has unsaved changes, else after the question
// "Some files have unsaved changes." (which carries its answer). Text on its
// way to disk is not unsaved: the window keeps drawing ("Saving N
// files...") until those saves landed, then closes, unless one failed. Either way the writer's own files
// (settings, workspace, bookmarks) are written while the window is still
// open: one that cannot be is said in a notice, and the window closes once
// the writer has dismissed it.
#pragma once

#include "app/dialog_input.h"
#include "app/tab_manager.h"
#include "dialogs/active_dialog.h"
#include "ui/dialog.h"

namespace app {

class Documents;
class Questions;
class OwnFiles;
class SettingsPersistence;

class Quitting {
 public:
  // What quitting works on; every record outlives the object.
  struct Parts {
    const TabManager& tabs;
    Questions& questions;  // the quit question; what could not be written
    bool& running;                // lowered to end the frame loop
    SettingsPersistence& persistence;  // the writer's own files, written before the window closes
    OwnFiles& own_files;               // told that the window closes
    Documents& documents;              // Save in the question saves every modified tab
  };
  explicit Quitting(Parts parts) : parts_(parts) {}
  Quitting(const Quitting&) = delete;
  Quitting& operator=(const Quitting&) = delete;

  // Quit: ends the program, or asks first when a tab has unsaved changes
  // (nothing while that question is already open).
  void request();
  // The writer chose to close the window (no unsaved changes, or the answer
  // to the question): the writer's own files are written; the loop ends now,
  // or, when one could not be written, once its notice is dismissed. Any
  // other question open goes: the window is closing.
  void close();
  // Once a frame, after the notices: ends the loop once the notices a close
  // raised are dismissed.
  void closeWhenTold();
  // Once a frame: a quit that waits for saves on their way to disk closes
  // the window once they all landed, unless a tab stayed modified.
  void closeWhenSaved();
  bool waitingForSaves() const noexcept { return waiting_for_saves_; }

 private:
  // Closes now, or once the saves in flight landed.
  void closeOnceSaved();

  Parts parts_;
  bool waiting_for_saves_ = false;
  dialogs::ActiveDialog::Ticket question_ = 0;  // the last quit question asked
  bool closing_ = false;  // a close waits for its notices
};

}  // namespace app
