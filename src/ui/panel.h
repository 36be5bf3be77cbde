// A scrollable panel: the rectangle and colours the shell paints it with, and its
// vertical scroll with the scrollbar's press and drag and the rule that keeps a
// row (the caret's, a selected entry's) in view.
//
// Scrollbar geometry, with visible = height - header height and content the
// owner's content height: the thumb is max(visible x visible / content, 20) high
// and moves over the visible height as the scroll goes from 0 to
// max(content - visible, 1). It is drawn 6 points wide, 2 points in from the
// panel's right edge, only when the content is taller than the visible height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "rendering/canvas.h"
#include "rendering/color.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace config {
struct Theme;
}

namespace ui {

// The strip across a panel's top that its content scrolls under: the file
// tree's toolbar, the editor's tab strip, a right-panel view's header.
inline constexpr float kPanelHeaderHeight = 36.0f;

struct Panel {
  rendering::color::Color bg;
  rendering::color::Color border;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  float border_width = 0.0f;
  float padding = 0.0f;
  float header_height = 0.0f;  // the top inset above the scrolling area
  float scroll = 0.0f;         // points from the top of the content
  float margin_rows = 0.0f;    // rows kept visible around a row brought into view
  float grab = 0.0f;           // where in the thumb the pointer holds it
  bool dragging = false;       // from a scrollbar press until the owner's release
  bool visible = true;

  static constexpr float kMinThumb = 20.0f;

  struct Thumb {
    float top = 0.0f;
    float height = 0.0f;
  };

  // The panel's rectangle in points.
  Rect bounds() const noexcept {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)};
  }
  float visibleHeight() const noexcept { return static_cast<float>(height) - header_height; }
  float scrollTop() const noexcept { return static_cast<float>(y) + header_height; }
  // The thumb for the content height at the current scroll.
  Thumb thumb(float content) const noexcept;
  // The thumb as drawn: none when the content fits; else its rectangle with
  // top and height rounded to whole points.
  std::optional<Rect> scrollbarThumb(float content) const noexcept;
  // Paints that thumb in the theme's thumb colour, brighter while dragged.
  Result<void> paintScrollbar(rendering::Canvas& canvas, float content, const config::Theme& theme,
                              float z = 0.0f) const;

  // Starts a drag when the content is taller than the visible area: a press on
  // the thumb keeps its grab point, a press elsewhere jumps the thumb's middle
  // to the pointer.
  void handleScrollbarMouseDown(float mouseY, float content) noexcept;
  // Moves the scroll with the pointer while dragging, clamped to the content.
  void handleScrollbarDrag(float mouseY, float content) noexcept;
  // Scrolls the least amount that shows row `row` of `rowHeight` with the margin.
  void ensureCursorVisible(std::size_t row, float rowHeight) noexcept;
};

// The thumb of a scrolling area with the panel rectangle `bounds`, its header
// height, scroll and content height, where the scroll puts it; none when the
// content fits.
std::optional<Rect> scrollbarThumbExact(const Rect& bounds, float headerHeight, float scroll, float content) noexcept;
// The same thumb on whole points, as panels draw it (Panel::scrollbarThumb).
std::optional<Rect> scrollbarThumb(const Rect& bounds, float headerHeight, float scroll, float content) noexcept;
// A thumb's rounded fill (radius 3): alpha 0.7 while dragged, else 0.5.
Result<void> paintScrollbarThumb(rendering::Canvas& canvas, const Rect& thumb, bool dragging,
                                 const config::Theme& theme, float z = 0.0f);

}  // namespace ui
