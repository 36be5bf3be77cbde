#include "ui/panel.h"

#include <algorithm>

namespace ui {

namespace {

float range(float content, float visible) noexcept { return std::max(content - visible, 1.0f); }

}  // namespace

Panel::Thumb Panel::thumb(float content) const noexcept {
  const float visible = visibleHeight();
  const float h = content > 0.0f ? std::max(visible * visible / content, kMinThumb) : kMinThumb;
  return {scrollTop() + (visible - h) * scroll / range(content, visible), h};
}

void Panel::handleScrollbarMouseDown(float mouseY, float content) noexcept {
  const float visible = visibleHeight();
  if (content <= visible) return;
  dragging = true;
  const Thumb t = thumb(content);
  if (mouseY >= t.top && mouseY < t.top + t.height) {
    grab = mouseY - t.top;
    return;
  }
  grab = t.height / 2;
  if (visible > t.height) {
    scroll = range(content, visible) * std::clamp((mouseY - t.height / 2 - scrollTop()) / (visible - t.height), 0.0f, 1.0f);
  }
}

void Panel::handleScrollbarDrag(float mouseY, float content) noexcept {
  if (!dragging) return;
  const float visible = visibleHeight();
  const Thumb t = thumb(content);
  if (visible - t.height <= 0.0f) return;
  scroll = range(content, visible) * std::clamp((mouseY - grab - scrollTop()) / (visible - t.height), 0.0f, 1.0f);
}

void Panel::ensureCursorVisible(std::size_t row, float rowHeight) noexcept {
  const float margin = rowHeight * margin_rows;
  const float top = rowHeight * static_cast<float>(row);
  const float bottom = top + rowHeight;
  if (top < scroll + margin) scroll = std::max(top - margin, 0.0f);
  if (bottom > scroll + visibleHeight() - margin) scroll = bottom - visibleHeight() + margin;
}

}  // namespace ui
