/*
 * Works out which activity icon a point hits and paints both icon bars, from the tables in the
 * header. leftIconAt and rightIconAt return the hit icon with its place; the public hit tests keep
 * just its item, or turn it into a tooltip anchor through tooltipFor. Painting and hit testing ask
 * the same shown functions, so an icon left out of a short bar can't be hit either. No state is
 * kept between calls.
 */
#include "ui/activity_bar.h"

#include "ui/metrics.h"

namespace ui::ActivityBar {

namespace {

// Both tables are indexed by Item's value, so their order has to follow the enum: Flow Graph is
// item 8 and finds its name and icon 17 at index 8.
constexpr std::array<std::string_view, 10> kNames = {"Files", "Actors", "Locations", "Search", "Story",
                                                      "Test",  "State",  "Settings",  "Flow Graph", "Locale"};
constexpr std::array<std::uint8_t, 10> kIcons = {7, 11, 12, 20, 15, 23, 18, 13, 17, 21};

constexpr float kMarkInset = 4.0f;     // the selected or hovered mark around an icon
constexpr float kMarkHeight = 28.0f;

struct Placed {
  Item item;
  float x, y;  // the icon's top left
};

// Tries the table icons before Settings. A mark may end exactly where the Settings mark begins and
// both edges count as hits, so on that shared row the table icon wins: with the bar's bottom at
// 216, y 176 is the last row of Search and the first of Settings.
std::optional<Placed> leftIconAt(const Rect& bar, float x, float y) noexcept {
  const float left = bar.x + kIconX;
  if (x < left || x > left + kIconSize) return std::nullopt;
  // A left icon reacts on the rows of its hover mark.
  auto within = [y](float top) { return y >= top - kMarkInset && y <= top - kMarkInset + kMarkHeight; };
  for (const LeftIcon& icon : kLeftIcons) {
    if (leftIconShown(bar, icon.y) && within(icon.y)) return Placed{icon.item, left, icon.y};
  }
  const float settingsY = settingsIconY(bar);
  if (settingsShown(bar) && within(settingsY)) return Placed{Item::settings, left, settingsY};
  return std::nullopt;
}

// Tests the icon's own square, not its mark: Story at 44 reacts from 44 to 64, though its mark is
// painted from 40 to 68.
std::optional<Placed> rightIconAt(const Rect& bar, float x, float y) noexcept {
  const float left = bar.x + kIconX;
  if (x < left || x > left + kIconSize) return std::nullopt;
  for (const RightIcon& icon : kRightIcons) {
    const float top = rightIconY(icon.position);
    if (rightIconShown(bar, top) && y >= top && y <= top + kIconSize) return Placed{icon.item, left, top};
  }
  return std::nullopt;
}

// A miss passes through as empty, so the callers need no check of their own.
std::optional<TooltipAnchor> tooltipFor(std::optional<Placed> placed) noexcept {
  if (!placed) return std::nullopt;
  return TooltipAnchor{name(placed->item), Rect{placed->x, placed->y, kIconSize, kIconSize}};
}

}  // namespace

bool settingsShown(const Rect& bar) noexcept { return settingsIconY(bar) - kMarkInset >= bar.y; }

// With the bar's bottom at 200 and Settings shown, the limit is 200 - 36 - 4 = 160: Locations,
// whose mark ends at 140, stays and Search, ending at 176, is left out.
bool leftIconShown(const Rect& bar, float top) noexcept {
  // Its mark ends where the Settings mark begins at the latest.
  const float end = settingsShown(bar) ? settingsIconY(bar) - kMarkInset : bar.y + bar.height;
  return top - kMarkInset + kMarkHeight <= end;
}

bool rightIconShown(const Rect& bar, float top) noexcept {
  return top - kMarkInset + kMarkHeight <= bar.y + bar.height;
}

// The modulo keeps a value outside the enum inside the table; 10 would give "Files".
std::string_view name(Item item) noexcept { return kNames[static_cast<std::size_t>(item) % kNames.size()]; }
std::uint8_t icon(Item item) noexcept { return kIcons[static_cast<std::size_t>(item) % kIcons.size()]; }

std::optional<Item> hitTestLeft(const Rect& bar, float x, float y) noexcept {
  if (const auto p = leftIconAt(bar, x, y)) return p->item;
  return std::nullopt;
}

std::optional<Item> hitTestRight(const Rect& bar, float x, float y) noexcept {
  if (const auto p = rightIconAt(bar, x, y)) return p->item;
  return std::nullopt;
}

std::optional<TooltipAnchor> hitTestTooltip(const Rect& bar, float x, float y) noexcept {
  return tooltipFor(leftIconAt(bar, x, y));
}

std::optional<TooltipAnchor> hitTestTooltipRight(const Rect& bar, float x, float y) noexcept {
  return tooltipFor(rightIconAt(bar, x, y));
}

}  // namespace ui::ActivityBar

