// Widgets without a GPU: the animator's per-frame update and a settings-dialog-sized
// frame of controls on the recording canvas, with heap allocations per frame;
// the State page drawing a large save.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "alloc_counter.h"
#include "anim/animator.h"
#include "dialogs/active_dialog.h"
#include "rendering/recording_canvas.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/tab_bar.h"
#include "ui/text_input.h"
#include "ui/tooltip.h"
#include "ui/views/state_view.h"

namespace {

// Sixty-four looping animations run on a hand-made clock that moves 16 units per iteration, so the
// work doesn't depend on real time, and looping keeps them from finishing however long the
// benchmark runs.
void BM_AnimatorUpdate64(benchmark::State& state) {
  anim::Animator animator;
  for (int i = 0; i < 64; ++i) {
    // The easing cycles through five values and the second argument runs from 100 to 163, so the
    // animations differ from one another instead of moving in step.
    const auto id = *animator.create(static_cast<anim::Easing>(i % 5), 100.0f + static_cast<float>(i));
    animator.setLoop(id, true);
    animator.start(id);
  }
  std::uint64_t now = 1;
  // One update before the loop takes whatever is done only once out of both the time and the
  // allocation count.
  animator.update(now);
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    now += 16;
    animator.update(now);
    // The difference replaces the previous one, so the counter reports the last iteration alone,
    // not a sum or an average.
    allocs = bench::gAllocations.load() - before;
    benchmark::DoNotOptimize(animator.getValue(1));
  }
  state.counters["allocs/update"] = static_cast<double>(allocs);
}
BENCHMARK(BM_AnimatorUpdate64)->Unit(benchmark::kNanosecond);

