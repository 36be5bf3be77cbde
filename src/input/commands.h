// Every command of the application, in one table: what a key chord, a menu
// row, a context-menu row, a command-palette row, an ex command or a vim key
// asks the shell to do. A row is
//
//   X(name, code, needs, label, handler, binding)
//
// - name: the `Command` it defines;
// - code: the command's fixed number. Codes 0 to 127 are pending-command
//   codes: a producer posts the command on the shell's command queue
//   (input/command_queue.h) and the shell carries it out in its next frame;
//   the codes are stored (keymap files, the palette), so they never move.
//   Codes from 128 are run only at once (menus, context menus, the palette's
//   fixed rows) and are never queued;
// - needs: `tab` when the command does nothing without an active tab, `any`
//   otherwise;
// - label: what the command is called where it is listed;
// - handler: the function of the application that carries the command out,
//   declared with the context of its group of commands (app/actions_impl.h,
//   app/command_contexts.h), which app/actions.cpp hands it when this table
//   expands into the dispatch; two rows may share a handler;
// - binding: `none`, or `bindable(action, runner, group, row, scope, insert)`
//   for a command a key binding can trigger (an application action,
//   input/actions.h):
//   - `action` is its snake_case name (settings.json, ":action"; stored
//     bindings name it, so it never changes);
//   - `runner` is `shell` or `editor` (the editor's own keys, which the
//     shell leaves to the focused editor);
//   - `group` is its group on the settings' Hotkeys page (`unlisted` keeps it
//     off the page on purpose) and `row` its place within that group;
//   - `scope` is where its key applies: `global` anywhere, `editor` only with
//     the editor focused, `story` only with the story page focused; outside
//     its scope the key goes on to the focused panel;
//   - `insert` is `refused` for an action that edits or selects text behind
//     the typist's back, which a keymap file's INSERT mapping may not run,
//     `allowed` otherwise.
//   The actions take the order of their rows here, which is the order of the
//   binding table and of the settings.
//
// A row runs two ways, at once (a menu or palette row) or from the queue in
// the next frame; both go through `app::App::runCommand` to the same handler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace input {

