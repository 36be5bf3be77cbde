// The list of places to jump to (a symbol's references, the bookmarks): the
// list with the highlighted row's lines in a preview, and the jump to the row
// chosen.
#pragma once

#include <memory>
#include <string>

#include "dialogs/active_dialog.h"

namespace editor {
class CodeEditor;
}

namespace app {

class Documents;
class NavigationStack;
class TabManager;
class WindowLayout;

// What the jump to a chosen row works with: the row's file is opened (or its
// tab shown), the cursor put on its place and centred, the place left
// recorded in the navigation history.
struct LocationJump {
  NavigationStack& navigation;
  Documents& documents;
  const std::unique_ptr<editor::CodeEditor>& editor;
  WindowLayout& layout;
};

// Shows `list` (whose rows the caller put into the reset `dialog`) under
// `title`, the first row highlighted with its lines in the preview (an open
// tab's text where the file is open); `record` holds the list and the jump
// to the row chosen.
void showLocationList(ui::Dialog& dialog, dialogs::ActiveDialog& record, TabManager& tabs, std::string title,
                      dialogs::LocationListDialog list, LocationJump jump);

}  // namespace app
