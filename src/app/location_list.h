// The list of places to jump to; its answer is in app/dialog_answers.h.
#pragma once

#include <string>

#include "dialogs/active_dialog.h"

namespace app {

class App;

// Shows `list` (whose rows the caller put into the reset dialog) under
// `title`, the first row highlighted with its lines in the preview.
void showLocationList(App& app, std::string title, dialogs::LocationListDialog list);

}  // namespace app
