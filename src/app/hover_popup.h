// The hover popup over the editor: symbol information and diagnostics for the
// word under the pointer, shown after the pointer rests (the same timed states
// as the tooltip) and painted over everything but the tour and the tooltip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/animator.h"
#include "config/theme.h"
#include "editor/hover_info.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace app {

struct HoverPopup {
  enum class State : std::uint8_t { idle = 0, pending = 1, shown = 2, hiding = 3 };
  // Line styles: 0 code (code font), 1 section label, 2 secondary, 3 body.
  std::vector<editor::hover_info::Line> lines;
  bool has_content = false;
  // The text the popup belongs to: a line (0-based) and byte columns [start, end).
  std::size_t span_line = 0;
  std::size_t span_start = 0;
  std::size_t span_end = 0;
  ui::Rect anchor;
  anim::TweenId tween = 0;
  bool has_tween = false;
  State state = State::idle;
  std::uint64_t request_time = 0;
  bool changed = false;

  void clearLines() noexcept {
    lines.clear();
    has_content = false;
  }

  // Paints the popup while shown or fading, below its anchor (above when it
  // would leave the window): code lines in the code font, the others in the
  // interface font; nothing without both fonts.
  Result<void> paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) const;
};

}  // namespace app
