// The one delayed tooltip of the application. The shell requests it on every
// pointer move over an element with a tooltip and asks it to hide on every move
// over none; `update` runs once a frame, right after the animator's update. A
// request waits 500 ms of unchanged text before the tooltip fades in (150 ms,
// out-quad); a hide fades it out again, and a request while it fades out fades it
// back in from where it stands.
//
// The tooltip owns a copy of its text: a requested text may be freed while it
// shows (a flow-graph node's name after a rebuild). Hovering over the same text
// compares bytes and copies nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "anim/animator.h"
#include "config/theme.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui {

// What an element asks the tooltip to show: its text (a constant or text that
// lives until the request is made) and the rectangle it points at.
struct TooltipAnchor {
  std::string_view text;
  Rect anchor;
};

class Tooltip {
 public:
  enum class Placement : std::uint8_t { below = 0, above = 1, right = 2, left = 3 };
  enum class State : std::uint8_t { idle = 0, pending = 1, shown = 2, hiding = 3 };

  static constexpr std::uint64_t kDelayMs = 500;
  static constexpr float kFadeMs = 150.0f;
  static constexpr float kGap = 6.0f;

  std::string text;  // owned copy of the requested text
  std::uint64_t request_time = 0;
  Rect anchor;
  anim::TweenId tween = 0;
  bool has_tween = false;
  Placement placement = Placement::below;
  State state = State::idle;
  bool hide_requested = false;  // set by hide, consumed by update

  void request(std::string_view requested, Rect anchorRect, Placement where, std::uint64_t nowMs,
               anim::Animator& animator = anim::Animator::global());
  void hide() noexcept { hide_requested = true; }
  void update(std::uint64_t nowMs, anim::Animator& animator = anim::Animator::global());

  // The fade's value; 1 without a tween.
  float opacity(const anim::Animator& animator = anim::Animator::global()) const noexcept;
  // The box for the current text and anchor, clamped into the window.
  Rect box(const rendering::Canvas& canvas, const Rect& window) const noexcept;
  // Shadow (z 2.48), body (2.5), ring (2.55) and text; nothing unless shown or
  // hiding, at an opacity of at most 0.01, or without the "ui" font.
  Result<void> paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme,
                     const anim::Animator& animator = anim::Animator::global()) const;

 private:
  void store(std::string_view requested, Rect anchorRect, Placement where);
};

}  // namespace ui
