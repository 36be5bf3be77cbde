// The application's menu actions: each takes the application object and is called at
// once when its menu row is clicked. Menus and context menus hold pointers to these
// functions, so each action has one address program-wide.
//
// The widget library sits below the shell and must link without it, so the functions
// here only forward: the shell installs `handler` when it starts, and its
// `actions::run` carries each action out. With no handler installed an action does
// nothing.
#pragma once

#include <cstdint>

namespace app {

class App;

namespace actions {

using Action = void (*)(App&);

#define MIRVEL_ACTIONS(X) \
  X(newProject) \
  X(openProject) \
  X(closeProject) \
  X(saveActiveTab) \
  X(saveAll) \
  X(quit) \
  X(undo) \
  X(redo) \
  X(cut) \
  X(copy) \
  X(paste) \
  X(selectAll) \
  X(find) \
  X(replace) \
  X(findInFiles) \
  X(goToLine) \
  X(gotoDefinition) \
  X(findReferences) \
  X(renameSymbol) \
  X(settings) \
  X(startTour) \
  X(syntaxHelp) \
  X(themesHelp) \
  X(checkForUpdates) \
  X(revealLog) \
  X(about) \
  X(newFileAtContext) \
  X(newFolderAtContext) \
  X(renameFile) \
  X(duplicateFile) \
  X(deleteFile) \
  X(copyFileRelativePath) \
  X(copyFilePath) \
  X(revealInFileManager) \
  X(closeContextTab) \
  X(closeOtherTabs) \
  X(closeTabsToLeft) \
  X(closeTabsToRight) \
  X(copyRelativePath) \
  X(copyPath) \
  X(toggleBookmark) \
  X(showBookmarks) \
  X(nextBookmark) \
  X(prevBookmark) \
  X(clearAllBookmarks) \
  X(goToOrCreateActor) \
  X(openFile) \
  X(toggleComment) \
  X(moveLinesUp) \
  X(moveLinesDown) \
  X(navigateBack) \
  X(navigateForward) \
  X(quickFix)

enum class Id : std::uint8_t {
#define MIRVEL_ACTION_ID(name) name,
  MIRVEL_ACTIONS(MIRVEL_ACTION_ID)
#undef MIRVEL_ACTION_ID
};

using Handler = void (*)(Id, App&);

// Set once by the shell; read on every menu click.
inline Handler handler = nullptr;

#define MIRVEL_ACTION_FORWARD(name) \
  inline void name(App& app) {      \
    if (handler != nullptr) handler(Id::name, app); \
  }
MIRVEL_ACTIONS(MIRVEL_ACTION_FORWARD)
#undef MIRVEL_ACTION_FORWARD

}  // namespace actions
}  // namespace app
