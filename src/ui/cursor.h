// The text caret's blink: a looping 1000 ms blink tween that input restarts, so the
// caret shows at once after typing, a click or a caret move.
#pragma once

#include "anim/animator.h"

namespace ui::Cursor {

inline constexpr float kBlinkMs = 1000.0f;

// Restarts the tween from the start of its curve (fully visible), running.
inline void reset(anim::TweenId id, anim::Animator& animator = anim::Animator::global()) noexcept {
  animator.restart(id);
}

}  // namespace ui::Cursor
