// Colours as four floats, shared by the theme, every drawing routine and the
// window's clear colour. A plain value below every layer that draws or shows
// it: the renderer and the platform's host both take it (rendering::color
// names the same namespace).
#pragma once

namespace utils::color {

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

}  // namespace utils::color