// 40 controls: 16 buttons (every style and state, some with icons or a shortcut),
// 10 toggles, 10 cyclers, four text fields with selections, and a shown tooltip.
void BM_SettingsFrame(benchmark::State& state) {
  auto created = rendering::RecordingCanvas::create();
  // SkipWithError only marks the run as failed; the return is needed to leave the function. The
  // order of the test matters too, because the canvas can be dereferenced only once creation has
  // succeeded.
  if (!created || !(*created)->loadFonts(14, 15)) {
    state.SkipWithError("canvas");
    return;
  }
  auto& canvas = **created;
  std::array<ui::TextInput, 4> fields;
  // The last text holds a two-byte UTF-8 character, so its 12 characters take 13 bytes and one
  // field measures non-ASCII text. The space after the second escape also ends it.
  const char* texts[] = {"JetBrains Mono", "14", "/home/writer/stories/garden", "caf\xC3\xA9 au lait"};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].setText(texts[i]);
    fields[i].anchor = 1;
    fields[i].has_anchor = true;
  }
  const ui::TextInput::Colors colors{{0.1f, 0.1f, 0.12f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.4f, 0.4f, 0.5f, 1},
                                     {0.2f, 0.3f, 0.6f, 1}};
  anim::Animator animator;
  ui::Tooltip tooltip;
  tooltip.request("Reset every setting to its default", {600, 400, 80, 28}, ui::Tooltip::Placement::below, 1, animator);
  // The tooltip is brought to its shown state here. The frame itself never calls update on it or
  // on the animator, so the clock stands still between frames.
  tooltip.update(1000, animator);
  const char* values[] = {"Nord", "On", "Off", "4", "Spaces", "Tabs", "Always", "Never", "Bottom", "Left"};
  std::size_t allocs = 0;
  auto frame = [&] {
    (void)canvas.beginFrame();
    // n runs on across both loops, from 0 to 15, so that icons and shortcuts fall on different
    // styles and states.
    int n = 0;
    for (int style = 0; style < 4; ++style) {
      for (int st = 0; st < 4; ++st, ++n) {
        // Every third button has an icon and every fifth a shortcut: six and four of the 16, with
        // both at n = 0 and n = 15. The last one, style 3 and state 3, stands at x = 20 + 390 =
        // 410 and y = 20 + 120 = 140.
        const ui::controls::Button b{.label = "Apply",
                                     .secondary = n % 5 == 0 ? "Ctrl+S" : "",
                                     .z = 2.2f,
                                     .style = static_cast<ui::controls::Button::Style>(style),
                                     .state = static_cast<ui::controls::Button::State>(st),
                                     .icon = static_cast<std::uint8_t>(n % 24),
                                     .has_icon = n % 3 == 0};
        (void)b.render(canvas,
                       {20.0f + static_cast<float>(st) * 130.0f, 20.0f + static_cast<float>(style) * 40.0f, 120, 28});
      }
    }
    // The bound must not pass the length of values, which is indexed by i. The last toggle
    // combines flags: for i = 9 it is off, hovered and disabled at once.
    for (int i = 0; i < 10; ++i) {
      const ui::controls::Toggle t{.z = 2.2f, .on = i % 2 == 0, .hovered = i % 3 == 0, .disabled = i == 9};
      (void)t.render(canvas, 560, 20.0f + static_cast<float>(i) * 30.0f);
      const ui::controls::Cycler c{.value = values[i],
                                   .value_width = 120,
                                   .z = 2.2f,
                                   .hovered = static_cast<ui::controls::Cycler::Part>(i % 3)};
      (void)c.render(canvas, 620, 20.0f + static_cast<float>(i) * 30.0f);
    }
    // The rows start at y = 200, below the last row of buttons, which ends at 140 + 28 = 168. Only
    // the first field gets true as its second argument.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      (void)fields[i].render(canvas, i == 0, colors, {20, 200.0f + static_cast<float>(i) * 36.0f, 400, 28});
    }
    (void)tooltip.paint(canvas, {0, 0, 1280, 800}, config::activeTheme(), animator);
    (void)canvas.endFrame();
  };
  frame();  // glyphs and batches are created by the first frame
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    frame();
    allocs = bench::gAllocations.load() - before;
    benchmark::DoNotOptimize(canvas.frame().batches().data());
  }
  state.counters["instances"] = static_cast<double>(canvas.instances().size());
  state.counters["allocs/frame"] = static_cast<double>(allocs);
}
BENCHMARK(BM_SettingsFrame)->Unit(benchmark::kMicrosecond);

// The menu bar with the Edit dropdown open (20 rows, one hovered), a 9-row editor
// context menu and a dialog's chrome with Save, Close Without Saving and Cancel.
void BM_MenusAndDialogFrame(benchmark::State& state) {
  auto created = rendering::RecordingCanvas::create();
  if (!created || !(*created)->loadFonts(14, 15)) {
    state.SkipWithError("canvas");
    return;
  }
  auto& canvas = **created;
  ui::MenuBar bar;
  // The open menu and the hovered rows are set directly, so no mouse event has to be played and
  // the frame measures drawing alone.
  bar.open_menu = 1;
  bar.hovered = 4;
  ui::ContextMenu context;
  context.openEditorMenu(std::string_view("Mara"), true, 700, 300);
  context.hovered = 8;
  ui::Dialog dialog;
  dialog.layout = ui::Dialog::Layout::message;
  dialog.buttons = {ui::DialogButton::save, ui::DialogButton::close_without_saving, ui::DialogButton::cancel};
  dialog.hovered_button = ui::DialogButton::cancel;
  std::size_t allocs = 0;
  auto frame = [&] {
    (void)canvas.beginFrame();
    (void)bar.paint(canvas, {0, 0, 1280, 800}, config::activeTheme());
    (void)context.paint(canvas, {0, 0, 1280, 800}, config::activeTheme());
    // The rectangle is worked out anew in each frame, so its layout is part of the measured time.
    // It must come first, because the chrome and the button row are both placed from it.
    const ui::Rect r = dialog.rect(canvas, {0, 0, 1280, 800});
    (void)ui::drawDialogChrome(canvas, r, config::activeTheme());
    (void)dialog.renderButtons(canvas, r.x, r.width, dialog.buttonRowTop(canvas, r.y));
    (void)canvas.endFrame();
  };
  // As in the settings frame, the first drawing is left out, so the allocation count describes a
  // repeated frame.
  frame();
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    frame();
    allocs = bench::gAllocations.load() - before;
    benchmark::DoNotOptimize(canvas.frame().batches().data());
  }
  state.counters["instances"] = static_cast<double>(canvas.instances().size());
  state.counters["allocs/frame"] = static_cast<double>(allocs);
}
BENCHMARK(BM_MenusAndDialogFrame)->Unit(benchmark::kMicrosecond);

