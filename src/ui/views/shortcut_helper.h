// The shortcut helper: a small floating list at the lower right of the window
// that teaches key bindings.
//
// Modifier mode: while Ctrl, Super or Alt is held, it lists every binding
// whose modifiers are exactly the ones held (the hidden flags of the
// settings dialog leave actions out), then hints that holding Shift or Alt
// as well shows more. Vim mode: while vim emulation is on and a command is
// half typed (an operator, "g", ">", "<", a register, or the first keys of
// a user mapping), it lists the keys that may follow.
//
// Modifiers are binding flags (input/keys.h): the held "Cmd" is
// the Ctrl key, the held "Ctrl" the Super key. With vim mode on and the
// editor focused, a Ctrl chord that vim takes in its current mode reaches
// vim, not the application, so the helper leaves out the application binding
// it shadows and lists the keymap's Control mappings vim takes as "Ctrl+..."
// while Ctrl is held, deciding with the same rule as key routing
// (input::pressModifiers).
//
// The helper never calls into the shell or the editor: what it reads (the
// binding table and hidden flags, panel focus, toggle labels, whether a modal
// layer is open, and the vim state and keymap rows, already put in the
// helper's own terms with their labels) comes through a narrow `HelperHost`.
// The switches it obeys are the program settings `shortcut_helper_enabled`
// and `vim_mode_enabled`.
//
// The text and entry buffers keep their capacity, so rebuilding in vim mode
// every frame allocates nothing once they have grown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/theme.h"
#include "input/key_bindings.h"
#include "input/keys.h"
#include "platform/window.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui {

// One mapping of the user's vim keymap file, as the helper reads it.
struct HelperMapping {
  static constexpr std::uint8_t kNormal = 1, kVisual = 2, kInsert = 4;

  std::array<input::KeySpec, 3> keys{};
  std::uint8_t count = 0;  // 1 to 3
  // The application action the mapping runs (its row obeys that action's
  // focus, and a panel toggle takes the host's label); none for vim's own
  // motions, operators, commands and ex commands.
  std::optional<input::AppAction> action;
  std::string_view label;  // what the mapping does; text that lives as long as the program
  std::uint8_t modes = 0;  // kNormal | kVisual | kInsert
};

// The half-typed vim command the helper shows continuations for.
enum class VimPrefix : std::uint8_t { none, register_name, g, indent, dedent, op_delete, op_change, op_yank };

// The vim mode as far as the helper tells modes apart.
enum class HelperVimMode : std::uint8_t { normal, visual, insert, other };

// The vim state as the helper reads it; spans are lent for the call.
struct HelperVimState {
  HelperVimMode mode = HelperVimMode::normal;
  VimPrefix prefix = VimPrefix::none;
  bool keymap_loaded = false;
  std::span<const HelperMapping> mappings;
  std::span<const input::KeySpec> buffered;  // keys of a partly typed user mapping
  // The physical Ctrl chords (scancodes) vim binds as Control by itself in
  // this mode, whatever other keys are held.
  std::span<const std::uint16_t> own_control_chords;
};

// What the helper reads of the shell.
class HelperHost {
 public:
  virtual ~HelperHost() = default;
  // The live binding table and its helper-hidden flags.
  virtual const input::KeyBindings& bindings() const = 0;
  // The label a panel toggle shows now ("Close Files" while Files shows).
  virtual std::string toggleLabel(input::AppAction action) const = 0;
  // The editor panel has the focus.
  virtual bool editorFocused() const = 0;
  // The right panel has the focus and shows the story view.
  virtual bool storyFocused() const = 0;
  // The settings dialog, command palette, a modal dialog, a context menu or
  // a menu-bar menu is open, or the tour runs.
  virtual bool modalOpen() const = 0;
  virtual HelperVimState vimState() const = 0;
};

// One row: offsets into the helper's text buffer.
struct HelperEntry {
  std::uint32_t key_begin = 0;
  std::uint32_t key_end = 0;
  std::uint32_t label_begin = 0;
  std::uint32_t label_end = 0;
  bool hint = false;  // a "-more" row
};

// The fixed continuations of the built-in vim commands.
struct VimContinuation {
  VimPrefix prefix;
  std::string_view key;
  std::string_view label;
};
std::span<const VimContinuation> vimContinuations() noexcept;

class ShortcutHelper {
 public:
  enum class Mode : std::uint8_t { hidden = 0, modifier = 1, vim = 2 };

  struct Held {
    bool gui = false;  // the Ctrl key
    bool ctrl = false; // the Super key
    bool alt = false;
    bool shift = false;
    bool operator==(const Held&) const = default;
  };

  static constexpr float kMinWidth = 240.0f;
  static constexpr float kMaxWidth = 460.0f;
  static constexpr std::size_t kMaxChordBytes = 64;
  static constexpr std::size_t kMaxNotationBytes = 96;

  // Empties the lists and refills them for the current mode, sorted.
  void rebuild(const HelperHost& host);
  // Copies both texts into the buffer and appends an entry. A text the
  // buffer cannot take is recorded empty; an entry the list cannot take is
  // dropped. The list grows by half its length plus 6.
  void appendEntry(std::string_view key, std::string_view label, bool hint);

  // --- tracking (key routing calls these) -------------------------------------
  // `mods` are the event's binding flags (input::modifiersFromKeys).
  void trackKeyDown(const HelperHost& host, std::uint16_t scancode, input::Modifiers mods, bool repeat);
  void trackKeyUp(const HelperHost& host, std::uint16_t scancode);
  void focusLost() noexcept;
  // After a key chord ran a binding or a vim mapping.
  void afterChord(const HelperHost& host);
  // The per-frame vim step.
  void vimStep(const HelperHost& host);
  void hide() noexcept;

  // --- painting ---------------------------------------------------------------
  // The panel at the lower right; nothing without entries or the interface
  // font. The shell calls it only while the helper may show.
  Result<void> render(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const;
  // The panel's width for the current entries (interface font).
  float panelWidth(const rendering::Canvas& canvas) const noexcept;

  // --- state ------------------------------------------------------------------
  bool visible() const noexcept { return visible_; }
  Mode mode() const noexcept { return mode_; }
  const Held& held() const noexcept { return held_; }
  const std::vector<HelperEntry>& entries() const noexcept { return entries_; }
  std::string_view keyText(const HelperEntry& e) const noexcept {
    return std::string_view(text_).substr(e.key_begin, e.key_end - e.key_begin);
  }
  std::string_view labelText(const HelperEntry& e) const noexcept {
    return std::string_view(text_).substr(e.label_begin, e.label_end - e.label_begin);
  }
  std::size_t textCapacity() const noexcept { return text_.capacity(); }
  std::size_t entryCapacity() const noexcept { return entries_.capacity(); }

 private:
  void rebuildModifiers(const HelperHost& host);
  void rebuildVim(const HelperHost& host);
  void sortEntries();
  void rebuildOrHide(const HelperHost& host);
  bool appendText(std::string_view s, std::uint32_t& begin, std::uint32_t& end) noexcept;

  std::string text_;
  std::vector<HelperEntry> entries_;
  std::array<char, kMaxNotationBytes + 8> notation_{};
  Held held_;
  Mode mode_ = Mode::hidden;
  bool visible_ = false;
};

}  // namespace ui
