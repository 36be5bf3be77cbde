/*
 * Keeps a settings window's working copies of the program's options, turns mouse and key input
 * into changes to them, and paints them. open fills the copies from the host and the stored
 * settings; handlers that change a value then call apply, which pushes the copies back out. close
 * has to run before the final apply, since the project file and the settings files are written
 * only once open_ is false. Hit testing and painting work out the same row layout separately, so
 * their offsets must change together, and paint supplies the theme name width that hit testing
 * uses.
 */
#include "ui/views/settings_dialog.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "config/theme.h"
#include "embedded/assets.h"
#include "input/key_dispatch.h"
#include "input/key_text.h"
#include "log/log.h"
#include "ui/controls.h"
#include "ui/tooltip.h"

namespace ui {

namespace {

using input::AppAction;
using input::KeySpec;
using rendering::Color;
using rendering::FontSlot;
using rendering::SpriteMode;
using Code = SettingsControl;

constexpr auto kLog = logging::scoped(logging::Scope::settings);

// Project has to stay first: categories() hides it by dropping the first element when no project
// is open.
constexpr SettingsCategory kWithProject[] = {SettingsCategory::project, SettingsCategory::appearance,
                                             SettingsCategory::editor, SettingsCategory::hotkeys};

constexpr std::string_view categoryName(SettingsCategory c) noexcept {
  switch (c) {
    case SettingsCategory::project:
      return "Project";
    case SettingsCategory::appearance:
      return "Appearance";
    case SettingsCategory::editor:
      return "Editor";
    case SettingsCategory::hotkeys:
      return "Hotkeys";
  }
  return {};
}

using input::hotkeyGroupActions;
using G = input::ActionGroup;
constexpr auto kFileGroup = hotkeyGroupActions<G::file>();
constexpr auto kEditGroup = hotkeyGroupActions<G::edit>();
constexpr auto kNavigateGroup = hotkeyGroupActions<G::navigate>();
constexpr auto kPanelsGroup = hotkeyGroupActions<G::panels>();
constexpr auto kFocusGroup = hotkeyGroupActions<G::focus>();
constexpr auto kStoryGroup = hotkeyGroupActions<G::story>();

// This order is the order of the table on screen, both for painting and for finding the row under
// the pointer, since both go through walkTable.
const HotkeyGroup kGroups[] = {
    {"File", kFileGroup},     {"Edit", kEditGroup},   {"Navigate", kNavigateGroup},
    {"Panels", kPanelsGroup}, {"Focus", kFocusGroup}, {"Story", kStoryGroup},
};

// The hotkey table's rows from the first group header at `top`: calls
// header(group, y) and row(action, y) in order, with the conflict message's
// extra height under its row.
template <class Header, class Row>
void walkTable(float top, float smallLine, std::optional<AppAction> conflict, Header&& header, Row&& row) {
  // Both callbacks return true to stop the whole walk. With top at 99, the first header sits at 99
  // and its first row at 126; each later row is kRow lower.
  float y = top;
  for (const HotkeyGroup& g : kGroups) {
    if (header(g, y)) return;
    y += 27.0f;
    for (const AppAction a : g.actions) {
      if (row(a, y)) return;
      y += SettingsDialog::kRow;
      // Rows below the conflict move down to make room for the message: a small line height of 14
      // shifts them by 18. Painting and hit testing must pass the same conflict and line height,
      // or clicks land on the wrong row.
      if (conflict == a) y += smallLine + 4.0f;
    }
  }
}

// Half open, so where two controls share an edge a point on it belongs to just one of them.
bool inRange(float v, float lo, float hi) noexcept { return v >= lo && v < hi; }

// Moves to the next lower multiple of ten, snapping an uneven width first: 255 gives ceil(25.5) *
// 10 - 10 = 250, and 250 gives 240. The result is at least lo.
float stepDown(float w, float lo) noexcept { return std::max(lo, std::ceil(w / 10.0f) * 10.0f - 10.0f); }
// The mirror of stepDown: 255 gives floor(25.5) * 10 + 10 = 260, and 250 also gives 260. The
// result is at most hi.
float stepUp(float w, float hi) noexcept { return std::min(hi, std::floor(w / 10.0f) * 10.0f + 10.0f); }

// Number text held in place without a heap allocation. The bytes have no terminating null, and
// view() points into this object, so it must not outlive it.
struct NumberText {
  char bytes[24];
  std::size_t length = 0;
  std::string_view view() const noexcept { return {bytes, length}; }
};
NumberText decimal(long long value) noexcept {
  NumberText t;
  // The longest 64-bit value, with its sign, takes 20 characters, so 24 bytes are enough and the
  // error code of to_chars needs no check.
  t.length = static_cast<std::size_t>(std::to_chars(t.bytes, t.bytes + sizeof t.bytes, value).ptr - t.bytes);
  return t;
}

std::string_view autoShowText(config::DiagnosticPeekAutoShow v) noexcept {
  switch (v) {
    case config::DiagnosticPeekAutoShow::off:
      return "Off";
    case config::DiagnosticPeekAutoShow::error_only:
      return "Errors";
    case config::DiagnosticPeekAutoShow::warn_and_error:
      return "Warnings";
  }
  return {};
}

// Covers the eight codes 224 to 231, both ends included. captureKey skips them so that pressing a
// modifier on its own does not end the capture before the main key arrives.
bool isModifierKey(std::uint16_t scancode) noexcept { return scancode >= 224 && scancode <= 231; }

// The byte offset nearest to `local` points into the text (midpoint rule
// over whole UTF-8 sequences); 0 at or before the start.
std::size_t positionAt(const rendering::Canvas& canvas, std::uint8_t slot, std::string_view text, float local) {
  if (local <= 0) return 0;
  float before = 0.0f;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t next = nextBoundary(text, i);
    // Measures the whole prefix each time, so before and after are distances from the start of the
    // text. For prefix widths 10 and 18 of two one-byte characters, local 4 is under 5 and gives
    // 0, local 13 is under 14 and gives 1, and local 15 gives 2.
    const float after = canvas.measureText(slot, text.substr(0, next));
    if (local < (before + after) / 2) return i;
    before = after;
    i = next;
  }
  return text.size();
}

// A slot without an atlas counts as height 0, which lets layout sums go on without a null check in
// each caller.
float lineOf(const rendering::Canvas& canvas, FontSlot slot) noexcept {
  const auto* atlas = canvas.fontAtlas(slot);
  return atlas ? atlas->lineHeight() : 0.0f;
}

// Text of width 20 in a cell of 56 starts 18 in from the left. Text wider than the cell gets a
// negative offset and spills equally over both sides.
Result<void> centred(rendering::Canvas& canvas, std::string_view text, Color color, float left, float width,
                     float y) {
  return canvas.drawText(FontSlot::ui, text, color, left + (width - canvas.measureText(FontSlot::ui, text)) / 2, y);
}

}  // namespace

