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

}  // namespace ui
