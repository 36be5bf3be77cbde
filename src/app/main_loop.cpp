#include "app/main_loop.h"

#include <signal.h>

#include "app/app.h"

namespace app::main_loop {

namespace {

void ignoreSignal(int) {}

}  // namespace

void installQuietSignals() {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGIO, SIGPIPE, SIGXFSZ}) (void)sigaction(signal, &action, nullptr);
}

void drainEvents(App& app) {
  while (auto event = app.host->pollEvent()) {
    if (event->type == EventType::terminating) {
      app.running = false;
      continue;
    }
    if (event->type == EventType::quit) {
      // Modified tabs make it a question.
      app.requestQuit();
      continue;
    }
    app.handleEvent(*event);
  }
}

Result<void> runFrame(App& app, std::uint64_t& previousStart) {
  platform::Host& host = *app.host;
  if (const std::uint64_t pause = sleepBefore(previousStart, host.ticksNs()); pause > 0) host.sleepNs(pause);
  previousStart = host.ticksNs();
  app.update(static_cast<std::uint64_t>(host.wallClockNs() / 1'000'000));
  if (auto r = app.render(); !r) return r;
  drainEvents(app);
  return {};
}

Result<void> run(App& app) {
  std::uint64_t previousStart = 0;
  while (app.running) {
    if (auto r = runFrame(app, previousStart); !r) return r;
  }
  return {};
}

}  // namespace app::main_loop