// The code slot gets the monospaced face; the other slots share one interface face and differ in
// size alone.
Result<void> rebuildFontSlot(rendering::Canvas& canvas, rendering::FontSlot slot, float size) {
  const char* file = slot == FontSlot::code ? "fonts/JetBrainsMono-Regular.ttf" : "fonts/Barlow-Medium.ttf";
  return canvas.updateAtlas(slot, embedded::assets::find(file), size);
}

// The span points at an array that lasts for the whole program, so callers may keep it.
std::span<const HotkeyGroup> hotkeyGroups() noexcept { return kGroups; }


// Depends on project_page, which open sets from the project root. The position in this list is
// also the row number used to paint and hit test the category column.
std::span<const SettingsCategory> SettingsDialog::categories() const noexcept {
  return project_page ? std::span<const SettingsCategory>(kWithProject) : std::span<const SettingsCategory>(kWithProject).subspan(1);
}

// The action's numeric value indexes both tables. The separate set flag lets an override hold an
// unbound key: that means the user has no shortcut for the action, whereas a slot that is not set
// falls back to the default.
KeySpec SettingsDialog::effectiveBinding(AppAction action) const noexcept {
  const auto i = static_cast<std::size_t>(action);
  return overrides[i].set ? overrides[i].key : input::defaultKeyBindings()[i].key;
}

// The limits are fixed constants, not measured from the rows, so adding rows to a page means
// revisiting them. The hotkey page has a second limit because a conflict message makes its table
// taller. Pages that fall to the default do not scroll.
float SettingsDialog::scrollMax() const noexcept {
  switch (selected) {
    case SettingsCategory::editor:
      return kEditorScrollMax;
    case SettingsCategory::hotkeys:
      return conflict ? kHotkeysConflictScrollMax : kHotkeysScrollMax;
    default:
      return 0.0f;
  }
}

void SettingsDialog::open(SettingsHost& host) {
  const std::string_view root = host.projectRoot();
  // Kept as the baseline that apply compares the text inputs with on close. Without a project root
  // it is an empty record.
  opened_ = root.empty() ? config::ProjectConfig{} : config::Project::readProjectConfig(root);

  const auto& program = config::Settings::program;
  theme_index = config::activeThemeIndex();
  // Clamped before the cast because a float outside the range of the target integer type has
  // undefined conversion. Any fraction is dropped, so 13.5 becomes 13.
  font_size = static_cast<std::uint8_t>(std::clamp(host.codeFontSize(), 0.0f, 255.0f));
  ui_font_size = static_cast<std::uint8_t>(std::clamp(host.uiFontSize(), 0.0f, 255.0f));
  tab_width = program.tab_width;
  auto_show = program.diagnostic_peek_auto_show;
  format_on_save = program.format_on_save;
  stamp_ids_on_save = program.stamp_ids_on_save;
  skip_collapsed_ids = program.skip_collapsed_ids;
  highlight_cursor_line = program.highlight_cursor_line;
  highlight_line_number = program.highlight_cursor_line_number;
  shortcut_helper = program.shortcut_helper_enabled;
  spell_check = program.spell_check_enabled;
  vim_mode = program.vim_mode_enabled;
  minimap = host.minimap();
  sticky_scroll = host.stickyScroll();
  const PanelWidths widths = host.panelWidths();
  // A visible panel gives its current width, a hidden one the width it will come back with. apply
  // splits the cases by the same tests, so each value returns to the place it was read from.
  sidebar_width = widths.sidebar_shows ? widths.sidebar_width : widths.sidebar_remembered;
  // A right panel narrower than one pixel counts as hidden, even if it is reported as showing;
  // otherwise a collapsed width near zero would become the value being edited.
  story_width = widths.right_shows && widths.right_width >= 1.0f ? widths.right_width : widths.right_remembered;

  open_ = true;
  seat_.opened();
  // Empty means that no cursor shape has been reported yet, so the first mouse move tells the host
  // whichever shape applies.
  hand_.reset();
  project_page = !root.empty();
  // Starts on the first entry that categories() will list, so the selected page is present in the
  // column.
  selected = project_page ? SettingsCategory::project : SettingsCategory::appearance;
  hovered_control.reset();
  hovered_category.reset();
  focused_input.reset();
  capture.reset();
  pointer_row.reset();
  conflict.reset();
  conflict_length = 0;
  scroll = 0.0f;

  name_input.clear();
  name_input.setText(opened_.name);
  description_input.clear();
  description_input.setText(opened_.description);

  const input::KeyBindings& live = host.bindings();
  const auto& defaults = input::defaultKeyBindings();
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    // Only rows that differ from the defaults become overrides. This is also what makes
    // paintHotkeys draw their text in the accent colour.
    overrides[i] = live.rows[i].key != defaults[i].key ? HotkeySlot{live.rows[i].key, true} : HotkeySlot{};
  }
  helper_hidden = live.helper_hidden;
}

// Saves nothing itself: both callers run apply straight afterwards, and it is the cleared open_
// that makes that call write to disk. Capture, conflict and scroll are left as they are, because
// open resets them.
void SettingsDialog::close(SettingsHost& host) {
  open_ = false;
  seat_.closed();
  focused_input.reset();
  hovered_control.reset();
  hovered_category.reset();
  // The hand cursor is withdrawn only if this dialog had turned it on; an empty hand_ counts as
  // off.
  if (hand_.value_or(false)) host.setHandCursor(false);
  hand_.reset();
}

// Takes the window's corner in dx and dy. Row i begins kCategoryRow * i below kCategoryTop, as in
// paint, and points above or below the listed rows give no category.
std::optional<SettingsCategory> SettingsDialog::hitTestCategory(float x, float y, float dx, float dy) const noexcept {
  if (x < dx || x > dx + kCategoryWidth) return std::nullopt;
  const auto list = categories();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const float top = dy + kCategoryTop + kCategoryRow * static_cast<float>(i);
    if (inRange(y, top, top + kCategoryRow)) return list[i];
  }
  return std::nullopt;
}

