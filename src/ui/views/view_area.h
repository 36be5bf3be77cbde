// The part of the sidebar a view draws into, computed once from the sidebar
// panel and shared by painting and hit testing, so that a press meets the
// geometry that was drawn.
#pragma once

#include <cmath>
#include <string_view>

#include "ui/panel.h"

namespace ui {

struct ViewArea {
  // The panel's rectangle (integers in the panel record).
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  // The inner rectangle: the panel's rectangle less its padding on each side.
  float left = 0.0f;
  float top = 0.0f;
  float cw = 0.0f;
  float ch = 0.0f;
  float scroll = 0.0f;        // vertical scroll offset s
  float headerHeight = 0.0f;  // the panel's top inset H (36 for the sidebar)
  bool scrollbarDragging = false;

  static constexpr ViewArea fromRect(float x, float y, float w, float h, float padding, float headerHeight,
                                     float scroll, bool scrollbarDragging = false) noexcept {
    return ViewArea{x,     y,     w,       h, x + padding, y + padding, w - 2 * padding, h - 2 * padding, scroll,
                    headerHeight, scrollbarDragging};
  }
  static ViewArea fromPanel(const Panel& panel) noexcept {
    return fromRect(static_cast<float>(panel.x), static_cast<float>(panel.y), static_cast<float>(panel.width),
                    static_cast<float>(panel.height), panel.padding, panel.header_height, panel.scroll, panel.dragging);
  }
};

// A tooltip's text and the rectangle it points at. The text is a constant.
struct TooltipAnchor {
  std::string_view text;
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// The sidebar's scrollbar thumb for a content height: none (height 0) when the
// content fits the visible height h - H. Width 6, left edge at x + w - 8,
// height max(v*v/c, 20), both rounded to whole points.
struct ScrollThumb {
  bool visible = false;
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

inline ScrollThumb sidebarThumb(const ViewArea& area, float content) noexcept {
  Panel panel;
  panel.y = static_cast<std::int32_t>(area.y);
  panel.height = static_cast<std::int32_t>(area.h);
  panel.header_height = area.headerHeight;
  panel.scroll = area.scroll;
  if (content <= panel.visibleHeight()) return {};
  const Panel::Thumb t = panel.thumb(content);
  return {true, area.x + area.w - 8.0f, std::round(t.top), 6.0f, std::round(t.height)};
}

}  // namespace ui
