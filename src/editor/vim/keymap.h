// The vim keymap: the user's mappings from the keymap file and what a binding
// or mapping can trigger (action targets), and the Ctrl chords vim binds as
// its Control. The application actions, key specs and key texts belong to the
// input layer (input/actions.h, input/keys.h, input/key_text.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/vim/vim_state.h"
#include "editor/vim/vocabulary.h"
#include "input/actions.h"
#include "input/key_text.h"
#include "input/keys.h"

namespace editor::vim {

class Keymap {
 public:
  using AppAction = input::AppAction;
  static constexpr std::size_t kAppActionCount = input::kAppActionCount;

  static constexpr bool isEditorKeyAction(AppAction action) noexcept { return input::isEditorKeyAction(action); }
  static std::string_view labelForAppAction(AppAction action) { return input::labelForAppAction(action); }

  // What a binding or mapping triggers.
  struct ActionTarget {
    enum class Tag : std::uint8_t { motion, op, builtin, app_action, ex };
    Tag tag = Tag::motion;
    std::uint8_t payload = 0;  // motion, operator, builtin or ex number, or the AppAction

    bool operator==(const ActionTarget&) const = default;
  };
  static std::string_view labelForActionTarget(ActionTarget target);

  static std::optional<std::string_view> displayChar(std::uint8_t ch, std::span<char> buf) {
    return input::displayChar(ch, buf);
  }
  static std::optional<std::string> chordText(const input::KeySpec& key) { return input::chordText(key); }
  static constexpr std::string_view kGuiName = input::kGuiName;
  static constexpr std::string_view kCtrlName = input::kCtrlName;
  static constexpr std::string_view kAltName = input::kAltName;
  static constexpr std::string_view kShiftName = input::kShiftName;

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
    std::array<input::KeySpec, kMaxKeys> keys{};  // the keys after key_count are zero
    std::uint8_t key_count = 0;            // 1 to 3
    ActionTarget target;
    std::uint8_t mode_mask = 0;

    bool operator==(const Mapping&) const = default;
    std::span<const input::KeySpec> sequence() const { return {keys.data(), key_count}; }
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
  input::KeySpec leader;         // ch 0: no leader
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
  static std::optional<input::KeySpec> parseAngleBracketRaw(std::string_view text);
  // The same; records "unknown special key '<text>'" when it fails.
  std::optional<input::KeySpec> parseAngleBracket(std::string_view text);
  // Logs ".mirvelvimrc line N: message" (scope vim) and keeps the message as
  // `last_error` unless an earlier line of this load already failed.
  void recordError(std::string_view message);
  // The status bar's text for the recorded error (".mirvelvimrc:N: message").
  std::string errorText() const;

  // --- lookup -------------------------------------------------------------------------
  // The mapping mode bit of a vim mode (0 for REPLACE and the command lines).
  static std::uint8_t modeBit(Mode mode) noexcept;
  // The first mapping that applies in `mode_bit`, has exactly the keys `keys`.
  const Mapping* findExact(std::span<const input::KeySpec> keys, std::uint8_t mode_bit) const noexcept;
  // Whether an applying mapping has more keys than `keys` and begins with them.
  bool hasLongerMapping(std::span<const input::KeySpec> keys, std::uint8_t mode_bit) const noexcept;
  // What the shell runs for a key before its own binding table: the target of
  // the single-key mapping the editor's lookup would run for this key, when it
  // is an application action or an ex command; none when no sequence could
  // begin or continue differently (a sequence in progress, or a longer mapping
  // beginning with the key, leave the key to the editor).
  std::optional<ActionTarget> shellTarget(const input::KeySpec& key, Mode mode,
                                          std::size_t pending_count) const noexcept;
  // Whether a physical Ctrl chord is the Control key of an applying mapping:
  // its first key, or the next key after the `pending` keys of a sequence.
  bool takesControlChord(const input::KeySpec& as_control, Mode mode,
                         std::span<const input::KeySpec> pending) const noexcept;

 private:
  // The characters that begin some mapping, as parse() left the list: a key
  // outside it matches nothing without a scan. Unused once the list changed.
  std::array<std::uint64_t, 4> first_chars_{};
  std::size_t first_chars_for_ = 0;
  void indexFirstChars() noexcept;
  bool mayBegin(const input::KeySpec& key) const noexcept {
    return first_chars_for_ != mappings.size() || (first_chars_[key.ch >> 6] >> (key.ch & 63)) & 1;
  }
};

using AppAction = Keymap::AppAction;
using ActionTarget = Keymap::ActionTarget;
using KeymapMapping = Keymap::Mapping;

// (Re)loads ".mirvelvimrc" from the per-user folder into `keymap`; a parsed
// file's settings replace the vim settings in force (keymap_load.cpp).
void loadKeymapFile(Keymap& keymap, State& state);

// Physical Ctrl chords vim binds as Control by itself, by mode. The vim
// layers add their rows here.
struct ControlChord {
  std::uint16_t scancode;
  bool normal_visual;  // NORMAL, VISUAL and VISUAL LINE
  bool insert;         // INSERT
};
inline constexpr std::array<ControlChord, 1> kControlChords = {{
    {21, true, true},  // R: redo (NORMAL, visual); register prefix (INSERT)
}};

// Whether vim in `mode` binds the Ctrl chord of `scancode` as Control by
// itself (kControlChords), whatever other keys are held.
constexpr bool bindsOwnControlChord(Mode mode, std::uint16_t scancode) noexcept {
  const bool nv = mode == Mode::normal || mode == Mode::visual || mode == Mode::visual_line;
  const bool ins = mode == Mode::insert;
  for (const ControlChord& row : kControlChords) {
    if (row.scancode == scancode && ((nv && row.normal_visual) || (ins && row.insert))) return true;
  }
  return false;
}

// Whether vim in `mode` binds the Ctrl chord of `scancode` with the binding
// flags `held` (the physical keys as input::modifiersFromKeys maps them) as
// Control: one of its own, or, without Super held, the Control key of an
// applying mapping of `keymap`, as its first key or as the next key after the
// `pending` keys of a sequence in progress.
bool bindsControlChord(const Keymap& keymap, Mode mode, std::span<const input::KeySpec> pending,
                       std::uint16_t scancode, input::Modifiers held);

// Payloads of ex action targets.
enum class ExTarget : std::uint8_t { write, quit, write_quit, force_quit, redo, vimrc };

// The names the keymap file uses for motions (by payload) and builtins.
std::string_view motionTargetName(std::uint8_t payload);
std::string_view builtinTargetName(Builtin builtin);

}  // namespace editor::vim
