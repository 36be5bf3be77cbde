// Carrying out the modal dialog's answer, once a frame. Each question was
// asked with what happens with its answer (`dialogs::ActiveDialog::ask`); the
// record holds it and carries the answer out.
#include <utility>

#include "app/app.h"
#include "app/dialog_answers.h"

namespace app {

void App::checkDialogResult() {
  // A location list whose highlighted row changed shows that row's lines.
  if (screen.overlays.dialog.preview_stale) {
    dialog_answers::refreshLocationPreview(screen.overlays.active_dialog, screen.overlays.dialog, docs.tabs);
  }
  if (!screen.overlays.dialog_result.ready) return;
  const DialogResult answer = std::exchange(screen.overlays.dialog_result, DialogResult{});
  screen.overlays.active_dialog.answer(answer, screen.overlays.dialog.visible);
}

}  // namespace app
