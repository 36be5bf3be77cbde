// File actions without a menu row of their own: the command palette's create
// commands (input::Command::createFileAtRoot and its neighbours).
#pragma once

#include <string>

namespace app {

class App;

namespace file_actions {

// "New file name:" / "New folder name:" for the file tree's root folder.
void createFileAtRoot(App& app);
void createFolderAtRoot(App& app);
// The tree toolbar's buttons: the name dialogs for the folder of the tree's
// anchor or selected entry (a folder itself, a file's parent), else the root.
void createFileInTreeSelection(App& app);
void createFolderInTreeSelection(App& app);
// Makes root/.mirvel/actors (or locations) and asks for a ".md" note's name.
void createActor(App& app);
void createLocation(App& app);

}  // namespace file_actions
}  // namespace app
