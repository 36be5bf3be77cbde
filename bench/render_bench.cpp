// Sprite batching and frame building without a GPU: the cost of adding instances
// and of an editor-sized frame of text and rectangles.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "embedded/assets.h"
#include "rendering/frame_builder.h"
#include "rendering/recording_canvas.h"

namespace {

// Each iteration builds one frame of 100,000 instances, all with the same first argument to
// addInstance, so the time covers adding them and starting the frame, with no text or canvas
// involved.
void BM_AddInstance(benchmark::State& state) {
  rendering::FrameBuilder frame;
  rendering::SpriteData sprite;
  sprite.width = 10;
  sprite.height = 10;
  std::size_t allocs = 0;
  for (auto _ : state) {
    frame.begin();
    const std::size_t before = bench::gAllocations.load();
    for (int i = 0; i < 100000; ++i) {
      // The mask wraps x at 1024: i = 1023 gives 1023 and i = 1024 gives 0 again, so positions
      // vary without growing with i.
      sprite.x = static_cast<float>(i & 1023);
      if (!frame.addInstance(1, sprite)) state.SkipWithError("addInstance failed");
    }
    // Overwritten on every pass, so the counter reports the last frame alone, not a sum or an
    // average.
    allocs = bench::gAllocations.load() - before;
    benchmark::DoNotOptimize(frame.batches().data());
  }
  state.counters["batches"] = static_cast<double>(frame.batchesInUse());
  state.counters["allocs/frame"] = static_cast<double>(allocs);
  // The factor has to match the inner loop's bound, or the items-per-second rate is no longer per
  // instance.
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_AddInstance)->Unit(benchmark::kMicrosecond);

// 80 lines of 125 characters (10,000 glyphs) in the code font, each line with its
// background rectangle drawn first, plus gutter numbers and a scrolled clip.
void BM_EditorFrame(benchmark::State& state) {
  auto created = rendering::RecordingCanvas::create();
  if (!created) {
    state.SkipWithError("canvas");
    return;
  }
  auto& canvas = **created;
  if (!canvas.updateAtlas(rendering::FontSlot::code, embedded::assets::find("fonts/JetBrainsMono-Regular.ttf"), 14)) {
    state.SkipWithError("font");
    return;
  }
  std::vector<std::string> lines;
  // 88 characters, so two copies (176) are appended before the loop stops and the line is cut to
  // 125.
  const std::string sample = "    let greeting = \"Hello, traveller\" // a line of dialogue\t{ value: 42 } -> next_bough ";
  for (int i = 0; i < 80; ++i) {
    std::string line;
    while (line.size() < 125) line += sample;
    line.resize(125);
    // Puts the X in column i, since i stays below 100, which makes all 80 lines differ from one
    // another.
    line[static_cast<std::size_t>(i) % 100] = 'X';
    lines.push_back(line);
  }
  std::vector<std::string> numbers;
  for (int i = 0; i < 80; ++i) numbers.push_back(std::to_string(i + 1));
  const rendering::Color text{0.9f, 0.9f, 0.9f, 1};
  const rendering::Color band{0.2f, 0.22f, 0.28f, 1};
  std::size_t allocs = 0;
  std::size_t glyphs = 0;
  // Shared by the warm-up call and the timed loop, so both do identical work; glyphs restarts at
  // zero to hold one frame's count.
  auto frame = [&] {
    glyphs = 0;
    (void)canvas.beginFrame();
    auto saved = canvas.pushScissor({0, 0, 1400, 1400});
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Rows are 17 high: the last starts at 1343 and ends at 1360, inside the 1400-high clip.
      const float y = static_cast<float>(i) * 17.0f;
      (void)canvas.addInstance(0, rendering::flatSprite(band, 0, y, 1400, 17));
      (void)canvas.drawText(rendering::FontSlot::code, numbers[i], text, 4, y);
      (void)canvas.drawText(rendering::FontSlot::code, lines[i], text, 48, y);
      // Counts bytes, spaces and tabs included: 80 * 125 plus 151 digits for the numbers 1 to 80
      // gives 10,151.
      glyphs += lines[i].size() + numbers[i].size();
    }
    // Popped only when the push returned a value to restore.
    if (saved) (void)canvas.popScissor(*saved);
    (void)canvas.endFrame();
  };
  frame();  // the first frame creates the batches and asks the font for kerning pairs
  for (auto _ : state) {
    const std::size_t before = bench::gAllocations.load();
    frame();
    allocs = bench::gAllocations.load() - before;
    benchmark::DoNotOptimize(canvas.frame().batches().data());
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["batches"] = static_cast<double>(canvas.frame().batchesInUse());
  state.counters["groups"] = static_cast<double>(canvas.frame().groups().size());
  state.counters["allocs/frame"] = static_cast<double>(allocs);
}
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