// clang-format off
#define MIRVEL_COMMAND_TABLE(X) \
  X(nextTab,                   5, tab, "Next Tab",                      nextTab,                 bindable(next_tab, shell, navigate, 15, global, allowed)) \
  X(prevTab,                   6, tab, "Previous Tab",                  prevTab,                 bindable(prev_tab, shell, navigate, 16, global, allowed)) \
  X(closeTab,                  7, tab, "Close Tab",                     closeActiveTab,          bindable(close_tab, shell, file, 3, global, allowed)) \
  X(closeAllTabs,              8, any, "Close All Tabs",                closeAllTabs,            bindable(close_all_tabs, shell, file, 4, global, allowed)) \
  X(saveActiveTab,             0, tab, "Save",                          saveActiveTab,           bindable(save, shell, file, 0, global, allowed)) \
  X(saveAll,                   9, any, "Save All",                      saveAll,                 bindable(save_all, shell, file, 1, global, allowed)) \
  X(find,                     10, any, "Find",                          find,                    bindable(find, shell, edit, 0, global, allowed)) \
  X(findInFiles,              11, any, "Find in Files",                 findInFiles,             bindable(find_in_files, shell, edit, 1, global, allowed)) \
  X(replace,                  12, any, "Replace",                       replace,                 bindable(replace, shell, edit, 2, global, allowed)) \
  X(gotoDefinition,           13, any, "Goto Definition",               gotoDefinition,          bindable(goto_definition, shell, navigate, 0, global, allowed)) \
  X(findReferences,           14, any, "Find References",               findReferences,          bindable(find_references, shell, navigate, 1, global, allowed)) \
  X(renameSymbol,             15, any, "Rename Symbol",                 renameSymbol,            bindable(rename_symbol, shell, navigate, 2, global, allowed)) \
  X(goToLine,                 73, any, "Goto Line",                     goToLine,                bindable(goto_line, shell, navigate, 3, global, allowed)) \
  X(openFile,                 16, any, "Open File",                     openFile,                bindable(open_file, shell, file, 2, global, allowed)) \
  X(commandPalette,           17, any, "Command Palette",               commandPalette,          bindable(command_palette, shell, navigate, 4, global, allowed)) \
  X(toggleComment,            18, any, "Toggle Comment",                toggleComment,           bindable(toggle_comment, shell, edit, 4, global, refused)) \
  X(format,                   19, tab, "Format",                        format,                  bindable(format, shell, edit, 5, global, allowed)) \
  X(nextDiagnostic,           20, tab, "Next Diagnostic",               nextDiagnostic,          bindable(next_diagnostic, shell, navigate, 6, global, allowed)) \
  X(prevDiagnostic,           21, tab, "Previous Diagnostic",           prevDiagnostic,          bindable(prev_diagnostic, shell, navigate, 7, global, allowed)) \
  X(fold,                     22, tab, "Fold",                          fold,                    bindable(fold, shell, navigate, 13, global, allowed)) \
  X(unfold,                   23, tab, "Unfold",                        unfold,                  bindable(unfold, shell, navigate, 14, global, allowed)) \
  X(settings,                 24, any, "Settings",                      settings,                bindable(settings, shell, navigate, 5, global, allowed)) \
  X(duplicateLine,            27, tab, "Duplicate Line",                duplicateLine,           bindable(duplicate_line, shell, edit, 6, global, refused)) \
  X(moveLinesUp,              28, any, "Move Line Up",                  moveLinesUp,             bindable(move_line_up, shell, edit, 7, editor, refused)) \
  X(moveLinesDown,            29, any, "Move Line Down",                moveLinesDown,           bindable(move_line_down, shell, edit, 8, editor, refused)) \
  X(selectAll,                30, any, "Select All",                    selectAll,               bindable(select_all, shell, edit, 3, global, refused)) \
  X(quit,                     31, any, "Quit",                          quit,                    bindable(quit_app, shell, file, 5, global, allowed)) \
  X(halfPageDown,             32, tab, "Half Page Down",                halfPageDown,            bindable(half_page_down, shell, navigate, 11, global, allowed)) \
  X(halfPageUp,               33, tab, "Half Page Up",                  halfPageUp,              bindable(half_page_up, shell, navigate, 12, global, allowed)) \
  X(navigateBack,             36, any, "Navigate Back",                 navigateBack,            bindable(nav_back, shell, navigate, 9, global, allowed)) \
  X(navigateForward,          37, any, "Navigate Forward",              navigateForward,         bindable(nav_forward, shell, navigate, 10, global, allowed)) \
  X(playFromCursor,           38, any, "Play From Cursor",              playFromCursor,          bindable(play_from_cursor, shell, navigate, 18, global, allowed)) \
  X(cycleTheme,               39, any, "Cycle Theme",                   cycleTheme,              bindable(cycle_theme, shell, navigate, 17, global, allowed)) \
  X(quickFix,                 40, any, "Show Diagnostic Peek",          quickFix,                bindable(show_diag_peek, shell, navigate, 8, global, allowed)) \
  X(toggleFilesPanel,         44, any, "Toggle Files Panel",            toggleFilesPanel,        bindable(toggle_files_panel, shell, panels, 0, global, allowed)) \
  X(toggleActorsPanel,        45, any, "Toggle Actors Panel",           toggleActorsPanel,       bindable(toggle_actors_panel, shell, panels, 1, global, allowed)) \
  X(toggleLocationsPanel,     46, any, "Toggle Locations Panel",        toggleLocationsPanel,    bindable(toggle_locations_panel, shell, panels, 2, global, allowed)) \
  X(toggleSearchPanel,        47, any, "Toggle Search Panel",           toggleSearchPanel,       bindable(toggle_search_panel, shell, panels, 3, global, allowed)) \
  X(toggleStoryPanel,         48, any, "Toggle Story Panel",            toggleStoryPanel,        bindable(toggle_story_panel, shell, panels, 4, global, allowed)) \
  X(toggleTestPanel,          49, any, "Toggle Test Panel",             toggleTestPanel,         bindable(toggle_test_panel, shell, panels, 5, global, allowed)) \
  X(toggleLocalePanel,        50, any, "Toggle Locale Panel",           toggleLocalePanel,       bindable(toggle_locale_panel, shell, panels, 6, global, allowed)) \
  X(focusFilesPanel,          51, any, "Focus Files Panel",             focusFilesPanel,         bindable(focus_files_panel, shell, focus, 0, global, allowed)) \
  X(focusActorsPanel,         52, any, "Focus Actors Panel",            focusActorsPanel,        bindable(focus_actors_panel, shell, focus, 1, global, allowed)) \
  X(focusLocationsPanel,      53, any, "Focus Locations Panel",         focusLocationsPanel,     bindable(focus_locations_panel, shell, focus, 2, global, allowed)) \
  X(focusSearchPanel,         54, any, "Focus Search Panel",            focusSearchPanel,        bindable(focus_search_panel, shell, focus, 3, global, allowed)) \
  X(focusStoryPanel,          55, any, "Focus Story Panel",             focusStoryPanel,         bindable(focus_story_panel, shell, focus, 4, global, allowed)) \
  X(focusTestPanel,           56, any, "Focus Test Panel",              focusTestPanel,          bindable(focus_test_panel, shell, focus, 5, global, allowed)) \
  X(focusStatePanel,          57, any, "Focus State Panel",             focusStatePanel,         bindable(focus_state_panel, shell, focus, 6, global, allowed)) \
  X(focusFlowGraphPanel,      58, any, "Focus Flow Graph Panel",        focusFlowGraphPanel,     bindable(focus_flow_graph_panel, shell, focus, 7, global, allowed)) \
  X(focusLocalePanel,         59, any, "Focus Locale Panel",            focusLocalePanel,        bindable(focus_locale_panel, shell, focus, 8, global, allowed)) \
  X(storyRewind,              60, any, "Story Rewind",                  storyRewind,             bindable(story_rewind, shell, story, 0, story, allowed)) \
  X(storyFastForward,         61, any, "Story Fast-Forward",            storyFastForward,        bindable(story_fast_forward, shell, story, 1, story, allowed)) \
  X(storyRestart,             62, any, "Story Restart",                 storyRestart,            bindable(story_restart, shell, story, 2, story, allowed)) \
  X(addCursorNextOccurrence,  63, tab, "Add Cursor at Next Occurrence", addCursorNextOccurrence, bindable(add_cursor_next_occurrence, shell, unlisted, 0, global, refused)) \
  X(addCursorAbove,           64, tab, "Add Cursor Above",              addCursorAbove,          bindable(add_cursor_above, shell, unlisted, 0, global, refused)) \
  X(addCursorBelow,           65, tab, "Add Cursor Below",              addCursorBelow,          bindable(add_cursor_below, shell, unlisted, 0, global, refused)) \
  X(toggleBookmark,           66, any, "Toggle Bookmark",               toggleBookmark,          bindable(toggle_bookmark, shell, edit, 9, global, allowed)) \
  X(nextBookmark,             67, any, "Next Bookmark",                 nextBookmark,            bindable(next_bookmark, shell, navigate, 19, global, allowed)) \
  X(prevBookmark,             68, any, "Previous Bookmark",             prevBookmark,            bindable(prev_bookmark, shell, navigate, 20, global, allowed)) \
  X(clearAllBookmarks,        69, any, "Clear All Bookmarks",           clearAllBookmarks,       bindable(clear_all_bookmarks, shell, edit, 10, global, refused)) \
  X(showBookmarks,            70, any, "Show Bookmarks",                showBookmarks,           bindable(show_bookmarks, shell, edit, 11, global, allowed)) \
  X(revealLog,                71, any, "Reveal Log File",               revealLog,               bindable(reveal_log, shell, unlisted, 0, global, allowed)) \
  X(checkForUpdates,          72, any, "Check for Updates",             checkForUpdates,         bindable(check_for_updates, shell, unlisted, 0, global, allowed)) \
  X(lineStart,                74, tab, "Line Start",                    lineStart,               bindable(line_start, editor, navigate, 21, global, allowed)) \
  X(lineEnd,                  75, tab, "Line End",                      lineEnd,                 bindable(line_end, editor, navigate, 22, global, allowed)) \
  X(pageUp,                   76, tab, "Page Up",                       pageUp,                  bindable(page_up, editor, navigate, 23, global, allowed)) \
  X(pageDown,                 77, tab, "Page Down",                     pageDown,                bindable(page_down, editor, navigate, 24, global, allowed)) \
  X(deleteForward,            78, tab, "Delete Forward",                deleteForward,           bindable(delete_forward, editor, edit, 12, global, allowed)) \
  X(fileStart,                79, tab, "File Start",                    fileStart,               bindable(file_start, editor, navigate, 25, global, allowed)) \
  X(fileEnd,                  80, tab, "File End",                      fileEnd,                 bindable(file_end, editor, navigate, 26, global, allowed)) \
  X(closeActiveTab,            1, tab, "Close",                         closeActiveTab,          none) \
  X(saveAndCloseTab,           2, tab, "Save and Close",                saveAndCloseTab,         none) \
  X(forceCloseTab,             3, tab, "Close Without Saving",          forceCloseTab,           none) \
  X(revealCursorLine,          4, tab, "Show Cursor Line",              revealCursorLine,        none) \
  X(redo,                     25, any, "Redo",                          redo,                    none) \
  X(openKeymapFile,           26, any, "Open .mirvelvimrc",             openKeymapFile,          none) \
  X(nextMatch,                34, tab, "Next Match",                    nextMatch,               none) \
  X(prevMatch,                35, tab, "Previous Match",                prevMatch,               none) \
  X(closeAllUnlessModified,   41, any, "Close All Unless Modified",     closeAllUnlessModified,  none) \
  X(forceCloseAllTabs,        42, any, "Close All Without Saving",      forceCloseAllTabs,       none) \
  X(showRegisters,            43, any, "Registers",                     showRegisters,           none) \
  X(newProject,              128, any, "New Project",                   newProject,              none) \
  X(openProject,             129, any, "Open Project",                  openProject,             none) \
  X(closeProject,            130, any, "Close Project",                 closeProject,            none) \
  X(undo,                    131, any, "Undo",                          undo,                    none) \
  X(cut,                     132, any, "Cut",                           cut,                     none) \
  X(copy,                    133, any, "Copy",                          copy,                    none) \
  X(paste,                   134, any, "Paste",                         paste,                   none) \
  X(startTour,               135, any, "Take a Tour",                   startTour,               none) \
  X(syntaxHelp,              136, any, "Qorl Syntax Help",              syntaxHelp,              none) \
  X(themesHelp,              137, any, "Themes",                        themesHelp,              none) \
  X(about,                   138, any, "About",                         about,                   none) \
  X(newFileAtContext,        139, any, "New File",                      newFileAtContext,        none) \
  X(newFolderAtContext,      140, any, "New Folder",                    newFolderAtContext,      none) \
  X(renameFile,              141, any, "Rename",                        renameFile,              none) \
  X(duplicateFile,           142, any, "Duplicate",                     duplicateFile,           none) \
  X(deleteFile,              143, any, "Delete",                        deleteFile,              none) \
  X(copyFileRelativePath,    144, any, "Copy Relative Path",            copyFileRelativePath,    none) \
  X(copyFilePath,            145, any, "Copy Absolute Path",            copyFilePath,            none) \
  X(revealInFileManager,     146, any, "Reveal in File Manager",        revealInFileManager,     none) \
  X(closeContextTab,         147, any, "Close",                         closeContextTab,         none) \
  X(closeOtherTabs,          148, any, "Close Others",                  closeOtherTabs,          none) \
  X(closeTabsToLeft,         149, any, "Close to Left",                 closeTabsToLeft,         none) \
  X(closeTabsToRight,        150, any, "Close to Right",                closeTabsToRight,        none) \
  X(copyRelativePath,        151, any, "Copy Relative Path",            copyRelativePath,        none) \
  X(copyPath,                152, any, "Copy Absolute Path",            copyPath,                none) \
  X(goToOrCreateActor,       153, any, "Go to Actor",                   goToOrCreateActor,       none) \
  X(createFileAtRoot,        154, any, "Create File",                   createFileAtRoot,        none) \
  X(createFolderAtRoot,      155, any, "Create Folder",                 createFolderAtRoot,      none) \
  X(createActor,             156, any, "Create Actor",                  createActor,             none) \
  X(createLocation,          157, any, "Create Location",               createLocation,          none)
