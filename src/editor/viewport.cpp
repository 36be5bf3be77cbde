/*
 * Turns a row into a scroll offset in the units of line_height and writes it through the caller's
 * reference.
 */
#include "editor/viewport.h"

#include <algorithm>

#include "core/wrap_map.h"

namespace editor {

std::size_t Viewport::rowOf(const core::WrapMap& wrap, std::size_t line, std::size_t col) {
  return wrap.line_count ? wrap.visualRowOf(line, col) : line;
}

void Viewport::reveal(std::size_t row) noexcept {
  const float line = area_.line_height;
  const float margin = line * area_.margin_rows;
  const float top = line * static_cast<float>(row);
  const float bottom = top + line;
  const float visible = area_.height - area_.top_inset;
  if (top < scroll_ + margin) scroll_ = std::max(top - margin, 0.0f);
  // Tested against the scroll the line above may just have changed, so when both margins cannot
  // fit, the bottom one wins.
  if (bottom > scroll_ + visible - margin) scroll_ = bottom - visible + margin;
}

void Viewport::centre(std::size_t row) noexcept {
  const float line = area_.line_height;
  const float visible = area_.height - area_.top_inset;
  const float target = static_cast<float>(row) * line - (visible - line) / 2;
  // endScroll is at least 0, so the clamp's bounds stay ordered.
  scroll_ = std::clamp(target, 0.0f, endScroll());
}

float Viewport::endScroll() const noexcept {
  const float rows = static_cast<float>(std::max<std::size_t>(area_.total_rows, 1));
  return std::max(rows * area_.line_height - (area_.height - area_.top_inset - area_.bottom_inset), 0.0f);
}

}  // namespace editor