// Finds the control under a point on the selected page. It is not const, because a hit in the
// hotkey table also stores the row's action in pointer_row; the returned code says which kind of
// control was hit, not which row.
std::optional<SettingsControl> SettingsDialog::hitTestControl(const rendering::Canvas& canvas, float x, float y,
                                                              float dx, float dy) {
  // Limits hits to the page area, whose top left corner is also that of paint's clip, so a control
  // scrolled out above the page cannot be clicked through the window's frame.
  if (!inRange(x, dx + kCategoryWidth, dx + kWidth) || !inRange(y, dy + kPageInset, dy + kHeight - kPageInset)) {
    return std::nullopt;
  }
  const float cx = dx + kPageInset + kCategoryWidth;
  const float c = cx + kControlColumn;
  // Top of row k after scrolling; row 0 lies one kRow below the heading. paintPage has the same
  // formula, and the two have to stay equal.
  auto r = [&](int k) { return dy + kPageInset + kRow + kRow * static_cast<float>(k) - scroll; };
  // The ends are 28 wide with a 56 wide value between them, so plus starts at 84. A point over the
  // value, such as c + 50, hits nothing.
  auto stepper = [&](int k, Code minus, Code plus) -> std::optional<Code> {
    if (!inRange(y, r(k) + 5, r(k) + 31)) return std::nullopt;
    if (inRange(x, c, c + 28)) return minus;
    if (inRange(x, c + 84, c + 112)) return plus;
    return std::nullopt;
  };
  auto toggle = [&](int k, Code code) -> std::optional<Code> {
    if (inRange(y, r(k) + 7, r(k) + 29) && inRange(x, c, c + 40)) return code;
    return std::nullopt;
  };
  // The right arrow begins after the left one and a value of width w: for w = 100 it covers c +
  // 128 up to c + 156.
  auto cycler = [&](int k, float w, Code left, Code right) -> std::optional<Code> {
    if (!inRange(y, r(k) + 5, r(k) + 31)) return std::nullopt;
    if (inRange(x, c, c + 28)) return left;
    if (inRange(x, c + 28 + w, c + 56 + w)) return right;
    return std::nullopt;
  };
  // The list is built in full before this runs, so each row of the page is tested. The rows do not
  // overlap, so at most one entry holds a hit and the order does not matter.
  auto first = [](std::initializer_list<std::optional<Code>> hits) -> std::optional<Code> {
    for (const auto& h : hits) {
      if (h) return h;
    }
    return std::nullopt;
  };

  switch (selected) {
    case SettingsCategory::project:
      // The text boxes on this page have no control codes; handleMouseDown tests them itself.
      return std::nullopt;
    case SettingsCategory::appearance:
      // The width comes from the last paint. Until paint has measured the theme names, the
      // position of the right arrow is not settled.
      return first({cycler(0, theme_cycler_width, Code::theme_prev, Code::theme_next),
                    stepper(1, Code::ui_font_minus, Code::ui_font_plus),
                    stepper(2, Code::sidebar_minus, Code::sidebar_plus),
                    stepper(3, Code::story_width_minus, Code::story_width_plus)});
    case SettingsCategory::editor:
      // Row numbers must match the order in which paintPage draws this page, where the toggles
      // take rows 2 to 10 in array order and the hints cycler takes row 11.
      return first({stepper(0, Code::code_font_minus, Code::code_font_plus),
                    stepper(1, Code::tab_width_minus, Code::tab_width_plus), toggle(2, Code::minimap),
                    toggle(3, Code::sticky_scroll), toggle(4, Code::format_on_save), toggle(5, Code::stamp_ids_on_save),
                    toggle(6, Code::vim_mode), toggle(7, Code::skip_collapsed_ids),
                    toggle(8, Code::highlight_cursor_line), toggle(9, Code::highlight_line_number),
                    toggle(10, Code::spell_check),
                    cycler(11, kHintsCyclerWidth, Code::hints_prev, Code::hints_next)});
    case SettingsCategory::hotkeys:
      break;
  }

  // The fixed offsets from here on count from row 0, while paintHotkeys counts from the heading.
  // The two agree when kRow is 36: t + 63 is then base + 99, and t - 32 is base + 4.
  const float t = r(0);
  // Must be the same label in the same font as the painted button, because the button is right
  // aligned and its left edge depends on the text width.
  const float w = canvas.measureText(FontSlot::ui, "Reset All to Defaults");
  if (inRange(x, cx + kTableRight - (w + 28), cx + kTableRight) && inRange(y, t - 32, t - 4)) return Code::reset_all;
  if (auto hit = toggle(0, Code::shortcut_helper)) return hit;
  if (!canvas.fontAtlas(FontSlot::ui_small)) return std::nullopt;
  std::optional<Code> found;
  walkTable(
      t + 63, lineOf(canvas, FontSlot::ui_small), conflict, [&](const HotkeyGroup&, float) { return false; },
      [&](AppAction a, float top) {
        if (x >= c && x <= c + kBindingWidth && inRange(y, top + 4, top + 32)) {
          found = Code::binding;
        } else if (shortcut_helper && inRange(x, cx + kHelperColumn, cx + kHelperColumn + 40) &&
                   inRange(y, top + 7, top + 29)) {
          found = Code::helper_switch;
        }
        // Tells applyControl which action the binding or helper_switch code refers to.
        if (found) pointer_row = a;
        // Rows are visited from top to bottom, so once one starts below the pointer no later row
        // can contain it.
        return found.has_value() || top > y;
      });
  return found;
}

