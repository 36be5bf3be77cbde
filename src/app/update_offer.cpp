// The offer of a newer release: the question once the background check has
// found one, and what its buttons do.
#include "app/update_offer.h"

#include <variant>

#include "app/dialog_answers.h"
#include "config/settings.h"
#include "log/log.h"

namespace app {

void UpdateOffer::takeOutcome() {
  ui::Dialog& dialog = parts_.dialog;
  auto outcome = parts_.checker.takeOutcome();
  if (!outcome) return;
  const auto* available = std::get_if<updates::UpdateAvailable>(&*outcome);
  if (!available) return;  // up to date and failures were logged by the checker
  if (available->version == config::Settings::program.update_skipped_version) return;
  if (dialog.visible || parts_.active_dialog.kind() != dialogs::Kind::none) return;
  dialog.reset();
  dialog.layout = ui::Dialog::Layout::message;
  dialog.title = "Update available: version " + available->version;
  dialog.buttons = {ui::DialogButton::download, ui::DialogButton::skip_this_version, ui::DialogButton::remind_me_later};
  dialog.show();
  parts_.active_dialog.setKind(dialogs::Kind::update_available);
  offered_ = *available;
}

namespace dialog_answers {

AnswerOutcome updateAvailable(const std::optional<updates::UpdateAvailable>& offered, platform::Host& host,
                              const DialogResult& answer, bool& settingsChanged) {
  if (isButton(answer, ui::DialogButton::download)) {
    if (!offered) return AnswerOutcome::acted;
    // Only a secure web address, whatever the checker let through.
    const std::string& url = offered->url;
    if (!url.starts_with("https://")) {
      logging::scoped(logging::Scope::updates).warn("download address refused: ", url);
    } else if (auto r = host.openUrl(url); !r) {
      logging::scoped(logging::Scope::updates).warn("openURL failed: ", errorName(r.error()));
    }
    return AnswerOutcome::acted;
  }
  if (isButton(answer, ui::DialogButton::skip_this_version)) {
    if (!offered) return AnswerOutcome::acted;
    config::Settings::program.update_skipped_version = offered->version;
    settingsChanged = true;
    return AnswerOutcome::acted;
  }
  return AnswerOutcome::ignored;
}

}  // namespace dialog_answers

}  // namespace app