// Over 100 tabs, each walking to the last tab: 0 a tab hit test, 1 a close-box hit
// test, 2 a drag move past the end, 3 a press and drop of the last tab onto the
// first (and back, every other iteration), 4 all of them in one go.
void BM_TabBar(benchmark::State& state) {
  auto created = rendering::RecordingCanvas::create();
  if (!created || !(*created)->loadFonts(14, 15)) {
    state.SkipWithError("canvas");
    return;
  }
  auto& canvas = **created;
  ui::TabBar bar;
  for (int i = 0; i < 100; ++i) {
    // The number makes every path distinct, giving tabs 0 to 99; the index 99 used below for the
    // last tab depends on this count.
    const std::string name = "scene_" + std::to_string(i) + ".qorl";
    (void)bar.openTab("/project/" + name, name, static_cast<std::uint64_t>(i), 0);
  }
  const ui::Rect strip{0, 0, 1280, ui::TabBar::kHeight};
  // This is the right edge of the last tab, measured once outside the timed loop. The probes are
  // offsets from it: end - 5 and end - 14 fall inside the edge, end + 10 past it.
  const float end = bar.tabX(canvas, 99, 0) + bar.tabWidth(canvas, 99);
  const auto op = state.range(0);
  std::size_t allocs = 0;
  bool toFront = true;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    if (op == 0 || op == 4) benchmark::DoNotOptimize(bar.hitTestTab(strip, canvas, end - 5, 20));
    if (op == 1 || op == 4) benchmark::DoNotOptimize(bar.hitTestClose(strip, canvas, end - 14, 18));
    if (op == 2 || op == 4) {
      // The drag state is written by hand before every move, so this case times the move handler
      // without a press before it.
      bar.pressed = 0;
      bar.drag_started = true;
      bar.handleMouseMove(strip, canvas, end + 10, 20);
    }
    if (op == 3 || op == 4) {
      // Press the last tab (or the first), drag it to the other end and drop.
      (void)bar.handleClick(strip, canvas, toFront ? end - 40 : 5, 5);
      bar.handleMouseMove(strip, canvas, toFront ? 2 : end + 10, 20);
      bar.handleDrop();
      // Turning the direction round keeps the order from drifting. Dropping the last tab at the
      // front gives 99, 0, ..., 98; the next iteration takes the first tab to the end and restores
      // 0 to 99. Each iteration therefore moves a tab across the whole bar.
      toFront = !toFront;
    }
    allocs = bench::gAllocations.load() - before;
  }
  state.counters["allocs/op"] = static_cast<double>(allocs);
}
// DenseRange includes both ends, so this registers five runs, one for each op.
BENCHMARK(BM_TabBar)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The preview of line 40 of a 50 MB file on disk.
void BM_PreviewFromDisk(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "mirvel-preview-bench.qorl";
  {
    // The stream has a block of its own so that its destructor flushes and closes the file before
    // the preview reads it. Binary mode keeps each newline one byte, and trunc replaces a file
    // left by an earlier run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string line = "    Mara: \"The garden gate creaks open, and the light goes amber.\" #mood\n";
    // Whole lines are written until the total reaches 50 MiB, so the file ends on a line boundary.
    // With 73 bytes a line that is 718,203 lines, or 52,428,819 bytes, 19 over the limit.
    for (std::size_t written = 0; written < 50u * 1024 * 1024; written += line.size()) out << line;
  }
  dialogs::LocationListDialog list;
  list.locations.push_back({path.string(), 40, 1});
  ui::Dialog dialog;
  dialog.selected_row = 0;
  // A default-constructed lookup offers no open tab, which leaves the file on disk as the source
  // of the preview.
  const dialogs::OpenTabLookup none;
  for (auto _ : state) {
    list.updatePreview(dialog, none);
    benchmark::DoNotOptimize(dialog.preview_count);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_PreviewFromDisk)->Unit(benchmark::kMicrosecond);

// The preview of line 40 of an open 100,000-line tab.
void BM_PreviewFromOpenTab(benchmark::State& state) {
  core::TextBuffer open;
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "    Mara: \"Line " + std::to_string(i) + " of the garden.\"\n";
  (void)open.load(text);
  dialogs::LocationListDialog list;
  list.locations.push_back({"/project/garden.qorl", 40, 1});
  ui::Dialog dialog;
  dialog.selected_row = 0;
  // The lookup ignores the path and returns the same buffer for any request, so the file named in
  // the list need not exist. It holds a reference to the local buffer and must not outlive it.
  const dialogs::OpenTabLookup lookup = [&](std::string_view) -> const core::TextBuffer* { return &open; };
  // A first call outside the loop keeps one-time growth of the preview's storage out of the
  // allocation count.
  list.updatePreview(dialog, lookup);
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    list.updatePreview(dialog, lookup);
    allocs = bench::gAllocations.load() - before;
    benchmark::DoNotOptimize(dialog.preview_count);
  }
  state.counters["allocs/op"] = static_cast<double>(allocs);
}
BENCHMARK(BM_PreviewFromOpenTab)->Unit(benchmark::kNanosecond);