// Changes only the dialog's own copies; nothing reaches the host until apply runs. A value already
// at its limit is left alone, so the click has no effect.
void SettingsDialog::applyControl(SettingsControl code) {
  auto flip = [](bool& b) { b = !b; };
  const std::size_t themes = config::themeList().size();
  switch (code) {
    case Code::theme_prev:
      // Wraps by hand because the index is unsigned: with five themes, 0 goes to 4, where 0 - 1
      // would give a huge number.
      theme_index = theme_index == 0 ? themes - 1 : theme_index - 1;
      break;
    case Code::theme_next:
      theme_index = (theme_index + 1) % themes;
      break;
    case Code::code_font_minus:
      // Tested before the decrement, so the small unsigned value cannot run below its limit or
      // wrap around.
      if (font_size > config::limits::kMinFontSize) --font_size;
      break;
    case Code::code_font_plus:
      if (font_size < config::limits::kMaxFontSize) ++font_size;
      break;
    case Code::tab_width_minus:
      if (tab_width > config::limits::kMinTabWidth) --tab_width;
      break;
    case Code::tab_width_plus:
      if (tab_width < config::limits::kMaxTabWidth) ++tab_width;
      break;
    case Code::sidebar_minus:
      sidebar_width = stepDown(sidebar_width, config::limits::kMinSidebarWidth);
      break;
    case Code::sidebar_plus:
      sidebar_width = stepUp(sidebar_width, config::limits::kMaxSidebarWidth);
      break;
    case Code::story_width_minus:
      story_width = stepDown(story_width, 200.0f);
      break;
    case Code::story_width_plus:
      story_width = stepUp(story_width, 1000.0f);
      break;
    case Code::ui_font_minus:
      if (ui_font_size > config::limits::kMinUiFontSize) --ui_font_size;
      break;
    case Code::ui_font_plus:
      if (ui_font_size < config::limits::kMaxUiFontSize) ++ui_font_size;
      break;
    case Code::minimap:
      flip(minimap);
      break;
    case Code::sticky_scroll:
      flip(sticky_scroll);
      break;
    case Code::format_on_save:
      flip(format_on_save);
      break;
    case Code::stamp_ids_on_save:
      flip(stamp_ids_on_save);
      break;
    case Code::hints_prev:
      // Adding 2 modulo 3 steps back by one without a negative operand: 0 gives 2, and 2 gives 1.
      // Both directions rely on the enum having exactly three values numbered 0 to 2, so a fourth
      // value needs a new modulus here and below.
      auto_show = static_cast<config::DiagnosticPeekAutoShow>((static_cast<int>(auto_show) + 2) % 3);
      break;
    case Code::hints_next:
      auto_show = static_cast<config::DiagnosticPeekAutoShow>((static_cast<int>(auto_show) + 1) % 3);
      break;
    case Code::vim_mode:
      flip(vim_mode);
      break;
    case Code::skip_collapsed_ids:
      flip(skip_collapsed_ids);
      break;
    case Code::highlight_cursor_line:
      flip(highlight_cursor_line);
      break;
    case Code::highlight_line_number:
      flip(highlight_line_number);
      break;
    case Code::shortcut_helper:
      flip(shortcut_helper);
      break;
    case Code::spell_check:
      flip(spell_check);
      break;
    case Code::binding:
      // Starts waiting for a key for this row: while capture is set, handleKeyDown sends each key
      // to captureKey. An earlier conflict message is dropped, which also closes the gap under its
      // row.
      if (pointer_row) {
        capture = pointer_row;
        conflict.reset();
      }
      break;
    case Code::helper_switch:
      // The flag stores the hidden state, so it is the opposite of what the switch shows.
      if (pointer_row) flip(helper_hidden[static_cast<std::size_t>(*pointer_row)]);
      break;
    case Code::reset_all:
      // Empty slots make effectiveBinding return the defaults. The per-action helper flags go back
      // too, but the shortcut_helper switch for the whole feature keeps its value.
      overrides.fill(HotkeySlot{});
      helper_hidden = input::defaultHelperHidden();
      capture.reset();
      conflict.reset();
      break;
  }
}

// Pushes every working copy outward and is called after each change, not just on close. Steps with
// side effects, such as font rebuilds and mode changes, first compare with the current state, so a
// single click does not repeat all of them.
void SettingsDialog::apply(SettingsHost& host) {
  // 1. Theme.
  if (theme_index < config::themeList().size() && theme_index != config::activeThemeIndex()) {
    config::makeThemeActive(theme_index);
    host.themeApplied();
    kLog.info("theme -> ", config::activeTheme().name);
  }
  // 2. Code font.
  if (static_cast<float>(font_size) != host.codeFontSize()) {
    const float size = font_size;
    host.setCodeFontSize(size);
    if (auto r = host.rebuildFontSlot(FontSlot::code, size); !r) kLog.warn("updateAtlas code failed: ", r.error());
  }
  // 3. Interface font, slot by slot: a failed slot keeps its atlas and the
  // later ones are still rebuilt.
  if (static_cast<float>(ui_font_size) != host.uiFontSize()) {
    const float size = ui_font_size;
    host.setUiFontSize(size);
    if (auto r = host.rebuildFontSlot(FontSlot::ui, size); !r) kLog.warn("updateAtlas ui failed: ", r.error());
    if (auto r = host.rebuildFontSlot(FontSlot::ui_title, rendering::uiTitleSize(size)); !r) {
      kLog.warn("updateAtlas ui_title failed: ", r.error());
    }
    if (auto r = host.rebuildFontSlot(FontSlot::ui_small, rendering::uiSmallSize(size)); !r) {
      kLog.warn("updateAtlas ui_small failed: ", r.error());
    }
  }
  // 4. The settings record.
  auto& program = config::Settings::program;
  // Plain copies with no one to notify. Spell check and Vim mode are kept apart because their old
  // values are needed to see whether the host must be told.
  program.tab_width = tab_width;
  program.diagnostic_peek_auto_show = auto_show;
  program.format_on_save = format_on_save;
  program.stamp_ids_on_save = stamp_ids_on_save;
  program.skip_collapsed_ids = skip_collapsed_ids;
  program.highlight_cursor_line = highlight_cursor_line;
  program.highlight_cursor_line_number = highlight_line_number;
  program.shortcut_helper_enabled = shortcut_helper;
  // 5. Spell check.
  if (spell_check != program.spell_check_enabled) {
    program.spell_check_enabled = spell_check;
    host.spellCheckChanged();
  }
  // 6. Vim mode.
  if (vim_mode != program.vim_mode_enabled) {
    program.vim_mode_enabled = vim_mode;
    kLog.info("vim mode ", vim_mode ? "on" : "off");
    host.setVimMode(vim_mode);
  }
  // 7. Editor switches.
  if (minimap != host.minimap()) host.setMinimap(minimap);
  if (sticky_scroll != host.stickyScroll()) host.setStickyScroll(sticky_scroll);
  // 8. Widths: a showing panel takes a changed width at once; a hidden one
  // remembers it for when it shows again.
  const PanelWidths widths = host.panelWidths();
  if (widths.sidebar_shows) {
    if (sidebar_width != widths.sidebar_width) {
      host.setSidebarWidth(sidebar_width);
      host.setRememberedSidebarWidth(sidebar_width);
    }
  } else {
    // No comparison is needed here, since storing the same remembered width again changes nothing
    // on screen.
    host.setRememberedSidebarWidth(sidebar_width);
  }
  if (widths.right_shows && widths.right_width >= 1.0f) {
    if (story_width != widths.right_width) {
      host.setStoryPanelWidth(story_width);
      host.setRememberedStoryPanelWidth(story_width);
    }
  } else {
    host.setRememberedStoryPanelWidth(story_width);
  }
  // 9, 10. The live binding table and helper flags.
  input::KeyBindings& live = host.bindings();
  // Overrides are resolved here, so the live table holds a finished key for each action and its
  // readers need not know about defaults.
  for (std::size_t i = 0; i < live.rows.size(); ++i) live.rows[i].key = effectiveBinding(static_cast<AppAction>(i));
  live.helper_hidden = helper_hidden;
  // 11. After a close: the project file (only when an input changed, so a
  // file that could not be read is not emptied) and the settings files.
  if (open_) return;
  const std::string_view root = host.projectRoot();
  if (!root.empty()) {
    const config::ProjectConfig edited{name_input.text, description_input.text};
    if (edited != opened_) {
      // The baseline moves forward only when the write succeeds, so it keeps describing what was
      // last read or written.
      if (config::Project::writeProjectConfig(root, edited)) opened_ = edited;
    }
    // Sent on each close with a non-empty name, whether or not the name changed. A cleared name is
    // not announced.
    if (!edited.name.empty()) host.projectRenamed(edited.name);
  }
  host.persistSettings();
}

