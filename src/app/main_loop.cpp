#include "app/main_loop.h"

#include <signal.h>

#include <algorithm>
#include <utility>

#include "app/app.h"

namespace app::main_loop {

namespace {

void ignoreSignal(int) {}

std::uint64_t nowMs(platform::Host& host) { return static_cast<std::uint64_t>(host.wallClockNs() / 1'000'000); }

}  // namespace

void installQuietSignals() {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGIO, SIGPIPE, SIGXFSZ}) (void)sigaction(signal, &action, nullptr);
}

std::size_t drainEvents(App& app) {
  std::size_t taken = 0;
  while (auto event = app.screen.host->pollEvent()) {
    ++taken;
    if (event->type == EventType::terminating) {
      app.running = false;
      continue;
    }
    if (event->type == EventType::quit) {
      // Modified tabs make it a question.
      app.quitting.request();
      continue;
    }
    app.handleEvent(*event);
    // A page move is drawn before the next event is taken: the keys of a
    // held PageDown that arrive within one frame would otherwise move two
    // pages in it, and the page between would never be shown.
    if (app.docs.editor && app.docs.editor->pageMoveUndrawn()) break;
  }
  return taken;
}

std::uint64_t waitBefore(const App& app, const FrameClock& clock, std::uint64_t ticksNs, std::uint64_t now) {
  // Something moves: the next frame at the frame rate.
  if (app.frame_requested || app.needsFrame()) return sleepBefore(clock.previous_start, ticksNs);
  std::optional<std::uint64_t> due = clock.draw_at;
  if (const auto poll = app.nextPollMs(); poll && (!due || *poll < *due)) due = poll;
  if (!due) return kLongestWaitNs;
  if (*due <= now) return 0;
  return std::min((*due - now) * 1'000'000, kLongestWaitNs);
}

Result<void> runFrame(App& app, FrameClock& clock) {
  platform::Host& host = *app.screen.host;
  if (clock.started) {
    if (std::exchange(clock.page_held, false)) {
      // The keys after a page move wait while its page is up for a frame's
      // time from when it was shown, as a display that shows each frame for
      // a refresh would keep it (without one, a frame drawn late would be
      // replaced at once by the next and its page hardly be seen).
      if (const std::uint64_t rest = sleepBefore(clock.previous_end, host.ticksNs()); rest > 0) host.sleepNs(rest);
    } else if (const std::uint64_t wait = waitBefore(app, clock, host.ticksNs(), nowMs(host)); wait > 0) {
      host.waitEvent(wait);
    }
    // Input first, so that it is drawn in this turn; a quit ends the loop
    // before anything more is updated or drawn.
    if (drainEvents(app) > 0) app.requestFrame();
    if (!app.running) return {};
    clock.page_held = app.docs.editor && app.docs.editor->pageMoveUndrawn();
  }
  clock.started = true;
  const std::uint64_t now = nowMs(host);
  app.update(now);
  const bool changed = app.frame_requested || app.needsFrame();
  const bool timed = clock.draw_at && now >= *clock.draw_at;
  if (changed || timed) {
    // The renderer paints only the parts of the window that changed (a
    // caret's blink repaints the caret).
    clock.previous_start = host.ticksNs();
    app.frame_requested = false;
    if (auto r = app.render(); !r) return r;
    clock.previous_end = host.ticksNs();
    if (app.docs.editor) app.docs.editor->pageMoveDrawn();
  }
  clock.draw_at = app.nextDrawMs();
  return {};
}

Result<void> run(App& app) {
  FrameClock clock;
  while (app.running) {
    if (auto r = runFrame(app, clock); !r) return r;
  }
  return {};
}

}  // namespace app::main_loop
