/*
 * Sizes, hit-tests and paints dropdown menus, and keeps the open and hover state of a menu bar and
 * a context menu. The `menu` functions hold no state: they take a row table and a rectangle, and
 * both menu kinds call them for pointer moves, presses and painting. Each handler works out the
 * rectangle again from the same rows and font, so what is drawn and what is hit agree as long as
 * both go through `dropdownRect`. A press turns the row under the pointer into a command for the
 * caller to run; nothing here runs it.
 */
#include "ui/menu.h"

#include <algorithm>

#include "config/theme.h"

namespace ui {

namespace {

using rendering::Color;
using rendering::FontSlot;
using rendering::SpriteMode;

// Gives 0 without the interface font, so callers need not test the atlas before doing arithmetic
// with it.
float lineHeight(const rendering::Canvas& canvas) noexcept {
  const auto* atlas = canvas.fontAtlas(FontSlot::ui);
  return atlas ? atlas->lineHeight() : 0.0f;
}

// Sizing, hit testing and painting all step through rows with this one height; a different step in
// any of them would shift clicks away from the drawn rows.
float rowHeight(const MenuItem& item, float line) noexcept {
  return item.separator ? menu::kSeparatorHeight : line + 4.0f;
}

}  // namespace

namespace menu {

// Only the size is filled in; the caller sets x and y. With L = 16, a row whose label measures 50
// and hint 40, plus a separator, gives width 50 + 40 + 32 + 32 = 154 and height 2 + 4 + 20 + 9 =
// 35.
Rect dropdownSize(const rendering::Canvas& canvas, std::span<const MenuItem> items) noexcept {
  if (!canvas.fontAtlas(FontSlot::ui)) return {};
  const float line = lineHeight(canvas);
  float widest = 0.0f;
  float height = kTopPadding + kBottomPadding;
  for (const MenuItem& item : items) {
    height += rowHeight(item, line);
    if (item.separator) continue;
    float w = canvas.measureText(FontSlot::ui, item.label);
    if (!item.hint.empty()) w += canvas.measureText(FontSlot::ui, item.hint) + 32.0f;
    widest = std::max(widest, w);
  }
  return {0, 0, widest + 32.0f, height};
}

// Row ranges are half-open, so a point on a shared edge belongs to the lower row: with L = 16 the
// first row covers offsets 2 up to but not including 22. The top and bottom padding give no row.
// Separators are returned too, so callers must filter them out before using the action.
std::optional<std::size_t> rowAt(const rendering::Canvas& canvas, std::span<const MenuItem> items, Rect rect,
                                 float x, float y) noexcept {
  if (!rect.contains(x, y)) return std::nullopt;
  const float line = lineHeight(canvas);
  float top = rect.y + kTopPadding;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const float h = rowHeight(items[i], line);
    if (y >= top && y < top + h) return i;
    top += h;
  }
  return std::nullopt;
}

Result<void> paintDropdown(rendering::Canvas& canvas, std::span<const MenuItem> items, Rect rect,
                           std::optional<std::size_t> hovered, float z, const config::Theme& theme) {
  if (!canvas.fontAtlas(FontSlot::ui)) return {};
  const Rect& r = rect;
  // The shadow reaches 8 past each side, 6 above and 10 below, so it falls slightly downwards.
  if (auto e = canvas.drawShape(SpriteMode::soft, {0, 0, 0, 0.15f}, r.x - 8, r.y - 6, r.width + 16, r.height + 16, 6, 8,
                                z);
      !e) {
    return e;
  }
  if (auto e = canvas.drawRoundedRect(theme.controls.bg, r.x, r.y, r.width, r.height, 6, z + 0.02f); !e) return e;
  if (auto e = canvas.drawShape(SpriteMode::rounded, theme.controls.border, r.x, r.y, r.width, r.height, 6, 1, z + 0.04f);
      !e) {
    return e;
  }
  const float line = lineHeight(canvas);
  float top = r.y + kTopPadding;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    const float h = rowHeight(item, line);
    if (item.separator) {
      if (auto e = canvas.addInstance(0, rendering::flatSprite(theme.menu_bar.separator, r.x + 8, top + 4,
                                                               r.width - 16, 1, z + 0.06f));
          !e) {
        return e;
      }
      // The early `continue` skips the step at the end of the loop, so the separator's height has
      // to be added here or later rows would be drawn over it.
      top += h;
      continue;
    }
    if (hovered == i) {
      if (auto e = canvas.drawRoundedRect(theme.controls.bg_hover, r.x + 2, top, r.width - 4, line + 4, 4, z + 0.06f);
          !e) {
        return e;
      }
    }
    if (auto e = canvas.drawText(FontSlot::ui, item.label, theme.controls.fg, r.x + 16, top + 2); !e) return e;
    if (!item.hint.empty()) {
      // Right-aligns the hint 16 inside the edge. As `dropdownSize` added 32 for a row with a
      // hint, at least that much space stays between label and hint.
      const float hx = r.x + r.width - 16 - canvas.measureText(FontSlot::ui, item.hint);
      if (auto e = canvas.drawText(FontSlot::ui, item.hint, withAlpha(theme.controls.fg, 0.6f), hx, top + 2); !e) return e;
    }
    top += h;
  }
  return {};
}

}  // namespace menu

