// One frame of the welcome page (three recent projects, one hovered) and one
// of the command palette open over it, drawn on the recording canvas: time
// and heap allocations per steady frame (goal: none).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "alloc_counter.h"
#include "config/project.h"
#include "config/theme.h"
#include "input/key_bindings.h"
#include "rendering/recording_canvas.h"
#include "ui/views/command_palette.h"
#include "ui/views/welcome_view.h"

namespace {

// Both the stored open times and the view's clock come from this constant, so the ages of the
// recent projects are the same on every run.
constexpr std::int64_t kNow = 1'700'000'000;

struct Host : ui::PaletteHost {
  input::BindingTable table = input::defaultKeyBindings();
  std::string_view projectRoot() const override { return {}; }
  const input::BindingTable& bindings() const override { return table; }
  std::string toggleLabel(input::AppAction) const override { return "Open Files"; }
};

// A configuration home with three recent projects, made once.
class Recents {
 public:
  Recents() {
    // A writable string is needed because mkdtemp replaces the six X's in place.
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-welcome-bench-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    std::filesystem::create_directories(root_ + "/config/mirvel");
    config::Project::Recents list;
    const char* names[] = {"The Lighthouse Keeper", "Market Day", "Old Draft"};
    for (int i = 0; i < 3; ++i) {
      const std::string path = root_ + "/project" + std::to_string(i);
      // The third project is listed but its folder is never created, so the list also holds an
      // entry whose path does not exist.
      if (i < 2) {
        std::filesystem::create_directories(path);
        (void)config::Project::writeProjectConfig(path, {names[i], i == 0 ? "A branching mystery" : ""});
      }
      // Newest first, an hour apart: i = 0 gives 1,699,996,400 and i = 2 gives 1,699,989,200.
      list.push_back({names[i], path, kNow - 3600 * (i + 1)});
    }
    (void)config::Project::writeRecents(*config::Project::mirvelConfigPath("recents.json"), list);
  }
  ~Recents() {
    // With an error code, a failed removal does not throw filesystem_error out of the destructor,
    // which would end the program.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::string root_;
};

std::unique_ptr<rendering::RecordingCanvas> makeCanvas() {
  auto canvas = rendering::RecordingCanvas::create();
  if (!canvas || !(*canvas)->loadFonts(14, 15)) std::abort();
  return std::move(*canvas);
}

void BM_WelcomeFrame(benchmark::State& state) {
  // Static because the benchmark library may call this function several times while it settles on
  // an iteration count. It must come before reload(), since its constructor sets XDG_CONFIG_HOME
  // and writes the list.
  static Recents recents;
  auto canvas = makeCanvas();
  ui::WelcomeView view;
  view.reload();
  const ui::Rect rect{0, 0, 1200, 800};
  const auto metrics = ui::WelcomeMetrics::from(*canvas);
  const auto layout = ui::WelcomeView::layout(rect, 0, metrics);
  // The pointer is placed once, 20 units in from the layout's card origin, so the hover is already
  // set when timing starts.
  view.handleMouseMove(ui::ViewArea::fromRect(rect, 0, 0, 0), metrics, layout.x0 + 20, layout.cards + 20);
  view.now_unix = kNow;
  const auto area = ui::ViewArea::fromRect(rect, 0, 0, 0);
  const config::Theme& theme = config::activeTheme();
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    (void)canvas->beginFrame();
    (void)view.paint(*canvas, area, theme);
    (void)canvas->endFrame();
    // Overwritten on each pass, so the counter reports the last frame alone: passes with 12, 0 and
    // 0 allocations report 0, not 4.
    allocs = bench::gAllocations.load() - before;
  }
  state.counters["allocs/frame"] = static_cast<double>(allocs);
}
BENCHMARK(BM_WelcomeFrame)->Unit(benchmark::kMicrosecond);

// Paints the palette alone, without the welcome page beneath it. Opening it and typing the query
// happen before the loop, so neither is in the frame time.
void BM_PaletteFrame(benchmark::State& state) {
  auto canvas = makeCanvas();
  // Declared before the palette, which is given its address, so it is destroyed after it.
  Host host;
  ui::CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();
  palette.handleTextInput("o");
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    (void)canvas->beginFrame();
    (void)palette.paint(*canvas, {0, 0, 1280, 800}, config::activeTheme());
    (void)canvas->endFrame();
    allocs = bench::gAllocations.load() - before;
  }
  state.counters["allocs/frame"] = static_cast<double>(allocs);
}
BENCHMARK(BM_PaletteFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