// A press outside the window dismisses it and keeps the changes, since settings are applied as
// they are made. Inside, the category column is tried first, then the selected page.
void SettingsDialog::handleMouseDown(SettingsHost& host, const Rect& window, const rendering::Canvas& canvas, float x,
                                     float y, bool shift) {
  if (!open_) return;
  const float dx = left(window);
  const float dy = top(window);
  if (x < dx || x > dx + kWidth || y < dy || y > dy + kHeight) {
    // This order matters: apply writes to disk only when it finds the dialog already closed.
    close(host);
    apply(host);
    return;
  }
  if (x < dx + kCategoryWidth) {
    if (auto hit = hitTestCategory(x, y, dx, dy)) {
      selected = *hit;
      focused_input.reset();
      // Pages have different scroll limits, so an offset kept from a long page could push a short
      // one out of view.
      scroll = 0.0f;
    }
  }
  // A click that has just chosen a category also gets here. It cannot reach a text box or control,
  // because those begin to the right of the category column.
  if (selected == SettingsCategory::project) {
    const float cx = dx + kPageInset + kCategoryWidth;
    const float base = dy + kPageInset - scroll;
    focused_input.reset();
    // Index 0 is the box at 60 and index 1 the box at 120, the offsets at which paintPage draws
    // name and description. A press outside both leaves neither focused.
    for (std::uint8_t i = 0; i < 2; ++i) {
      const float boxY = base + (i == 0 ? 60.0f : 120.0f);
      if (inRange(x, cx, cx + kInputWidth) && y >= boxY && y <= boxY + kInputHeight) {
        focused_input = i;
        input(i).handleMouseDown({cx, boxY, kInputWidth, kInputHeight}, canvas, x, boxY, shift);
        break;
      }
    }
    return;
  }
  // The other pages have no text boxes, so typed text must not go on reaching a field that is no
  // longer shown.
  focused_input.reset();
  if (auto code = hitTestControl(canvas, x, y, dx, dy)) {
    applyControl(*code);
    apply(host);
  }
}

// Ends a drag selection. A plain click leaves the anchor on the cursor, an empty selection, so the
// anchor is dropped.
void SettingsDialog::handleMouseUp() noexcept {
  if (!open_ || !focused_input) return;
  TextInput& in = input(*focused_input);
  in.mouse_selecting = false;
  if (in.has_anchor && in.anchor == in.cursor) in.has_anchor = false;
}

void SettingsDialog::handleMouseMove(SettingsHost& host, const Rect& window, const rendering::Canvas& canvas, float x,
                                     float y) {
  if (!open_) return;
  const float dx = left(window);
  const float dy = top(window);
  hovered_category = hitTestCategory(x, y, dx, dy);
  // Cleared first because hitTestControl sets it on a hit but does not clear it on a miss;
  // otherwise the last row would stay highlighted after the pointer left the table.
  pointer_row.reset();
  hovered_control = hitTestControl(canvas, x, y, dx, dy);
  if (focused_input) {
    TextInput& in = input(*focused_input);
    if (in.mouse_selecting) {
      // positionAt wants a distance from the start of the text, so the left edge of the box and 4
      // more pixels are taken off. Left of that point the value is not positive and gives offset
      // 0; past the end it gives the text's length.
      const float local = x - (dx + kPageInset + kCategoryWidth) - 4.0f;
      in.cursor = positionAt(canvas, in.font_slot, in.text, local);
    }
  }
  const bool hand = hovered_category.has_value() || hovered_control.has_value();
  // An empty hand_ differs from both true and false, so the first move after opening is reported;
  // after that only changes are.
  if (hand != hand_) {
    hand_ = hand;
    host.setHandCursor(hand);
  }
}

// A positive amount moves the page back towards its top. On a page whose limit is 0, the clamp
// holds the offset at 0. The wheel has no effect over the category column or outside the window.
void SettingsDialog::handleMouseWheel(const Rect& window, float x, float y, float amount) noexcept {
  if (!open_) return;
  const float dx = left(window);
  const float dy = top(window);
  if (x < dx + kCategoryWidth || x > dx + kWidth || y < dy || y > dy + kHeight) return;
  scroll = std::clamp(scroll - amount * kWheelStep, 0.0f, scrollMax());
}

void SettingsDialog::handleTextInput(SettingsHost& host, std::string_view text) {
  if (!open_ || !focused_input) return;
  std::string bytes;
  bytes.reserve(text.size());
  // Line breaks are removed because both fields hold a single line, for instance when the incoming
  // text has several. Going byte by byte does not harm UTF-8, since bytes of multi-byte characters
  // are never equal to CR or LF.
  for (const char ch : text) {
    if (ch != '\r' && ch != '\n') bytes.push_back(ch);
  }
  TextInput& in = input(*focused_input);
  // Comes before the insert so that typed text replaces the selection instead of joining it.
  in.deleteSelection();
  in.insert(bytes);
  apply(host);
}