// --- menu bar ------------------------------------------------------------------

std::span<const MenuItem> MenuBar::items(std::size_t menu) noexcept {
  switch (menu) {
    case 0:
      return file_items;
    case 1:
      return edit_items;
    case 2:
      return help_items;
    default:
      return {};
  }
}

namespace {

// The chord a row's hint names: modifiers and one character, joined by " + ".
std::optional<input::KeySpec> chordOfHint(std::string_view hint) noexcept {
  // Peels off one modifier per pass until no " + " is left; the last part must then be a single
  // character. "Ctrl + Shift + N" sets `gui`, then `shift`, then yields 'n'. "F12" or an unknown
  // modifier gives none.
  input::KeySpec spec;
  for (;;) {
    const std::size_t plus = hint.find(" + ");
    const std::string_view part = hint.substr(0, plus);
    if (plus == std::string_view::npos) {
      if (part.size() != 1) return std::nullopt;
      const char ch = part[0];
      // Only A to Z are folded to lower case; other characters, such as a comma, stay as they are.
      spec.ch = static_cast<std::uint8_t>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      return spec;
    }
    if (part == "Ctrl") {
      spec.gui = true;
    } else if (part == "Shift") {
      spec.shift = true;
    } else if (part == "Alt") {
      spec.alt = true;
    } else {
      return std::nullopt;
    }
    hint.remove_prefix(plus + 3);
  }
}

}  // namespace

std::optional<input::Command> MenuBar::fileRowForChord(const input::KeySpec& chord) noexcept {
  for (const MenuItem& row : file_items) {
    if (row.separator || row.hint.empty() || !row.action) continue;
    // A hint that could not be parsed is an empty optional, which equals no chord, so such a row
    // is passed over.
    if (chordOfHint(row.hint) == chord) return row.action;
  }
  return std::nullopt;
}

Rect MenuBar::titleCell(const rendering::Canvas& canvas, std::size_t menu) noexcept {
  float x = 0.0f;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const float w = canvas.measureText(FontSlot::ui, titles[i]) + 2 * menu::kTitlePadding;
    if (i == menu) return {x, 0, w, menu::kBarHeight};
    x += w;
  }
  // An index past the last title gives a zero-width cell at the end of the titles.
  return {x, 0, 0, menu::kBarHeight};
}

std::optional<std::size_t> MenuBar::hitTestBar(const rendering::Canvas& canvas, float x, float y) noexcept {
  if (y < 0 || y >= menu::kBarHeight) return std::nullopt;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (titleCell(canvas, i).contains(x, y)) return i;
  }
  return std::nullopt;
}

Rect MenuBar::dropdownRect(std::size_t menu, const rendering::Canvas& canvas) noexcept {
  if (!canvas.fontAtlas(FontSlot::ui)) return {};
  Rect r = menu::dropdownSize(canvas, items(menu));
  r.x = titleCell(canvas, menu).x;
  r.y = menu::kBarHeight;
  return r;
}

void MenuBar::handleMouseMove(const Rect& window, const rendering::Canvas& canvas, float x, float y) noexcept {
  if (!open_menu) return;
  const bool inside = window.contains(x, y);
  // While a menu is open, moving onto another title switches to that menu without a click. The
  // hover is dropped because its index referred to the old menu's rows.
  if (const auto title = inside ? hitTestBar(canvas, x, y) : std::nullopt; title && *title != *open_menu) {
    open_menu = *title;
    hovered.reset();
    return;
  }
  const auto rows = items(*open_menu);
  const auto row = inside ? menu::rowAt(canvas, rows, dropdownRect(*open_menu, canvas), x, y) : std::nullopt;
  hovered = row && !rows[*row].separator ? row : std::nullopt;
}

MenuPress MenuBar::handleMouseDown(const Rect& window, const rendering::Canvas& canvas, float x, float y) noexcept {
  const bool inside = window.contains(x, y);
  if (const auto title = inside ? hitTestBar(canvas, x, y) : std::nullopt) {
    // `title` holds a value here, so this matches only when that same menu is already open;
    // pressing its title again closes it.
    if (open_menu == title) {
      open_menu.reset();
    } else {
      open_menu = *title;
    }
    hovered.reset();
    return {};
  }
  // With no menu open and no title hit, the press is handed on to the rest of the window.
  if (!open_menu) return {std::nullopt, true};
  const auto rows = items(*open_menu);
  const auto row = inside ? menu::rowAt(canvas, rows, dropdownRect(*open_menu, canvas), x, y) : std::nullopt;
  // The row is looked up before this reset, because the lookup dereferences `open_menu`. `rows`
  // views a static table and stays valid. A press on a separator or outside the dropdown still
  // closes the menu and counts as handled.
  open_menu.reset();
  hovered.reset();
  if (row && !rows[*row].separator) return {rows[*row].action, false};
  return {};
}

