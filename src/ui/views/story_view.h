// The "Story" page of the right panel: plays one story at a time. It loads and
// compiles the story's main file, runs a machine with itself as the Runner and
// keeps everything that happened as a history of lines, choice lists and
// separators, which it lays out and paints every frame.
//
// Protocol: startStory runs the machine through lines towards the next fork
// (play state waiting) or the end (ended). selectChoice resumes it; back
// (Rewind) cuts the history after the previous choice point onto a stash and
// restores that fork's snapshot; forward (Fast-Forward) puts the newest cut
// segment back and restores the next snapshot. A new fork reached by a choice
// empties the stash.
//
// The machine runs in slices of about kSliceBudgetNs: each start or resume
// runs the first slice, and while the play state stays running the shell
// calls runSlice once a frame (needsFrame says so), so a long story shows its
// lines as they come and one that never stops keeps the window answering
// until stop (the Stop button, Escape) ends it. Nothing runs once the story
// has ended or was stopped. The history keeps at most about kHistoryCap
// entries: older ones are dropped in chunks and counted in hidden_lines,
// shown as a marker above the rest; Rewind works within what is kept.
//
// Texts the machine lends to the callbacks are copied: every entry owns its
// texts. Each entry keeps its wrap breaks for the width and font they were
// computed for, so a steady frame neither re-wraps nor allocates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/bytecode.h"
#include "rendering/canvas.h"
#include "runtime/vm.h"
#include "ui/rect.h"
#include "ui/views/view_area.h"
#include "utils/result.h"

namespace config {
struct Theme;
}
namespace module {
class Module;
}

namespace ui {

class StoryView {
 public:
  enum class PlayState : std::uint8_t { idle = 0, running = 1, waiting = 2, ended = 3 };
  enum class EntryKind : std::uint8_t { line = 0, choices = 1, separator = 2 };

  struct HistoryEntry {
    EntryKind kind = EntryKind::line;
    std::optional<std::string> speaker;  // line: absent for a line without a speaker
    std::string text;                    // line
    std::vector<std::string> choices;    // choices, in prong order
    std::optional<std::size_t> selected; // choices: the marked choice
    std::uint64_t created = 0;           // clock at creation; 0 shows at once (errors)

    // Wrap cache for `wrap_width` in `wrap_font`: a line's piece ends in
    // `text`; for choices, each choice's piece ends in its own text, one
    // choice after the other, with the count of each in `choice_pieces`.
    std::vector<std::uint32_t> breaks;
    std::vector<std::uint32_t> choice_pieces;
    float wrap_width = -1.0f;
    const void* wrap_font = nullptr;
  };

  struct StashedSegment {
    std::size_t taken = 0;  // selection of the choice point the segment followed
    std::vector<HistoryEntry> entries;
  };

  struct ChoiceRect {
    std::size_t index = 0;
    Rect rect;
  };

  struct ToolbarLayout {
    std::size_t count = 0;
    std::array<std::size_t, 7> order{};  // visible button indices, right to left (by slot)
    std::array<float, 7> x{};            // per button index
    float y = 0;
  };

  enum Button : std::size_t {
    restart_button = 0,
    save_as_button,
    save_button,
    load_button,
    forward_button,
    back_button,
    stop_button
  };
  static constexpr std::size_t kButtonCount = 7;
  static constexpr std::array<std::string_view, kButtonCount> kButtonLabels = {"Restart", "Save As",      "Save",
                                                                               "Load",    "Fast-Forward", "Rewind",
                                                                               "Stop"};
  static constexpr std::array<std::uint8_t, kButtonCount> kButtonIcons = {16, 5, 19, 18, 1, 0, 4};
  // Each button's own place, counted from the right: a button keeps it
  // whatever the state, and a hidden one leaves its place empty, so a click
  // never lands on another button than the one that was there a moment ago.
  // The buttons shown while a story plays come first; Save As, which only
  // shows once a save has a name, is last but for Stop, shown only while a
  // story runs.
  static constexpr std::array<std::uint8_t, kButtonCount> kButtonSlots = {0, 5, 4, 3, 1, 2, 6};

  static constexpr std::uint64_t kSnapshotLimit = 32;
  // Running time of the story per frame, and the instructions the machine
  // runs between two looks at the clock when it meets no line.
  static constexpr std::uint64_t kSliceBudgetNs = 6'000'000;
  static constexpr std::uint64_t kStepSlice = 100'000;
  // Lines a slice always gets through before it looks at the clock, so a
  // short story plays whole in its first slice however busy the machine is.
  static constexpr std::size_t kMinRunsPerSlice = 1000;
  // Entries kept in the history; past kHistoryCap + kTrimChunk the oldest are
  // dropped down to kHistoryCap.
  static constexpr std::size_t kHistoryCap = 5000;
  static constexpr std::size_t kTrimChunk = 1000;
  // A batch (entries of one frame) fades in one after the other only while it
  // holds at most this many entries; a larger one shows at once.
  static constexpr std::size_t kMaxStaggered = 8;
  static constexpr std::string_view kRunningText = "Running... (Escape or Stop ends it)";
  static constexpr float kHeaderHeight = kPanelHeaderHeight;
  static constexpr float kButtonSize = 36.0f;
  static constexpr float kFadeStaggerMs = 160.0f;
  static constexpr float kFadeMs = 500.0f;

