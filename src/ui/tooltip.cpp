/*
 * Runs a small state machine for a delayed, fading tooltip, then places and draws it. A request
 * stores the text and moves the state on, a hide just raises a flag, and update, once a frame,
 * consumes the flag, starts the fade after the delay and returns to idle when the fade-out ends.
 * The fade itself lives in the animator; the tooltip keeps its id, which counts only while
 * has_tween is set. Painting scales each colour's alpha by the fade's value.
 */
#include "ui/tooltip.h"

#include <algorithm>

#include "config/theme.h"

namespace ui {

namespace {

using rendering::Color;
using rendering::FontSlot;
using rendering::SpriteMode;

}  // namespace

void Tooltip::store(std::string_view requested, Rect anchorRect, Placement where) {
  if (text != requested) text.assign(requested);
  anchor = anchorRect;
  placement = where;
}

void Tooltip::request(std::string_view requested, Rect anchorRect, Placement where, std::uint64_t nowMs,
                      anim::Animator& animator) {
  // A hide raised since the last update is cancelled, so the later of the two calls wins.
  hide_requested = false;
  switch (state) {
    case State::idle:
      store(requested, anchorRect, where);
      request_time = nowMs;
      state = State::pending;
      break;
    case State::pending:
      // The same text keeps the first request time, so pointer moves within one element do not
      // prolong the wait; other text starts it again.
      if (text != requested) {
        store(requested, anchorRect, where);
        request_time = nowMs;
      }
      break;
    case State::shown:
      store(requested, anchorRect, where);
      break;
    case State::hiding:
      store(requested, anchorRect, where);
      // Turning the running fade round avoids a jump in opacity and a second delay.
      if (has_tween) animator.reverse(tween);
      state = State::shown;
      break;
  }
}

void Tooltip::update(std::uint64_t nowMs, anim::Animator& animator) {
  // Handled before the delay check, so a hide arriving in the frame the delay ends returns to idle
  // without a flash.
  if (hide_requested) {
    hide_requested = false;
    if (state == State::pending) {
      state = State::idle;
    } else if (state == State::shown) {
      state = State::hiding;
      if (has_tween) animator.reverse(tween);
    }
  }
  // Requested at 1000, the tooltip appears in the first update at 1500 or later.
  if (state == State::pending && nowMs >= request_time + kDelayMs) {
    if (has_tween) animator.remove(tween);
    auto created = animator.create(anim::Easing::out_quad, kFadeMs);
    // If no tween can be created the state still becomes shown, and opacity then reports 1, so the
    // tooltip appears without a fade.
    has_tween = created.has_value();
    if (created) {
      tween = *created;
      animator.start(tween);
    }
    state = State::shown;
  } else if (state == State::hiding) {
    const anim::Tween* t = has_tween ? animator.find(tween) : nullptr;
    // A missing tween counts as finished; otherwise the state would stay in hiding with nothing
    // left to end it.
    if (!t || t->state == anim::TweenState::done) {
      if (has_tween) animator.remove(tween);
      has_tween = false;
      state = State::idle;
    }
  }
}

float Tooltip::opacity(const anim::Animator& animator) const noexcept {
  if (!has_tween) return 1.0f;
  return animator.getValue(tween).value_or(1.0f);
}

Rect Tooltip::box(const rendering::Canvas& canvas, const Rect& window) const noexcept {
  const rendering::font::Atlas* atlas = canvas.fontAtlas(FontSlot::ui);
  // The 16 and the 8 are twice the text offsets of 8 and 4 used in paint.
  const float w = canvas.measureText(FontSlot::ui, text) + 16.0f;
  const float h = (atlas ? atlas->lineHeight() : 0.0f) + 8.0f;
  const Rect& a = anchor;
  float x = 0.0f, y = 0.0f;
  switch (placement) {
    case Placement::below:
      x = a.x + a.width / 2 - w / 2;
      y = a.y + a.height + kGap;
      break;
    case Placement::above:
      x = a.x + a.width / 2 - w / 2;
      y = a.y - h - kGap;
      break;
    case Placement::right:
      x = a.x + a.width + kGap;
      y = a.y + a.height / 2 - h / 2;
      break;
    case Placement::left:
      x = a.x - w - kGap;
      y = a.y + a.height / 2 - h / 2;
      break;
  }
  const Rect bounds = windowBounds(window);
  // The lower limit is applied last, so a box wider than the window starts at 0. With a window of
  // 300 and a box of 80, x = 250 becomes 220.
  x = std::max(0.0f, std::min(x, bounds.width - w));
  y = std::max(0.0f, std::min(y, bounds.height - h));
  return {x, y, w, h};
}

Result<void> Tooltip::paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme,
                            const anim::Animator& animator) const {
  if (state != State::shown && state != State::hiding) return {};
  if (!canvas.fontAtlas(FontSlot::ui)) return {};
  const float a = opacity(animator);
  if (a <= 0.01f) return {};
  const Rect b = box(canvas, window);
  const auto& menu = theme.menu_bar;
  // The shadow reaches 4 past the sides, 3 above and 5 below the box, so it leans downward.
  if (auto r = canvas.drawShape(SpriteMode::soft, {0, 0, 0, 0.1f * a}, b.x - 4, b.y - 3, b.width + 8, b.height + 8, 4,
                                4, 2.48f);
      !r) {
    return r;
  }
  if (auto r = canvas.drawRoundedRect(withAlpha(menu.bg, 0.95f * a), b.x, b.y, b.width, b.height, 4, 2.5f); !r) return r;
  if (auto r = canvas.drawShape(SpriteMode::rounded, withAlpha(menu.border, a), b.x, b.y, b.width, b.height, 4, 1, 2.55f);
      !r) {
    return r;
  }
  return canvas.drawText(FontSlot::ui, text, withAlpha(menu.text, a), b.x + 8, b.y + 4);
}

}  // namespace ui
