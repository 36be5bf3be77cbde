// The right panel's "Test" view: plays one bough of a story many times with
// random choices and lists how often each bough was visited over all runs.
//
// `startTest` compiles the story once; the shell's per-frame update calls
// `step`, which performs at most kRunsPerFrame runs, so the window keeps
// drawing during a long test. Each run builds a fresh machine from the kept
// bytecode, seeds the runner's xoshiro256++ generator from 8 bytes of the
// system's random source (through SplitMix64), optionally loads the test's
// save (read once per test), starts at the bough and answers every fork with
// a uniform pick. A run is bounded by an instruction budget, so a story that
// loops without reaching a fork or its end fails that run instead of freezing
// the window; a fork without choices ends its run too. Failed runs count as
// runs and add no visits; the view counts them and keeps the first one's
// reason (with the file and line of a runtime error), so a story that fails
// half its runs never passes for one that visits less.
//
// Visits are tallied per global slot index while the test runs; names are
// attached once, when the test is done.
#pragma once

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/bytecode.h"
#include "input/keys.h"
#include "frontend/token.h"
#include "platform/clipboard.h"
#include "rendering/canvas.h"
#include "runtime/vm.h"
#include "ui/rect.h"
#include "ui/text_input.h"
#include "ui/views/view_area.h"
#include "utils/random.h"
#include "utils/result.h"

namespace config {
struct Theme;
}
namespace module {
class Module;
}

namespace ui {

class TestView {
 public:
  enum class State : std::uint8_t { idle = 0, running = 1, done = 2, failed = 3 };

  static constexpr std::size_t kRunsPerFrame = 10;
  static constexpr std::uint64_t kDefaultRuns = 100;
  static constexpr std::size_t kRunsFieldCapacity = 132;  // bytes
  // Instructions one run may take before it is abandoned (a looping story).
  static constexpr std::uint64_t kRunStepBudget = 2'000'000;
  static constexpr float kHeaderHeight = kPanelHeaderHeight;
  static constexpr float kRowTop = 48.0f;
  static constexpr float kFieldWidth = 80.0f;
  static constexpr float kRowHeight = 24.0f;
  static constexpr float kInset = 12.0f;      // text and rules from the panel's sides
  static constexpr float kLabelGap = 8.0f;    // "Runs:" to its field
  static constexpr float kFieldGap = 12.0f;   // the field to the Run Test button
  static constexpr float kButtonPadding = 12.0f;  // the button's label from its sides
  static constexpr float kRowGap = 12.0f;     // below the runs row, the progress and the message
  static constexpr float kBarGap = 4.0f;      // the status line to its progress bar
  static constexpr float kBarHeight = 4.0f;
  static constexpr float kLineGap = 4.0f;     // below each failure line and each result row
  static constexpr float kBlockGap = 8.0f;    // below the failure lines
  static constexpr float kVisitsColumn = 92.0f;  // the "Visits" heading from the right edge
  // The page without a status: the header, the runs row and the gap below it.
  static constexpr float kIdleHeight = kRowTop + kRowHeight + kRowGap;  // 84

  struct Row {
    std::string name;
    std::uint64_t visits = 0;
  };

  // Why a run ended before the story did.
  struct Failure {
    std::string message;
    std::string place;  // "FILE:LINE" of a runtime error; empty when unknown
  };

  // The runner of one run: the machine's callbacks and the generator its
  // forks draw from.
  struct AutoTestRunner {
    runtime::vm::Runner callbacks;
    utils::random::Xoshiro256 rng;

    AutoTestRunner();
    static void onLine(runtime::vm::Runner& runner, runtime::vm::Vm& machine, const runtime::vm::StoryLine& line);
    // Picks uniformly among the offered choices (Lemire's method) and resumes
    // the machine there; a fork without choices leaves it paused.
    static void onChoices(runtime::vm::Runner& runner, runtime::vm::Vm& machine,
                          std::span<const runtime::vm::StoryChoice> choices);
    static void onValueChanged(runtime::vm::Runner& runner, runtime::vm::Vm& machine, std::string_view name,
                               const types::value::Value& value);
  };

  using SeedSource = std::uint64_t (*)();

  // Owned: the bough's dotted name and the story's absolute main file path.
  std::optional<std::string> bough;
  std::optional<std::string> file;
  // Owned: shown after the bough when `file` is a file including the bough's
  // file, "(story of main.qorl)".
  std::optional<std::string> story_of;
  // The save every run starts from (taken by the shell from the story view).
  std::optional<std::string> savePath;
  TextInput runsField;
  std::vector<Row> results;
  std::optional<std::string> message;
  std::uint64_t runsDone = 0;
  std::uint64_t totalRuns = 0;
  // Runs of this test that ended early, and the first one's reason.
  std::uint64_t failedRuns = 0;
  std::optional<Failure> firstFailure;
  State state = State::idle;
  bool runsFocused = false;
  bool buttonHovered = false;
  SeedSource seedSource = &utils::random::systemSeed;

