// Colours as four floats, shared by the theme and every drawing routine.
#pragma once

namespace rendering::color {

// r, g, b, a in 0..1, not premultiplied.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  // Component-wise a + t * (b - a); t is not clamped, so t outside 0..1 extrapolates.
  static constexpr Color lerp(Color a, Color b, float t) noexcept {
    return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a)};
  }

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// The colour with its alpha replaced (not multiplied) by a.
constexpr Color withAlpha(Color c, float a) noexcept {
  c.a = a;
  return c;
}

}  // namespace rendering::color
