// Every command of the application, in one table: what a key chord, a menu
// row, a context-menu row, a command-palette row, an ex command or a vim key
// asks the shell to do. A row is
//
//   X(name, code, needs, label, handler)
//
// - name: the `Command` it defines;
// - code: the command's fixed number. Codes 0 to 127 are pending-command
//   codes: a producer stores the command in the editor's single pending slot
//   and the shell carries it out in its next frame. Codes from 128 are run
//   only at once (menus, context menus, the palette's fixed rows); the
//   pending slot carries seven bits and never holds them;
// - needs: `tab` when the command does nothing without an active tab, `any`
//   otherwise;
// - label: what the command is called where it is listed (the labels of the
//   application actions, input/actions.h, are these);
// - handler: the function of the application that carries the command out.
//   The shell defines one per name and expands this table into its dispatch;
//   two rows may share a handler.
//
// A row runs two ways: at once (a menu or palette row, `app::actions::run`)
// or, from the pending slot, in the next frame (`app::App::runCommand`); both
// end in the same handler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace input {

// clang-format off
#define MIRVEL_COMMAND_TABLE(X) \
  X(saveActiveTab,            0, tab, "Save",                          saveActiveTab) \
  X(closeActiveTab,           1, tab, "Close",                         closeActiveTab) \
  X(saveAndCloseTab,          2, tab, "Save and Close",                saveAndCloseTab) \
  X(forceCloseTab,            3, tab, "Close Without Saving",          forceCloseTab) \
  X(revealCursorLine,         4, tab, "Show Cursor Line",              revealCursorLine) \
  X(nextTab,                  5, tab, "Next Tab",                      nextTab) \
  X(prevTab,                  6, tab, "Previous Tab",                  prevTab) \
  X(closeTab,                 7, tab, "Close Tab",                     closeActiveTab) \
  X(closeAllTabs,             8, any, "Close All Tabs",                closeAllTabs) \
  X(saveAll,                  9, any, "Save All",                      saveAll) \
  X(find,                    10, any, "Find",                          find) \
  X(findInFiles,             11, any, "Find in Files",                 findInFiles) \
  X(replace,                 12, any, "Replace",                       replace) \
  X(gotoDefinition,          13, any, "Goto Definition",               gotoDefinition) \
  X(findReferences,          14, any, "Find References",               findReferences) \
  X(renameSymbol,            15, any, "Rename Symbol",                 renameSymbol) \
  X(openFile,                16, any, "Open File",                     openFile) \
  X(commandPalette,          17, any, "Command Palette",               commandPalette) \
  X(toggleComment,           18, any, "Toggle Comment",                toggleComment) \
  X(format,                  19, tab, "Format",                        format) \
  X(nextDiagnostic,          20, tab, "Next Diagnostic",               nextDiagnostic) \
  X(prevDiagnostic,          21, tab, "Previous Diagnostic",           prevDiagnostic) \
  X(fold,                    22, tab, "Fold",                          fold) \
  X(unfold,                  23, tab, "Unfold",                        unfold) \
  X(settings,                24, any, "Settings",                      settings) \
  X(redo,                    25, any, "Redo",                          redo) \
  X(openKeymapFile,          26, any, "Open .mirvelvimrc",             openKeymapFile) \
  X(duplicateLine,           27, tab, "Duplicate Line",                duplicateLine) \
  X(moveLinesUp,             28, any, "Move Line Up",                  moveLinesUp) \
  X(moveLinesDown,           29, any, "Move Line Down",                moveLinesDown) \
  X(selectAll,               30, any, "Select All",                    selectAll) \
  X(quit,                    31, any, "Quit",                          quit) \
  X(halfPageDown,            32, tab, "Half Page Down",                halfPageDown) \
  X(halfPageUp,              33, tab, "Half Page Up",                  halfPageUp) \
  X(nextMatch,               34, tab, "Next Match",                    nextMatch) \
  X(prevMatch,               35, tab, "Previous Match",                prevMatch) \
  X(navigateBack,            36, any, "Navigate Back",                 navigateBack) \
  X(navigateForward,         37, any, "Navigate Forward",              navigateForward) \
  X(playFromCursor,          38, any, "Play From Cursor",              playFromCursor) \
  X(cycleTheme,              39, any, "Cycle Theme",                   cycleTheme) \
  X(quickFix,                40, any, "Show Diagnostic Peek",          quickFix) \
  X(closeAllUnlessModified,  41, any, "Close All Unless Modified",     closeAllUnlessModified) \
  X(forceCloseAllTabs,       42, any, "Close All Without Saving",      forceCloseAllTabs) \
  X(showRegisters,           43, any, "Registers",                     showRegisters) \
  X(toggleFilesPanel,        44, any, "Toggle Files Panel",            toggleFilesPanel) \
  X(toggleActorsPanel,       45, any, "Toggle Actors Panel",           toggleActorsPanel) \
  X(toggleLocationsPanel,    46, any, "Toggle Locations Panel",        toggleLocationsPanel) \
  X(toggleSearchPanel,       47, any, "Toggle Search Panel",           toggleSearchPanel) \
  X(toggleStoryPanel,        48, any, "Toggle Story Panel",            toggleStoryPanel) \
  X(toggleTestPanel,         49, any, "Toggle Test Panel",             toggleTestPanel) \
  X(toggleLocalePanel,       50, any, "Toggle Locale Panel",           toggleLocalePanel) \
  X(focusFilesPanel,         51, any, "Focus Files Panel",             focusFilesPanel) \
  X(focusActorsPanel,        52, any, "Focus Actors Panel",            focusActorsPanel) \
  X(focusLocationsPanel,     53, any, "Focus Locations Panel",         focusLocationsPanel) \
  X(focusSearchPanel,        54, any, "Focus Search Panel",            focusSearchPanel) \
  X(focusStoryPanel,         55, any, "Focus Story Panel",             focusStoryPanel) \
  X(focusTestPanel,          56, any, "Focus Test Panel",              focusTestPanel) \
  X(focusStatePanel,         57, any, "Focus State Panel",             focusStatePanel) \
  X(focusFlowGraphPanel,     58, any, "Focus Flow Graph Panel",        focusFlowGraphPanel) \
  X(focusLocalePanel,        59, any, "Focus Locale Panel",            focusLocalePanel) \
  X(storyRewind,             60, any, "Story Rewind",                  storyRewind) \
  X(storyFastForward,        61, any, "Story Fast-Forward",            storyFastForward) \
  X(storyRestart,            62, any, "Story Restart",                 storyRestart) \
  X(addCursorNextOccurrence, 63, tab, "Add Cursor at Next Occurrence", addCursorNextOccurrence) \
  X(addCursorAbove,          64, tab, "Add Cursor Above",              addCursorAbove) \
  X(addCursorBelow,          65, tab, "Add Cursor Below",              addCursorBelow) \
  X(toggleBookmark,          66, any, "Toggle Bookmark",               toggleBookmark) \
  X(nextBookmark,            67, any, "Next Bookmark",                 nextBookmark) \
  X(prevBookmark,            68, any, "Previous Bookmark",             prevBookmark) \
  X(clearAllBookmarks,       69, any, "Clear All Bookmarks",           clearAllBookmarks) \
  X(showBookmarks,           70, any, "Show Bookmarks",                showBookmarks) \
  X(revealLog,               71, any, "Reveal Log File",               revealLog) \
  X(checkForUpdates,         72, any, "Check for Updates",             checkForUpdates) \
  X(goToLine,                73, any, "Goto Line",                     goToLine) \
  X(lineStart,               74, tab, "Line Start",                    lineStart) \
  X(lineEnd,                 75, tab, "Line End",                      lineEnd) \
  X(pageUp,                  76, tab, "Page Up",                       pageUp) \
  X(pageDown,                77, tab, "Page Down",                     pageDown) \
  X(deleteForward,           78, tab, "Delete Forward",                deleteForward) \
  X(fileStart,               79, tab, "File Start",                    fileStart) \
  X(fileEnd,                 80, tab, "File End",                      fileEnd) \
  X(newProject,             128, any, "New Project",                   newProject) \
  X(openProject,            129, any, "Open Project",                  openProject) \
  X(closeProject,           130, any, "Close Project",                 closeProject) \
  X(undo,                   131, any, "Undo",                          undo) \
  X(cut,                    132, any, "Cut",                           cut) \
  X(copy,                   133, any, "Copy",                          copy) \
  X(paste,                  134, any, "Paste",                         paste) \
  X(startTour,              135, any, "Take a Tour",                   startTour) \
  X(syntaxHelp,             136, any, "Qorl Syntax Help",              syntaxHelp) \
  X(themesHelp,             137, any, "Themes",                        themesHelp) \
  X(about,                  138, any, "About",                         about) \
  X(newFileAtContext,       139, any, "New File",                      newFileAtContext) \
  X(newFolderAtContext,     140, any, "New Folder",                    newFolderAtContext) \
  X(renameFile,             141, any, "Rename",                        renameFile) \
  X(duplicateFile,          142, any, "Duplicate",                     duplicateFile) \
  X(deleteFile,             143, any, "Delete",                        deleteFile) \
  X(copyFileRelativePath,   144, any, "Copy Relative Path",            copyFileRelativePath) \
  X(copyFilePath,           145, any, "Copy Absolute Path",            copyFilePath) \
  X(revealInFileManager,    146, any, "Reveal in File Manager",        revealInFileManager) \
  X(closeContextTab,        147, any, "Close",                         closeContextTab) \
  X(closeOtherTabs,         148, any, "Close Others",                  closeOtherTabs) \
  X(closeTabsToLeft,        149, any, "Close to Left",                 closeTabsToLeft) \
  X(closeTabsToRight,       150, any, "Close to Right",                closeTabsToRight) \
  X(copyRelativePath,       151, any, "Copy Relative Path",            copyRelativePath) \
  X(copyPath,               152, any, "Copy Absolute Path",            copyPath) \
  X(goToOrCreateActor,      153, any, "Go to Actor",                   goToOrCreateActor) \
  X(createFileAtRoot,       154, any, "Create File",                   createFileAtRoot) \
  X(createFolderAtRoot,     155, any, "Create Folder",                 createFolderAtRoot) \
  X(createActor,            156, any, "Create Actor",                  createActor) \
  X(createLocation,         157, any, "Create Location",               createLocation)
// clang-format on

enum class Command : std::uint8_t {
#define MIRVEL_COMMAND_ENUM(name, code, needs, label, handler) name = code,
  MIRVEL_COMMAND_TABLE(MIRVEL_COMMAND_ENUM)
#undef MIRVEL_COMMAND_ENUM
};

// What a command needs before it can do anything.
enum class CommandNeeds : std::uint8_t { any, tab };

struct CommandInfo {
  Command command;
  CommandNeeds needs;
  std::string_view name;
  std::string_view label;
};

// Every row, in table order.
inline constexpr std::array kCommands = {
#define MIRVEL_COMMAND_INFO(name, code, needs, label, handler) \
  CommandInfo{Command::name, CommandNeeds::needs, #name, label},
    MIRVEL_COMMAND_TABLE(MIRVEL_COMMAND_INFO)
#undef MIRVEL_COMMAND_INFO
};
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
