// The frame loop. A frame is drawn only when something asks for one: input,
// something that moves (at most 60 frames a second), or a time falling due
// (the caret's blink, a delayed popup). In between the loop sleeps in the
// platform layer until the next event or the nearest due time; background
// threads end that wait when they leave a result.
//
// One turn: wait, take every pending event (up to a page move, drawn before
// the keys after it), update, draw when due. Input is
// thus handled as soon as it arrives and drawn in the same turn; a command it
// leaves is still carried out by the update that follows the drain, before
// that frame is drawn. The first turn draws without waiting or draining.
#pragma once

#include <cstdint>
#include <optional>

#include "utils/result.h"

namespace app {
class App;
}

namespace app::main_loop {

// The shortest time between two frames drawn one after another.
inline constexpr std::uint64_t kFrameBudgetNs = 16'666'667;
// The longest wait without an event: the update then runs without drawing,
// a safety net for anything that polls.
inline constexpr std::uint64_t kLongestWaitNs = 1'000'000'000;

// How long to wait before a frame that starts at `now` when the previous one
// started at `previousStart` (0 before the first frame): the rest of the
// budget, or 0 once the budget is spent.
constexpr std::uint64_t sleepBefore(std::uint64_t previousStart, std::uint64_t now) noexcept {
  if (previousStart == 0) return 0;
  const std::uint64_t elapsed = now - previousStart;
  return elapsed < kFrameBudgetNs ? kFrameBudgetNs - elapsed : 0;
}

// What the loop keeps between turns.
struct FrameClock {
  std::uint64_t previous_start = 0;  // monotonic ns of the last drawn frame; 0 before the first
  std::uint64_t previous_end = 0;    // when that frame was done and shown
  std::optional<std::uint64_t> draw_at;  // frame time (ms) of the next due drawing
  bool started = false;                  // the first turn has run
  bool page_held = false;                // the last drain stopped at a page move
};

// How long the next turn waits for an event: nothing while a frame is due
// at once, the rest of the frame budget while something moves, else until
// the nearest due time (at most kLongestWaitNs).
std::uint64_t waitBefore(const App& app, const FrameClock& clock, std::uint64_t ticksNs, std::uint64_t nowMs);

// Handlers that do nothing for the signals whose default would end the
// process over a failed system call, so that the call fails instead: SIGIO,
// SIGPIPE (a closed pipe or socket) and SIGXFSZ (a write past the process's
// file size limit then fails with FileTooBig like a full disk, and the save
// keeps the old file and the tab's edits). Installed once at start-up;
// handlers, unlike an ignored signal, do not pass on to programs we start.
void installQuietSignals();

// Takes every pending event: terminating clears the running flag, quit asks
// the application to end (at once without modified tabs); the events after
// them in the same drain are still handled; every other event goes to the
// application. A page move ends the drain: the events after it wait for the
// next turn, after the frame that shows the page. Returns the number of
// events taken.
std::size_t drainEvents(App& app);

// One turn: wait, drain, update, draw when due. Returns the drawing error.
Result<void> runFrame(App& app, FrameClock& clock);

// Turns until the running flag is cleared.
Result<void> run(App& app);

}  // namespace app::main_loop