// clang-format on

enum class Command : std::uint8_t {
#define MIRVEL_COMMAND_ENUM(name, code, needs, label, handler, binding) name = code,
  MIRVEL_COMMAND_TABLE(MIRVEL_COMMAND_ENUM)
#undef MIRVEL_COMMAND_ENUM
};

// What a command needs before it can do anything.
enum class CommandNeeds : std::uint8_t { any, tab };

// Who carries out a bindable command when its key is pressed: the shell's
// chord lookup, or the focused editor after its find bar, completion popup
// and vim layers had their say.
enum class ActionRunner : std::uint8_t { shell, editor };

// The groups of the settings' Hotkeys page, in the page's order; `unlisted`
// rows are left off it on purpose.
enum class ActionGroup : std::uint8_t { file, edit, navigate, panels, focus, story, unlisted };
inline constexpr std::size_t kListedGroupCount = 6;

// Where a bindable command's key applies: anywhere, only with the editor
// focused, or only with the story page focused.
enum class ActionScope : std::uint8_t { global, editor, story };

// Whether a keymap file's INSERT mapping may run the action.
enum class InsertMapping : std::uint8_t { allowed, refused };

// The binding column of a row; `action` is empty for a command no key
// binding can trigger.
struct Binding {
  std::string_view action;
  ActionRunner runner = ActionRunner::shell;
  ActionGroup group = ActionGroup::unlisted;
  std::uint8_t row = 0;
  ActionScope scope = ActionScope::global;
  InsertMapping insert = InsertMapping::allowed;
};

