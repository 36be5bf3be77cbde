// The settings dialog: a modal 700 x 500 window centred in the main window.
// A column of categories (Project while a project is open, Appearance,
// Editor, Hotkeys) selects a page: steppers, toggles and cyclers for the
// user settings, the project's name and description, and the table of
// bindable actions, where a click on a binding captures the next key chord
// and a switch hides the action from the shortcut helper.
//
// Every change takes effect at once: each event that changes a control also
// applies the dialog's values to the running program (theme, fonts, program
// settings, editor switches, panel widths, the live binding table and the
// helper flags). The project file and the settings files are written when
// the dialog closes.
//
// The dialog never calls into the shell directly: what it reads and changes
// goes through a narrow `SettingsHost`. It reads and writes the program-wide
// settings record (config::Settings::program) and the active theme
// (config::makeThemeActive) itself.
//
// While open, the shell hands it every event before anything else. Every
// call that takes the window's size lays out in 1920 x 1080 when the size
// could not be read (see windowBounds). Modifiers are binding flags
// (input::modifiersFromKeys of the physical keys).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/project.h"
#include "config/settings.h"
#include "config/theme.h"
#include "input/key_bindings.h"
#include "input/keys.h"
#include "platform/clipboard.h"
#include "platform/window.h"
#include "rendering/canvas.h"
#include "ui/modal_stack.h"
#include "ui/rect.h"
#include "ui/text_input.h"
#include "utils/result.h"

namespace ui {

// The two side panels' widths as the layout has them.
struct PanelWidths {
  bool sidebar_shows = false;
  float sidebar_width = 0.0f;       // current, while it shows
  float sidebar_remembered = 0.0f;  // restored when it shows again
  bool right_shows = false;
  float right_width = 0.0f;
  float right_remembered = 0.0f;

  bool operator==(const PanelWidths&) const = default;
};

// What the dialog reads and changes of the shell.
class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  // The open project's folder; empty without a project.
  virtual std::string_view projectRoot() const = 0;
  // The live binding table with its helper-hidden flags.
  virtual input::KeyBindings& bindings() = 0;

  // The recorded point sizes of the code font and the interface font.
  virtual float codeFontSize() const = 0;
  virtual float uiFontSize() const = 0;
  virtual void setCodeFontSize(float size) = 0;
  virtual void setUiFontSize(float size) = 0;
  // Rebuilds one font slot at a size (rebuildFontSlot below does it for a
  // canvas); a failed slot keeps its old atlas.
  virtual Result<void> rebuildFontSlot(rendering::FontSlot slot, float size) = 0;

  // The active theme changed: refresh the colours the panels keep (window
  // clear colour from the theme's `bg`, side panels from `panel.bg` and
  // `panel.border`, the editor panel from `editor.bg`).
  virtual void themeApplied() = 0;

  // The code editor's switches.
  virtual bool minimap() const = 0;
  virtual bool stickyScroll() const = 0;
  virtual void setMinimap(bool on) = 0;
  // Called only on a change; the editor recomputes its sticky header.
  virtual void setStickyScroll(bool on) = 0;
  // Vim emulation switched (the program setting is already stored): off puts
  // the editor into insert mode and drops the pending vim state and the
  // selection; on puts it into normal mode, drops the pending state, pulls
  // the cursor onto the line's last character and loads the keymap file.
  virtual void setVimMode(bool on) = 0;
  // The spell check setting changed: re-check the project's script files.
  virtual void spellCheckChanged() = 0;

  virtual PanelWidths panelWidths() const = 0;
  // Current and full width of a showing panel.
  virtual void setSidebarWidth(float width) = 0;
  virtual void setRememberedSidebarWidth(float width) = 0;
  virtual void setStoryPanelWidth(float width) = 0;
  virtual void setRememberedStoryPanelWidth(float width) = 0;

  // The project's new display name for the file tree.
  virtual void projectRenamed(std::string_view name) = 0;
  // Writes settings.json, workspace.json and bookmarks.json.
  virtual void persistSettings() = 0;
  // The pointing hand over something clickable, else the arrow; called only
  // when the kind changes.
  virtual void setHandCursor(bool hand) = 0;
  virtual platform::Clipboard& clipboard() = 0;
};

