// Small helpers the window's drawing passes (chrome and overlays) share.
#pragma once

#include "rendering/canvas.h"

namespace app::render::detail {

// The slot's line height, 0 without an atlas.
inline float lineHeightOf(const rendering::Canvas& canvas, rendering::FontSlot slot) noexcept {
  const auto* atlas = canvas.fontAtlas(slot);
  return atlas ? atlas->lineHeight() : 0.0f;
}

}  // namespace app::render::detail
