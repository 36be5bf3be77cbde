// The file tree on a generated project of 10,000 files in 200 folders, all
// expanded: the change check (hashing what the tree would show from the disk,
// warm cache; with the folders quiet and with every folder just changed), a reload that keeps expansion and selection, and painting one
// visible page (with the heap allocations per steady frame, which should be 0).
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "alloc_counter.h"
#include "config/theme.h"
#include "embedded/assets.h"
#include "rendering/recording_canvas.h"
#include "ui/views/file_tree.h"

namespace {

constexpr std::array<std::string_view, 1> kScripts = {".qorl"};

// 200 folders ("chapter_NNN") of 50 scripts each, plus a hidden locale folder
// beside one script per folder and a few files that are not shown.
class Project {
 public:
  Project() {
    root_ = std::filesystem::temp_directory_path() / ("mirvel-tree-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    for (int d = 0; d < 200; ++d) {
      const auto folder = root_ / ("chapter_" + std::to_string(1000 + d).substr(1));
      std::filesystem::create_directories(folder);
      for (int f = 0; f < 50; ++f) std::ofstream(folder / ("scene_" + std::to_string(f) + ".qorl")) << "== start\n";
      std::filesystem::create_directories(folder / "scene_0.locales");
      std::ofstream(folder / "notes.txt") << "x";
    }
  }
  ~Project() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string root() const { return root_.string(); }
  // Folder times as the last edit left them: an hour ago (a quiet project),
  // or now (every folder just changed, so every one is listed again).
  void stampFolders(bool recent) {
    const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
      if (e.is_directory()) ::utimensat(AT_FDCWD, e.path().c_str(), recent ? now : old, 0);
    }
    ::utimensat(AT_FDCWD, root_.c_str(), recent ? now : old, 0);
  }

 private:
  std::filesystem::path root_;
};

Project& project() {
  static Project p;
  return p;
}

// A loaded tree with every folder expanded and a few rows selected.
void expandAll(ui::FileTree& tree) {
  tree.setAllowedExtensions(kScripts);
  tree.loadRoot(project().root());
  for (std::size_t i = tree.entries().size(); i-- > 0;) {
    if (tree.entries()[i].isDirectory) (void)tree.toggleExpand(i);
  }
  tree.selectOnly(120);
}

// The usual case: the check every 3 s while the folders are quiet.
void BM_ChangeCheck(benchmark::State& state) {
  project().stampFolders(false);
  ui::FileTree tree;
  expandAll(tree);
  (void)tree.checkForChanges();  // stores the hash of the expanded tree
  for (auto _ : state) {
    const bool reloaded = tree.checkForChanges();
    if (reloaded) state.SkipWithError("an unchanged tree reloaded");
  }
  state.counters["entries"] = static_cast<double>(tree.entries().size());
}
BENCHMARK(BM_ChangeCheck)->Unit(benchmark::kMillisecond);

// The worst case: every folder changed within the last two seconds, so the
// check lists all 201 folders from the disk.
void BM_ChangeCheckEveryFolderChanged(benchmark::State& state) {
  project().stampFolders(true);
  ui::FileTree tree;
  expandAll(tree);
  (void)tree.checkForChanges();
  for (auto _ : state) {
    if (tree.checkForChanges()) state.SkipWithError("an unchanged tree reloaded");
  }
  state.counters["entries"] = static_cast<double>(tree.entries().size());
}
BENCHMARK(BM_ChangeCheckEveryFolderChanged)->Unit(benchmark::kMillisecond);

void BM_ReloadPreservingState(benchmark::State& state) {
  ui::FileTree tree;
  expandAll(tree);
  for (auto _ : state) tree.reloadPreservingState();
  state.counters["entries"] = static_cast<double>(tree.entries().size());
  state.counters["selected"] = static_cast<double>(tree.selection().size());
}
BENCHMARK(BM_ReloadPreservingState)->Unit(benchmark::kMillisecond);

// One sidebar page (1000 points tall) scrolled into the middle of the tree.
void BM_PaintPage(benchmark::State& state) {
  auto created = rendering::RecordingCanvas::create();
  if (!created) {
    state.SkipWithError("canvas");
    return;
  }
  auto& canvas = **created;
  if (!canvas.updateAtlas(rendering::FontSlot::ui, embedded::assets::find("fonts/Barlow-Medium.ttf"), 15)) {
    state.SkipWithError("font");
    return;
  }
  ui::FileTree tree;
  expandAll(tree);
  tree.setTitle("garden");
  const config::Theme& theme = config::Theme::themes[0];
  const float L = canvas.fontAtlas(rendering::FontSlot::ui)->lineHeight();
  const auto area = ui::ViewArea::fromRect({48, 36, 300, 1000}, 0, 36, 5000 * L);
  auto frame = [&] {
    (void)canvas.beginFrame();
    if (!tree.paint(canvas, area, theme)) state.SkipWithError("paint");
    (void)canvas.endFrame();
  };
  frame();
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    frame();
    allocs = bench::gAllocations.load() - before;
  }
  const auto rows = tree.visibleRows(area, L);
  state.counters["rows"] = static_cast<double>(rows.last - rows.first);
  state.counters["allocs/frame"] = static_cast<double>(allocs);
}
BENCHMARK(BM_PaintPage)->Unit(benchmark::kMicrosecond);

}  // namespace