// Rebuilds a font slot of a canvas from the embedded fonts: the code slot
// from the code font, the other three from the interface font.
Result<void> rebuildFontSlot(rendering::Canvas& canvas, rendering::FontSlot slot, float size);

enum class SettingsCategory : std::uint8_t { project = 0, appearance = 1, editor = 2, hotkeys = 3 };

// The language between hit testing, painting and applyControl.
enum class SettingsControl : std::uint8_t {
  theme_prev = 0,
  theme_next = 1,
  code_font_minus = 2,
  code_font_plus = 3,
  tab_width_minus = 4,
  tab_width_plus = 5,
  sidebar_minus = 6,
  sidebar_plus = 7,
  story_width_minus = 8,
  story_width_plus = 9,
  ui_font_minus = 10,
  ui_font_plus = 11,
  minimap = 12,
  sticky_scroll = 13,
  format_on_save = 14,
  stamp_ids_on_save = 15,
  hints_prev = 16,
  hints_next = 17,
  vim_mode = 18,
  skip_collapsed_ids = 19,
  highlight_cursor_line = 20,
  highlight_line_number = 21,
  shortcut_helper = 22,
  spell_check = 23,
  binding = 24,
  helper_switch = 25,
  reset_all = 26,
};
inline constexpr std::size_t kSettingsControlCount = 27;

// One action's binding override; `set` clear means the default binding.
struct HotkeySlot {
  input::KeySpec key;
  bool set = false;
  bool operator==(const HotkeySlot&) const = default;
};

// A group of the Hotkeys table.
struct HotkeyGroup {
  std::string_view name;
  std::span<const input::AppAction> actions;
};
std::span<const HotkeyGroup> hotkeyGroups() noexcept;

class SettingsDialog {
 public:
  static constexpr float kWidth = 700.0f;
  static constexpr float kHeight = 500.0f;
  static constexpr float kCategoryWidth = 180.0f;
  static constexpr float kCategoryTop = 56.0f;
  static constexpr float kCategoryRow = 32.0f;
  static constexpr float kPageInset = 24.0f;  // page left (dx + 204) and base (dy + 24)
  static constexpr float kRow = 36.0f;
  static constexpr float kControlColumn = 180.0f;  // c = cx + 180
  static constexpr float kWheelStep = 108.0f;
  static constexpr float kEditorScrollMax = 16.0f;
  // The table's height less the page's: 61 rows at first, 7 more for the
  // editor's own keys (36 each).
  static constexpr float kHotkeysScrollMax = 2077.0f + 7 * kRow;
  static constexpr float kHotkeysConflictScrollMax = 2113.0f + 7 * kRow;
  static constexpr float kBindingWidth = 140.0f;
  static constexpr float kHelperColumn = 332.0f;  // the Helper cell at cx + 332
  static constexpr float kTableRight = 472.0f;    // cx + 472
  static constexpr float kInputWidth = 280.0f;
  static constexpr float kInputHeight = 28.0f;
  static constexpr float kHintsCyclerWidth = 100.0f;
  static constexpr std::size_t kConflictBytes = 80;
  static constexpr std::size_t kBindingTextBytes = 32;
  static constexpr rendering::Color kConflictColor{220.0f / 255.0f, 70.0f / 255.0f, 70.0f / 255.0f, 1.0f};

  // Fills the dialog from the live state and opens it.
  void open(SettingsHost& host);
  bool isOpen() const noexcept { return open_; }
  // Seats the dialog's layer object on the window's modal stack: opening
  // pushes it, closing pops it.
  void bindModalStack(ModalStack& stack, ModalLayer& layer) noexcept { seat_.bind(stack, layer); }

  // The dialog's top-left corner in a window.
  static float left(const Rect& window) noexcept { return (windowBounds(window).width - kWidth) / 2; }
  static float top(const Rect& window) noexcept { return (windowBounds(window).height - kHeight) / 2; }

  // The categories listed now, in display order.
  std::span<const SettingsCategory> categories() const noexcept;

