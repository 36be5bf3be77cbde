// The find bar's toggle and icon buttons.
#include <algorithm>

#include "config/theme.h"
#include "editor/find_replace_bar.h"

namespace editor {

namespace {

constexpr float kFillInset = 2.0f;
constexpr float kFillHeight = 24.0f;
constexpr float kDepthFill = 1.6f;
constexpr float kDepthOutline = 1.65f;
constexpr float kDepthIcon = 1.7f;
constexpr float kOutlineThickness = 1.65f;
constexpr float kOutlineAlpha = 0.4f;
constexpr float kInactiveLabelAlpha = 0.6f;
constexpr float kIconMax = 28.0f;

Result<void> drawFill(rendering::Canvas& canvas, float x, float y, float width) {
  return canvas.addInstance(0, rendering::flatSprite(config::activeTheme().find_bar.button_hover_bg, x, y + kFillInset,
                                                     width, kFillHeight, kDepthFill));
}

}  // namespace

Result<void> FindReplaceBar::renderToggleButton(rendering::Canvas& canvas, std::string_view label,
                                                FindBarControl control, bool active, float x, float y,
                                                float width) const {
  const auto& fb = config::activeTheme().find_bar;
  if (active) {
    if (auto r = drawFill(canvas, x, y, width); !r) return r;
    rendering::Color outline = fb.button_text;
    outline.a = kOutlineAlpha;
    if (auto r = canvas.drawBorder(outline, x, y + kFillInset, width, kFillHeight, kDepthOutline, kOutlineThickness);
        !r) {
      return r;
    }
  } else if (hovered == control) {
    if (auto r = drawFill(canvas, x, y, width); !r) return r;
  }
  const rendering::font::Atlas* ui = canvas.fontAtlas(rendering::FontSlot::ui);
  if (!ui) return {};
  rendering::Color color = fb.button_text;
  if (!active) color.a = kInactiveLabelAlpha;
  const float w = canvas.measureText(rendering::FontSlot::ui, label);
  return canvas.drawText(rendering::FontSlot::ui, label, color, x + (width - w) / 2,
                         y + (kFindBarRowHeight - ui->lineHeight()) / 2);
}

Result<void> FindReplaceBar::renderIconButton(std::optional<FindBarControl> hovered_control,
                                              rendering::Canvas& canvas, std::uint8_t icon, FindBarControl control,
                                              float x, float y, float width) {
  if (hovered_control == control) {
    if (auto r = drawFill(canvas, x, y, width); !r) return r;
  }
  const float side = std::min(width, kIconMax) / 2;
  return canvas.drawImage(icon, config::activeTheme().find_bar.button_text, x + (width - side) / 2,
                          y + (kFindBarRowHeight - side) / 2, side, side, kDepthIcon);
}

}  // namespace editor