namespace ui::ActivityBar {

namespace {

constexpr float kMarkRadius = 4.0f;
constexpr float kBadgeSize = 14.0f;    // a shortcut digit's disc
// The disc spans 29 to 43 across and 15 to 29 down, so it overlaps the icon's lower right corner
// by 5 points each way and ends 3 points above the next icon's mark.
constexpr float kBadgeX = 29.0f;       // from the bar's left edge
constexpr float kBadgeDrop = 15.0f;    // below the icon's top
constexpr float kDimmed = 0.4f;        // icons without a project

Result<void> barFill(rendering::Canvas& canvas, rendering::Color color, float x, float y, float w, float h,
                     float radius = 0.0f) {
  if (w <= 0.0f || h <= 0.0f) return {};
  return canvas.drawRoundedRect(color, x, y, w, h, radius, 0.0f);
}

// A digit badge with the digit centred, at the item's corner.
Result<void> digitBadge(rendering::Canvas& canvas, const config::Theme& theme, float bx, float by, int digit) {
  using rendering::FontSlot;
  if (auto r = barFill(canvas, theme.controls.accent, bx, by, kBadgeSize, kBadgeSize, kBadgeSize / 2); !r) return r;
  const auto* small = canvas.fontAtlas(FontSlot::ui_small);
  if (!small) return {};
  // There is room for one character, so `digit` must be 0 to 9; the bars pass 1 to 4 and 1 to 5.
  const char text[2] = {static_cast<char>('0' + digit), 0};
  const std::string_view s(text, 1);
  const float tw = canvas.measureText(FontSlot::ui_small, s);
  const float lh = small->lineHeight();
  return canvas.drawText(FontSlot::ui_small, s, theme.controls.accent_fg, bx + (kBadgeSize - tw) / 2,
                         by + (kBadgeSize - lh) / 2);
}

rendering::Color iconTint(const config::Theme& theme, bool project) noexcept {
  return project ? theme.file_tree.file_text : rendering::color::withAlpha(theme.file_tree.file_text, kDimmed);
}

// The bar's fill and its edge line (at `edgeX`) toward the window's middle.
Result<void> barBackground(rendering::Canvas& canvas, const Rect& bar, const config::Theme& theme, float edgeX) {
  if (auto r = barFill(canvas, theme.panel.bg, bar.x, bar.y, bar.width, bar.height); !r) return r;
  return barFill(canvas, theme.panel.border, edgeX, bar.y, metrics::kEdgeLine, bar.height);
}

}  // namespace

Result<void> paintLeft(rendering::Canvas& canvas, const Rect& bar, const config::Theme& theme, const BarState& state) {
  const float settingsY = settingsIconY(bar);
  if (auto r = barBackground(canvas, bar, theme, bar.x + bar.width - metrics::kEdgeLine); !r) return r;
  const float markWidth = bar.width - 2 * kMarkInset;
  for (std::size_t i = 0; i < kLeftIcons.size(); ++i) {
    const Item item = kLeftIcons[i].item;
    const float y = kLeftIcons[i].y;
    if (!leftIconShown(bar, y)) continue;
    // `selected` is a position in kLeftIcons while `hovered` is an Item. An empty optional matches
    // nothing, and a selected icon keeps its selected colour when hovered.
    const bool selected = state.project && state.selected == i;
    const bool hovered = state.project && state.hovered == item;
    if (selected || hovered) {
      const rendering::Color bg = selected ? theme.file_tree.selected_bg : theme.controls.bg_hover;
      if (auto r = barFill(canvas, bg, bar.x + kMarkInset, y - kMarkInset, markWidth, kMarkHeight, kMarkRadius); !r) {
        return r;
      }
    }
    if (auto r = canvas.drawImage(icon(item), iconTint(theme, state.project), bar.x + kIconX, y, kIconSize, kIconSize,
                                  0.0f);
        !r) {
      return r;
    }
  }
  // A second pass, so that no table icon or mark is drawn after a digit. An icon left out doesn't
  // renumber the others.
  if (state.project && state.digits) {
    for (std::size_t i = 0; i < kLeftIcons.size(); ++i) {
      const float y = kLeftIcons[i].y;
      if (!leftIconShown(bar, y)) continue;
      if (auto r = digitBadge(canvas, theme, bar.x + kBadgeX, y + kBadgeDrop, static_cast<int>(i) + 1); !r) return r;
    }
  }
  if (!settingsShown(bar)) return {};
  // Settings works without a project, so neither its mark nor its colour depends on state.project.
  if (state.hovered == Item::settings) {
    if (auto r = barFill(canvas, theme.controls.bg_hover, bar.x + kMarkInset, settingsY - kMarkInset, markWidth,
                         kMarkHeight, kMarkRadius);
        !r) {
      return r;
    }
  }
  return canvas.drawImage(icon(Item::settings), theme.file_tree.file_text, bar.x + kIconX, settingsY, kIconSize,
                          kIconSize, 0.0f);
}

Result<void> paintRight(rendering::Canvas& canvas, const Rect& bar, const config::Theme& theme, const BarState& state) {
  if (auto r = barBackground(canvas, bar, theme, bar.x); !r) return r;
  // The mark starts right of the edge line.
  const float markX = bar.x + kMarkInset + metrics::kEdgeLine;
  const float markWidth = bar.width - 2 * kMarkInset - metrics::kEdgeLine;
  for (const RightIcon& placed : kRightIcons) {
    const float y = rightIconY(placed.position);
    if (!rightIconShown(bar, y)) continue;
    // Position and item differ in this bar: Flow Graph is position 3 but item 8, so `selected` has
    // to be compared with the position.
    const bool selected = state.project && state.selected == placed.position;
    const bool hovered = state.project && state.hovered == placed.item;
    if (selected || hovered) {
      const rendering::Color bg = selected ? theme.file_tree.selected_bg : theme.controls.bg_hover;
      if (auto r = barFill(canvas, bg, markX, y - kMarkInset, markWidth, kMarkHeight, kMarkRadius); !r) return r;
    }
    // Takes the icon from kRightIcons, not from icon(); both tables hold the same numbers and have
    // to change together.
    if (auto r = canvas.drawImage(placed.icon, iconTint(theme, state.project), bar.x + kIconX, y, kIconSize, kIconSize,
                                  0.0f);
        !r) {
      return r;
    }
  }
  if (state.project && state.digits) {
    for (const RightIcon& placed : kRightIcons) {
      const float y = rightIconY(placed.position);
      if (!rightIconShown(bar, y)) continue;
      if (auto r = digitBadge(canvas, theme, bar.x + kBadgeX, y + kBadgeDrop, placed.position + 1); !r) return r;
    }
  }
  return {};
}

}  // namespace ui::ActivityBar