  // --- hit tests (dx, dy: the dialog's corner) --------------------------------
  std::optional<SettingsCategory> hitTestCategory(float x, float y, float dx, float dy) const noexcept;
  // Records the pointer row for a binding or Helper cell.
  std::optional<SettingsControl> hitTestControl(const rendering::Canvas& canvas, float x, float y, float dx,
                                                float dy);
  // Changes the dialog's values as a click on the control does.
  void applyControl(SettingsControl code);
  // Pushes the dialog's values into the running program; after a close also
  // writes the project file (when an input changed) and the settings files.
  void apply(SettingsHost& host);

  // --- events while open ------------------------------------------------------
  void handleMouseDown(SettingsHost& host, const Rect& window, const rendering::Canvas& canvas, float x, float y,
                       bool shift);
  void handleMouseUp() noexcept;
  void handleMouseMove(SettingsHost& host, const Rect& window, const rendering::Canvas& canvas, float x, float y);
  // `amount` is the wheel's vertical amount (positive away from the user).
  void handleMouseWheel(const Rect& window, float x, float y, float amount) noexcept;
  void handleTextInput(SettingsHost& host, std::string_view text);
  void handleKeyDown(SettingsHost& host, std::uint16_t scancode, input::Modifiers mods);

  // --- painting ---------------------------------------------------------------
  // Also recomputes the theme cycler's width. Nothing while closed.
  Result<void> paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme);
  // One stepper: the value centred between "-" and "+".
  Result<void> renderRowStepper(rendering::Canvas& canvas, std::string_view value, SettingsControl minus,
                                SettingsControl plus, float x, float y, const config::Theme& theme) const;

  // --- state ------------------------------------------------------------------
  std::size_t theme_index = 0;
  TextInput name_input;
  TextInput description_input;
  float story_width = 0.0f;
  float sidebar_width = 0.0f;
  float theme_cycler_width = 100.0f;
  float scroll = 0.0f;
  std::uint8_t font_size = 14;
  std::uint8_t ui_font_size = 15;
  std::uint8_t tab_width = 4;
  bool minimap = true;
  bool sticky_scroll = true;
  bool format_on_save = true;
  bool stamp_ids_on_save = false;
  bool skip_collapsed_ids = false;
  bool highlight_cursor_line = false;
  bool highlight_line_number = false;
  bool shortcut_helper = false;
  bool spell_check = true;
  bool vim_mode = false;
  config::DiagnosticPeekAutoShow auto_show = config::DiagnosticPeekAutoShow::error_only;
  std::optional<SettingsControl> hovered_control;
  std::optional<SettingsCategory> hovered_category;
  std::optional<std::uint8_t> focused_input;  // 0 name, 1 description
  SettingsCategory selected = SettingsCategory::appearance;
  bool project_page = false;
  std::array<HotkeySlot, input::kAppActionCount> overrides{};
  input::HelperHiddenFlags helper_hidden{};
  std::optional<input::AppAction> capture;
  std::optional<input::AppAction> pointer_row;
  std::optional<input::AppAction> conflict;
  std::array<char, kConflictBytes> conflict_text{};
  std::uint8_t conflict_length = 0;

  std::string_view conflictMessage() const noexcept { return {conflict_text.data(), conflict_length}; }
  // An action's binding as the table shows it: its override when set, else
  // its default.
  input::KeySpec effectiveBinding(input::AppAction action) const noexcept;
  bool handCursor() const noexcept { return hand_.value_or(false); }
  float scrollMax() const noexcept;

 private:
  // Also gives the arrow back when the hand was showing.
  void close(SettingsHost& host);
  void captureKey(SettingsHost& host, std::uint16_t scancode, input::Modifiers mods);
  TextInput& input(std::uint8_t index) noexcept { return index == 0 ? name_input : description_input; }
  Result<void> paintPage(rendering::Canvas& canvas, float dx, float dy, const config::Theme& theme) const;
  Result<void> paintHotkeys(rendering::Canvas& canvas, float cx, float base, const config::Theme& theme) const;

  config::ProjectConfig opened_;  // project.json as read when opening
  bool open_ = false;
  ModalSeat seat_;
  // The cursor kind last asked of the host; unknown after opening, so the
  // first motion always sets it (the shell may have left a hand showing).
  std::optional<bool> hand_;
};

}  // namespace ui
