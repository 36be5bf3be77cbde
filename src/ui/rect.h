// A rectangle in logical points, shared by widget layout and hit tests.
#pragma once

namespace ui {

struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  // Left and top edges inside, right and bottom edges outside.
  bool contains(float px, float py) const noexcept { return px >= x && px < x + width && py >= y && py < y + height; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// The window for floating layers: the given rectangle, or 1920 by 1080 when
// its size could not be read (zero or negative).
constexpr Rect windowBounds(const Rect& window) noexcept {
  if (window.width <= 0 || window.height <= 0) return {0, 0, 1920, 1080};
  return window;
}

}  // namespace ui
