// File actions without a menu row of their own (the command palette's create
// commands, input::Command::createFileAtRoot and its neighbours, and the tree
// toolbar's buttons), and the answers to the name and overwrite questions
// they and the tree ask (app/dialog_answers.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/action_context.h"

namespace dialogs {
class ActiveDialog;
}
namespace ui {
struct Dialog;
class FileTree;
class LocaleView;
}  // namespace ui

namespace app {

class ProjectModel;
class TabManager;

namespace file_actions {

// What the file actions work with: the modal dialog and its record, the file
// tree and the project whose root it shows, the side panel's view (Files
// makes ".qorl" stories, the others ".md" notes), the tabs and the locale
// view that follow moved files, and the window's calls.
struct Context {
  dialogs::ActiveDialog& record;
  ui::Dialog& dialog;
  ui::FileTree& tree;
  const ProjectModel& project;
  SidebarView sidebar;
  TabManager& tabs;
  ui::LocaleView& locale;
  std::function<void(std::string)> notice;  // a message with an OK button
  std::function<void(const std::string&)> open_file;  // opens a file in a tab
  // The program's own file changes, taken into the file cache at once.
  std::function<void()> take_own_file_changes;
  // Open tabs on a moved path follow it.
  std::function<void(const std::string& from, const std::string& to)> follow_moved_path;
};

// What a new file is named with in a side panel's view: ".qorl" in Files,
// ".md" in the notes' views.
std::string_view newFileExtension(SidebarView view) noexcept;

// "New file name:" / "New folder name:" for the file tree's root folder.
void createFileAtRoot(const Context& ctx);
void createFolderAtRoot(const Context& ctx);
// The tree toolbar's buttons: the name dialogs for the folder of the tree's
// anchor or selected entry (a folder itself, a file's parent), else the root.
void createFileInTreeSelection(const Context& ctx);
void createFolderInTreeSelection(const Context& ctx);
// Makes root/.mirvel/actors (or locations) and asks for a ".md" note's name.
void createActor(const Context& ctx);
void createLocation(const Context& ctx);

}  // namespace file_actions
}  // namespace app
