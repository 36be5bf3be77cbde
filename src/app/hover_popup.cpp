/*
 * Paints the hover popup in two passes over the same lines: the first measures them to size and
 * place the box, the second draws them over a shadow, a fill and a border. The popup's own state
 * is only read, and the first canvas error ends the painting and is returned.
 */
#include "app/hover_popup.h"

#include <algorithm>

#include "ui/popup.h"

namespace app {

Result<void> HoverPopup::paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) const {
  const float W = window.width;
  const float H = window.height;
  using rendering::FontSlot;
  using rendering::SpriteMode;
  using rendering::color::withAlpha;
  if ((state != State::shown && state != State::hiding) || !has_content || lines.empty()) return {};
  if (!canvas.fontAtlas(FontSlot::code) || !canvas.fontAtlas(FontSlot::ui)) return {};
  // Without a tween, or when the animator has no value for it, the popup counts as fully opaque.
  const float a = has_tween ? anim::Animator::global().getValue(tween).value_or(1.0f) : 1.0f;
  if (a <= 0.01f) return {};
  const auto slotOf = [](const editor::hover_info::Line& line) { return line.kind == 0 ? FontSlot::code : FontSlot::ui; };
  const auto lineHeight = [&](const editor::hover_info::Line& line) { return canvas.fontAtlas(slotOf(line))->lineHeight(); };
  float widest = 0.0f;
  float heights = 0.0f;
  for (const auto& line : lines) {
    widest = std::max(widest, canvas.measureText(slotOf(line), line.text));
    heights += lineHeight(line);
  }
  const float width = widest + 24;
  const float height = 16 + heights + 2 * static_cast<float>(lines.size() - 1);
  const ui::Rect r = ui::placePopup(anchor.x, anchor.y, anchor.height, width, height, W, H);
  if (auto e = canvas.drawShape(SpriteMode::soft, {0, 0, 0, 0.15f * a}, r.x - 8, r.y - 6, width + 16, height + 16, 6,
                                8, 2.65f);
      !e) {
    return e;
  }
  if (auto e = canvas.drawRoundedRect(withAlpha(theme.controls.bg, 0.97f * a), r.x, r.y, width, height, 6, 2.66f); !e) {
    return e;
  }
  if (auto e = canvas.drawShape(SpriteMode::rounded, withAlpha(theme.controls.border, a), r.x, r.y, width, height, 6,
                                1, 2.67f);
      !e) {
    return e;
  }
  float ty = r.y + 8;
  for (const auto& line : lines) {
    float alpha = a;
    if (line.kind == 1) alpha = 0.85f * a;
    if (line.kind == 2) alpha = 0.6f * a;
    if (auto e = canvas.drawText(slotOf(line), line.text, withAlpha(theme.controls.fg, alpha), r.x + 12, ty); !e) {
      return e;
    }
    ty += lineHeight(line) + 2;
  }
  return {};
}

}  // namespace app
