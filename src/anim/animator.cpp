/*
 * Keeps tweens in one vector, searched linearly by id. `update` moves the elapsed time of running
 * tweens by rate times the frame's delta, and `getValue` works out the eased value from it on
 * demand, changing nothing. The control calls just set fields for the next `update` to act on.
 * Pointers from `find` must not be kept across `create`, `remove` or `deinit`, which can move or
 * free the records.
 */
#include "anim/animator.h"

#include <algorithm>
#include <new>

namespace anim {

namespace {

float smoothstep(float g) noexcept { return g * g * (3.0f - 2.0f * g); }

}  // namespace

float ease(std::uint8_t easing, float t) noexcept {
  switch (easing) {
    case 0:
      return t;
    case 1:
      return t * t;
    case 2:
      return 1.0f - (1.0f - t) * (1.0f - t);
    case 3: {
      // The halves meet at t = 0.5: the first tends to 2 * 0.25 = 0.5, and the second has u = 1,
      // giving 1 - 1/2 = 0.5.
      if (t < 0.5f) return 2.0f * t * t;
      const float u = 2.0f - 2.0f * t;
      return 1.0f - u * u / 2.0f;
    }
    default: {
      // Visible for 40%, fading out over 10%, hidden for 40%, fading in over 10%.
      // The divisors are the single-precision widths of the two fades.
      constexpr float kFadeOut = 0.5f - 0.4f;
      constexpr float kFadeIn = 1.0f - 0.9f;
      if (t < 0.4f) return 1.0f;
      if (t < 0.5f) return 1.0f - smoothstep((t - 0.4f) / kFadeOut);
      if (t < 0.9f) return 0.0f;
      return smoothstep((t - 0.9f) / kFadeIn);
    }
  }
}

Animator& Animator::global() noexcept {
  static Animator instance;
  return instance;
}

Result<TweenId> Animator::create(Easing easing, float durationMs) {
  Tween t;
  t.id = nextId_;
  t.duration = durationMs;
  t.easing = static_cast<std::uint8_t>(easing);
  try {
    tweens_.push_back(t);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  // Advanced only after the push succeeded, so a failed create uses up no id.
  ++nextId_;
  return t.id;
}

const Tween* Animator::find(TweenId id) const noexcept {
  for (const Tween& t : tweens_) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

Tween* Animator::find(TweenId id) noexcept {
  return const_cast<Tween*>(static_cast<const Animator*>(this)->find(id));
}

std::optional<float> Animator::getValue(TweenId id) const noexcept {
  const Tween* t = find(id);
  if (!t) return std::nullopt;
  // Also keeps the division below from a zero duration.
  if (t->duration <= 0.0f) return t->to;
  const float fraction = std::clamp(t->elapsed / t->duration, 0.0f, 1.0f);
  return t->from + ease(t->easing, fraction) * (t->to - t->from);
}

bool Animator::anyRunningExcept(TweenId except) const noexcept {
  for (const Tween& t : tweens_) {
    if (t.state == TweenState::running && t.id != except) return true;
  }
  return false;
}

void Animator::start(TweenId id) noexcept {
  if (Tween* t = find(id)) t->state = TweenState::running;
}

void Animator::reverse(TweenId id) noexcept {
  if (Tween* t = find(id)) {
    t->rate = -t->rate;
    t->state = TweenState::running;
  }
}

void Animator::restart(TweenId id) noexcept {
  Tween* t = find(id);
  if (!t) return;
  const float span = t->to - t->from;
  // Solves from + f * span = 0 for a linear f: from -1 to 1 over 200 ms gives 200 * 1 / 2 = 100
  // ms. The default from of 0 gives 0, and a zero span would divide by zero.
  t->elapsed = span != 0.0f ? t->duration * (0.0f - t->from) / span : 0.0f;
  t->rate = 1.0f;
  t->state = TweenState::running;
}

void Animator::remove(TweenId id) noexcept {
  for (std::size_t i = 0; i < tweens_.size(); ++i) {
    if (tweens_[i].id == id) {
      tweens_[i] = tweens_.back();
      tweens_.pop_back();
      return;
    }
  }
}

void Animator::setLoop(TweenId id, bool loop) noexcept {
  if (Tween* t = find(id)) t->loop = loop;
}

void Animator::setYoyo(TweenId id, bool yoyo) noexcept {
  if (Tween* t = find(id)) t->yoyo = yoyo;
}

void Animator::update(std::uint64_t nowMs) noexcept {
  if (lastUpdateMs_ == 0) {
    lastUpdateMs_ = nowMs;
    return;
  }
  // The subtraction is unsigned, so a clock that stepped back would wrap to a huge delta without
  // this test.
  const float delta = nowMs > lastUpdateMs_ ? static_cast<float>(nowMs - lastUpdateMs_) : 0.0f;
  lastUpdateMs_ = nowMs;
  for (Tween& t : tweens_) {
    if (t.state != TweenState::running) continue;
    t.elapsed += t.rate * delta;
    if (t.elapsed >= t.duration) {
      // Yoyo is tested first and wins when loop is also set. Overshoot is dropped: a 200 ms loop
      // reaching 210 restarts at 0, not 10.
      if (t.yoyo) {
        t.elapsed = t.duration;
        t.rate = -1.0f;
      } else if (t.loop) {
        t.elapsed = 0.0f;
      } else {
        t.elapsed = t.duration;
        t.state = TweenState::done;
      }
    } else if (t.rate < 0.0f && t.elapsed <= 0.0f) {
      // Only a tween running backwards ends at its start; one restarted at
      // its start and updated in the same millisecond keeps running.
      t.elapsed = 0.0f;
      // Loop is not consulted here, so a looping tween run backwards without yoyo stops at its
      // start.
      if (t.yoyo) {
        t.rate = 1.0f;
      } else {
        t.state = TweenState::done;
      }
    }
  }
}

void Animator::deinit() noexcept {
  // Swapping with an empty vector releases the capacity, which `clear` would keep. `nextId_` is
  // left alone, so old ids stay unknown.
  std::vector<Tween>().swap(tweens_);
  lastUpdateMs_ = 0;
}

}  // namespace anim
