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
#include <vector>

#include "editor/vim/key_codes.h"
#include "editor/vim/vim_state.h"

namespace editor::vim {

// One key press as bindings see it; a binding matches a key press when all
// five fields are equal. `ch` is a printable ASCII character, 8 Backspace,
// 9 Tab, 13 Return, 27 Escape, 0x7F Delete, 0x81..0x8C F1..F12, 0x91..0x94
// Up, Down, Left, Right, 0x95..0x98 Home, End, PageUp, PageDown (see
// key_codes.h).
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
  static constexpr std::size_t kAppActionCount = 70;

  // Whether the action is one of the editor's own keys: the shell's chord
  // lookup leaves their keys to the focused editor, which runs them after
  // its find bar, completion popup and vim layers had their say.
  static constexpr bool isEditorKeyAction(AppAction action) noexcept {
    return action >= AppAction::line_start && action <= AppAction::file_end;
  }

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

  // --- the keymap file (".mirvelvimrc") ---------------------------------------------
  // The user's mappings, leader and settings, rebuilt from nothing by every
  // load (keymap_file.cpp). A mapping binds up to three keys in a set of modes
  // to an action target; mappings keep file order and the first one wins.

  // Mode bits of a mapping: NORMAL, both visual modes, INSERT.
  static constexpr std::uint8_t kModeNormal = 1;
  static constexpr std::uint8_t kModeVisual = 2;
  static constexpr std::uint8_t kModeInsert = 4;
  static constexpr std::size_t kMaxKeys = 3;
  static constexpr std::string_view kFileName = ".mirvelvimrc";

  struct Mapping {
    std::array<KeySpec, kMaxKeys> keys{};  // the keys after key_count are zero
    std::uint8_t key_count = 0;            // 1 to 3
    ActionTarget target;
    std::uint8_t mode_mask = 0;

    bool operator==(const Mapping&) const = default;
    std::span<const KeySpec> sequence() const { return {keys.data(), key_count}; }
  };

  // The first problem of the last load. Owned: it outlives the file's text.
  struct LoadError {
    std::size_t line = 0;  // 1-based
    std::string message;
    bool present = false;
  };

  std::vector<Mapping> mappings;  // file order
  LoadError last_error;
  std::size_t current_line = 0;  // the line being parsed, 1-based
  KeySpec leader;                // ch 0: no leader
  State::VimSettings settings;   // as the file sets them
  bool loaded = false;           // mappings are looked up only while set

  enum class LoadResult : std::uint8_t { no_config_home, unreadable, parsed };
  // Loads the keymap file at `path` (none: there is no configuration home).
  // Without a home: in force with nothing in it. A file that cannot be read:
  // the keymap is emptied and `loaded` cleared, silently. Otherwise every line
  // is parsed; a bad line is logged and skipped, the first one is kept as
  // `last_error`, and "keymap loaded: N mappings" is logged. The caller copies
  // `settings` into the vim state when the result is `parsed`.
  LoadResult load(const std::optional<std::string>& path);
  // Parses a whole file's text into the keymap after a reset (as load does
  // once the file is read), without logging the summary line.
  void parse(std::string_view text);
  // Empty mappings, no leader, default settings, no error, line 0.
  void reset();

  // One bracketed key name ("<C-S-a>", "<Esc>", "<F5>"), brackets included:
  // modifier prefixes C- S- A- D- in any case, then a name compared without
  // case. None when the text is no special key.
  static std::optional<KeySpec> parseAngleBracketRaw(std::string_view text);
  // The same; records "unknown special key '<text>'" when it fails.
  std::optional<KeySpec> parseAngleBracket(std::string_view text);
  // Logs ".mirvelvimrc line N: message" (scope vim) and keeps the message as
  // `last_error` unless an earlier line of this load already failed.
  void recordError(std::string_view message);
  // The status bar's text for the recorded error (".mirvelvimrc:N: message").
  std::string errorText() const;

  // --- lookup -------------------------------------------------------------------------
  // The mapping mode bit of a vim mode (0 for REPLACE and the command lines).
  static std::uint8_t modeBit(Mode mode) noexcept;
  // The first mapping that applies in `mode_bit`, has exactly the keys `keys`.
  const Mapping* findExact(std::span<const KeySpec> keys, std::uint8_t mode_bit) const noexcept;
  // Whether an applying mapping has more keys than `keys` and begins with them.
  bool hasLongerMapping(std::span<const KeySpec> keys, std::uint8_t mode_bit) const noexcept;
  // What the shell runs for a key before its own binding table: the target of
  // the single-key mapping the editor's lookup would run for this key, when it
  // is an application action or an ex command; none when no sequence could
  // begin or continue differently (a sequence in progress, or a longer mapping
  // beginning with the key, leave the key to the editor).
  std::optional<ActionTarget> shellTarget(const KeySpec& key, Mode mode, std::size_t pending_count) const noexcept;
  // Whether a physical Ctrl chord is the Control key of an applying mapping:
  // its first key, or the next key after the `pending` keys of a sequence.
  bool takesControlChord(const KeySpec& as_control, Mode mode, std::span<const KeySpec> pending) const noexcept;

 private:
  // The characters that begin some mapping, as parse() left the list: a key
  // outside it matches nothing without a scan. Unused once the list changed.
  std::array<std::uint64_t, 4> first_chars_{};
  std::size_t first_chars_for_ = 0;
  void indexFirstChars() noexcept;
  bool mayBegin(const KeySpec& key) const noexcept {
    return first_chars_for_ != mappings.size() || (first_chars_[key.ch >> 6] >> (key.ch & 63)) & 1;
  }
};

using AppAction = Keymap::AppAction;
using ActionTarget = Keymap::ActionTarget;
using KeymapMapping = Keymap::Mapping;

// Payloads of builtin action targets, in the order of their labels.
enum class Builtin : std::uint8_t {
  insert_before,
  insert_after,
  insert_line_start,
  insert_line_end,
  open_below,
  open_above,
  visual,
  visual_line,
  paste_after,
  paste_before,
  undo,
  redo,
  delete_char,
  find_forward,
  find_backward,
  escape,
  enter_command
};
inline constexpr std::size_t kBuiltinCount = 17;

// Payloads of ex action targets.
enum class ExTarget : std::uint8_t { write, quit, write_quit, force_quit, redo, vimrc };

// The names the keymap file uses for motions (by payload) and builtins.
std::string_view motionTargetName(std::uint8_t payload);
std::string_view builtinTargetName(Builtin builtin);

// The action's snake_case name, as used by settings.json and ":action".
std::string_view appActionName(AppAction action);
// The action with exactly this name (case-sensitive); none otherwise.
std::optional<AppAction> appActionFromName(std::string_view name);

}  // namespace editor::vim
