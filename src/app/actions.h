// The application's menu actions: each takes the application object and is called at
// once when its menu row is clicked. Menus and context menus hold pointers to these
// functions, so each action has one address program-wide.
//
// The bodies are empty until the shell carries them out. They are inline here so
// that the widget library, which sits below the shell, links without it.
#pragma once

namespace app {

class App;

namespace actions {

using Action = void (*)(App&);

inline void newProject(App&) {}
inline void openProject(App&) {}
inline void closeProject(App&) {}
inline void saveActiveTab(App&) {}
inline void saveAll(App&) {}
inline void quit(App&) {}
inline void undo(App&) {}
inline void redo(App&) {}
inline void cut(App&) {}
inline void copy(App&) {}
inline void paste(App&) {}
inline void selectAll(App&) {}
inline void find(App&) {}
inline void replace(App&) {}
inline void findInFiles(App&) {}
inline void goToLine(App&) {}
inline void gotoDefinition(App&) {}
inline void findReferences(App&) {}
inline void renameSymbol(App&) {}
inline void settings(App&) {}
inline void startTour(App&) {}
inline void syntaxHelp(App&) {}
inline void themesHelp(App&) {}
inline void checkForUpdates(App&) {}
inline void revealLog(App&) {}
inline void about(App&) {}
inline void newFileAtContext(App&) {}
inline void newFolderAtContext(App&) {}
inline void renameFile(App&) {}
inline void duplicateFile(App&) {}
inline void deleteFile(App&) {}
inline void copyFileRelativePath(App&) {}
inline void copyFilePath(App&) {}
inline void revealInFileManager(App&) {}
inline void closeContextTab(App&) {}
inline void closeOtherTabs(App&) {}
inline void closeTabsToLeft(App&) {}
inline void closeTabsToRight(App&) {}
inline void copyRelativePath(App&) {}
inline void copyPath(App&) {}
inline void toggleBookmark(App&) {}
inline void showBookmarks(App&) {}
inline void nextBookmark(App&) {}
inline void prevBookmark(App&) {}
inline void clearAllBookmarks(App&) {}
inline void goToOrCreateActor(App&) {}

}  // namespace actions
}  // namespace app