struct CommandInfo {
  Command command;
  CommandNeeds needs;
  std::string_view name;
  std::string_view label;
  Binding binding;
};

// Every row, in table order.
#define MIRVEL_COMMAND_BINDING_none Binding{}
#define MIRVEL_COMMAND_BINDING_bindable(action, runner, group, row, scope, insert) \
  Binding{#action, ActionRunner::runner, ActionGroup::group, row, ActionScope::scope, InsertMapping::insert}
inline constexpr std::array kCommands = {
#define MIRVEL_COMMAND_INFO(name, code, needs, label, handler, binding) \
  CommandInfo{Command::name, CommandNeeds::needs, #name, label, MIRVEL_COMMAND_BINDING_##binding},
    MIRVEL_COMMAND_TABLE(MIRVEL_COMMAND_INFO)
#undef MIRVEL_COMMAND_INFO
};
#undef MIRVEL_COMMAND_BINDING_none
#undef MIRVEL_COMMAND_BINDING_bindable
inline constexpr std::size_t kCommandCount = kCommands.size();

// The first code that is never made pending.
inline constexpr std::uint8_t kFirstImmediateCode = 128;

constexpr std::uint8_t codeOf(Command command) noexcept { return static_cast<std::uint8_t>(command); }

// Whether the command may wait in the pending slot for the next frame.
constexpr bool isPendingCommand(Command command) noexcept { return codeOf(command) < kFirstImmediateCode; }

namespace detail {
// Row index by code; kNoRow for a code that names no row.
inline constexpr std::uint8_t kNoRow = 0xFF;
static_assert(kCommands.size() < kNoRow);
constexpr std::array<std::uint8_t, 256> rowIndex() noexcept {
  std::array<std::uint8_t, 256> index{};
  index.fill(kNoRow);
  for (std::size_t i = 0; i < kCommands.size(); ++i) index[codeOf(kCommands[i].command)] = static_cast<std::uint8_t>(i);
  return index;
}
inline constexpr std::array<std::uint8_t, 256> kRowIndex = rowIndex();
}  // namespace detail

// The row of a command; none for a number that names no row.
constexpr const CommandInfo* findCommand(Command command) noexcept {
  const std::uint8_t row = detail::kRowIndex[codeOf(command)];
  return row == detail::kNoRow ? nullptr : &kCommands[row];
}

// The command with this code; none for a code that names no row.
constexpr std::optional<Command> commandFromCode(std::uint8_t code) noexcept {
  const auto* info = findCommand(static_cast<Command>(code));
  return info ? std::optional<Command>(info->command) : std::nullopt;
}

// The command's label; empty for a number that names no row.
constexpr std::string_view commandLabel(Command command) noexcept {
  const auto* info = findCommand(command);
  return info ? info->label : std::string_view();
}

constexpr bool needsActiveTab(Command command) noexcept {
  const auto* info = findCommand(command);
  return info && info->needs == CommandNeeds::tab;
}

namespace detail {
// Two rows with one code would leave the first unreachable by its code.
constexpr bool commandCodesUnique() noexcept {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (kRowIndex[codeOf(kCommands[i].command)] != i) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::commandCodesUnique(), "two commands share a code");

// The pending-command codes other programs and files rely on; they never move.
static_assert(codeOf(Command::saveActiveTab) == 0 && codeOf(Command::closeActiveTab) == 1 &&
              codeOf(Command::saveAndCloseTab) == 2 && codeOf(Command::forceCloseTab) == 3 &&
              codeOf(Command::revealCursorLine) == 4 && codeOf(Command::nextTab) == 5 &&
              codeOf(Command::prevTab) == 6 && codeOf(Command::closeTab) == 7 &&
              codeOf(Command::closeAllTabs) == 8 && codeOf(Command::saveAll) == 9 && codeOf(Command::find) == 10 &&
              codeOf(Command::findInFiles) == 11 && codeOf(Command::replace) == 12 &&
              codeOf(Command::gotoDefinition) == 13 && codeOf(Command::findReferences) == 14 &&
              codeOf(Command::renameSymbol) == 15 && codeOf(Command::openFile) == 16 &&
              codeOf(Command::commandPalette) == 17 && codeOf(Command::toggleComment) == 18 &&
              codeOf(Command::format) == 19 && codeOf(Command::nextDiagnostic) == 20 &&
              codeOf(Command::prevDiagnostic) == 21 && codeOf(Command::fold) == 22 &&
              codeOf(Command::unfold) == 23 && codeOf(Command::settings) == 24 && codeOf(Command::redo) == 25 &&
              codeOf(Command::openKeymapFile) == 26 && codeOf(Command::duplicateLine) == 27 &&
              codeOf(Command::moveLinesUp) == 28 && codeOf(Command::moveLinesDown) == 29 &&
              codeOf(Command::selectAll) == 30 && codeOf(Command::quit) == 31 &&
              codeOf(Command::halfPageDown) == 32 && codeOf(Command::halfPageUp) == 33 &&
              codeOf(Command::nextMatch) == 34 && codeOf(Command::prevMatch) == 35 &&
              codeOf(Command::navigateBack) == 36 && codeOf(Command::navigateForward) == 37 &&
              codeOf(Command::playFromCursor) == 38 && codeOf(Command::cycleTheme) == 39 &&
              codeOf(Command::quickFix) == 40 && codeOf(Command::closeAllUnlessModified) == 41 &&
              codeOf(Command::forceCloseAllTabs) == 42 && codeOf(Command::showRegisters) == 43 &&
              codeOf(Command::toggleFilesPanel) == 44 && codeOf(Command::toggleActorsPanel) == 45 &&
              codeOf(Command::toggleLocationsPanel) == 46 && codeOf(Command::toggleSearchPanel) == 47 &&
              codeOf(Command::toggleStoryPanel) == 48 && codeOf(Command::toggleTestPanel) == 49 &&
              codeOf(Command::toggleLocalePanel) == 50 && codeOf(Command::focusFilesPanel) == 51 &&
              codeOf(Command::focusActorsPanel) == 52 && codeOf(Command::focusLocationsPanel) == 53 &&
              codeOf(Command::focusSearchPanel) == 54 && codeOf(Command::focusStoryPanel) == 55 &&
              codeOf(Command::focusTestPanel) == 56 && codeOf(Command::focusStatePanel) == 57 &&
              codeOf(Command::focusFlowGraphPanel) == 58 && codeOf(Command::focusLocalePanel) == 59 &&
              codeOf(Command::storyRewind) == 60 && codeOf(Command::storyFastForward) == 61 &&
              codeOf(Command::storyRestart) == 62 && codeOf(Command::addCursorNextOccurrence) == 63 &&
              codeOf(Command::addCursorAbove) == 64 && codeOf(Command::addCursorBelow) == 65 &&
              codeOf(Command::toggleBookmark) == 66 && codeOf(Command::nextBookmark) == 67 &&
              codeOf(Command::prevBookmark) == 68 && codeOf(Command::clearAllBookmarks) == 69 &&
              codeOf(Command::showBookmarks) == 70 && codeOf(Command::revealLog) == 71 &&
              codeOf(Command::checkForUpdates) == 72,
              "a fixed pending-command code moved");

}  // namespace input
