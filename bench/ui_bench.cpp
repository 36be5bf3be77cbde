// Widgets without a GPU: the animator's per-frame update and a settings-dialog-sized
// frame of controls on the recording canvas, with heap allocations per frame.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "alloc_counter.h"
#include "anim/animator.h"
#include "rendering/recording_canvas.h"
#include "ui/controls.h"
#include "ui/text_input.h"
#include "ui/tooltip.h"

namespace {

void BM_AnimatorUpdate64(benchmark::State& state) {
  anim::Animator animator;
  for (int i = 0; i < 64; ++i) {
    const auto id = *animator.create(static_cast<anim::Easing>(i % 5), 100.0f + static_cast<float>(i));
    animator.setLoop(id, true);
    animator.start(id);
  }
  std::uint64_t now = 1;
  animator.update(now);
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    now += 16;
    animator.update(now);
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
  if (!created || !(*created)->loadFonts(14, 15)) {
    state.SkipWithError("canvas");
    return;
  }
  auto& canvas = **created;
  std::array<ui::TextInput, 4> fields;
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
  tooltip.update(1000, animator);
  const char* values[] = {"Nord", "On", "Off", "4", "Spaces", "Tabs", "Always", "Never", "Bottom", "Left"};
  std::size_t allocs = 0;
  auto frame = [&] {
    (void)canvas.beginFrame();
    int n = 0;
    for (int style = 0; style < 4; ++style) {
      for (int st = 0; st < 4; ++st, ++n) {
        const ui::controls::Button b{.label = "Apply",
                                     .secondary = n % 5 == 0 ? "Ctrl+S" : "",
                                     .z = 2.2f,
                                     .style = static_cast<ui::controls::Button::Style>(style),
                                     .state = static_cast<ui::controls::Button::State>(st),
                                     .icon = static_cast<std::uint8_t>(n % 24),
                                     .has_icon = n % 3 == 0};
        (void)b.render(canvas, 20.0f + static_cast<float>(st) * 130.0f, 20.0f + static_cast<float>(style) * 40.0f,
                       120, 28);
      }
    }
    for (int i = 0; i < 10; ++i) {
      const ui::controls::Toggle t{.z = 2.2f, .on = i % 2 == 0, .hovered = i % 3 == 0, .disabled = i == 9};
      (void)t.render(canvas, 560, 20.0f + static_cast<float>(i) * 30.0f);
      const ui::controls::Cycler c{.value = values[i],
                                   .value_width = 120,
                                   .z = 2.2f,
                                   .hovered = static_cast<ui::controls::Cycler::Part>(i % 3)};
      (void)c.render(canvas, 620, 20.0f + static_cast<float>(i) * 30.0f);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      (void)fields[i].render(canvas, i == 0, colors, 20, 200.0f + static_cast<float>(i) * 36.0f, 400, 28);
    }
    (void)tooltip.render(canvas, {1280, 800}, animator);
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

}  // namespace
