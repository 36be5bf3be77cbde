#include "input/actions.h"

#include <array>

namespace input {

namespace {

struct ActionInfo {
  std::string_view name;
  std::string_view label;
  VimCommand command;
};

constexpr std::array<ActionInfo, kAppActionCount> kActions = {{
    {"next_tab", "Next Tab", 5},
    {"prev_tab", "Previous Tab", 6},
    {"close_tab", "Close Tab", 7},
    {"close_all_tabs", "Close All Tabs", 8},
    {"save", "Save", 0},
    {"save_all", "Save All", 9},
    {"find", "Find", 10},
    {"find_in_files", "Find in Files", 11},
    {"replace", "Replace", 12},
    {"goto_definition", "Goto Definition", 13},
    {"find_references", "Find References", 14},
    {"rename_symbol", "Rename Symbol", 15},
    {"goto_line", "Goto Line", 73},
    {"open_file", "Open File", 16},
    {"command_palette", "Command Palette", 17},
    {"toggle_comment", "Toggle Comment", 18},
    {"format", "Format", 19},
    {"next_diagnostic", "Next Diagnostic", 20},
    {"prev_diagnostic", "Previous Diagnostic", 21},
    {"fold", "Fold", 22},
    {"unfold", "Unfold", 23},
    {"settings", "Settings", 24},
    {"duplicate_line", "Duplicate Line", 27},
    {"move_line_up", "Move Line Up", 28},
    {"move_line_down", "Move Line Down", 29},
    {"select_all", "Select All", 30},
    {"quit_app", "Quit", 31},
    {"half_page_down", "Half Page Down", 32},
    {"half_page_up", "Half Page Up", 33},
    {"nav_back", "Navigate Back", 36},
    {"nav_forward", "Navigate Forward", 37},
    {"play_from_cursor", "Play From Cursor", 38},
    {"cycle_theme", "Cycle Theme", 39},
    {"show_diag_peek", "Show Diagnostic Peek", 40},
    {"toggle_files_panel", "Toggle Files Panel", 44},
    {"toggle_actors_panel", "Toggle Actors Panel", 45},
    {"toggle_locations_panel", "Toggle Locations Panel", 46},
    {"toggle_search_panel", "Toggle Search Panel", 47},
    {"toggle_story_panel", "Toggle Story Panel", 48},
    {"toggle_test_panel", "Toggle Test Panel", 49},
    {"toggle_locale_panel", "Toggle Locale Panel", 50},
    {"focus_files_panel", "Focus Files Panel", 51},
    {"focus_actors_panel", "Focus Actors Panel", 52},
    {"focus_locations_panel", "Focus Locations Panel", 53},
    {"focus_search_panel", "Focus Search Panel", 54},
    {"focus_story_panel", "Focus Story Panel", 55},
    {"focus_test_panel", "Focus Test Panel", 56},
    {"focus_state_panel", "Focus State Panel", 57},
    {"focus_flow_graph_panel", "Focus Flow Graph Panel", 58},
    {"focus_locale_panel", "Focus Locale Panel", 59},
    {"story_rewind", "Story Rewind", 60},
    {"story_fast_forward", "Story Fast-Forward", 61},
    {"story_restart", "Story Restart", 62},
    {"add_cursor_next_occurrence", "Add Cursor at Next Occurrence", 63},
    {"add_cursor_above", "Add Cursor Above", 64},
    {"add_cursor_below", "Add Cursor Below", 65},
    {"toggle_bookmark", "Toggle Bookmark", 66},
    {"next_bookmark", "Next Bookmark", 67},
    {"prev_bookmark", "Previous Bookmark", 68},
    {"clear_all_bookmarks", "Clear All Bookmarks", 69},
    {"show_bookmarks", "Show Bookmarks", 70},
    {"reveal_log", "Reveal Log File", 71},
    {"check_for_updates", "Check for Updates", 72},
    {"line_start", "Line Start", 74},
    {"line_end", "Line End", 75},
    {"page_up", "Page Up", 76},
    {"page_down", "Page Down", 77},
    {"delete_forward", "Delete Forward", 78},
    {"file_start", "File Start", 79},
    {"file_end", "File End", 80}
}};

const ActionInfo& info(AppAction action) {
  const auto i = static_cast<std::size_t>(action);
  return kActions[i < kActions.size() ? i : 0];
}

}  // namespace

std::string_view appActionName(AppAction action) { return info(action).name; }

std::string_view labelForAppAction(AppAction action) { return info(action).label; }

std::optional<AppAction> appActionFromName(std::string_view name) {
  if (name.size() < 4 || name.size() > 26) return std::nullopt;
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (kActions[i].name == name) return static_cast<AppAction>(i);
  }
  return std::nullopt;
}

VimCommand appActionToVimCommand(AppAction action) { return info(action).command; }

}  // namespace input
