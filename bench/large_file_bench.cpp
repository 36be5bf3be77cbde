// Large files through the whole application (headless: recording canvas,
// fake host). A project holding one generated story is opened as a writer
// opens it, the story opened in a tab, and keys reach the App as the
// platform sends them: the key press, then the text event, then the next
// update and frame. Everything the App does for a keystroke is inside the
// figure: re-lexing, the gutter's change marks, the semantic colouring, the
// wrap map, the fold regions and the drawing.
// - BM_KeystrokeInStory/N: a letter typed, then taken back with Backspace, in
//   an N-line story. Goal: the 100,000-line figure within 1.5x of the
//   200-line one (the work follows the change, not the file). The frame
//   hands the edit to the semantic colouring thread as it would in the
//   window (the parses themselves run there meanwhile). Counter
//   main_bytes_per_key: heap bytes the main thread asked for per keystroke
//   (a copy of the text would be the story's size).
// - BM_SemanticColouringCatchesUp/N: one letter typed and the frames until
//   the story's semantic colouring has been rebuilt off the main thread, for
//   the latency of colouring after typing.
// - BM_KeyInBrokenStory/N/whole: a letter typed into an N-line story whose
//   text does not parse (an unclosed string halfway down), and the colouring
//   thread's own work for it. With whole=1 every key parses the whole text
//   again (what the thread did before it waited for the typing to settle);
//   with whole=0 a key parses the statements around the edit only. Counter
//   parsed_bytes_per_key.
// - BM_OpenLargeStory/MB: a project whose workspace reopens an N-megabyte
//   story (about 40,000 lines a megabyte) opened as a click on the recent
//   project opens it, then frames every 2 ms of wall time until the text is
//   read, lexed and coloured. Counters: open_to_text_ms (from the click to
//   the first frame showing the story's lines), open_to_colours_ms (to the
//   first frame showing them coloured), uncoloured_frames (frames showing
//   the lines before their colours), settled_ms (until nothing runs in the
//   background), longest_frame_ms (the click's own handling counts as a
//   frame) and frames drawn meanwhile; trim_ms, giving the memory freed on
//   the way back to the system once it settled (as the window does a second
//   later), and settled_per_text (settled_ms over open_to_text_ms: the
//   semantic colours of the whole story come last). Goals: no frame over
//   100 ms for 50 MB, settled within twice the text's time; none
//   uncoloured for 3 MB (about 120,000 lines), whose colours are ready
//   about when its text is.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "anim/animator.h"
#include "app/app.h"
#include "platform/event.h"
#include "core/line_diff.h"
#include "core/text_buffer.h"
#include "core/wrap_map.h"
#include "editor/code_editor.h"
#include "editor/line_counts.h"
#include "editor/semantic_follower.h"
#include "input/keys.h"
#include "platform/fake_host.h"
#include "rendering/recording_canvas.h"
#include "utils/memory.h"
#include "alloc_counter.h"
#include "headless_app.h"
#include "story_gen.h"
#include "support/app_peer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::peer;

