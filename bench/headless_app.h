// The application built for benchmarks without a window: the recording
// canvas and a fake host, its configuration home set first; and a flush
// that does nothing, for figures without the disk's own latency.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "platform/fake_host.h"
#include "rendering/recording_canvas.h"

namespace bench {

// The application with the configuration it finds; `host` is set to its
// fake host (the clock and the window size a benchmark moves).
inline std::unique_ptr<app::App> makeHeadlessApp(platform::FakeHost*& host) {
  auto created = app::App::create([&host](int w, int h) -> Result<app::Surface> {
    auto canvas = rendering::RecordingCanvas::create();
    if (!canvas) return std::unexpected(canvas.error());
    auto fake = std::make_unique<platform::FakeHost>(canvas->get(), platform::Size{w, h});
    host = fake.get();
    return app::Surface{std::move(*canvas), std::move(fake)};
  });
  if (!created) std::abort();
  return std::move(*created);
}

inline std::unique_ptr<app::App> makeHeadlessApp(const std::string& configHome) {
  ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  platform::FakeHost* host = nullptr;
  return makeHeadlessApp(host);
}

// Stands in for fsync through `utils::atomicWriteCalls()`.
inline int noSync(int) { return 0; }

}  // namespace bench
