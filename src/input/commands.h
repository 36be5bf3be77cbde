// The commands of the menu bar and the context menus (and of a few other
// places that ask the shell for the same thing): one id per command. A menu
// row holds the id and the shell runs the command the id names, so the
// widgets that show the rows need nothing of the shell.
#pragma once

#include <cstdint>

namespace input {

#define MIRVEL_COMMANDS(X) \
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

enum class CommandId : std::uint8_t {
#define MIRVEL_COMMAND_ID(name) name,
  MIRVEL_COMMANDS(MIRVEL_COMMAND_ID)
#undef MIRVEL_COMMAND_ID
};

}  // namespace input
