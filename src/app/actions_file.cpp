#include "app/actions_impl.h"

#include "app/app.h"

namespace app::actions::impl {

void newFileAtContext(App&) {}
void newFolderAtContext(App&) {}
void renameFile(App&) {}
void duplicateFile(App&) {}
void deleteFile(App&) {}
void copyFileRelativePath(App&) {}
void copyFilePath(App&) {}
void revealInFileManager(App&) {}
void closeContextTab(App& app) { app.closeContextTab(); }
void closeOtherTabs(App& app) { app.closeOtherTabs(); }
void closeTabsToLeft(App& app) { app.closeTabsToLeft(); }
void closeTabsToRight(App& app) { app.closeTabsToRight(); }
void copyRelativePath(App&) {}
void copyPath(App&) {}
void goToOrCreateActor(App&) {}
void openFile(App& app) { app.command_palette.openFiles(); }

}  // namespace app::actions::impl
