// The application actions a key binding can trigger: their order (the binding
// table has one row per action, in this order), their snake_case names
// (settings.json, ":action"), and the command (input/commands.h) each one
// makes pending for the shell's next frame; an action's label is its
// command's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "input/commands.h"

namespace input {

// One row per action, in the order of their values (the binding table and
// the settings keep this order): X(name, command). The last seven rows,
// line_start to file_end, are the editor's own keys (Home, End, PageUp,
// PageDown, Delete, Ctrl+Home, Ctrl+End by default), carried out by the
// editor when their key reaches it; see isEditorKeyAction.
// clang-format off
#define MIRVEL_APP_ACTIONS(X) \
  X(next_tab,                   nextTab) \
  X(prev_tab,                   prevTab) \
  X(close_tab,                  closeTab) \
  X(close_all_tabs,             closeAllTabs) \
  X(save,                       saveActiveTab) \
  X(save_all,                   saveAll) \
  X(find,                       find) \
  X(find_in_files,              findInFiles) \
  X(replace,                    replace) \
  X(goto_definition,            gotoDefinition) \
  X(find_references,            findReferences) \
  X(rename_symbol,              renameSymbol) \
  X(goto_line,                  goToLine) \
  X(open_file,                  openFile) \
  X(command_palette,            commandPalette) \
  X(toggle_comment,             toggleComment) \
  X(format,                     format) \
  X(next_diagnostic,            nextDiagnostic) \
  X(prev_diagnostic,            prevDiagnostic) \
  X(fold,                       fold) \
  X(unfold,                     unfold) \
  X(settings,                   settings) \
  X(duplicate_line,             duplicateLine) \
  X(move_line_up,               moveLinesUp) \
  X(move_line_down,             moveLinesDown) \
  X(select_all,                 selectAll) \
  X(quit_app,                   quit) \
  X(half_page_down,             halfPageDown) \
  X(half_page_up,               halfPageUp) \
  X(nav_back,                   navigateBack) \
  X(nav_forward,                navigateForward) \
  X(play_from_cursor,           playFromCursor) \
  X(cycle_theme,                cycleTheme) \
  X(show_diag_peek,             quickFix) \
  X(toggle_files_panel,         toggleFilesPanel) \
  X(toggle_actors_panel,        toggleActorsPanel) \
  X(toggle_locations_panel,     toggleLocationsPanel) \
  X(toggle_search_panel,        toggleSearchPanel) \
  X(toggle_story_panel,         toggleStoryPanel) \
  X(toggle_test_panel,          toggleTestPanel) \
  X(toggle_locale_panel,        toggleLocalePanel) \
  X(focus_files_panel,          focusFilesPanel) \
  X(focus_actors_panel,         focusActorsPanel) \
  X(focus_locations_panel,      focusLocationsPanel) \
  X(focus_search_panel,         focusSearchPanel) \
  X(focus_story_panel,          focusStoryPanel) \
  X(focus_test_panel,           focusTestPanel) \
  X(focus_state_panel,          focusStatePanel) \
  X(focus_flow_graph_panel,     focusFlowGraphPanel) \
  X(focus_locale_panel,         focusLocalePanel) \
  X(story_rewind,               storyRewind) \
  X(story_fast_forward,         storyFastForward) \
  X(story_restart,              storyRestart) \
  X(add_cursor_next_occurrence, addCursorNextOccurrence) \
  X(add_cursor_above,           addCursorAbove) \
  X(add_cursor_below,           addCursorBelow) \
  X(toggle_bookmark,            toggleBookmark) \
  X(next_bookmark,              nextBookmark) \
  X(prev_bookmark,              prevBookmark) \
  X(clear_all_bookmarks,        clearAllBookmarks) \
  X(show_bookmarks,             showBookmarks) \
  X(reveal_log,                 revealLog) \
  X(check_for_updates,          checkForUpdates) \
  X(line_start,                 lineStart) \
  X(line_end,                   lineEnd) \
  X(page_up,                    pageUp) \
  X(page_down,                  pageDown) \
  X(delete_forward,             deleteForward) \
  X(file_start,                 fileStart) \
  X(file_end,                   fileEnd)
// clang-format on

enum class AppAction : std::uint8_t {
#define MIRVEL_APP_ACTION_ENUM(name, command) name,
  MIRVEL_APP_ACTIONS(MIRVEL_APP_ACTION_ENUM)
#undef MIRVEL_APP_ACTION_ENUM
};
inline constexpr std::size_t kAppActionCount = 0
#define MIRVEL_APP_ACTION_COUNT(name, command) +1
    MIRVEL_APP_ACTIONS(MIRVEL_APP_ACTION_COUNT)
#undef MIRVEL_APP_ACTION_COUNT
    ;
static_assert(kAppActionCount == 70);

// Whether the action is one of the editor's own keys: the shell's chord
// lookup leaves their keys to the focused editor, which runs them after
// its find bar, completion popup and vim layers had their say.
constexpr bool isEditorKeyAction(AppAction action) noexcept {
  return action >= AppAction::line_start && action <= AppAction::file_end;
}

// The label shown in the palette, the shortcut helper and the settings.
std::string_view labelForAppAction(AppAction action);
// The action's snake_case name, as used by settings.json and ":action".
std::string_view appActionName(AppAction action);
// The action with exactly this name (case-sensitive); none otherwise.
std::optional<AppAction> appActionFromName(std::string_view name);

// The command that carries the action out; every action's is a pending one.
constexpr Command appActionToVimCommand(AppAction action) noexcept {
  switch (action) {
#define MIRVEL_APP_ACTION_COMMAND(name, command) \
  case AppAction::name: return Command::command;
    MIRVEL_APP_ACTIONS(MIRVEL_APP_ACTION_COMMAND)
#undef MIRVEL_APP_ACTION_COMMAND
  }
  return Command::nextTab;
}

}  // namespace input
