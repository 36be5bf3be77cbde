// The application actions a key binding can trigger: their order (the binding
// table has one row per action, in this order), their snake_case names
// (settings.json, ":action"), the labels shown to the user, and the code of
// the pending command the shell carries out for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace input {

enum class AppAction : std::uint8_t {
  next_tab,
  prev_tab,
  close_tab,
  close_all_tabs,
  save,
  save_all,
  find,
  find_in_files,
  replace,
  goto_definition,
  find_references,
  rename_symbol,
  goto_line,
  open_file,
  command_palette,
  toggle_comment,
  format,
  next_diagnostic,
  prev_diagnostic,
  fold,
  unfold,
  settings,
  duplicate_line,
  move_line_up,
  move_line_down,
  select_all,
  quit_app,
  half_page_down,
  half_page_up,
  nav_back,
  nav_forward,
  play_from_cursor,
  cycle_theme,
  show_diag_peek,
  toggle_files_panel,
  toggle_actors_panel,
  toggle_locations_panel,
  toggle_search_panel,
  toggle_story_panel,
  toggle_test_panel,
  toggle_locale_panel,
  focus_files_panel,
  focus_actors_panel,
  focus_locations_panel,
  focus_search_panel,
  focus_story_panel,
  focus_test_panel,
  focus_state_panel,
  focus_flow_graph_panel,
  focus_locale_panel,
  story_rewind,
  story_fast_forward,
  story_restart,
  add_cursor_next_occurrence,
  add_cursor_above,
  add_cursor_below,
  toggle_bookmark,
  next_bookmark,
  prev_bookmark,
  clear_all_bookmarks,
  show_bookmarks,
  reveal_log,
  check_for_updates,
  // The editor's own keys (Home, End, PageUp, PageDown, Delete, Ctrl+Home,
  // Ctrl+End by default), carried out by the editor when their key reaches
  // it; see isEditorKeyAction.
  line_start,
  line_end,
  page_up,
  page_down,
  delete_forward,
  file_start,
  file_end
};
inline constexpr std::size_t kAppActionCount = 70;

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

// The code of the single pending command that the shell carries out in its
// next frame (7 bits).
using VimCommand = std::uint8_t;

// The pending command that carries the action out.
VimCommand appActionToVimCommand(AppAction action);

}  // namespace input