Result<void> MenuBar::paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const {
  const auto& bar = theme.menu_bar;
  const float windowWidth = window.width;
  if (auto e = canvas.drawShape(SpriteMode::rounded, bar.bg, 0, 0, windowWidth, menu::kBarHeight, 0, 0, 0.9f); !e) {
    return e;
  }
  if (auto e = canvas.addInstance(0, rendering::flatSprite(bar.border, 0, menu::kBarHeight - 1, windowWidth, 1, 0.91f));
      !e) {
    return e;
  }
  // The background and border are already drawn, so the bar shows even without the interface font;
  // only titles and dropdown are left out.
  if (!canvas.fontAtlas(FontSlot::ui)) return {};
  if (open_menu) {
    const Rect cell = titleCell(canvas, *open_menu);
    // One less than the bar's height, which keeps the border line under the open title visible.
    if (auto e = canvas.addInstance(0, rendering::flatSprite(bar.hover_bg, cell.x, 0, cell.width, menu::kBarHeight - 1,
                                                             0.91f));
        !e) {
      return e;
    }
  }
  const float textY = (menu::kBarHeight - lineHeight(canvas)) / 2;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const Rect cell = titleCell(canvas, i);
    if (auto e = canvas.drawText(FontSlot::ui, titles[i], bar.text, cell.x + menu::kTitlePadding, textY); !e) return e;
  }
  if (!open_menu) return {};
  return menu::paintDropdown(canvas, items(*open_menu), dropdownRect(*open_menu, canvas), hovered, 1.48f, theme);
}

// --- context menu --------------------------------------------------------------

void ContextMenu::openTable(std::span<const MenuItem> table, float atX, float atY) noexcept {
  // The rows are viewed, not copied, so the table must outlive its use by this menu.
  // `context_path` and `tab_index` are left untouched.
  table_ = table;
  from_storage_ = false;
  stored_ = 0;
  context.clear();
  x = atX;
  y = atY;
  hovered.reset();
  open = true;
}

void ContextMenu::openEditorMenu(std::optional<std::string_view> actor, bool actorFileExists, float atX, float atY) {
  // The seven fixed rows plus a separator and the actor row fill `kStorage` exactly; a further row
  // needs a larger `kStorage`.
  std::copy(editor_items.begin(), editor_items.end(), storage_.begin());
  stored_ = editor_items.size();
  context.clear();
  if (actor) {
    storage_[stored_++] = menuSeparator();
    // Both labels carry the same command; only the wording depends on whether the file exists.
    storage_[stored_++] = menuRow(actorFileExists ? "Go to Actor" : "Create Actor", "", input::Command::goToOrCreateActor);
    context.assign(*actor);
  }
  from_storage_ = true;
  table_ = {};
  x = atX;
  y = atY;
  hovered.reset();
  open = true;
}

Rect ContextMenu::dropdownRect(const rendering::Canvas& canvas, const Rect& window) const noexcept {
  Rect r = menu::dropdownSize(canvas, items());
  r.x = x;
  r.y = y;
  const float right = window.x + window.width;
  const float bottom = window.y + window.height;
  // Shifts the menu back by its overhang: 200 wide at x 700 in a window ending at 800 overhangs by
  // 100 and moves to 600.
  if (r.x + r.width > right) r.x -= r.x + r.width - right;
  if (r.y + r.height > bottom) r.y -= r.y + r.height - bottom;
  // Must come after the right and bottom shifts: a menu larger than the window then keeps its top
  // left corner in view and overflows on the far side.
  r.x = std::max(r.x, window.x);
  r.y = std::max(r.y, window.y);
  return r;
}

void ContextMenu::handleMouseMove(const Rect& window, const rendering::Canvas& canvas, float px, float py) noexcept {
  if (!open) return;
  const auto rows = items();
  const auto row = menu::rowAt(canvas, rows, dropdownRect(canvas, window), px, py);
  hovered = row && !rows[*row].separator ? row : std::nullopt;
}

MenuPress ContextMenu::handleMouseDown(const Rect& window, const rendering::Canvas& canvas, float px,
                                       float py) noexcept {
  if (!open) return {std::nullopt, true};
  const auto rows = items();
  const auto row = menu::rowAt(canvas, rows, dropdownRect(canvas, window), px, py);
  // `close` clears only the open flag and the hover, so `rows` can still be read below. The row
  // was found first, and any press while open closes the menu, whether or not it chose something.
  close();
  if (row && !rows[*row].separator) return {rows[*row].action, false};
  return {};
}

Result<void> ContextMenu::paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const {
  if (!open) return {};
  return menu::paintDropdown(canvas, items(), dropdownRect(canvas, window), hovered, 1.98f, theme);
}

}  // namespace ui