  StoryView();
  ~StoryView();
  StoryView(const StoryView&) = delete;
  StoryView& operator=(const StoryView&) = delete;

  // --- story control ---------------------------------------------------------
  void startStory(std::string_view filePath, std::string_view boughPath, std::optional<std::string_view> savePath);
  void restart();
  void selectChoice(std::size_t index);
  void back();
  void forward();
  void teardown();
  // The story's share of this frame: one more slice while it is running.
  void runSlice();
  // Ends a running story where it is (the play state becomes ended).
  void stop();
  bool running() const noexcept { return play_state == PlayState::running && machine_ != nullptr; }
  // True while the view must be drawn again next frame: the story is running
  // or an entry is still fading in.
  bool needsFrame() const noexcept;

  // --- input -----------------------------------------------------------------
  // The toolbar is hit in the area's bounds, the choices where the last paint
  // put them.
  void handleMouseMove(const ViewArea& area, float x, float y);
  void handleMouseDown(const ViewArea& area, float x, float y);
  void handleKeyDown(std::uint16_t scancode);
  std::optional<TooltipAnchor> tooltipInfo(std::size_t button, const Rect& panel) const;

  // --- layout and painting ---------------------------------------------------
  bool buttonVisible(std::size_t button) const noexcept;
  bool buttonEnabled(std::size_t button) const noexcept;
  ToolbarLayout getToolbarLayout(const Rect& panel) const noexcept;
  // End of the wrapped piece of `text` that begins at `start` (always past
  // `start` while text is left).
  static std::size_t findWrapBreak(rendering::font::Atlas* font, std::string_view text, std::size_t start, float maxWidth);
  float contentHeight(const rendering::Canvas& canvas);
  // Draws the header, toolbar and history into the area's panel rectangle at its scroll.
  Result<void> paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme);
  // When the history changed since the last call: the scroll target that shows
  // its end (content height − 0.7 × panel height, at least 0); clears changed.
  std::optional<float> takeScrollTarget(const rendering::Canvas& canvas, float panelHeight);
  // The panel's automatic scroll toward the last target taken, while it runs.
  float scroll_target = 0.0f;
  bool auto_scrolling = false;
  // Fade-in alpha of entry `index` at the current clock (0: not drawn yet).
  float entryAlpha(std::size_t index) const noexcept;

  // --- state (read by the shell and by tests) --------------------------------
  std::vector<HistoryEntry> history;
  std::vector<std::size_t> fork_entries;
  std::vector<StashedSegment> stash;
  std::vector<ChoiceRect> choice_rects;
  std::optional<std::size_t> hovered_choice;
  std::optional<std::size_t> hovered_button;
  std::optional<std::string> bough_path;
  std::optional<std::string> file_path;
  std::optional<std::string> save_name;  // display name of the remembered save
  // Owned: shown after the bough when the story played is that of a file
  // including the bough's file, "(story of main.qorl)"; set by each start.
  std::optional<std::string> story_of;
  // The save this run loaded before it started, by the remembered save's
  // name; none when it plays the story as written (no save, Restart, or a
  // save that could not be read). The header says which.
  std::optional<std::string> run_save;
  std::uint64_t clock = 0;               // frame time in ms, written by the shell
  float wrap_width = 400.0f;
  PlayState play_state = PlayState::idle;
  bool changed = false;
  bool save_request = false;
  bool save_as_request = false;
  bool load_request = false;
  bool replaying = false;
  bool stopped = false;             // the last run was ended by stop
  std::uint64_t hidden_lines = 0;   // entries dropped from the front of the history
  std::uint64_t slice_budget_ns = kSliceBudgetNs;

  runtime::vm::Vm* machine() const noexcept { return machine_.get(); }

 private:
  struct HostRunner : runtime::vm::Runner {
    StoryView* view = nullptr;
  };
  static void onLine(runtime::vm::Runner& runner, runtime::vm::Vm& machine, const runtime::vm::StoryLine& line);
  static void onChoices(runtime::vm::Runner& runner, runtime::vm::Vm& machine,
                        std::span<const runtime::vm::StoryChoice> choices);
  static void onValueChanged(runtime::vm::Runner& runner, runtime::vm::Vm& machine, std::string_view name,
                             const types::value::Value& value);

  void runVm();
  bool loadSaveIntoVm(const std::string& savePath);
  void addErrorMessage(std::string message);
  // A line of the panel's own that is no error (shown at once, like one).
  void addNotice(std::string message);
  void addPanelLine(std::string_view speaker, std::string message);
  void push(HistoryEntry entry);
  void trimHistory();
  // Fade-in alpha of an entry created at `created`, `k`-th of a batch of `n`.
  float fadeAlpha(std::uint64_t created, std::size_t k, std::size_t n) const noexcept;
  // Lines wrap in the interface font, choices in the code font after their
  // "[n] " label.
  void wrapEntry(HistoryEntry& entry, rendering::font::Atlas* ui, rendering::font::Atlas* code);
  float entryHeight(HistoryEntry& entry, rendering::font::Atlas* ui, rendering::font::Atlas* code);

  HostRunner runner_;
  std::string header_text_;  // the header's second line, kept so a steady frame does not allocate
  std::unique_ptr<module::Module> module_;
  std::optional<backend::bytecode::Bytecode> bytecode_;
  std::unique_ptr<runtime::vm::Vm> machine_;
};

}  // namespace ui
