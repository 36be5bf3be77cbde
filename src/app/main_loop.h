// The frame loop: at most 60 frames a second (by sleeping), each frame the
// update, the drawing and then every pending window event.
#pragma once

#include <cstdint>

#include "utils/result.h"

namespace app {
class App;
}

namespace app::main_loop {

inline constexpr std::uint64_t kFrameBudgetNs = 16'666'667;

// How long to sleep before a frame that starts at `now` when the previous one
// started at `previousStart` (0 before the first frame): the rest of the
// budget, or 0 once the budget is spent.
constexpr std::uint64_t sleepBefore(std::uint64_t previousStart, std::uint64_t now) noexcept {
  if (previousStart == 0) return 0;
  const std::uint64_t elapsed = now - previousStart;
  return elapsed < kFrameBudgetNs ? kFrameBudgetNs - elapsed : 0;
}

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
// application.
void drainEvents(App& app);

// One frame: cap, update, draw, drain. `previousStart` is updated. Returns
// the drawing error.
Result<void> runFrame(App& app, std::uint64_t& previousStart);

// Frames until the running flag is cleared.
Result<void> run(App& app);

}  // namespace app::main_loop
