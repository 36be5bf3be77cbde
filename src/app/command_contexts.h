// What the command handlers work on. Each group of commands (the handlers of
// one app/actions_*.cpp) takes a context of its own: references to the parts
// that group reads and changes, and nothing else. The application builds each
// context once; `App::runCommand` hands a handler the context its parameter
// names (`actions::dispatch`), so a test can build one group's context from
// parts of its own and run a handler without an application.
//
// The editor, the host and the canvas are built after the contexts' parts:
// a context reaches them through their owners.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>

#include "app/symbol_rename.h"
#include "input/commands.h"

namespace dialogs {
class ActiveDialog;
}
namespace editor {
class CodeEditor;
}
namespace platform {
class Host;
}
namespace ui {
class CommandPalette;
struct ContextMenu;
struct Dialog;
class FileTree;
class SettingsDialog;
class StoryView;
}  // namespace ui
namespace updates {
class Checker;
}

namespace app {

class Bookmarks;
class DiagnosticsHover;
class Documents;
class FileActions;
class FileChanges;
class ModalLayers;
class NavigationStack;
struct OpenDocuments;
struct Screen;
class Questions;
class OwnFiles;
class PanelLayout;
class ProjectModel;
class Projects;
class QorlPlayback;
class RenameSteps;
class Quitting;
class SettingsBridge;
class TabManager;
class WindowLayout;
struct HoverPopup;

// The file, tab and tree commands (app/actions_file.cpp): the file tree's and
// the tab strip's context menus, the palette's create rows, Open File, and
// the answers to "Rename:" and the delete question.
struct FileCommands {
  // The context menu (the path or actor name it was opened on); the sidebar's
  // page (what kind of file a new one is); the palette (Open File lists the
  // project's files); the file tree, shown again after a change on disk; the
  // host's clipboard.
  Screen& screen;
  const TabManager& tabs;               // the tab the tab strip's menu was opened on; unsaved tabs
  const ProjectModel& project;          // the root that relative paths and the actors folder start from
  Questions& questions;  // the rename and delete questions
  Documents& documents;         // tabs opened, closed and saved
  FileActions& file_actions;    // new files and folders, moves, revealing
  FileChanges& file_changes;    // the program's own changes on disk
};

// The Edit commands on the active tab's text (app/actions_edit.cpp): undo,
// the clipboard, select all, find and replace, find in files, go to line,
// comments and moved lines, and the navigation history's steps.
struct EditCommands {
  const TabManager& tabs;  // whether a tab is active
  const std::unique_ptr<editor::CodeEditor>& editor;
  WindowLayout& layout;         // keeps the cursor in view; shows Search
  HoverPopup& hover_popup;      // told when moved lines may have taken its text away
  const ProjectModel& project;  // Find in Files needs one open
  NavigationStack& navigation;  // back and forward
  Questions& questions;  // "Go to line:"
  const std::unique_ptr<platform::Host>& host;  // the clipboard
};

// The application's own commands (app/actions_application.cpp): projects,
// Save and Save All, Quit, the settings dialog, the tour, the built-in
// guides, the update check, the log file and the About box.
struct ApplicationCommands {
  Screen& screen;        // the settings dialog; the modal layers the tour is pushed on
  Documents& documents;  // saves; opens the guides
  Projects& projects;    // new, open and close
  Quitting& quitting;
  Questions& questions;  // the About box; what could not be done
  SettingsBridge& settings;   // the settings dialog's host
  ModalLayers& modal_layers;  // the tour is pushed on them
  updates::Checker& update_checker;
  FileActions& file_actions;  // reveals the log file
};

// The bookmark commands (app/actions_bookmarks.cpp): toggle, step, list and
// clear, each change written to bookmarks.json at once.
struct BookmarkCommands {
  Bookmarks& bookmarks;
  OwnFiles& own_files;  // writes bookmarks.json
  TabManager& tabs;     // the active tab's file and cursor line; the list's preview
  const std::unique_ptr<editor::CodeEditor>& editor;  // shows the marks; takes the cursor
  Documents& documents;        // opens a bookmark's file
  NavigationStack& navigation;  // Navigate Back returns from a step
  WindowLayout& layout;         // centres the place the list jumps to
  Questions& questions;  // the list
};

// The symbol commands on the name at the cursor (app/actions_symbols.cpp):
// its definition, its references, a new name for it, and the quick fix.
struct SymbolCommands {
  OpenDocuments& docs;    // the references' preview; the rename edits open tabs; the editor
  ProjectModel& project;  // its index finds the symbol and its uses
  WindowLayout& layout;         // centres the definition
  Documents& documents;         // opens the definition's file
  NavigationStack& navigation;  // Navigate Back returns from the jump
  Questions& questions;  // the references and "Rename symbol:"; a rename that could not be done
  // The renames, for their undo; a rename works with what they are built
  // with (its own writes go to the file changes).
  RenameSteps& rename_steps;
  DiagnosticsHover& hover;     // the quick fix at the cursor
};

// What renaming a symbol across the project works with: the answer to
// "Rename symbol:" (app/actions_symbols.cpp). Needs the editor.
SymbolRenameContext symbolRenaming(const SymbolCommands& c);
// What "Rename symbol:" is about: the name being replaced.
struct SymbolRenameQuestion {
  std::string old_name;
};

// Asks "Rename symbol:" for `oldName`, the field holding it; the name typed
// renames it across the project with `rename`.
void askSymbolRename(Questions& questions, SymbolRenameContext rename, std::string oldName);

// The commands that only key chords, ex commands and vim keys raise
// (app/actions_keys.cpp): tab steps and closes, diagnostics, folds, the
// editor's own keys and cursors, matches, the panels' toggles and focus, the
// story page's keys, the theme, the registers and the keymap file.
struct KeyCommands {
  OpenDocuments& docs;   // the active tab, the strip's order and the editor
  WindowLayout& layout;  // scroll moves, the sidebar's pages, focus
  PanelLayout& panels;   // the right panel's page and focus
  Documents& documents;  // switches, closes, formats and opens tabs
  ui::CommandPalette& palette;
  ui::StoryView& story;    // rewind, fast-forward, restart
  QorlPlayback& playback;  // Play From Cursor
  SettingsBridge& settings;  // the panels take a new theme's colours
  Questions& questions;  // the registers
};

namespace actions {

// Every group's context, one each; the dispatch picks the one a handler's
// parameter names.
using CommandContexts = std::tuple<FileCommands&, EditCommands&, ApplicationCommands&, BookmarkCommands&,
                                   SymbolCommands&, KeyCommands&>;

// Runs the handler the command table names for `id` with its group's context
// (app/actions.cpp). Whether the command needs an active tab is the caller's
// check (`App::runCommand`).
void dispatch(input::Command id, const CommandContexts& contexts);

}  // namespace actions
}  // namespace app
