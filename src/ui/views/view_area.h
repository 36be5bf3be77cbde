// The part of a panel a view draws into, computed once from the panel and
// shared by painting and hit testing, so that a press meets the geometry that
// was drawn.
#pragma once

#include <optional>

#include "ui/panel.h"
#include "ui/rect.h"
#include "ui/tooltip.h"

namespace ui {

struct ViewArea {
  Rect bounds;                // the panel's rectangle (whole points in the panel record)
  Rect inner;                 // the rectangle less the panel's padding on each side
  float scroll = 0.0f;        // vertical scroll offset
  float headerHeight = 0.0f;  // the panel's top inset (36 for the sidebar)
  bool scrollbarDragging = false;

  static constexpr ViewArea fromRect(const Rect& r, float padding, float headerHeight, float scroll,
                                     bool scrollbarDragging = false) noexcept {
    return ViewArea{r,
                    {r.x + padding, r.y + padding, r.width - 2 * padding, r.height - 2 * padding},
                    scroll,
                    headerHeight,
                    scrollbarDragging};
  }
  static ViewArea fromPanel(const Panel& panel) noexcept {
    return fromRect(panel.bounds(), panel.padding, panel.header_height, panel.scroll, panel.dragging);
  }

  // The scrollbar thumb as the panel draws it (Panel::scrollbarThumb).
  std::optional<Rect> scrollbarThumb(float content) const noexcept {
    return ui::scrollbarThumb(bounds, headerHeight, scroll, content);
  }
};

}  // namespace ui
