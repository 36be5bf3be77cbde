/*
 * Draws a button, a toggle and a value cycler from the fields their owner has set, and tells which
 * arrow of a cycler a point hits. Each render reads the active theme afresh, lays its parts out
 * from the given position and stacks them in steps of 0.01 above the control's z. The first
 * failing canvas call ends the drawing and is returned.
 */
#include "ui/controls.h"

#include "config/theme.h"

namespace ui::controls {

namespace {

using rendering::Color;
using rendering::FontSlot;
using rendering::SpriteMode;

struct ButtonColors {
  bool hasBackground;
  Color background;
  Color text;
};

// Disabled is decided first and overrides the style, so even a disabled ghost button gets a fill.
// Primary and danger look the same hovered and pressed, at alpha 0.8, while secondary and ghost
// tell the two apart. A ghost button has no fill until it is hovered or pressed.
ButtonColors buttonColors(const Button& b) noexcept {
  const auto& c = config::activeTheme().controls;
  using Style = Button::Style;
  using State = Button::State;
  if (b.state == State::disabled) return {true, c.bg_disabled, c.fg_disabled};
  const bool hot = b.state == State::hovered || b.state == State::pressed;
  switch (b.style) {
    case Style::primary:
      return {true, hot ? withAlpha(c.accent, 0.8f) : c.accent, c.accent_fg};
    case Style::secondary:
      return {true, b.state == State::hovered ? c.bg_hover : b.state == State::pressed ? c.bg_active : c.bg, c.fg};
    case Style::ghost:
      return {hot, b.state == State::hovered ? c.bg_hover : c.bg_active, c.fg};
    case Style::danger: {
      const Color red = config::activeTheme().diagnostics.error_underline;
      return {true, hot ? withAlpha(red, 0.8f) : red, c.accent_fg};
    }
  }
  // Reached only by a style value outside the enum.
  return {false, c.bg, c.fg};
}

}  // namespace

Result<void> Button::render(rendering::Canvas& canvas, const Rect& rect) const {
  const auto [x, y, width, height] = rect;
  const ButtonColors colors = buttonColors(*this);
  if (colors.hasBackground) {
    if (auto r = canvas.drawRoundedRect(colors.background, x, y, width, height, kCornerRadius, z); !r) return r;
  }
  if (style == Style::secondary && state != State::disabled) {
    const auto& c = config::activeTheme().controls;
    const Color ring = state == State::hovered ? c.border_hover : c.border;
    if (auto r = canvas.drawShape(SpriteMode::rounded, ring, x, y, width, height, kCornerRadius, 1, z + 0.01f); !r) {
      return r;
    }
  }
  // Without the font the button ends here, before its icon too.
  const rendering::font::Atlas* atlas = canvas.fontAtlas(FontSlot::ui);
  if (!atlas) return {};
  const float labelWidth = canvas.measureText(FontSlot::ui, label);
  const float contentWidth = labelWidth + (has_icon ? kIconAdvance : 0.0f);
  // Icon and label are centred as one block: in a width of 120, a label of 50 with an icon makes
  // 72, so the icon starts at 24 and the label at 46. A secondary text forces the block to the
  // left, as it takes the right end itself.
  float contentX = left_aligned || !secondary.empty() ? x + kPaddingX : x + (width - contentWidth) / 2;
  if (has_icon) {
    if (auto r = canvas.drawImage(icon, colors.text, contentX, y + (height - kIconSize) / 2, kIconSize, kIconSize,
                                  z + 0.02f);
        !r) {
      return r;
    }
    contentX += kIconAdvance;
  }
  const float textY = y + (height - atlas->lineHeight()) / 2;
  if (auto r = canvas.drawText(FontSlot::ui, label, colors.text, contentX, textY); !r) return r;
  if (secondary.empty()) return {};
  const float secondaryX = x + width - kPaddingX - canvas.measureText(FontSlot::ui, secondary);
  return canvas.drawText(FontSlot::ui, secondary, withAlpha(colors.text, kSecondaryAlpha), secondaryX, textY);
}

Result<void> Toggle::render(rendering::Canvas& canvas, float x, float y) const {
  const auto& c = config::activeTheme().controls;
  const Color track = disabled ? c.bg_disabled : on ? (hovered ? withAlpha(c.accent, 0.8f) : c.accent)
                                                    : (hovered ? c.bg_hover : c.bg);
  if (auto r = canvas.drawShape(SpriteMode::rounded, track, x, y, kWidth, kHeight, kHeight / 2, 0, z); !r) return r;
  const Color knob = disabled ? c.fg_disabled : on ? c.accent_fg : c.fg;
  // Leaves 3 points around the knob at either end: 21 + 16 = 37 of the 40 wide track. A disabled
  // toggle still shows its side.
  const float knobX = on ? x + 21.0f : x + 3.0f;
  return canvas.drawShape(SpriteMode::rounded, knob, knobX, y + 3.0f, kKnob, kKnob, kKnob / 2, 0, z + 0.01f);
}

// Cells include their left and top edges but not their right and bottom ones. With value_width 100
// the left arrow covers 0 to 28 and the right one 128 to 156. `disabled` plays no part here, so
// the owner has to check it.
Cycler::Part Cycler::hitPart(float x, float y, float pointX, float pointY) const noexcept {
  if (pointY < y || pointY >= y + kHeight) return Part::none;
  if (pointX >= x && pointX < x + kArrowWidth) return Part::left;
  const float right = x + kArrowWidth + value_width;
  if (pointX >= right && pointX < right + kArrowWidth) return Part::right;
  return Part::none;
}

Result<void> Cycler::render(rendering::Canvas& canvas, float x, float y) const {
  const auto& c = config::activeTheme().controls;
  if (auto r = canvas.drawRoundedRect(c.bg, x, y, width(), kHeight, kCornerRadius, z); !r) return r;
  if (!disabled && hovered != Part::none) {
    // Has to match the cells of hitPart, or the highlight would leave the arrow that reacts.
    const float cellX = hovered == Part::left ? x : x + kArrowWidth + value_width;
    if (auto r = canvas.drawRoundedRect(c.bg_hover, cellX, y, kArrowWidth, kHeight, kCornerRadius, z + 0.01f); !r) {
      return r;
    }
  }
  const rendering::font::Atlas* atlas = canvas.fontAtlas(FontSlot::ui);
  if (!atlas) return {};
  const Color text = disabled ? c.fg_disabled : c.fg;
  const float textY = y + (kHeight - atlas->lineHeight()) / 2;
  auto centred = [&](std::string_view s, float left, float cellWidth) {
    return canvas.drawText(FontSlot::ui, s, text, left + (cellWidth - canvas.measureText(FontSlot::ui, s)) / 2, textY);
  };
  if (auto r = centred("<", x, kArrowWidth); !r) return r;
  if (auto r = centred(value, x + kArrowWidth, value_width); !r) return r;
  return centred(">", x + kArrowWidth + value_width, kArrowWidth);
}

}  // namespace ui::controls