class StoryWindow {
 public:
  explicit StoryWindow(std::size_t lines) {
    std::string tmpl = (fs::temp_directory_path() / "mirvel-large-file-bench-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    const std::string project = root_ + "/project";
    fs::create_directories(project + "/.mirvel");
    std::ofstream(project + "/.mirvel/project.json") << R"({"name": "Bench"})";
    path_ = project + "/main.qorl";
    std::ofstream(path_, std::ios::binary) << bench::generateStoryLines(lines);

    app_ = bench::makeHeadlessApp(host_);
    host_->size = {1600, 1000};
    peer(app_).projects.openPath(project);
    for (int i = 0; i < 20'000 && peer(app_).project.indexing(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      frame();
    }
    if (!peer(app_).documents.open(path_)) std::abort();
    // A large file is read on the loader's thread: its text first.
    for (int i = 0; i < 20'000 && peer(app_).workers.analysisPending(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      frame();
    }
    // The cursor at the end of a dialogue line in the middle, on screen.
    core::TextBuffer& b = peer(app_).code_editor->buffer();
    std::size_t line = b.lineCount() / 2;
    while (line < b.lineCount() && b.line(line).find(":Mara: \"Rich") == std::string_view::npos) ++line;
    if (line >= b.lineCount()) std::abort();
    b.primary() = core::Cursor::at(line, b.line(line).size());
    peer(app_).code_editor->requestCentre();
    settle();
  }
  ~StoryWindow() {
    app_->shutdown();
    app_.reset();
    anim::Animator::global().deinit();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void frame() {
    host_->wall_ns += 16'000'000;
    app_->update(static_cast<std::uint64_t>(host_->wall_ns / 1'000'000));
    if (!app_->render()) std::abort();
  }
  // Frames until background work for the story has landed.
  void settle() {
    for (int i = 0; i < 400; ++i) {
      frame();
      if (!peer(app_).workers.analysisPending()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frame();
  }
  void key(std::uint16_t scancode) {
    platform::Event e;
    e.type = platform::EventType::key_down;
    e.scancode = scancode;
    app_->handleEvent(e);
  }
  void text(std::string_view t) {
    platform::Event e;
    e.type = platform::EventType::text_input;
    e.text = std::string(t);
    app_->handleEvent(e);
  }
  // One letter typed (its press, then its text) or one Backspace, then the
  // frame that shows it.
  void keystroke(bool letter) {
    if (letter) {
      key(input::scancode::a + ('x' - 'a'));
      text("x");
    } else {
      key(input::scancode::backspace);
    }
    frame();
  }
  app::App& app() { return *app_; }

 private:
  std::string root_;
  std::string path_;
  std::unique_ptr<app::App> app_;
  platform::FakeHost* host_ = nullptr;
};

// About `lines` lines of dialogue in scenes of fifty, as a generated story
// of the size a writer's exported script reaches.
std::string dialogueStory(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  out += "=== opening {\n";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i && i % 50 == 0) out += "}\n=== scene_" + std::to_string(i) + " {\n";
    std::string text = "Step " + std::to_string(i);
    if (text.size() < 9) text.append(9 - text.size(), '.');
    out += "    :Mara: \"" + text + "\"\n";
  }
  out += "}\n";
  return out;
}

void BM_OpenLargeStory(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const bench::ScratchProject scratch("mirvel-open-bench");
  const std::string& project = scratch.project;
  const std::string path = project + "/big.qorl";
  std::ofstream(path, std::ios::binary) << dialogueStory(static_cast<std::size_t>(state.range(0)) * 1'000'000);
  std::ofstream(project + "/.mirvel/workspace.json")
      << R"({"open_tabs": [")" << path << R"("], "active_tab_index": 0, "sidebar_open": false})";

  double toText = 0, toColours = 0, uncoloured = 0, settled = 0, longest = 0, frames = 0, lines = 0, trimMs = 0;
  for (auto _ : state) {
    platform::FakeHost* host = nullptr;
    auto app = bench::makeHeadlessApp(host);
    host->size = {1600, 1000};
    const auto frame = [&] {
      host->wall_ns += 16'000'000;
      const auto t0 = Clock::now();
      app->update(static_cast<std::uint64_t>(host->wall_ns / 1'000'000));
      if (!app->render()) std::abort();
      return ms(Clock::now() - t0);
    };
    frame();
    const auto start = Clock::now();
    peer(app).projects.openPath(project);
    longest = ms(Clock::now() - start);
    frames = 0;
    toText = 0;
    toColours = 0;
    uncoloured = 0;
    for (int i = 0; i < 60'000; ++i) {
      longest = std::max(longest, frame());
      ++frames;
      const bool shown = peer(app).tabs.hasActive() && !peer(app).tabs.loading(*peer(app).tabs.bar().active) &&
                         peer(app).code_editor->buffer().lineCount() > 1;
      if (shown && toText == 0) toText = ms(Clock::now() - start);
      const bool coloured =
          shown && !peer(app).code_editor->lexed().pending && !peer(app).code_editor->tokens().empty();
      if (coloured && toColours == 0) toColours = ms(Clock::now() - start);
      if (shown && !coloured) ++uncoloured;
      if (shown && !peer(app).workers.analysisPending() && !peer(app).project.indexing()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    settled = ms(Clock::now() - start);
    lines = static_cast<double>(peer(app).code_editor->buffer().lineCount());
    // What the window pays a second after the work settled, when it gives
    // the memory the opening freed back to the system.
    const auto trimStart = Clock::now();
    utils::memory::returnFreeMemory();
    trimMs = ms(Clock::now() - trimStart);
    state.PauseTiming();
    app->shutdown();
    app.reset();
    anim::Animator::global().deinit();
    state.ResumeTiming();
  }
  state.counters["open_to_text_ms"] = toText;
  state.counters["open_to_colours_ms"] = toColours;
  state.counters["uncoloured_frames"] = uncoloured;
  state.counters["settled_ms"] = settled;
  state.counters["settled_per_text"] = toText > 0 ? settled / toText : 0.0;
  state.counters["longest_frame_ms"] = longest;
  state.counters["frames"] = frames;
  state.counters["lines"] = lines;
  state.counters["trim_ms"] = trimMs;
}
BENCHMARK(BM_OpenLargeStory)->Arg(3)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

// The loader's two sides for an N-megabyte story, each timed alone on one
// thread: the text (split into lines, change marks, wrap, word counts) and
// its colours (lexed whole, collapsed IDs and fold regions). The text waits
// for its colours only while they are less than a frame behind, so the
// lexing should take no longer than the text. Counters text_ms, lex_ms and
// their ratio lex_per_text.
void BM_LoaderSides(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const auto file =
      std::make_shared<const std::string>(dialogueStory(static_cast<std::size_t>(state.range(0)) * 1'000'000));
  double text_ms = 0, lex_ms = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      core::TextBuffer buffer;
      if (!buffer.load(file)) std::abort();
      core::line_diff::FileDiff diff;
      (void)diff.setBaseline(buffer.lines());
      (void)diff.recompute(buffer.lines());
      core::line_diff::releaseSearchMemory();
      core::WrapMap wrap;
      wrap.recompute(buffer.lines(), 1400.0f, 8.0f);
      editor::LineCounts counts;
      counts.update(buffer.lines());
      benchmark::DoNotOptimize(counts);
    }
    text_ms += ms(Clock::now() - t0);
    t0 = Clock::now();
    {
      auto lexed = editor::CodeEditor::lexStory(std::string_view(*file), nullptr);
      benchmark::DoNotOptimize(lexed);
    }
    lex_ms += ms(Clock::now() - t0);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["text_ms"] = text_ms / n;
  state.counters["lex_ms"] = lex_ms / n;
  state.counters["lex_per_text"] = lex_ms / std::max(text_ms, 1e-9);
}
BENCHMARK(BM_LoaderSides)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInStory(benchmark::State& state) {
  StoryWindow w(static_cast<std::size_t>(state.range(0)));
  bool letter = true;
  const std::size_t bytes = bench::tAllocatedBytes;
  for (auto _ : state) {
    w.keystroke(letter);
    letter = !letter;
  }
  state.counters["main_bytes_per_key"] = benchmark::Counter(
      static_cast<double>(bench::tAllocatedBytes - bytes) / static_cast<double>(std::max<benchmark::IterationCount>(
                                                                  state.iterations(), 1)));
  state.counters["lines"] = static_cast<double>(peer(w.app()).code_editor->buffer().lineCount());
}
BENCHMARK(BM_KeystrokeInStory)->Arg(200)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SemanticColouringCatchesUp(benchmark::State& state) {
  StoryWindow w(static_cast<std::size_t>(state.range(0)));
  bool letter = true;
  for (auto _ : state) {
    w.keystroke(letter);
    letter = !letter;
    w.settle();
  }
}
BENCHMARK(BM_SemanticColouringCatchesUp)->Arg(200)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_KeyInBrokenStory(benchmark::State& state) {
  std::string text = bench::generateStoryLines(static_cast<std::size_t>(state.range(0)));
  const bool whole = state.range(1) != 0;
  // A quote typed before a line's text, halfway down: the line's string
  // closes early and the next one never does.
  const std::size_t broken = text.find(":Narrator: \"", text.size() / 2) + 11;
  editor::SemanticFollower follower;
  follower.reset(text);
  if (!follower.colour() || !follower.apply(std::vector<editor::TextEdit>{{broken, 0, "\""}}) || follower.colour()) {
    state.SkipWithError("the story does not break as meant");
    return;
  }
  std::size_t at = text.find('\n', broken) + 1;
  std::size_t parsed = 0;
  bool letter = true;
  for (auto _ : state) {
    const std::vector<editor::TextEdit> edit{letter ? editor::TextEdit{at, 0, "x"} : editor::TextEdit{at, 1, ""}};
    letter = !letter;
    if (!follower.apply(edit)) state.SkipWithError("edit past the end");
    benchmark::DoNotOptimize(whole ? follower.colour() : follower.colourSoon());
    parsed += follower.lastParsedBytes();
  }
  state.counters["parsed_bytes_per_key"] =
      benchmark::Counter(static_cast<double>(parsed) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
}
BENCHMARK(BM_KeyInBrokenStory)->Args({100'000, 1})->Args({100'000, 0})->Unit(benchmark::kMillisecond);

}  // namespace
