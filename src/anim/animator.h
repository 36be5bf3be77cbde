// The process-wide list of tweens: small timers that run a value from 0 to 1 over
// a number of milliseconds along an easing curve, forwards or back, once, in a
// loop or bouncing. Owners keep only a tween's id; the shell advances every tween
// once a frame (`update`, before anything is laid out) and drawing reads the
// current value (a fade's opacity, a slide's fraction, the caret's visibility).
//
// Ids start at 1 and are never reused, so 0 never names a tween and a stale id
// finds nothing. Every operation on an unknown id does nothing; `getValue` then
// answers nullopt. `update` allocates nothing. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "utils/result.h"

namespace anim {

using TweenId = std::uint32_t;

enum class Easing : std::uint8_t { linear = 0, in_quad = 1, out_quad = 2, in_out_quad = 3, blink = 4 };
enum class TweenState : std::uint8_t { idle = 0, running = 1, done = 2 };

struct Tween {
  TweenId id = 0;
  float from = 0.0f;
  float to = 1.0f;
  float duration = 0.0f;  // milliseconds
  float elapsed = 0.0f;   // milliseconds, 0..duration
  float rate = 1.0f;      // +1 forwards, -1 backwards
  std::uint8_t easing = 0;  // Easing; codes 5 to 7 ease like blink
  TweenState state = TweenState::idle;
  bool yoyo = false;  // bounce at both ends
  bool loop = false;  // start again from 0 at the end
};
static_assert(sizeof(Tween) == 28);

// The eased fraction for t in 0..1 (easing codes 4 to 7 blink).
float ease(std::uint8_t easing, float t) noexcept;

class Animator {
 public:
  // The one animator the program uses.
  static Animator& global() noexcept;

  // A new idle tween (0 to 1, rate +1, no yoyo or loop). Error: OutOfMemory.
  Result<TweenId> create(Easing easing, float durationMs);
  // from + eased fraction x (to - from); `to` for a duration <= 0.
  std::optional<float> getValue(TweenId id) const noexcept;
  void start(TweenId id) noexcept;
  // Flips the direction and runs: a finished tween runs back, one on its way
  // back runs forwards again from where it is.
  void reverse(TweenId id) noexcept;
  // Restarts from where the interpolation is 0, running forwards (the caret's
  // blink after input).
  void restart(TweenId id) noexcept;
  // Moves the last record into the gap; the order is not kept.
  void remove(TweenId id) noexcept;
  // Advances every running tween by the time since the previous call. The first
  // call only records the time; a clock that stepped back counts as no time
  // passed, and the new time is still stored.
  void update(std::uint64_t nowMs) noexcept;
  // Frees the list (at shutdown).
  void deinit() noexcept;

  const Tween* find(TweenId id) const noexcept;
  Tween* find(TweenId id) noexcept;
  // Loop and yoyo are set by the owner after creation.
  void setLoop(TweenId id, bool loop) noexcept;
  void setYoyo(TweenId id, bool yoyo) noexcept;
  std::size_t size() const noexcept { return tweens_.size(); }
  // Whether a tween other than `except` is running (0 excepts none).
  bool anyRunningExcept(TweenId except) const noexcept;

 private:
  std::vector<Tween> tweens_;
  std::uint64_t lastUpdateMs_ = 0;  // 0 before the first update
  TweenId nextId_ = 1;
};

}  // namespace anim