  TestView();
  ~TestView();
  TestView(const TestView&) = delete;
  TestView& operator=(const TestView&) = delete;

  // The runs text as a count: unsigned decimal with an optional "+",
  // underscores between digits, "-0" accepted; empty, invalid or too large
  // gives 100, and 0 gives 1.
  static std::uint64_t parseRuns(std::string_view text) noexcept;

  void startTest();
  // The per-frame work: up to kRunsPerFrame runs; when the last one is done,
  // the results are built and the state becomes done.
  void step();
  void teardown();
  void setBough(std::string_view filePath, std::string_view boughName);
  bool bytecodePresent() const noexcept { return bytecode_.has_value(); }

  // Geometry below the header, in the right panel's content rectangle.
  struct Layout {
    float rowY = 0.0f;
    Rect field;
    Rect button;
  };
  static Layout layout(const ViewArea& area, const rendering::Canvas& canvas);

  void handleMouseDown(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY);
  void handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY);
  void handleTextInput(std::string_view text);
  // Return or keypad Enter starts a test (a bough set, none running); other
  // keys go to the field. Only while the field is focused.
  void handleKeyDown(std::uint16_t scancode, input::Modifiers mods, platform::Clipboard& clipboard);

  // The cursor following's scan: from `cursorLine` (0-based) upwards, the
  // first line on which a bough token begins. `tokens` are ordered by start
  // offset and `lineStarts` holds each line's first byte; a token belongs to
  // a line when it begins at or after its first byte and before the next
  // line's, or within 1,000 bytes for the last line. The shell then looks the
  // bough up by that line, and repeats the scan only when the text or the
  // cursor line changed.
  static std::optional<std::size_t> boughLineAtOrAbove(std::span<const frontend::token::Token> tokens,
                                                       std::span<const std::size_t> lineStarts,
                                                       std::size_t cursorLine) noexcept {
    return boughLineIn(tokens, lineStarts, cursorLine);
  }
  // The same over any random-access range of tokens (the editor's compact list).
  template <class Tokens, class LineStarts>
  static std::optional<std::size_t> boughLineIn(const Tokens& tokens, const LineStarts& lineStarts,
                                                std::size_t cursorLine) noexcept {
    if (lineStarts.empty()) return std::nullopt;
    constexpr std::size_t kLastLineReach = 1000;
    for (std::size_t line = std::min(cursorLine, lineStarts.size() - 1) + 1; line-- > 0;) {
      const std::size_t begin = lineStarts[line];
      const std::size_t end = line + 1 < lineStarts.size() ? lineStarts[line + 1] : begin + kLastLineReach;
      auto it = std::lower_bound(tokens.begin(), tokens.end(), begin,
                                 [](const frontend::token::Token& t, std::size_t offset) { return t.start < offset; });
      for (; it != tokens.end() && it->start < end; ++it) {
        if (it->type == frontend::token::TokenType::bough) return line;
      }
    }
    return std::nullopt;
  }

  // What the shell's cursor following looked up last, so a steady frame
  // neither rescans nor reparses.
  struct CursorFollow {
    std::string tab_id;
    std::size_t cursor_line = 0;
    std::uint64_t text_version = 0;  // the editor's text version the lookup was made on
    bool valid = false;
  };
  CursorFollow cursor_follow;

  bool buttonEnabled() const noexcept { return bough.has_value() && state != State::running; }
  float contentHeight(const rendering::Canvas& canvas) const noexcept;
  Result<void> paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const;

 private:
  void fail(std::string text);
  // One run; false when it ended before the story did (counted, with the
  // first reason kept).
  bool runOnce();
  bool runFailed(std::string message, std::string place = {});
  // The lines that report failed runs ("Failed runs: ..."), empty when none failed.
  std::vector<std::string> failureLines() const;
  void finish();

  std::unique_ptr<module::Module> module_;
  std::optional<backend::bytecode::Bytecode> bytecode_;
  std::string testBough_;  // the bough of the running test
  std::optional<std::string> saveBytes_;  // the save, read once per test
  std::optional<Error> saveUnreadable_;  // why the save could not be read
  std::vector<std::uint64_t> slotTotals_;  // visits per global slot
  std::size_t slotsSeen_ = 0;              // slots reached by any finished run
  AutoTestRunner runner_;
};

}  // namespace ui
