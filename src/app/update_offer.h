// The offer of a newer release: once the background check has found one
// that the writer has not skipped, the question about it, asked only while no
// other dialog is open. Its answer (download, skip, remind me later) sits
// beside the other answers (app/dialog_answers.h) and reads the release
// offered here.
#pragma once

#include <optional>

#include "dialogs/active_dialog.h"
#include "ui/dialog.h"
#include "updates/checker.h"

namespace app {

class UpdateOffer {
 public:
  // What the offer works on; every record outlives the object.
  struct Parts {
    updates::Checker& checker;
    ui::Dialog& dialog;
    dialogs::ActiveDialog& active_dialog;
  };
  explicit UpdateOffer(Parts parts) : parts_(parts) {}
  UpdateOffer(const UpdateOffer&) = delete;
  UpdateOffer& operator=(const UpdateOffer&) = delete;

  // Once a frame: the check's outcome, when it has one; a newer release
  // not skipped becomes the question "Update available: version V".
  void takeOutcome();
  // The release the question offers (none before one was found).
  std::optional<updates::UpdateAvailable>& offered() noexcept { return offered_; }

 private:
  Parts parts_;
  std::optional<updates::UpdateAvailable> offered_;
};

}  // namespace app
