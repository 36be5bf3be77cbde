// The two vertical icon bars at the window's edges: which activity a point stands
// for, each icon's tooltip and the bars' painting.
//
// Both bars are 48 wide between the menu bar and the status bar, the left one
// at the window's left edge, the right one at its right edge (leftRect,
// rightRect). Left bar: 20-point icons at the bar's x + 14, y 44 (Files), 80
// (Actors), 116 (Locations), 152 (Search) and Settings one pitch (36) above the
// bar's bottom; an icon reacts from x + 14 to x + 34 and from 4 above its top to
// 24 below it. Right bar: icons at x + 14 and y 44, 80, 116, 152, 188, each
// reacting on its 20-point square. Hit boxes include both edges. The bars paint
// themselves from the same tables and the same rectangles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/theme.h"
#include "rendering/canvas.h"
#include "ui/metrics.h"
#include "ui/rect.h"
#include "ui/tooltip.h"
#include "utils/result.h"

namespace ui::ActivityBar {

enum class Item : std::uint8_t {
  files = 0,
  actors = 1,
  locations = 2,
  search = 3,
  story = 4,
  test = 5,
  state = 6,
  settings = 7,
  flow_graph = 8,
  locale = 9,
};

inline constexpr float kWidth = metrics::kActivityBarWidth;
inline constexpr float kIconX = 14.0f;
inline constexpr float kIconSize = 20.0f;
inline constexpr float kPitch = 36.0f;  // from one icon's top to the next

// The bars' places in `window`.
constexpr Rect leftRect(const Rect& window) noexcept {
  return {window.x, window.y + metrics::kMenuBarHeight, kWidth, window.height - metrics::kBarsHeight};
}
constexpr Rect rightRect(const Rect& window) noexcept {
  return {window.x + window.width - kWidth, window.y + metrics::kMenuBarHeight, kWidth,
          window.height - metrics::kBarsHeight};
}
// The Settings icon's top in the left bar `bar`.
constexpr float settingsIconY(const Rect& bar) noexcept { return bar.y + bar.height - kPitch; }

// The item's name, shown as its tooltip ("Files" ... "Locale").
std::string_view name(Item item) noexcept;
// The icon drawn for the item.
std::uint8_t icon(Item item) noexcept;

struct LeftIcon {
  Item item;
  float y;
};
// The four icons at fixed heights; Settings sits at the shell's y.
inline constexpr std::array<LeftIcon, 4> kLeftIcons = {{
    {Item::files, 44},
    {Item::actors, 80},
    {Item::locations, 116},
    {Item::search, 152},
}};

struct RightIcon {
  std::uint8_t position;
  Item item;
  std::uint8_t icon;
};
// The right bar, top to bottom; an icon's y is 44 + 36 x position.
inline constexpr std::array<RightIcon, 5> kRightIcons = {{
    {0, Item::story, 15},
    {1, Item::test, 23},
    {2, Item::state, 18},
    {3, Item::flow_graph, 17},
    {4, Item::locale, 21},
}};
inline constexpr float rightIconY(std::uint8_t position) noexcept { return 44.0f + kPitch * position; }

// Whether an icon whose top is `top` is shown in the bar: a short window
// leaves out the icons whose mark would run into the Settings icon's (left
// bar) or past the bar's end, rather than draw one icon over another. Settings
// shows while its own mark fits in the bar.
bool leftIconShown(const Rect& bar, float top) noexcept;
bool settingsShown(const Rect& bar) noexcept;
bool rightIconShown(const Rect& bar, float top) noexcept;


// What a bar shows besides its icons: whether a project is open (without
// one the activity icons are dimmed and nothing is marked), the position of
// the activity shown, the item under the pointer and whether the shortcut
// digits are up (while their modifier keys are held).
struct BarState {
  bool project = false;
  std::optional<std::size_t> selected;
  std::optional<Item> hovered;
  bool digits = false;
};

// Paints the left bar over `bar` (leftRect).
Result<void> paintLeft(rendering::Canvas& canvas, const Rect& bar, const config::Theme& theme, const BarState& state);
// Paints the right bar over `bar` (rightRect).
Result<void> paintRight(rendering::Canvas& canvas, const Rect& bar, const config::Theme& theme, const BarState& state);

// The item whose icon the point (x, y) hits in the bar painted over `bar`.
std::optional<Item> hitTestLeft(const Rect& bar, float x, float y) noexcept;
std::optional<Item> hitTestRight(const Rect& bar, float x, float y) noexcept;
// The item's name and its icon's 20-point square.
std::optional<TooltipAnchor> hitTestTooltip(const Rect& bar, float x, float y) noexcept;
std::optional<TooltipAnchor> hitTestTooltipRight(const Rect& bar, float x, float y) noexcept;

}  // namespace ui::ActivityBar
