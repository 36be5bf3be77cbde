// The list of places to jump to (a symbol's references, the bookmarks): the
// list with the highlighted row's lines in a preview, and the jump to the row
// chosen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialogs/active_dialog.h"

namespace editor {
class CodeEditor;
}

namespace app {

class Documents;
class NavigationStack;
class Questions;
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

// Asks which of `list` to jump to: `rows` (one per location) under `title`,
// the first row highlighted with its lines in the preview (an open tab's
// text where the file is open); the question holds the list and the jump to
// the row chosen.
void showLocationList(Questions& questions, TabManager& tabs, std::string title, std::vector<ui::Dialog::Row> rows,
                      dialogs::LocationListDialog list, LocationJump jump);

}  // namespace app
