// The list of places to jump to; its answer is in app/dialog_answers.h.
#pragma once

#include <string>

#include "dialogs/active_dialog.h"

namespace app {

class TabManager;

// Shows `list` (whose rows the caller put into the reset `dialog`) under
// `title`, the first row highlighted with its lines in the preview (an open
// tab's text where the file is open); `record` holds the list.
void showLocationList(ui::Dialog& dialog, dialogs::ActiveDialog& record, TabManager& tabs, std::string title,
                      dialogs::LocationListDialog list);

}  // namespace app