// The State page showing a save of a long playthrough: one frame of the page
// with range(0) visit counters in the save (every bough, fork and choice
// passed keeps one), drawn in a right panel of 700 points.
void BM_StateViewLargeSave(benchmark::State& state) {
  auto created = rendering::RecordingCanvas::create();
  if (!created || !(*created)->loadFonts(14, 15)) {
    state.SkipWithError("canvas");
    return;
  }
  auto& canvas = **created;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mirvel_state_view_bench";
  std::filesystem::create_directories(dir / ".mirvel/saves");
  const std::string path = (dir / ".mirvel/saves/long.json").string();
  {
    std::ofstream out(path);
    out << "{\"__version\":2";
    // Each entry brings its own leading comma, so the JSON stays valid even with no entries. The
    // offset of 1000000 gives all keys the same length: i = 0 writes "c1000000":{"visit":0} and i
    // = 19999 writes the key c1019999.
    for (std::int64_t i = 0; i < state.range(0); ++i) out << ",\"c" << (1000000 + i) << "\":{\"visit\":" << i << "}";
    out << "}";
  }
  ui::StateView view;
  view.setProjectRoot(dir.string());
  view.setIndex(std::vector<ui::StateView::IndexFile>{});
  view.openSave(path);
  const ui::ViewArea area = ui::ViewArea::fromRect({1200, 36, 700, 1000}, 0, 0, 0);
  auto frame = [&] {
    (void)canvas.beginFrame();
    (void)view.paint(canvas, area, config::activeTheme());
    (void)canvas.endFrame();
  };
  frame();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(canvas.frame().batches().data());
  }
  // Reported beside the instance count, this shows whether the amount drawn grows with the save or
  // stays with what fits the panel.
  state.counters["rows"] = static_cast<double>(view.entries.size());
  state.counters["instances"] = static_cast<double>(canvas.instances().size());
  // The library may call this function several times for one argument, so each call builds its
  // directory afresh and removes it only after the last frame.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StateViewLargeSave)->Arg(300)->Arg(3000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
