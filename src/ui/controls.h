// The small immediate-mode controls shared by views and dialogs: the push button,
// the on/off toggle and the value cycler. Each is a plain record the owner fills
// every frame (texts are lent for that frame) and draws at a position it chooses;
// owners hit-test with the same geometry (the constants and `hitPart` below).
// Colours come from the active theme's "controls" group (danger buttons: the
// error underline colour); text is drawn in the "ui" slot, and without that font
// a control draws its shapes only and succeeds.
#pragma once

#include <cstdint>
#include <string_view>

#include "rendering/canvas.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui::controls {

inline constexpr float kCornerRadius = 4.0f;

struct Button {
  enum class Style : std::uint8_t { primary = 0, secondary = 1, ghost = 2, danger = 3 };
  enum class State : std::uint8_t { normal = 0, hovered = 1, pressed = 2, disabled = 3 };

  std::string_view label = {};      // lent for the frame
  std::string_view secondary = {};  // right-aligned text (a shortcut); empty for none
  float z = 0.0f;
  Style style = Style::primary;
  State state = State::normal;
  std::uint8_t icon = 0;  // 0-23, drawn when has_icon
  bool has_icon = false;
  bool left_aligned = false;

  static constexpr float kPaddingX = 14.0f;
  static constexpr float kIconSize = 16.0f;
  static constexpr float kIconAdvance = 22.0f;
  static constexpr float kSecondaryAlpha = 0.6f;

  Result<void> render(rendering::Canvas& canvas, const Rect& rect) const;
};

struct Toggle {
  float z = 0.0f;
  bool on = false;
  bool hovered = false;
  bool disabled = false;

  static constexpr float kWidth = 40.0f;
  static constexpr float kHeight = 22.0f;
  static constexpr float kKnob = 16.0f;

  Result<void> render(rendering::Canvas& canvas, float x, float y) const;
};

struct Cycler {
  enum class Part : std::uint8_t { none = 0, left = 1, right = 2 };

  std::string_view value = {};  // lent for the frame
  float value_width = 0.0f;  // the value area between the arrows
  float z = 0.0f;
  Part hovered = Part::none;
  bool disabled = false;

  static constexpr float kHeight = 26.0f;
  static constexpr float kArrowWidth = 28.0f;

  float width() const noexcept { return value_width + 2 * kArrowWidth; }
  // The arrow cell under the point (none off the arrows or outside).
  Part hitPart(float x, float y, float pointX, float pointY) const noexcept;
  Result<void> render(rendering::Canvas& canvas, float x, float y) const;
};

}  // namespace ui::controls
