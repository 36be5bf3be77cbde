// Where a popup goes: below its anchor, or above it when it would leave the
// window, and always inside the window.
#pragma once

#include <algorithm>

#include "ui/rect.h"

namespace ui {

inline constexpr float kPopupGap = 6.0f;  // between a popup and its anchor

// Places a popup of the given size below its anchor by the gap (above when it
// would end below the window), clamped into the window.
inline Rect placePopup(float anchorX, float anchorY, float anchorHeight, float width, float height, float windowWidth,
                       float windowHeight) noexcept {
  float x = anchorX;
  float y = anchorY + anchorHeight + kPopupGap;
  if (y + height > windowHeight) y = anchorY - height - kPopupGap;
  x = std::clamp(x, 0.0f, std::max(windowWidth - width, 0.0f));
  y = std::clamp(y, 0.0f, std::max(windowHeight - height, 0.0f));
  return {x, y, width, height};
}

}  // namespace ui
