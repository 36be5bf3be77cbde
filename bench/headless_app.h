// The application built for benchmarks without a window: the recording
// canvas and a fake host, its configuration home set first; and a flush
// that does nothing, for figures without the disk's own latency.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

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

// A fresh folder for one run, removed with the object: a configuration home
// of its own (set as XDG_CONFIG_HOME) and a project named "Bench" in it.
struct ScratchProject {
  std::string root;
  std::string project;

  explicit ScratchProject(std::string_view prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    project = root + "/project";
    std::filesystem::create_directories(project + "/.mirvel");
    std::ofstream(project + "/.mirvel/project.json") << R"({"name": "Bench"})";
  }
  ~ScratchProject() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  ScratchProject(const ScratchProject&) = delete;
  ScratchProject& operator=(const ScratchProject&) = delete;
};

// Stands in for fsync through `utils::atomicWriteCalls()`.
inline int noSync(int) { return 0; }

}  // namespace bench
