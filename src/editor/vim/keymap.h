// The application actions, action targets and key specs: what a key press
// can trigger, how a key press is represented for binding lookup, and how a
// key is shown to the user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "editor/vim/key_codes.h"

namespace editor::vim {

// One key press as bindings see it; a binding matches a key press when all
// five fields are equal. `ch` is a printable ASCII character, 8 Backspace,
// 9 Tab, 13 Return, 27 Escape, 0x81..0x8C F1..F12, 0x91..0x94 Up, Down,
// Left, Right (see key_codes.h).
struct KeySpec {
  std::uint8_t ch = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool gui = false;

  bool operator==(const KeySpec&) const = default;
  // No character and no modifier: an unbound row.
  bool unbound() const { return *this == KeySpec{}; }
};

// The code of the single pending command that the shell carries out in its
// next frame (7 bits).
using VimCommand = std::uint8_t;

class Keymap {
 public:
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
    check_for_updates
  };
  static constexpr std::size_t kAppActionCount = 63;

  static std::string_view labelForAppAction(AppAction action);

  // What a binding or mapping triggers.
  struct ActionTarget {
    enum class Tag : std::uint8_t { motion, op, builtin, app_action, ex };
    Tag tag = Tag::motion;
    std::uint8_t payload = 0;  // motion, operator, builtin or ex number, or the AppAction

    bool operator==(const ActionTarget&) const = default;
  };
  static std::string_view labelForActionTarget(ActionTarget target);

  // The key's name in shortcut lists ("Bs", "F5", "S", ","); none for keys
  // without one. Written into `buf`, which must hold at least 5 bytes.
  static std::optional<std::string_view> displayChar(std::uint8_t ch, std::span<char> buf);

  // How a key chord is shown to the user: the names of the modifiers held,
  // each followed by "+", then the key's display text; "Shift" is also
  // written for an upper-case letter. The command modifier (`gui`) shows as
  // "Ctrl", `ctrl` as "Super" and `alt` as "Alt", the keys a Linux user
  // presses. None when the key has no display text.
  static std::optional<std::string> chordText(const KeySpec& key);

  // The modifier names used wherever a key is shown.
  static constexpr std::string_view kGuiName = "Ctrl";
  static constexpr std::string_view kCtrlName = "Super";
  static constexpr std::string_view kAltName = "Alt";
  static constexpr std::string_view kShiftName = "Shift";
};

using AppAction = Keymap::AppAction;
using ActionTarget = Keymap::ActionTarget;

// The action's snake_case name, as used by settings.json and ":action".
std::string_view appActionName(AppAction action);
// The action with exactly this name (case-sensitive); none otherwise.
std::optional<AppAction> appActionFromName(std::string_view name);

}  // namespace editor::vim
