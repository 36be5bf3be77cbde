// The offer of a newer release: the question once the background check has
// found one, and what its buttons do.
#include "app/update_offer.h"

#include <utility>
#include <variant>

#include "app/dialog_answers.h"
#include "app/settings_persistence.h"
#include "config/settings.h"
#include "log/log.h"

namespace app {

void UpdateOffer::takeOutcome() {
  auto outcome = parts_.checker.takeOutcome();
  if (!outcome) return;
  const auto* available = std::get_if<updates::UpdateAvailable>(&*outcome);
  if (!available) return;  // up to date and failures were logged by the checker
  if (available->version == config::Settings::program.update_skipped_version) return;
  if (parts_.questions.dialog().visible || parts_.questions.record().kind() != dialogs::Kind::none) return;
  ask(*available);
}

void UpdateOffer::ask(updates::UpdateAvailable available) {
  parts_.questions.ask(dialogs::Question::message("Update available: version " + available.version,
                                                   {ui::DialogButton::download, ui::DialogButton::skip_this_version,
                                                    ui::DialogButton::remind_me_later}),
                       [this](const DialogResult& answer) { return carryOut(answer); });
  offered_ = std::move(available);
}

// Download opens the release's page; Skip This Version records the version
// in the settings, written at once.
AnswerOutcome UpdateOffer::carryOut(const DialogResult& answer) {
  if (dialog_answers::isButton(answer, ui::DialogButton::download)) {
    if (!offered_) return AnswerOutcome::acted;
    // Only a secure web address, whatever the checker let through.
    const std::string& url = offered_->url;
    if (!url.starts_with("https://")) {
      logging::scoped(logging::Scope::updates).warn("download address refused: ", url);
    } else if (auto r = parts_.host->openUrl(url); !r) {
      logging::scoped(logging::Scope::updates).warn("openURL failed: ", errorName(r.error()));
    }
    return AnswerOutcome::acted;
  }
  if (dialog_answers::isButton(answer, ui::DialogButton::skip_this_version)) {
    if (!offered_) return AnswerOutcome::acted;
    config::Settings::program.update_skipped_version = offered_->version;
    parts_.persistence.persist();
    return AnswerOutcome::acted;
  }
  return AnswerOutcome::ignored;
}

}  // namespace app
