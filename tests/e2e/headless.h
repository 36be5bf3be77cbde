// The application without a window (a recording canvas and a host whose
// clock the caller moves), for the child processes and for checks that need
// the program's own view of a project folder.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "anim/animator.h"
#include "app/app.h"
#include "platform/fake_host.h"
#include "rendering/recording_canvas.h"
#include "support/app_peer.h"

namespace e2e {

class Headless {
 public:
  // Empty when the application did not start.
  static std::unique_ptr<Headless> start() {
    std::unique_ptr<Headless> h(new Headless());
    Headless* self = h.get();
    auto created = app::App::create([self](int w, int height) -> Result<app::Surface> {
      auto made = rendering::RecordingCanvas::create();
      if (!made) return std::unexpected(made.error());
      auto host = std::make_unique<platform::FakeHost>(made->get(), platform::Size{w, height});
      self->host = host.get();
      return app::Surface{std::move(*made), std::move(host)};
    });
    if (!created) return nullptr;
    h->app = std::move(*created);
    // Each frame's writes land within it, as a driven window's test reads them.
    testsupport::peer(h->app).workers.settle_writes_each_frame = true;
    h->host->wall_ns = 1'780'000'000'000'000'000;
    return h;
  }
  ~Headless() {
    if (app) app->shutdown();
    app.reset();
    anim::Animator::global().deinit();
  }

  void frame() {
    host->wall_ns += 16'000'000;
    host->ticks_ns += 16'000'000;
    app->update(static_cast<std::uint64_t>(host->wall_ns / 1'000'000));
    (void)app->render();
    settle();
  }
  // The writes asked so far (on the writer's thread) have landed, and their
  // results are taken.
  void settle() {
    testsupport::peer(app).workers.file_writer.settle();
    testsupport::peer(app).documents.takeSaved();
  }
  // Opens the project and waits for its first index and diagnostics: frames
  // run back to back, so the wait is bounded by the clock (the threads may
  // get little of a loaded machine), not by a count of frames.
  bool openProject(const std::string& folder, std::chrono::seconds limit = std::chrono::seconds(120)) {
    testsupport::peer(app).projects.openPath(folder);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (testsupport::peer(app).project.isOpen() && !testsupport::peer(app).project.indexing() &&
          testsupport::peer(app).project.index() && !testsupport::peer(app).project.projectCheck().running()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::unique_ptr<app::App> app;
  platform::FakeHost* host = nullptr;

 private:
  Headless() = default;
};

}  // namespace e2e
