// The handlers of the command table (input/commands.h), one function per
// handler name the table gives, grouped by file; each takes the context of its
// group (app/command_contexts.h), which `actions::dispatch` (app/actions.cpp)
// picks by the handler's parameter. A row whose handler is not declared here
// does not compile.
#pragma once

#include <cstddef>

#include "app/actions.h"
#include "app/command_contexts.h"

namespace app::actions {

// Opens the vim keymap file, created with its guide when missing, with the
// cursor at `line` (1-based; 0: its top) (app/actions_keys.cpp).
void openKeymapFileAt(KeyCommands& c, std::size_t line);

namespace impl {

// Files, tabs and the tree (app/actions_file.cpp).
void newFileAtContext(FileCommands& c);
void newFolderAtContext(FileCommands& c);
void renameFile(FileCommands& c);
void duplicateFile(FileCommands& c);
void deleteFile(FileCommands& c);
void copyFileRelativePath(FileCommands& c);
void copyFilePath(FileCommands& c);
void revealInFileManager(FileCommands& c);
void closeContextTab(FileCommands& c);
void closeOtherTabs(FileCommands& c);
void closeTabsToLeft(FileCommands& c);
void closeTabsToRight(FileCommands& c);
void openFile(FileCommands& c);
void createFileAtRoot(FileCommands& c);
void createFolderAtRoot(FileCommands& c);
void createActor(FileCommands& c);
void createLocation(FileCommands& c);
void copyRelativePath(FileCommands& c);
void copyPath(FileCommands& c);
void goToOrCreateActor(FileCommands& c);

// The active tab's text (app/actions_edit.cpp).
void undo(EditCommands& c);
void redo(EditCommands& c);
void copy(EditCommands& c);
void cut(EditCommands& c);
void paste(EditCommands& c);
void selectAll(EditCommands& c);
void find(EditCommands& c);
void replace(EditCommands& c);
void findInFiles(EditCommands& c);
void goToLine(EditCommands& c);
void toggleComment(EditCommands& c);
void moveLinesUp(EditCommands& c);
void moveLinesDown(EditCommands& c);
void navigateBack(EditCommands& c);
void navigateForward(EditCommands& c);

// Projects, saving, settings and help (app/actions_application.cpp).
void newProject(ApplicationCommands& c);
void openProject(ApplicationCommands& c);
void closeProject(ApplicationCommands& c);
void saveActiveTab(ApplicationCommands& c);
void saveAll(ApplicationCommands& c);
void quit(ApplicationCommands& c);
void settings(ApplicationCommands& c);
void startTour(ApplicationCommands& c);
void syntaxHelp(ApplicationCommands& c);
void themesHelp(ApplicationCommands& c);
void checkForUpdates(ApplicationCommands& c);
void revealLog(ApplicationCommands& c);
void about(ApplicationCommands& c);

// Bookmarks (app/actions_bookmarks.cpp).
void toggleBookmark(BookmarkCommands& c);
void nextBookmark(BookmarkCommands& c);
void prevBookmark(BookmarkCommands& c);
void showBookmarks(BookmarkCommands& c);
void clearAllBookmarks(BookmarkCommands& c);

// The name at the cursor (app/actions_symbols.cpp).
void gotoDefinition(SymbolCommands& c);
void findReferences(SymbolCommands& c);
void renameSymbol(SymbolCommands& c);
void quickFix(SymbolCommands& c);

// What only key chords, ex commands and vim keys raise (app/actions_keys.cpp).
void closeActiveTab(KeyCommands& c);
void saveAndCloseTab(KeyCommands& c);
void forceCloseTab(KeyCommands& c);
void revealCursorLine(KeyCommands& c);
void nextTab(KeyCommands& c);
void prevTab(KeyCommands& c);
void closeAllTabs(KeyCommands& c);
void commandPalette(KeyCommands& c);
void format(KeyCommands& c);
void nextDiagnostic(KeyCommands& c);
void prevDiagnostic(KeyCommands& c);
void fold(KeyCommands& c);
void unfold(KeyCommands& c);
void openKeymapFile(KeyCommands& c);
void duplicateLine(KeyCommands& c);
void halfPageDown(KeyCommands& c);
void halfPageUp(KeyCommands& c);
void nextMatch(KeyCommands& c);
void prevMatch(KeyCommands& c);
void playFromCursor(KeyCommands& c);
void cycleTheme(KeyCommands& c);
void closeAllUnlessModified(KeyCommands& c);
void forceCloseAllTabs(KeyCommands& c);
void showRegisters(KeyCommands& c);
void toggleFilesPanel(KeyCommands& c);
void toggleActorsPanel(KeyCommands& c);
void toggleLocationsPanel(KeyCommands& c);
void toggleSearchPanel(KeyCommands& c);
void toggleStoryPanel(KeyCommands& c);
void toggleTestPanel(KeyCommands& c);
void toggleLocalePanel(KeyCommands& c);
void focusFilesPanel(KeyCommands& c);
void focusActorsPanel(KeyCommands& c);
void focusLocationsPanel(KeyCommands& c);
void focusSearchPanel(KeyCommands& c);
void focusStoryPanel(KeyCommands& c);
void focusTestPanel(KeyCommands& c);
void focusStatePanel(KeyCommands& c);
void focusFlowGraphPanel(KeyCommands& c);
void focusLocalePanel(KeyCommands& c);
void storyRewind(KeyCommands& c);
void storyFastForward(KeyCommands& c);
void storyRestart(KeyCommands& c);
void addCursorNextOccurrence(KeyCommands& c);
void addCursorAbove(KeyCommands& c);
void addCursorBelow(KeyCommands& c);
void lineStart(KeyCommands& c);
void lineEnd(KeyCommands& c);
void pageUp(KeyCommands& c);
void pageDown(KeyCommands& c);
void deleteForward(KeyCommands& c);
void fileStart(KeyCommands& c);
void fileEnd(KeyCommands& c);

}  // namespace impl
}  // namespace app::actions
