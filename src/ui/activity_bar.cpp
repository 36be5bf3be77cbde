#include "ui/activity_bar.h"

namespace ui::ActivityBar {

namespace {

constexpr std::array<std::string_view, 10> kNames = {"Files", "Actors", "Locations", "Search", "Story",
                                                      "Test",  "State",  "Settings",  "Flow Graph", "Locale"};
constexpr std::array<std::uint8_t, 10> kIcons = {7, 11, 12, 20, 15, 23, 18, 13, 17, 21};

struct Placed {
  Item item;
  float x, y;  // the icon's top left
};

std::optional<Placed> leftIconAt(float x, float y, float settingsY) noexcept {
  if (x < kIconX || x > kIconX + kIconSize) return std::nullopt;
  auto within = [y](float top) { return y >= top - 4.0f && y <= top + 24.0f; };
  for (const LeftIcon& icon : kLeftIcons) {
    if (within(icon.y)) return Placed{icon.item, kIconX, icon.y};
  }
  if (within(settingsY)) return Placed{Item::settings, kIconX, settingsY};
  return std::nullopt;
}

std::optional<Placed> rightIconAt(float x, float y, float barX) noexcept {
  const float left = barX + kIconX;
  if (x < left || x > left + kIconSize) return std::nullopt;
  for (const RightIcon& icon : kRightIcons) {
    const float top = rightIconY(icon.position);
    if (y >= top && y <= top + kIconSize) return Placed{icon.item, left, top};
  }
  return std::nullopt;
}

std::optional<TooltipHit> tooltipFor(std::optional<Placed> placed) noexcept {
  if (!placed) return std::nullopt;
  return TooltipHit{name(placed->item), Rect{placed->x, placed->y, kIconSize, kIconSize}};
}

}  // namespace

std::string_view name(Item item) noexcept { return kNames[static_cast<std::size_t>(item) % kNames.size()]; }
std::uint8_t icon(Item item) noexcept { return kIcons[static_cast<std::size_t>(item) % kIcons.size()]; }

std::optional<Item> hitTestLeft(float x, float y, float settingsY) noexcept {
  if (const auto p = leftIconAt(x, y, settingsY)) return p->item;
  return std::nullopt;
}

std::optional<Item> hitTestRight(float x, float y, float barX) noexcept {
  if (const auto p = rightIconAt(x, y, barX)) return p->item;
  return std::nullopt;
}

std::optional<TooltipHit> hitTestTooltip(float x, float y, float settingsY) noexcept {
  return tooltipFor(leftIconAt(x, y, settingsY));
}

std::optional<TooltipHit> hitTestTooltipRight(float x, float y, float barX) noexcept {
  return tooltipFor(rightIconAt(x, y, barX));
}

}  // namespace ui::ActivityBar
