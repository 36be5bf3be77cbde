#include "app/actions_impl.h"

#include "app/app.h"

namespace app::actions::impl {

void newProject(App& app) { app.newProject(); }
void openProject(App& app) { app.openProject(); }
void closeProject(App& app) { app.closeProject(); }
void saveActiveTab(App& app) { app.saveActiveTab(); }
void saveAll(App&) {}
void quit(App&) {}
void undo(App&) {}
void redo(App&) {}
void cut(App&) {}
void copy(App&) {}
void paste(App&) {}
void selectAll(App&) {}
void find(App&) {}
void replace(App&) {}
void findInFiles(App&) {}
void goToLine(App&) {}
void settings(App&) {}
void startTour(App&) {}
void syntaxHelp(App&) {}
void themesHelp(App&) {}
void checkForUpdates(App&) {}
void revealLog(App&) {}
void about(App&) {}
void toggleBookmark(App&) {}
void showBookmarks(App&) {}
void nextBookmark(App&) {}
void prevBookmark(App&) {}
void clearAllBookmarks(App&) {}
void toggleComment(App&) {}
void moveLinesUp(App&) {}
void moveLinesDown(App&) {}
void navigateBack(App&) {}
void navigateForward(App&) {}

}  // namespace app::actions::impl
