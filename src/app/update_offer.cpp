// The offer of a newer release: the question once the background check has
// found one, and what its buttons do.
#include <variant>

#include "app/app.h"
#include "app/dialog_answers.h"
#include "config/settings.h"
#include "log/log.h"

namespace app {

void App::takeUpdateOutcome() {
  auto outcome = workers.update_checker.takeOutcome();
  if (!outcome) return;
  const auto* available = std::get_if<updates::UpdateAvailable>(&*outcome);
  if (!available) return;  // up to date and failures were logged by the checker
  if (available->version == config::Settings::program.update_skipped_version) return;
  if (overlays.dialog.visible || overlays.active_dialog.kind() != dialogs::Kind::none) return;
  overlays.dialog.reset();
  overlays.dialog.layout = ui::Dialog::Layout::message;
  overlays.dialog.title = "Update available: version " + available->version;
  overlays.dialog.buttons = {ui::DialogButton::download, ui::DialogButton::skip_this_version, ui::DialogButton::remind_me_later};
  overlays.dialog.visible = true;
  overlays.active_dialog.setKind(dialogs::Kind::update_available);
  offered_update = *available;
}

namespace dialog_answers {

AnswerOutcome updateAvailable(const std::optional<updates::UpdateAvailable>& offered, platform::Host& host,
                              const std::function<void()>& persistSettings, const DialogResult& answer) {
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
    persistSettings();
    return AnswerOutcome::acted;
  }
  return AnswerOutcome::ignored;
}

}  // namespace dialog_answers

}  // namespace app
