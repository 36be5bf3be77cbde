#include "editor/vim/keymap.h"

#include "editor/vim/action_dispatch.h"

namespace editor::vim {

namespace {

struct ActionInfo {
  std::string_view name;
  std::string_view label;
  VimCommand command;
};

constexpr std::array<ActionInfo, Keymap::kAppActionCount> kActions = {{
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

constexpr std::string_view kMotionLabels[] = {
    "Left", "Right", "Up", "Down", "Word Forward", "Word Backward", "Word End", "Line Start",
    "Line End", "First Non-Blank", "File Start", "File End", "Matching Bracket", "Previous Paragraph",
    "Next Paragraph"};
constexpr std::string_view kOperatorLabels[] = {"Delete", "Change", "Yank"};
constexpr std::string_view kBuiltinLabels[] = {
    "Insert Before", "Insert After", "Insert Line Start", "Insert Line End", "Open Line Below",
    "Open Line Above", "Visual Mode", "Visual Line Mode", "Paste After", "Paste Before", "Undo", "Redo",
    "Delete Char", "Find Char Forward", "Find Char Backward", "Escape", "Command Mode"};
constexpr std::string_view kExLabels[] = {"Save", "Quit", "Save and Quit", "Force Quit", "Redo",
                                           "Open .mirvelvimrc"};

template <std::size_t N>
std::string_view pick(const std::string_view (&labels)[N], std::uint8_t i) {
  return i < N ? labels[i] : std::string_view();
}

}  // namespace

std::string_view appActionName(AppAction action) { return info(action).name; }

std::string_view Keymap::labelForAppAction(AppAction action) { return info(action).label; }

std::optional<AppAction> appActionFromName(std::string_view name) {
  if (name.size() < 4 || name.size() > 26) return std::nullopt;
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (kActions[i].name == name) return static_cast<AppAction>(i);
  }
  return std::nullopt;
}

std::string_view Keymap::labelForActionTarget(ActionTarget target) {
  switch (target.tag) {
    case ActionTarget::Tag::motion:
      return pick(kMotionLabels, target.payload);
    case ActionTarget::Tag::op:
      return pick(kOperatorLabels, target.payload);
    case ActionTarget::Tag::builtin:
      return pick(kBuiltinLabels, target.payload);
    case ActionTarget::Tag::app_action:
      return target.payload < kAppActionCount ? labelForAppAction(static_cast<AppAction>(target.payload))
                                              : std::string_view();
    case ActionTarget::Tag::ex:
      return pick(kExLabels, target.payload);
  }
  return {};
}

namespace action_dispatch {

VimCommand appActionToVimCommand(AppAction action) { return info(action).command; }

}  // namespace action_dispatch

std::optional<std::string_view> Keymap::displayChar(std::uint8_t ch, std::span<char> buf) {
  if (buf.size() < 5) return std::nullopt;
  switch (ch) {
    case key_char::backspace:
      return "Bs";
    case key_char::tab:
      return "Tab";
    case key_char::return_:
      return "Enter";
    case key_char::escape:
      return "Esc";
    case ' ':
      return "Space";
    case key_char::up:
      return "Up";
    case key_char::down:
      return "Down";
    case key_char::left:
      return "Left";
    case key_char::right:
      return "Right";
    case key_char::home:
      return "Home";
    case key_char::end:
      return "End";
    case key_char::page_up:
      return "PgUp";
    case key_char::page_down:
      return "PgDn";
    case key_char::delete_:
      return "Del";
    default:
      break;
  }
  if (ch >= 0x80 && ch <= key_char::f12) {
    const int n = ch & 0x0f;
    std::size_t len = 0;
    buf[len++] = 'F';
    if (n >= 10) buf[len++] = '1';
    buf[len++] = static_cast<char>('0' + n % 10);
    return std::string_view(buf.data(), len);
  }
  if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) {
    buf[0] = static_cast<char>(ch);
    return std::string_view(buf.data(), 1);
  }
  if (ch >= 'a' && ch <= 'z') {
    buf[0] = static_cast<char>(ch - 'a' + 'A');
    return std::string_view(buf.data(), 1);
  }
  switch (ch) {
    case '\'':
    case ',':
    case '-':
    case '.':
    case '/':
    case ';':
    case '=':
    case '[':
    case '\\':
    case ']':
    case '`':
      buf[0] = static_cast<char>(ch);
      return std::string_view(buf.data(), 1);
    default:
      return std::nullopt;
  }
}

std::optional<std::string> Keymap::chordText(const KeySpec& key) {
  char buf[8];
  const auto keyText = displayChar(key.ch, buf);
  if (!keyText) return std::nullopt;
  std::string out;
  auto add = [&](std::string_view name) {
    out += name;
    out += '+';
  };
  if (key.gui) add(kGuiName);
  if (key.ctrl) add(kCtrlName);
  if (key.alt) add(kAltName);
  if (key.shift || (key.ch >= 'A' && key.ch <= 'Z')) add(kShiftName);
  out += *keyText;
  return out;
}

}  // namespace editor::vim
