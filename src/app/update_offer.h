// The offer of a newer release: once the background check has found one
// that the writer has not skipped, the question about it, asked only while no
// other dialog is open. The question carries its answer (download, skip,
// remind me later), which reads the release offered here.
#pragma once

#include <memory>
#include <optional>

#include "app/dialog_input.h"
#include "dialogs/active_dialog.h"
#include "ui/dialog.h"
#include "updates/checker.h"

namespace app {

class SettingsPersistence;

class UpdateOffer {
 public:
  // What the offer works on; every record outlives the object.
  struct Parts {
    updates::Checker& checker;
    Questions& questions;
    const std::unique_ptr<platform::Host>& host;  // Download opens the release's page
    SettingsPersistence& persistence;             // Skip This Version is written at once
  };
  explicit UpdateOffer(Parts parts) : parts_(parts) {}
  UpdateOffer(const UpdateOffer&) = delete;
  UpdateOffer& operator=(const UpdateOffer&) = delete;

  // Once a frame: the check's outcome, when it has one; a newer release
  // not skipped becomes the question "Update available: version V".
  void takeOutcome();
  // The question about `available` (its dialog shown), whose answer reads
  // the release offered.
  void ask(updates::UpdateAvailable available);
  // The release the question offers (none before one was found).
  std::optional<updates::UpdateAvailable>& offered() noexcept { return offered_; }

 private:
  // The answer to "Update available": what its buttons do.
  AnswerOutcome carryOut(const DialogResult& answer);

  Parts parts_;
  std::optional<updates::UpdateAvailable> offered_;
};

}  // namespace app