// Needs capture to be set, which handleKeyDown checks before calling. Ends in one of three ways:
// cancelled by Escape, refused because another action has the chord, or stored as an override.
void SettingsDialog::captureKey(SettingsHost& host, std::uint16_t scancode, input::Modifiers mods) {
  if (isModifierKey(scancode)) return;
  // Escape cancels here, so it cannot itself be captured as a shortcut.
  if (scancode == input::scancode::escape) {
    capture.reset();
    apply(host);
    return;
  }
  const auto chord = input::scancodeToKeySpec(scancode, mods);
  // A key that has no chord form is ignored and the row keeps waiting.
  if (!chord) return;
  // Copied out before the reset, which empties the optional.
  const AppAction target = *capture;
  capture.reset();
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    const auto other = static_cast<AppAction>(i);
    if (other == target) continue;
    // Checks against overrides as well as defaults, so a default chord whose owner was moved
    // elsewhere is free to use. The target itself is skipped, so pressing its present chord again
    // is not a conflict.
    const KeySpec bound = effectiveBinding(other);
    if (bound.unbound() || bound != *chord) continue;
    // The message belongs to the row being changed, not to the action that holds the chord. The
    // target's old binding stays in force.
    conflict = target;
    const std::string_view prefix = "Already bound to ";
    const std::string_view label = input::labelForAppAction(other);
    std::size_t n = 0;
    for (const std::string_view part : {prefix, label}) {
      // Cuts the message to the buffer. The prefix takes 17 bytes and the label gets what is left;
      // n cannot pass kConflictBytes, so the subtraction does not wrap.
      const std::size_t take = std::min(part.size(), kConflictBytes - n);
      std::copy_n(part.data(), take, conflict_text.data() + n);
      n += take;
    }
    conflict_length = static_cast<std::uint8_t>(n);
    apply(host);
    return;
  }
  // Marked as set even if the chord equals the default, so the row shows as changed until the
  // dialog is opened again and compares the tables afresh.
  overrides[static_cast<std::size_t>(target)] = HotkeySlot{*chord, true};
  conflict.reset();
  apply(host);
}

void SettingsDialog::handleKeyDown(SettingsHost& host, std::uint16_t scancode, input::Modifiers mods) {
  if (!open_) return;
  // Comes before the Escape test below, so that Escape during a capture cancels the capture and
  // leaves the window open.
  if (capture) {
    captureKey(host, scancode, mods);
    return;
  }
  if (scancode == input::scancode::escape) {
    close(host);
    apply(host);
    return;
  }
  if (!focused_input) return;
  input(*focused_input).handleKeyDown(scancode, mods, host.clipboard());
  // With two fields, 1 - index switches between them: 0 becomes 1 and 1 becomes 0. Shift makes no
  // difference, as both directions lead to the other field.
  if (scancode == input::scancode::tab) focused_input = static_cast<std::uint8_t>(1 - *focused_input);
  apply(host);
}

// --- painting -----------------------------------------------------------------

Result<void> SettingsDialog::renderRowStepper(rendering::Canvas& canvas, std::string_view value, SettingsControl minus,
                                              SettingsControl plus, float x, float y,
                                              const config::Theme& theme) const {
  // The pieces are 28, 56 and 28 wide, 112 in all, and 26 high. The hit test has the same numbers,
  // so a change here belongs there too.
  const auto& c = theme.controls;
  if (auto r = canvas.drawRoundedRect(c.bg, x, y + 5, 112, 26, 4, 2.4f); !r) return r;
  if (hovered_control == minus || hovered_control == plus) {
    // Only the hovered end is highlighted; the value in the middle does not react.
    const float endX = hovered_control == minus ? x : x + 84;
    if (auto r = canvas.drawRoundedRect(c.bg_hover, endX, y + 5, 28, 26, 4, 2.4f); !r) return r;
  }
  // Centres the line in the 26 pixel box: a line height of 16 starts 5 below the top of the box.
  const float textY = y + 5 + (26 - lineOf(canvas, FontSlot::ui)) / 2;
  if (auto r = centred(canvas, "-", c.fg, x, 28, textY); !r) return r;
  if (auto r = centred(canvas, value, c.fg, x + 28, 56, textY); !r) return r;
  return centred(canvas, "+", c.fg, x + 84, 28, textY);
}

// Draws the backdrop, frame and category column, then the selected page inside a clip. The first
// failed draw ends the painting and its error is returned. It is not const, because it stores
// theme_cycler_width.
Result<void> SettingsDialog::paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) {
  if (!open_) return {};
  const Rect bounds = windowBounds(window);
  const float dx = left(window);
  const float dy = top(window);
  const float L = lineOf(canvas, FontSlot::ui);

  float widest = 0.0f;
  const auto& themes = config::themeList();
  for (std::size_t i = 0; i < themes.size(); ++i) widest = std::max(widest, canvas.measureText(FontSlot::ui, themes[i].name));
  // Sized for the longest name so the right arrow stays put while the user steps through themes. A
  // widest name of 120 gives 136; one of 84 or less gives the minimum of 100.
  theme_cycler_width = std::max(100.0f, 16.0f + widest);

  const Color black{0, 0, 0, 1};
  if (auto r = canvas.addInstance(0, rendering::flatSprite(withAlpha(black, 0.6f), 0, 0, bounds.width, bounds.height, 2.0f));
      !r) {
    return r;
  }
  if (auto r = canvas.drawShape(SpriteMode::soft, withAlpha(black, 0.2f), dx - 16, dy - 12, kWidth + 32, kHeight + 32,
                                10, 16, 2.05f);
      !r) {
    return r;
  }
  if (auto r = canvas.drawShape(SpriteMode::rounded, theme.menu_bar.bg, dx, dy, kWidth, kHeight, 10, 0, 2.1f); !r) {
    return r;
  }
  if (auto r = canvas.drawShape(SpriteMode::rounded, theme.menu_bar.border, dx, dy, kWidth, kHeight, 10, 1, 2.15f);
      !r) {
    return r;
  }
  if (auto r = canvas.addInstance(0, rendering::flatSprite(theme.panel.bg, dx + 10, dy + 10, 170, 480, 2.2f)); !r) {
    return r;
  }
  if (auto r = canvas.addInstance(0, rendering::flatSprite(theme.menu_bar.border, dx + 179, dy + 10, 1, 480, 2.15f));
      !r) {
    return r;
  }
  if (auto r = canvas.drawText(FontSlot::ui, "Settings", theme.menu_bar.text, dx + 24, dy + 24); !r) return r;
  const auto list = categories();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const float y = dy + kCategoryTop + kCategoryRow * static_cast<float>(i);
    const bool isSelected = list[i] == selected;
    if (isSelected || hovered_category == list[i]) {
      // The selected row has the full colour, and a row that is merely hovered the same colour at
      // 0.2 opacity. A row that is both counts as selected.
      const Color bg = isSelected ? theme.file_tree.selected_bg : withAlpha(theme.file_tree.selected_bg, 0.2f);
      if (auto r = canvas.addInstance(0, rendering::flatSprite(bg, dx + 1, y, 178, kCategoryRow, 2.3f)); !r) return r;
    }
    const Color text = isSelected ? theme.menu_bar.text : withAlpha(theme.menu_bar.text, 0.8f);
    if (auto r = canvas.drawText(FontSlot::ui, categoryName(list[i]), text, dx + 24, y + (kCategoryRow - L) / 2); !r) {
      return r;
    }
  }
  // Without the interface font the page is left out, and that is not an error.
  if (!canvas.fontAtlas(FontSlot::ui)) return {};

  // The clip takes whole pixels, so the corner is rounded, not cut off. It keeps scrolled rows
  // from being drawn over the frame.
  const rendering::ScissorRect clip{static_cast<std::int32_t>(std::round(dx + kCategoryWidth)),
                                    static_cast<std::int32_t>(std::round(dy + kPageInset)), 520, 452};
  auto saved = canvas.pushScissor(clip);
  if (!saved) return std::unexpected(saved.error());
  // The result is held, not returned at once, so the clip is restored even when the page fails to
  // paint. Otherwise later drawing would stay cut to this rectangle.
  auto painted = paintPage(canvas, dx, dy, theme);
  if (auto r = canvas.popScissor(*saved); !r) return r;
  return painted;
}

