// A writer's session replayed through the real window (needs a display; run
// under Xvfb, llvmpipe) at 1280 x 800: the project opened from its welcome
// card, main.qorl opened from the tree, a divert broken, saved, left to rest
// under the cursor until its peek shows, fixed and saved again, then the
// nested bough played, rewound and played to its end along another path,
// the story saved under a name, the flow graph shown and a node clicked, a
// test of 100 runs, and the locale panel's stamp and export. Every frame is
// timed from the start of its update to the end of its drawing and event
// handling (the GPU raster included, as the swap waits for it), without the
// frame cap's sleep.
// Reports p50, p99 and the slowest frame, and the slowest frame apart from
// the one that opens the project. Goal: p99 under 16.7 ms and no frame over
// 50 ms apart from the project opening.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "anim/animator.h"
#include "config/project.h"
#include "config/settings.h"
#include "log/log.h"
#include "window_driver.h"
#include "support/app_peer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::peer;

struct Session {
  Session() {
    std::string tmpl = (fs::temp_directory_path() / "mirvel-workflow-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    project = root + "/garden";
    fs::copy(std::string(MIRVEL_SOURCE_DIR) + "/tests/e2e/fixtures/garden", project, fs::copy_options::recursive);
    ::setenv("XDG_CONFIG_HOME", (root + "/home").c_str(), 1);
    fs::create_directories(root + "/home/mirvel");
    std::ofstream(root + "/home/mirvel/settings.json")
        << R"({"window_width": 1280, "window_height": 800, "update_check_enabled": false})";
    const config::Project::RecentProject recent{"Garden", project, 1'700'000'000};
    std::ofstream(root + "/home/mirvel/recents.json") << config::Project::formatRecents(std::span(&recent, 1));
  }
  ~Session() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root;
  std::string project;
};

// The frame times of one replay, in milliseconds; the index of the frame
// that opened the project in `openFrame`.
std::vector<double> replay(e2e::WindowDriver& w, std::size_t& openFrame, bool& ok) {
  std::vector<double> times;
  app::App& app = w.app();
  auto timed = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    w.frame();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  auto until = [&](auto done, int limit) {
    for (int i = 0; i < limit; ++i) {
      timed();
      if (done()) return true;
    }
    ok = false;
    return false;
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) timed();
  };
  // The window's first frames (pipeline and glyph warm-up) are not timed.
  for (int i = 0; i < 6; ++i) w.frame();
  const auto card = w.find("Garden");
  if (!card) return ok = false, times;
  w.click(*card);
  openFrame = times.size();
  if (!until([&] { return peer(app).project.isOpen() && !peer(app).project.indexing(); }, 600)) {
    return times;
  }
  frames(2);
  const auto entry = w.find("main.qorl");
  if (!entry) return ok = false, times;
  w.doubleClick(*entry);
  if (!until([&] { return peer(app).tabs.hasActive(); }, 30)) return times;
  w.click(800, 700);
  timed();
  for (int i = 0; i < 40; ++i) w.key("up");
  timed();
  // Keys one a frame, as typed.
  for (int i = 0; i < 25; ++i) {
    w.key("down");
    timed();
  }
  w.key("left");
  timed();
  for (int i = 0; i < 4; ++i) {
    w.key("backspace");
    timed();
  }
  for (char c : std::string("cellar")) {
    w.text(std::string(1, c));
    timed();
  }
  w.key("ctrl+s");
  frames(40);  // the peek's rest
  for (int i = 0; i < 7; ++i) {
    w.key("backspace");
    timed();
  }
  w.text("   shed");
  timed();
  w.key("ctrl+s");
  frames(20);
  // The nested bough played, rewound to its first fork, played to the end
  // along another path and saved under a name.
  // A text of the right panel, once the panel has slid in.
  auto clickText = [&](std::string_view text) {
    const auto seen = [&] { return w.find(text, static_cast<float>(peer(app).panels.rightPanel().x)); };
    if (!until([&] { return !peer(app).panels.slideRunning() && seen().has_value(); }, 60)) return false;
    w.click(*seen());
    timed();
    return true;
  };
  w.key("f5");
  if (!clickText("Pick a rose") || !until([&] { return w.drew("Leave"); }, 60)) return times;
  w.key("alt+up");
  if (!clickText("Smell the roses") || !clickText("Leave")) return times;
  frames(10);
  const ui::Rect panel = peer(app).panels.rightPanel().bounds();
  const auto toolbar = peer(app).views.story.getToolbarLayout(panel);
  w.click(toolbar.x[2] + 18.0f, toolbar.y + 18.0f);  // Save
  if (!until([&] { return w.drew("Save name:"); }, 30)) return times;
  for (char c : std::string("run1")) {
    w.text(std::string(1, c));
    timed();
  }
  w.key("return");
  frames(10);
  // The flow graph, a node clicked.
  w.click(1256, 162);
  frames(30);
  if (const auto node = w.find("shed", static_cast<float>(peer(app).panels.rightPanel().x))) w.click(*node);
  frames(20);
  // The test runner on the gate: 100 runs, ten a frame.
  if (const auto tab = w.find("main.qorl", static_cast<float>(peer(app).panels.editorPanel().x))) w.click(*tab);
  timed();
  w.click(450, 700);
  timed();
  for (int i = 0; i < 40; ++i) w.key("up");
  for (int i = 0; i < 6; ++i) w.key("down");
  timed();
  w.click(1256, 90);
  frames(30);
  if (!clickText("Run Test") || !until([&] { return w.drew("Visits"); }, 30)) return times;
  // The locale panel's stamp and export.
  w.click(1256, 198);
  frames(30);
  if (!clickText("Stamp IDs") || !until([&] { return w.drew("IDs stamped"); }, 10)) return times;
  if (!clickText("Export CSV") || !until([&] { return w.drew("CSV exported"); }, 10)) return times;
  frames(20);
  return times;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_WriterWorkflow(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display (run under Xvfb)");
    return;
  }
  std::vector<double> all;
  double maxOpen = 0.0;
  double maxRest = 0.0;
  for (auto _ : state) {
    Session session;
    logging::Logger::initGlobal();
    std::string error;
    auto w = e2e::WindowDriver::open(error);
    if (!w) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::size_t openFrame = 0;
    bool ok = true;
    const auto times = replay(*w, openFrame, ok);
    w.reset();
    logging::Logger::deinitGlobal();
    anim::Animator::global().deinit();
    config::Settings::program = {};
    if (!ok) {
      state.SkipWithError("the replay did not reach its end");
      return;
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
      // The opening frame and the one after it (the first index hand-over).
      if (i == openFrame || i == openFrame + 1) {
        maxOpen = std::max(maxOpen, times[i]);
      } else {
        maxRest = std::max(maxRest, times[i]);
      }
    }
    all.insert(all.end(), times.begin(), times.end());
  }
  state.counters["frames"] = static_cast<double>(all.size());
  state.counters["p50_ms"] = percentile(all, 0.50);
  state.counters["p99_ms"] = percentile(all, 0.99);
  state.counters["max_ms"] = std::max(maxOpen, maxRest);
  state.counters["max_but_opening_ms"] = maxRest;
}
BENCHMARK(BM_WriterWorkflow)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
