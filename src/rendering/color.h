// A colour as four floats in 0..1: red, green, blue, alpha.
#pragma once

namespace rendering::color {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace rendering::color