// The row helpers below draw a label and its control at row k, using the same positions that
// hitTestControl tests. Each returns its first error.
Result<void> SettingsDialog::paintPage(rendering::Canvas& canvas, float dx, float dy,
                                      const config::Theme& theme) const {
  const float cx = dx + kPageInset + kCategoryWidth;
  const float base = dy + kPageInset - scroll;
  const float c = cx + kControlColumn;
  auto r = [&](int k) { return base + kRow + kRow * static_cast<float>(k); };
  const Color text = theme.menu_bar.text;
  const Color label = withAlpha(text, 0.8f);

  auto heading = [&]() { return canvas.drawText(FontSlot::ui, categoryName(selected), text, cx, base); };
  auto rowLabel = [&](int k, std::string_view s) { return canvas.drawText(FontSlot::ui, s, label, cx, r(k) + 4); };
  auto stepperRow = [&](int k, std::string_view name, long long value, Code minus, Code plus) -> Result<void> {
    if (auto e = rowLabel(k, name); !e) return e;
    // The temporary holding the digits lives until the end of this full expression, so the view
    // stays valid during the call.
    return renderRowStepper(canvas, decimal(value).view(), minus, plus, c, r(k), theme);
  };
  auto toggleRow = [&](int k, std::string_view name, bool on, Code code) -> Result<void> {
    if (auto e = rowLabel(k, name); !e) return e;
    controls::Toggle toggle;
    toggle.z = 2.4f;
    toggle.on = on;
    toggle.hovered = hovered_control == code;
    return toggle.render(canvas, c, r(k) + 7);
  };
  auto cyclerRow = [&](int k, std::string_view name, std::string_view value, float width, Code leftCode,
                       Code rightCode) -> Result<void> {
    if (auto e = rowLabel(k, name); !e) return e;
    controls::Cycler cycler;
    cycler.value = value;
    cycler.value_width = width;
    cycler.z = 2.4f;
    cycler.hovered = hovered_control == leftCode    ? controls::Cycler::Part::left
                     : hovered_control == rightCode ? controls::Cycler::Part::right
                                                    : controls::Cycler::Part::none;
    return cycler.render(canvas, c, r(k) + 5);
  };

  switch (selected) {
    case SettingsCategory::project: {
      if (auto e = heading(); !e) return e;
      const TextInput::Colors colors{theme.editor.bg, theme.editor.text, theme.menu_bar.border,
                                     theme.editor.selection_bg};
      if (auto e = canvas.drawText(FontSlot::ui, "Name", text, cx, base + 40); !e) return e;
      if (auto e = name_input.render(canvas, focused_input == 0, colors, {cx, base + 60, kInputWidth, kInputHeight});
          !e) {
        return e;
      }
      if (auto e = canvas.drawText(FontSlot::ui, "Description", text, cx, base + 100); !e) return e;
      return description_input.render(canvas, focused_input == 1, colors, {cx, base + 120, kInputWidth, kInputHeight});
    }
    case SettingsCategory::appearance: {
      if (auto e = heading(); !e) return e;
      const auto& themes = config::themeList();
      // An index past the end of the list gives an empty name instead of reading outside the list.
      const std::string_view name = theme_index < themes.size() ? std::string_view(themes[theme_index].name) : "";
      if (auto e = cyclerRow(0, "Theme", name, theme_cycler_width, Code::theme_prev, Code::theme_next); !e) return e;
      if (auto e = stepperRow(1, "Font Size", ui_font_size, Code::ui_font_minus, Code::ui_font_plus); !e) return e;
      // The cast cuts off any fraction for display: 247.6 is shown as 247, while the stored width
      // keeps it.
      if (auto e = stepperRow(2, "Sidebar Width", static_cast<long long>(sidebar_width), Code::sidebar_minus,
                              Code::sidebar_plus);
          !e) {
        return e;
      }
      return stepperRow(3, "StoryView Width", static_cast<long long>(story_width), Code::story_width_minus,
                        Code::story_width_plus);
    }
    case SettingsCategory::editor: {
      if (auto e = heading(); !e) return e;
      if (auto e = stepperRow(0, "Font Size", font_size, Code::code_font_minus, Code::code_font_plus); !e) return e;
      if (auto e = stepperRow(1, "Tab Width", tab_width, Code::tab_width_minus, Code::tab_width_plus); !e) return e;
      struct ToggleRow {
        std::string_view name;
        bool on;
        Code code;
      };
      const ToggleRow toggles[] = {
          {"Minimap", minimap, Code::minimap},
          {"Sticky Scroll", sticky_scroll, Code::sticky_scroll},
          {"Format On Save", format_on_save, Code::format_on_save},
          {"Stamp Ids On Save", stamp_ids_on_save, Code::stamp_ids_on_save},
          {"Vim Mode", vim_mode, Code::vim_mode},
          {"Skip Collapsed IDs", skip_collapsed_ids, Code::skip_collapsed_ids},
          {"Highlight Cursor Line", highlight_cursor_line, Code::highlight_cursor_line},
          {"Highlight Line Number", highlight_line_number, Code::highlight_line_number},
          {"Spell Check", spell_check, Code::spell_check},
      };
      // Rows 0 and 1 are steppers, so the nine toggles take rows 2 to 10. Inserting one moves the
      // cycler at 11 and each number after it in hitTestControl.
      int k = 2;
      for (const ToggleRow& t : toggles) {
        if (auto e = toggleRow(k++, t.name, t.on, t.code); !e) return e;
      }
      return cyclerRow(11, "Auto-show Hints", autoShowText(auto_show), kHintsCyclerWidth, Code::hints_prev,
                       Code::hints_next);
    }
    case SettingsCategory::hotkeys:
      // The table's spacing and much of its text depend on the small font, so without it the page
      // stays blank.
      if (!canvas.fontAtlas(FontSlot::ui_small)) return {};
      if (auto e = heading(); !e) return e;
      if (auto e = toggleRow(0, "Shortcut Helper", shortcut_helper, Code::shortcut_helper); !e) return e;
      return paintHotkeys(canvas, cx, base, theme);
  }
  return {};
}

