// The two vertical icon bars at the window's edges: which activity a point stands
// for, each icon's tooltip and the bars' painting.
//
// Left bar: 48 wide from x 0; 20-point icons at x 14, y 44 (Files), 80 (Actors),
// 116 (Locations), 152 (Search) and Settings at a y the shell gives; an icon reacts
// from x 14 to 34 and from 4 above its top to 24 below it. Right bar: 48 wide from
// the shell's x; icons at x + 14 and y 44, 80, 116, 152, 188, each reacting on its
// 20-point square. Hit boxes include both edges. The bars paint themselves from
// the same tables.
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
inline constexpr float rightIconY(std::uint8_t position) noexcept { return 44.0f + 36.0f * position; }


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

// Paints the left bar over `bar` (48 wide, between menu bar and status bar),
// its Settings icon at `settingsIconY`.
Result<void> paintLeft(rendering::Canvas& canvas, const Rect& bar, const config::Theme& theme, const BarState& state,
                       float settingsIconY);
// Paints the right bar over `bar`.
Result<void> paintRight(rendering::Canvas& canvas, const Rect& bar, const config::Theme& theme, const BarState& state);

std::optional<Item> hitTestLeft(float x, float y, float settingsY) noexcept;
std::optional<Item> hitTestRight(float x, float y, float barX) noexcept;
// The item's name and its icon's 20-point square.
std::optional<TooltipAnchor> hitTestTooltip(float x, float y, float settingsY) noexcept;
std::optional<TooltipAnchor> hitTestTooltipRight(float x, float y, float barX) noexcept;

}  // namespace ui::ActivityBar
