/*
 * Maps a panel's scroll to the position of its scrollbar thumb and back again. Drawing works out
 * an exact rectangle, rounds it and fills it; a press or drag uses the unrounded thumb and turns
 * the pointer's y into a scroll by the inverse formula. Both directions share range() and the
 * thumb height, so they must change together. A press sets dragging and grab for the drag handler
 * to read, and nothing here clears dragging again: the owner does that on release.
 */
#include "ui/panel.h"

#include <algorithm>
#include <cmath>

#include "config/theme.h"

namespace ui {

namespace {

// The floor of 1 keeps the divisions by this distance finite when the content fits, where the
// difference is zero or negative.
float range(float content, float visible) noexcept { return std::max(content - visible, 1.0f); }

}  // namespace

Panel::Thumb Panel::thumb(float content) const noexcept {
  const float visible = visibleHeight();
  const float h = content > 0.0f ? std::max(visible * visible / content, kMinThumb) : kMinThumb;
  // With 200 visible of 800, the thumb is 200 * 200 / 800 = 50 high; at scroll 300 of 600 it sits
  // 150 * 300 / 600 = 75 below the scroll top.
  return {scrollTop() + (visible - h) * scroll / range(content, visible), h};
}

std::optional<Rect> scrollbarThumbExact(const Rect& bounds, float headerHeight, float scroll, float content) noexcept {
  const float visible = bounds.height - headerHeight;
  if (content <= visible) return std::nullopt;
  const float h = std::max(visible * visible / content, Panel::kMinThumb);
  const float y = bounds.y + headerHeight + (visible - h) * scroll / range(content, visible);
  return Rect{bounds.x + bounds.width - 8.0f, y, 6.0f, h};
}

std::optional<Rect> scrollbarThumb(const Rect& bounds, float headerHeight, float scroll, float content) noexcept {
  auto thumb = scrollbarThumbExact(bounds, headerHeight, scroll, content);
  // Rounding comes last, so the exact variant stays available to callers that need fractions.
  if (thumb) {
    thumb->y = std::round(thumb->y);
    thumb->height = std::round(thumb->height);
  }
  return thumb;
}

Result<void> paintScrollbarThumb(rendering::Canvas& canvas, const Rect& thumb, bool dragging,
                                 const config::Theme& theme, float z) {
  if (thumb.width <= 0.0f || thumb.height <= 0.0f) return {};
  const auto color = rendering::color::withAlpha(theme.panel.scrollbar_thumb, dragging ? 0.7f : 0.5f);
  return canvas.drawRoundedRect(color, thumb.x, thumb.y, thumb.width, thumb.height, 3.0f, z);
}

std::optional<Rect> Panel::scrollbarThumb(float content) const noexcept {
  return ui::scrollbarThumb(bounds(), header_height, scroll, content);
}

Result<void> Panel::paintScrollbar(rendering::Canvas& canvas, float content, const config::Theme& theme,
                                   float z) const {
  const auto thumb = scrollbarThumb(content);
  if (!thumb) return {};
  return paintScrollbarThumb(canvas, *thumb, dragging, theme, z);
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
  // Holding the middle lets a drag go on from this press without a jump.
  grab = t.height / 2;
  if (visible > t.height) {
    // With 200 visible of 800 and a 50 high thumb, a press 100 below the scroll top gives (100 -
    // 25) / 150 = 0.5, so scroll 300.
    scroll = range(content, visible) * std::clamp((mouseY - t.height / 2 - scrollTop()) / (visible - t.height), 0.0f, 1.0f);
  }
}

void Panel::handleScrollbarDrag(float mouseY, float content) noexcept {
  if (!dragging) return;
  const float visible = visibleHeight();
  const Thumb t = thumb(content);
  // A thumb as high as its track has no room to move, and the division below needs a positive
  // distance.
  if (visible - t.height <= 0.0f) return;
  scroll = range(content, visible) * std::clamp((mouseY - grab - scrollTop()) / (visible - t.height), 0.0f, 1.0f);
}

void Panel::ensureCursorVisible(std::size_t row, float rowHeight) noexcept {
  const float margin = rowHeight * margin_rows;
  const float top = rowHeight * static_cast<float>(row);
  const float bottom = top + rowHeight;
  if (top < scroll + margin) scroll = std::max(top - margin, 0.0f);
  // Tested against the scroll the line above may have just changed. Row 10 of height 20 with 2
  // margin rows and 100 visible ends at 220, so scroll 0 becomes 220 - 100 + 40 = 160.
  if (bottom > scroll + visibleHeight() - margin) scroll = bottom - visibleHeight() + margin;
}

}  // namespace ui