Result<void> SettingsDialog::paintHotkeys(rendering::Canvas& canvas, float cx, float base,
                                         const config::Theme& theme) const {
  const float c = cx + kControlColumn;
  const float L = lineOf(canvas, FontSlot::ui);
  const float smallLine = lineOf(canvas, FontSlot::ui_small);
  const Color dimText = withAlpha(theme.menu_bar.text, 0.6f);

  const std::string_view resetLabel = "Reset All to Defaults";
  const float w = canvas.measureText(FontSlot::ui, resetLabel);
  controls::Button reset;
  reset.label = resetLabel;
  reset.style = controls::Button::Style::secondary;
  reset.z = 2.4f;
  reset.state = hovered_control == Code::reset_all ? controls::Button::State::hovered : controls::Button::State::normal;
  // Right aligned to the table: the text width plus 28 leaves 14 on either side if the label is
  // centred.
  if (auto e = reset.render(canvas, {cx + kTableRight - (w + 28), base + 4, w + 28, 28}); !e) return e;

  if (auto e = canvas.drawText(FontSlot::ui_small, "Action", dimText, cx, base + 76); !e) return e;
  if (auto e = canvas.drawText(FontSlot::ui_small, "Shortcut", dimText, c, base + 76); !e) return e;
  if (shortcut_helper) {
    const float hw = canvas.measureText(FontSlot::ui_small, "Helper");
    if (auto e = canvas.drawText(FontSlot::ui_small, "Helper", dimText, cx + kHelperColumn + (40 - hw) / 2, base + 76);
        !e) {
      return e;
    }
  }

  // Carries an error out of the callbacks, which can only say whether to stop. It starts as
  // success, so a complete walk returns success.
  Result<void> status;
  walkTable(
      base + 99, smallLine, conflict,
      [&](const HotkeyGroup& g, float y) {
        if (status = canvas.drawText(FontSlot::ui_small, g.name, dimText, cx, y + 4); !status) return true;
        // The rule fills the space from 8 past the group name to the table's right edge. Its
        // offset of 13.5 is half of the 27 pixel header.
        const float ruleX = cx + canvas.measureText(FontSlot::ui_small, g.name) + 8;
        status = canvas.addInstance(
            0, rendering::flatSprite(withAlpha(theme.menu_bar.border, 0.2f), ruleX, y + 13.5f, cx + kTableRight - ruleX,
                                     1, 2.3f));
        return !status;
      },
      [&](AppAction a, float row) {
        const auto i = static_cast<std::size_t>(a);
        const bool capturing = capture == a;
        if (status = canvas.drawText(FontSlot::ui, input::labelForAppAction(a), withAlpha(theme.menu_bar.text, 0.8f),
                                     cx, row + 4);
            !status) {
          return true;
        }
        // A row waiting for a key outranks a hovered one. pointer_row is also set over the helper
        // switch, so hovering there tints this cell as well.
        const Color cell = capturing          ? withAlpha(theme.controls.accent, 0.6f)
                           : pointer_row == a ? withAlpha(theme.file_tree.selected_bg, 0.2f)
                                              : theme.editor.bg;
        if (status = canvas.drawRoundedRect(cell, c, row + 4, kBindingWidth, 28, 4, 2.4f); !status) return true;
        if (status = canvas.drawShape(SpriteMode::rounded, theme.menu_bar.border, c, row + 4, kBindingWidth, 28, 4, 1,
                                      2.4f);
            !status) {
          return true;
        }
        const KeySpec key = effectiveBinding(a);
        // Declared outside the branch because bindingText may point into it and is still needed by
        // the drawText call further down.
        std::optional<std::string> chord;
        std::string_view bindingText;
        if (capturing) {
          bindingText = "Press key...";
        } else if (!key.unbound()) {
          chord = input::chordText(key);
          // A chord that has no text, or has more than kBindingTextBytes, is shown as question
          // marks. An unbound action leaves the cell empty.
          bindingText = chord && chord->size() <= kBindingTextBytes ? std::string_view(*chord) : "???";
        }
        const Color bindingColor = !capturing && overrides[i].set ? theme.controls.accent : theme.menu_bar.text;
        if (status = canvas.drawText(FontSlot::ui, bindingText, bindingColor, c + 8, row + 4 + (28 - L) / 2); !status) {
          return true;
        }
        if (shortcut_helper) {
          controls::Toggle toggle;
          toggle.z = 2.4f;
          toggle.on = !helper_hidden[i];
          toggle.hovered = hovered_control == Code::helper_switch && pointer_row == a;
          if (status = toggle.render(canvas, cx + kHelperColumn, row + 7); !status) return true;
        }
        if (conflict == a) {
          // Drawn in the gap that walkTable adds below this row, so the following rows do not run
          // into it.
          status = canvas.drawText(FontSlot::ui_small, conflictMessage(), kConflictColor, c, row + 36);
          return !status;
        }
        return false;
      });
  return status;
}

}  // namespace ui
