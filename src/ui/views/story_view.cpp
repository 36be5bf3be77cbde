/*
 * Runs a compiled story in a virtual machine and shows its lines and choices as a scrolling
 * transcript. startStory loads and compiles the file, builds the machine and starts it at a bough;
 * runVm then works in time slices while the runner's callbacks append to history. A choice point
 * turns the play state to waiting until selectChoice resumes the run. back and forward keep
 * history and the machine's snapshots in step through fork_entries and stash. paint wraps and
 * draws the entries and records the choice rectangles that the mouse handlers test, so a click is
 * judged by the last paint.
 */
#include "ui/views/story_view.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>

#include "config/files.h"
#include "config/theme.h"
#include "input/keys.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "runtime/error.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"
#include "utils/file_limits.h"
#include "utils/read_file.h"

namespace ui {

using rendering::Canvas;
using rendering::Color;
using rendering::FontSlot;
using runtime::vm::StoryChoice;
using runtime::vm::StoryLine;
using runtime::vm::Vm;
namespace font = rendering::font;

namespace {

// Depths within layer 0: header fills take the first, highlights and dividing rules the second,
// toolbar icons and the scrollbar thumb the third.
constexpr float kZBack = 0.10f;
constexpr float kZRow = 0.12f;
constexpr float kZText = 0.14f;

// What went wrong, in words (the log and standard error keep the name).
std::string errorText(Error e) { return std::string(describeError(e)); }

// The last part of a path, which messages name.
std::string fileName(std::string_view path) {
  // Without a slash the whole path is the name; a path that ends in a slash gives an empty one.
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "[" + (index + 1) + "] " into a stack buffer.
std::string_view choiceLabel(std::size_t index, std::array<char, 32>& buf) {
  // The returned view points into buf, so it holds until the buffer is filled again. Index 0 gives
  // "[1] " and index 9 gives "[10] ".
  char* p = buf.data();
  *p++ = '[';
  // The bound leaves two bytes free for the closing bracket and the space.
  p = std::to_chars(p, buf.data() + buf.size() - 2, index + 1).ptr;
  *p++ = ']';
  *p++ = ' ';
  return {buf.data(), static_cast<std::size_t>(p - buf.data())};
}

}  // namespace

StoryView::StoryView() {
  // The callbacks are static, so they find their view through the runner's back pointer. That
  // pointer is this object's address, so the view must stay where it is while a machine can call
  // back.
  runner_.onLine = &StoryView::onLine;
  runner_.onChoices = &StoryView::onChoices;
  runner_.onValueChanged = &StoryView::onValueChanged;
  runner_.view = this;
}

StoryView::~StoryView() { teardown(); }

// --- Runner callbacks ---------------------------------------------------------------

void StoryView::onLine(runtime::vm::Runner& runner, Vm& machine, const StoryLine& line) {
  // The machine is built with runner_, which is a HostRunner, so the downcast holds.
  StoryView& v = *static_cast<HostRunner&>(runner).view;
  HistoryEntry e;
  e.kind = EntryKind::line;
  if (line.speaker) e.speaker = std::string(*line.speaker);
  e.text = std::string(line.content);
  // Entries pushed while the clock holds one value share a stamp, and the fade treats them as one
  // batch.
  e.created = v.clock;
  v.push(std::move(e));
  // A line needs no answer from the reader, so the pause is cleared and the loop in runVm can go
  // on to the next one.
  machine.paused = false;
}

void StoryView::onChoices(runtime::vm::Runner& runner, Vm&, std::span<const StoryChoice> choices) {
  StoryView& v = *static_cast<HostRunner&>(runner).view;
  // After back or forward the choice entry is already in history and in fork_entries. The flag is
  // used up here, once, so that the repeated choice point is not listed twice and the stash
  // survives.
  if (v.replaying) {
    v.replaying = false;
  } else {
    // A choice point reached by playing on starts a new course; the segments stashed by back
    // belong to the old one and could no longer follow it.
    v.stash.clear();
    HistoryEntry e;
    e.kind = EntryKind::choices;
    e.choices.reserve(choices.size());
    for (const StoryChoice& c : choices) e.choices.push_back(c.content);
    e.created = v.clock;
    v.history.push_back(std::move(e));
    // The index must be recorded before trimHistory runs, because the trim shifts the recorded
    // indices along with the entries.
    v.fork_entries.push_back(v.history.size() - 1);
    v.trimHistory();
  }
  v.play_state = PlayState::waiting;
  v.changed = true;
}

// The transcript does not show value changes, so this hook does nothing.
void StoryView::onValueChanged(runtime::vm::Runner&, Vm&, std::string_view, const types::value::Value&) {}

void StoryView::push(HistoryEntry entry) {
  history.push_back(std::move(entry));
  changed = true;
  trimHistory();
}

void StoryView::trimHistory() {
  // Erasing at the front moves all the kept entries, so it waits until a whole chunk has piled up
  // past the cap and then cuts back to the cap. At kHistoryCap + kTrimChunk + 1 entries it drops
  // kTrimChunk + 1.
  if (history.size() <= kHistoryCap + kTrimChunk) return;
  const std::size_t drop = history.size() - kHistoryCap;
  // Separators are left out of the count that the "earlier lines not shown" marker gives; a
  // choices entry counts as one line.
  for (std::size_t i = 0; i < drop; ++i) hidden_lines += history[i].kind != EntryKind::separator;
  history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
  // Choice points that went with them can no longer be rewound to; the kept
  // ones still pair with the newest snapshots.
  std::erase_if(fork_entries, [drop](std::size_t i) { return i < drop; });
  // With 5 entries dropped, a choice point at index 8 is now at index 3.
  for (std::size_t& i : fork_entries) i -= drop;
}

void StoryView::addNotice(std::string message) { addPanelLine("Notice", std::move(message)); }

void StoryView::addErrorMessage(std::string message) { addPanelLine("Error", std::move(message)); }

// A line the panel itself says, not the story: shown at once, never typed out.
void StoryView::addPanelLine(std::string_view speaker, std::string message) {
  HistoryEntry e;
  e.kind = EntryKind::line;
  e.speaker = speaker;
  e.text = std::move(message);
  // A stamp of 0 makes fadeAlpha and entryAlpha return full opacity at once.
  e.created = 0;
  push(std::move(e));
}

// --- Story control -----------------------------------------------------------------

void StoryView::teardown() {
  // Released in the reverse of the order in which startStory builds them: the machine was made
  // from the bytecode, and the bytecode from the module.
  machine_.reset();
  bytecode_.reset();
  module_.reset();
  history.clear();
  hidden_lines = 0;
  fork_entries.clear();
  stash.clear();
  replaying = false;
  stopped = false;
  bough_path.reset();
  file_path.reset();
}

void StoryView::startStory(std::string_view filePath, std::string_view boughPath,
                           std::optional<std::string_view> savePath) {
  // The caller's texts may live in this view (restart): copy them first.
  std::string file(filePath);
  std::string bough(boughPath);
  std::optional<std::string> save;
  if (savePath) save = std::string(*savePath);
  teardown();
  play_state = PlayState::running;
  changed = false;
  hovered_choice.reset();
  // Both are set before anything can fail, so restart can try again after a failed load or
  // compile.
  file_path = file;
  bough_path = bough;
  // run_save names the save this run really started from, while save_name is the one currently
  // chosen. It is set again below only if the load succeeds.
  run_save.reset();

  auto m = module::Module::init(file);
  if (!m) {
    addErrorMessage("Failed to load " + fileName(file) + ": " + std::string(utils::describeFileError(m.error())));
    play_state = PlayState::ended;
    return;
  }
  module_ = std::move(*m);
  auto bc = backend::pipeline::generateBytecode(*module_);
  if (!bc) {
    // The compiler's own diagnostics are shown one by one when there are any; the bare error
    // stands in when the module recorded none.
    if (!module_->errors.empty()) {
      for (const auto& d : module_->errors) addErrorMessage("Compile error: " + d.message);
    } else {
      addErrorMessage("Could not compile " + fileName(file) + ": " + std::string(utils::describeFileError(bc.error())));
    }
    play_state = PlayState::ended;
    return;
  }
  bytecode_ = std::move(*bc);
  auto vm = Vm::init(*bytecode_, runner_);
  if (!vm) {
    addErrorMessage("VM init failed: " + errorText(vm.error()));
    play_state = PlayState::ended;
    return;
  }
  machine_ = std::move(*vm);
  // Limits the snapshots the machine keeps, and with them how far back can go.
  machine_->snapshot_limit = kSnapshotLimit;
  // The save goes in after the machine exists and before it starts at the bough. A failed load
  // leaves its error in the transcript, and the story still starts, with run_save empty. The path
  // stands in when no save name is set.
  if (save && loadSaveIntoVm(*save)) run_save = save_name.value_or(*save);
  if (auto r = machine_->start(bough); !r) {
    addErrorMessage("Could not find bough '" + bough + "': " + errorText(r.error()));
    play_state = PlayState::ended;
    return;
  }
  runVm();
}

// Needs machine_ to be set. False means the load failed and an error entry says why; true may
// still come with notices about parts of the save that were not taken over.
bool StoryView::loadSaveIntoVm(const std::string& savePath) {
  auto text = config::files::readFile(savePath, utils::file_limits::kSaveStateBytes);
  if (!text) {
    addErrorMessage("Failed to open save " + fileName(savePath) + ": " + std::string(utils::describeFileError(text.error())));
    return false;
  }
  // The reader's own reason (where in the file and what), as the harness
  // gives it; the bare error only when it has none.
  std::string why;
  std::vector<std::string> notes;
  if (auto r = runtime::state::State::deserialize(*machine_, *text, &why, &notes); !r) {
    addErrorMessage("Failed to load save: " + (why.empty() ? errorText(r.error()) : why));
    return false;
  }
  // What the save held that the story no longer has: the story plays on
  // with what it keeps instead, and says so as the harness does.
  for (auto& note : notes) addNotice("Save " + fileName(savePath) + ": " + note);
  return true;
}

// Runs until a choice waits, the story ends, an error occurs or the slice is used up. In the last
// case it returns with the play state still running, and runSlice picks the work up again. Falling
// out of the loop means the story is over.
void StoryView::runVm() {
  if (!machine_) return;
  stopped = false;
  const auto start = std::chrono::steady_clock::now();
  // True once this call has used its time budget; the steady clock keeps changes of the system
  // time out of it.
  const auto spent = [&] {
    return static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) >=
           slice_budget_ns;
  };
  // The clock is consulted after a yielded run, or once kMinRunsPerSlice runs have been made.
  // Short runs thus do not pay for a clock reading each time, and a slice makes some progress even
  // when its budget is tiny.
  std::size_t runs = 0;
  while (machine_->canContinue()) {
    // Armed anew before each run, so that a long stretch without a line or a choice still yields
    // and lets the time be checked.
    machine_->armStepSlice(kStepSlice);
    if (auto r = machine_->run(); !r) {
      std::cerr << "StoryView: vm.run failed: error." << errorName(r.error()) << '\n';
      // A runtime error ends the story visibly, not as if it had finished.
      if (!machine_->error_message.empty()) {
        // The innermost place in the trace is added to the message when there is one.
        const std::string place = runtime::error::innermostPlace(machine_->trace);
        addErrorMessage(place.empty() ? machine_->error_message : machine_->error_message + " (at " + place + ")");
      }
      play_state = PlayState::ended;
      return;
    }
    if (machine_->paused && play_state == PlayState::waiting) {
      // onChoices has set the waiting state during this run. If the machine can go on, the view
      // waits for an answer; if not, the story ends here.
      if (machine_->canContinue()) return;
      break;
    }
    // The rest waits for the next frame's slice (the play state stays running).
    if ((machine_->yielded || ++runs >= kMinRunsPerSlice) && machine_->canContinue() && spent()) return;
  }
  play_state = PlayState::ended;
}

void StoryView::runSlice() {
  if (running()) runVm();
}

void StoryView::stop() {
  // A story that waits at a choice, or has ended, is left as it is. The machine is kept, and the
  // stopped flag makes paint write "Stopped" in place of "End".
  if (play_state != PlayState::running) return;
  play_state = PlayState::ended;
  stopped = true;
  changed = true;
}

bool StoryView::needsFrame() const noexcept {
  if (running()) return true;
  // The newest entry that is not a separator decides: within a batch it has the latest fade start,
  // so the ones before it are done when it is.
  for (std::size_t i = history.size(); i-- > 0;) {
    if (history[i].kind == EntryKind::separator) continue;
    return entryAlpha(i) < 1.0f;
  }
  return false;
}

void StoryView::restart() {
  if (!file_path || !bough_path) return;
  const std::string file = *file_path;
  const std::string bough = *bough_path;
  // Passes no save, so the story starts as written even if the last run came from a save.
  startStory(file, bough, std::nullopt);
}

// Answers the open choice point and plays on. An index the machine does not offer ends the story,
// so callers that take raw input check the range first.
void StoryView::selectChoice(std::size_t index) {
  if (play_state != PlayState::waiting) return;
  if (machine_ && index >= machine_->choices.size()) {
    std::cerr << "StoryView: selectChoice failed: error.InvalidChoice\n";
    play_state = PlayState::ended;
    return;
  }
  // Once selected is set, entryHeight and paint keep just that row of the list.
  if (!history.empty() && history.back().kind == EntryKind::choices) history.back().selected = index;
  // The row under the pointer belonged to the list just answered; the next
  // list's rows are not hovered until the pointer moves over one.
  hovered_choice.reset();
  if (machine_) {
    if (auto r = machine_->choose(index); !r) {
      std::cerr << "StoryView: selectChoice failed: error." << errorName(r.error()) << '\n';
      play_state = PlayState::ended;
      return;
    }
  }
  // The waiting state must be left before runVm, which takes waiting together with a paused
  // machine to mean that a new choice point was reached.
  play_state = PlayState::running;
  HistoryEntry sep;
  sep.kind = EntryKind::separator;
  push(std::move(sep));
  runVm();
}

// Returns to the choice point before the newest one. Say history is line, choices (answer 1),
// separator, line, choices, so fork_entries is {1, 4}. Then p is 1, the answer 1 and entries 2 to
// 4 move into a stash segment, history keeps two entries, fork_entries becomes {1}, and the
// machine is rewound to match.
void StoryView::back() {
  if (!machine_) return;
  const std::size_t n = fork_entries.size();
  const std::uint64_t c = machine_->snapshot_cursor;
  // Two choice points are needed: the newest, which is given up, and the one to return to. The
  // machine must hold a snapshot for each.
  if (c < 2 || n < 2) return;
  const std::size_t p = fork_entries[n - 2];
  if (p >= history.size() || history[p].kind != EntryKind::choices) return;
  StashedSegment segment;
  segment.taken = history[p].selected.value_or(0);
  history[p].selected.reset();
  segment.entries.assign(std::make_move_iterator(history.begin() + static_cast<std::ptrdiff_t>(p) + 1),
                         std::make_move_iterator(history.end()));
  // Cuts off the entries whose contents were just moved into the segment, leaving the choice entry
  // last and open again.
  history.resize(p + 1);
  stash.push_back(std::move(segment));
  fork_entries.pop_back();
  hovered_choice.reset();
  // Set before the machine runs, because the rewound machine reports the same choice point again
  // and onChoices must then keep both the existing entry and the stash.
  replaying = true;
  play_state = PlayState::running;
  if (auto r = runtime::snapshot::rewind(*machine_); !r) {
    replaying = false;
    addErrorMessage("Rewind failed: error.RuntimeError");
    return;
  }
  runVm();
  changed = true;
}

// Undoes the latest back. In the example there, the choices entry at index 1 gets its answer 1
// again, the three stashed entries return to indices 2 to 4, and fork_entries becomes {1, 4}.
void StoryView::forward() {
  // Both sides must have something ahead: a later snapshot in the machine and a stashed segment
  // for the transcript.
  if (!machine_ || machine_->snapshot_cursor >= machine_->snapshots.size() || stash.empty()) return;
  StashedSegment segment = std::move(stash.back());
  stash.pop_back();
  hovered_choice.reset();
  if (!fork_entries.empty() && fork_entries.back() < history.size() &&
      history[fork_entries.back()].kind == EntryKind::choices) {
    // The choice that was open until now is answered again as it was before back cleared it.
    history[fork_entries.back()].selected = segment.taken;
  }
  // The machine comes back waiting at the segment's first choice point: keep
  // the history up to it, unmarked, and drop what followed it (a segment cut
  // at the end of a story holds that choice point's old selection and the
  // lines after it).
  auto firstFork = std::find_if(segment.entries.begin(), segment.entries.end(),
                                [](const HistoryEntry& e) { return e.kind == EntryKind::choices; });
  if (firstFork != segment.entries.end()) {
    firstFork->selected.reset();
    segment.entries.erase(firstFork + 1, segment.entries.end());
  }
  // The segment was cut after its first choice point, so at most one index is added to
  // fork_entries, matching the single step the machine takes.
  const std::size_t base = history.size();
  for (auto& e : segment.entries) history.push_back(std::move(e));
  for (std::size_t i = base; i < history.size(); ++i) {
    if (history[i].kind == EntryKind::choices) {
      fork_entries.push_back(i);
      break;
    }
  }
  // Trimming comes after the new index is recorded, so that it is shifted with the others.
  trimHistory();
  replaying = true;
  play_state = PlayState::running;
  if (auto r = runtime::snapshot::redo(*machine_); !r) {
    replaying = false;
    addErrorMessage("Redo failed: error.RuntimeError");
    return;
  }
  runVm();
  changed = true;
}

// --- Toolbar and input -----------------------------------------------------------------

bool StoryView::buttonVisible(std::size_t button) const noexcept {
  // Saving and loading are offered once the story has ended, and "save as" also needs a named
  // save. Stop shows only during a run.
  switch (button) {
    case restart_button:
    case forward_button:
    case back_button:
      return true;
    case save_as_button:
      return play_state == PlayState::ended && save_name.has_value();
    case save_button:
    case load_button:
      return play_state == PlayState::ended;
    case stop_button:
      return running();
    default:
      return false;
  }
}

bool StoryView::buttonEnabled(std::size_t button) const noexcept {
  // These conditions repeat the guards at the top of forward and back, so a disabled button is one
  // whose press would do nothing.
  switch (button) {
    case forward_button:
      return machine_ && machine_->snapshot_cursor < machine_->snapshots.size() && !stash.empty();
    case back_button:
      return machine_ && machine_->snapshot_cursor >= 2 && fork_entries.size() >= 2;
    default:
      return button < kButtonCount;
  }
}

// Gives each button a fixed x by its slot, hidden ones too, so buttons do not shift as others
// appear. Higher slots lie further left: in a panel at x 0 with width 400, slot 0 is at 360 and
// slot 1 at 322. Slots must be distinct and below kButtonCount, as bySlot keeps one button for
// each.
StoryView::ToolbarLayout StoryView::getToolbarLayout(const Rect& panel) const noexcept {
  ToolbarLayout layout;
  layout.y = panel.y;
  const float right = panel.x + panel.width - 40.0f;
  std::array<std::optional<std::size_t>, kButtonCount> bySlot{};
  for (std::size_t b = 0; b < kButtonCount; ++b) {
    layout.x[b] = right - 38.0f * static_cast<float>(kButtonSlots[b]);
    bySlot[kButtonSlots[b]] = b;
  }
  for (const auto& b : bySlot) {
    if (b && buttonVisible(*b)) layout.order[layout.count++] = *b;
  }
  return layout;
}

std::optional<TooltipAnchor> StoryView::tooltipInfo(std::size_t button, const Rect& panel) const {
  // A disabled button still gets its tooltip; a hidden one does not.
  if (button >= kButtonCount || !buttonVisible(button)) return std::nullopt;
  const ToolbarLayout layout = getToolbarLayout(panel);
  return TooltipAnchor{kButtonLabels[button], {layout.x[button], layout.y, kButtonSize, kButtonSize}};
}

void StoryView::handleMouseDown(const ViewArea& area, float x, float y) {
  const Rect& panel = area.bounds;
  const float y0 = panel.y;
  // A press in the toolbar band ends here even when it misses the buttons, so it cannot reach a
  // choice row that has scrolled up beneath the header.
  if (play_state != PlayState::idle && y >= y0 && y < y0 + kButtonSize) {
    const ToolbarLayout layout = getToolbarLayout(panel);
    if (y >= layout.y && y <= layout.y + kButtonSize) {
      for (std::size_t i = 0; i < layout.count; ++i) {
        const std::size_t b = layout.order[i];
        if (x < layout.x[b] || x > layout.x[b] + kButtonSize) continue;
        if (!buttonEnabled(b)) return;
        switch (b) {
          case restart_button: restart(); break;
          // The save and load buttons only raise a flag here, while the other buttons act at once.
          case save_as_button: save_as_request = true; break;
          case save_button: save_request = true; break;
          case load_button: load_request = true; break;
          case forward_button: forward(); break;
          case back_button: back(); break;
          case stop_button: stop(); break;
          default: break;
        }
        return;
      }
    }
    return;
  }
  if (play_state != PlayState::waiting) return;
  for (const ChoiceRect& r : choice_rects) {
    if (r.rect.contains(x, y)) {
      selectChoice(r.index);
      return;
    }
  }
}

void StoryView::handleMouseMove(const ViewArea& area, float x, float y) {
  // Both hovers are cleared first and found afresh, so leaving a button or row needs no handling
  // of its own.
  hovered_choice.reset();
  hovered_button.reset();
  if (play_state == PlayState::idle) return;
  const Rect& panel = area.bounds;
  const float y0 = panel.y;
  if (y >= y0 && y < y0 + kButtonSize) {
    const ToolbarLayout layout = getToolbarLayout(panel);
    for (std::size_t i = 0; i < layout.count; ++i) {
      const std::size_t b = layout.order[i];
      // Unlike a tooltip, the hover highlight needs the button to be enabled.
      if (x >= layout.x[b] && x <= layout.x[b] + kButtonSize && buttonEnabled(b)) {
        hovered_button = b;
        return;
      }
    }
    return;
  }
  if (play_state != PlayState::waiting) return;
  for (const ChoiceRect& r : choice_rects) {
    if (r.rect.contains(x, y)) {
      hovered_choice = r.index;
      return;
    }
  }
}

void StoryView::handleKeyDown(std::uint16_t scancode) {
  namespace sc = input::scancode;
  if (scancode == sc::escape) {
    // Escape has an effect only during a run, since stop ignores the other states.
    stop();
    return;
  }
  if (play_state != PlayState::waiting) return;
  if (scancode < sc::n1 || scancode > sc::n9) return;
  // Relies on the scancodes n1 to n9 being consecutive: the 1 key gives index 0 and the 9 key
  // index 8.
  const std::size_t index = scancode - sc::n1;
  if (history.empty() || history.back().kind != EntryKind::choices) return;
  // A digit past the end of the list is ignored here; passed on, it would make selectChoice end
  // the story.
  if (history.back().choices.size() <= index) return;
  selectChoice(index);
}

// --- Layout --------------------------------------------------------------------------

std::size_t StoryView::findWrapBreak(font::Atlas* font, std::string_view text, std::size_t start, float maxWidth) {
  // Returns the end of the piece that begins at start, not included in it. Advances and kerning
  // are added byte by byte until the width passes maxWidth. With 10 units for each byte and a
  // limit of 55, "the story" overflows at index 5 and breaks at the space, index 3; the next
  // piece, "story", takes 50 and fits.
  if (font == nullptr || start >= text.size()) return text.size();
  float width = 0.0f;
  std::optional<std::size_t> lastSpace;
  std::uint8_t previous = 0;
  bool havePrevious = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte == ' ') {
      width += font->spaceAdvance();
      // Noted before the width test, so a space that itself overflows is where the piece ends, and
      // the word before it stays whole.
      lastSpace = i;
    } else {
      const font::GlyphLocation* glyph = font->cachedGlyph(byte);
      if (glyph == nullptr) {
        auto info = font->getGlyphInfo(byte);
        if (!info) return std::max(i, start + 1);  // a piece holds at least one byte
        glyph = font->cachedGlyph(byte);
        if (glyph == nullptr) return std::max(i, start + 1);
      }
      if (havePrevious) width += font->kerning(previous, byte);
      width += glyph->advance;
    }
    previous = byte;
    havePrevious = true;
    if (width > maxWidth) {
      // Without a space in the piece, the word is split before the byte that overflowed.
      const std::size_t end = lastSpace ? *lastSpace : i;
      // At least one byte is taken even when the piece begins with a space or maxWidth is zero or
      // negative; otherwise wrapInto would never advance.
      return std::max(end, start + 1);
    }
  }
  return text.size();
}

namespace {

// Appends the piece ends of `text` wrapped at `width`; returns how many.
std::uint32_t wrapInto(std::vector<std::uint32_t>& breaks, font::Atlas* font, std::string_view text, float width) {
  // Only the ends are stored: "the story" broken at its space gives 3 and 9. Empty text gives no
  // pieces.
  std::uint32_t pieces = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = StoryView::findWrapBreak(font, text, start, width);
    breaks.push_back(static_cast<std::uint32_t>(end));
    ++pieces;
    start = end;
    // One space at the break is swallowed. paint repeats this rule to find where each piece
    // starts, so the two must change together.
    if (start < text.size() && text[start] == ' ') ++start;
  }
  return pieces;
}

// Height of a choice row of `pieces` wrapped pieces: one code line each, and
// the row's padding once.
float choiceRowHeight(float codeLineHeight, std::uint32_t pieces) {
  // An empty choice still takes one row. With a code line of 18 and two pieces the row is 40 high.
  return codeLineHeight * static_cast<float>(std::max<std::uint32_t>(pieces, 1)) + 4.0f;
}

}  // namespace

void StoryView::wrapEntry(HistoryEntry& e, font::Atlas* ui, font::Atlas* code) {
  font::Atlas* font = e.kind == EntryKind::choices ? code : ui;
  // The breaks stay valid as long as font and width are the same, so unchanged entries cost
  // nothing on later frames. Code that changes an entry's text afterwards must reset this key.
  if (e.wrap_font == font && e.wrap_width == wrap_width) return;
  e.breaks.clear();
  e.choice_pieces.clear();
  if (e.kind == EntryKind::choices) {
    // A choice's text starts after its label and wraps under its own start.
    std::array<char, 32> labelBuf;
    for (std::size_t i = 0; i < e.choices.size(); ++i) {
      const float label = code->cellWidth() * static_cast<float>(choiceLabel(i, labelBuf).size());
      // All the choices share e.breaks, and choice_pieces tells how many ends belong to each.
      // Counts of 2 and 1 mean ends 0 and 1 are the first choice's and end 2 is the second's.
      e.choice_pieces.push_back(wrapInto(e.breaks, code, e.choices[i], wrap_width - label));
    }
  } else {
    wrapInto(e.breaks, font, e.text, wrap_width);
  }
  e.wrap_font = font;
  e.wrap_width = wrap_width;
}

// Wraps the entry if needed and returns its height with half a line of space below. With a line
// height of 20, a speaker and three wrapped lines, that is 22 + 60 + 10 = 92. The parts must agree
// with the steps paint takes within an entry.
float StoryView::entryHeight(HistoryEntry& e, font::Atlas* ui, font::Atlas* code) {
  const float lh = ui->lineHeight();
  float h = 0.0f;
  switch (e.kind) {
    case EntryKind::line:
      if (e.speaker) h += lh + 2.0f;
      wrapEntry(e, ui, code);
      h += lh * static_cast<float>(e.breaks.size());
      break;
    case EntryKind::choices:
      wrapEntry(e, ui, code);
      h += lh / 2.0f;
      for (std::size_t i = 0; i < e.choices.size(); ++i) {
        // An answered list shrinks to its chosen row.
        if (e.selected && *e.selected != i) continue;
        h += choiceRowHeight(code->lineHeight(), e.choice_pieces[i]);
      }
      break;
    case EntryKind::separator:
      break;
  }
  return h + lh / 2.0f;
}

float StoryView::contentHeight(const rendering::Canvas& canvas) {
  font::Atlas* ui = canvas.fontAtlas(FontSlot::ui);
  font::Atlas* code = canvas.fontAtlas(FontSlot::code);
  if (ui == nullptr || code == nullptr) return 0.0f;
  const float lh = ui->lineHeight();
  // This sum follows paint's pen: the same 48 points at the top, the marker for hidden lines, the
  // entries, then the closing status line. It wraps at the wrap_width the last paint stored.
  float h = 48.0f;
  if (hidden_lines > 0) h += lh + lh / 2.0f;
  for (auto& e : history) h += entryHeight(e, ui, code);
  if (play_state == PlayState::ended || running()) h += lh;
  return h + 12.0f;
}

std::optional<float> StoryView::takeScrollTarget(const rendering::Canvas& canvas, float panelHeight) {
  // The flag is taken, so each change moves the scroll once and the reader can then scroll freely.
  if (!changed) return std::nullopt;
  changed = false;
  // Places the end of the content at 70% of the panel's height: content of 1000 in a panel of 500
  // scrolls to 650, which puts its end at 350. Short content stays at 0.
  return std::max(contentHeight(canvas) - 0.7f * panelHeight, 0.0f);
}

float StoryView::fadeAlpha(std::uint64_t created, std::size_t k, std::size_t n) const noexcept {
  // Errors, and a batch too large to follow line by line (a story running
  // fast), show at once.
  if (created == 0 || n > kMaxStaggered) return 1.0f;
  // Each entry starts kFadeStaggerMs after the one before it in the batch, which makes the lines
  // appear one after another.
  const double start = static_cast<double>(created) + kFadeStaggerMs * static_cast<double>(k);
  const double now = static_cast<double>(clock);
  if (now < start) return 0.0f;
  const double t = (now - start) / kFadeMs;
  if (t >= 1.0) return 1.0f;
  // Eases out: halfway through the fade the opacity is already 0.75.
  return static_cast<float>(1.0 - (1.0 - t) * (1.0 - t));
}

float StoryView::entryAlpha(std::size_t index) const noexcept {
  if (index >= history.size()) return 0.0f;
  const HistoryEntry& e = history[index];
  if (e.created == 0) return 1.0f;
  // Position in its batch and the batch's size: line and choices entries
  // created at the same time; separators neither join nor break a batch.
  std::size_t k = 0;
  for (std::size_t i = index; i-- > 0;) {
    if (history[i].kind == EntryKind::separator) continue;
    if (history[i].created != e.created) break;
    ++k;
  }
  std::size_t n = k + 1;
  // Counting stops just past kMaxStaggered, because a larger batch makes no difference to
  // fadeAlpha.
  for (std::size_t i = index + 1; i < history.size() && n <= kMaxStaggered; ++i) {
    if (history[i].kind == EntryKind::separator) continue;
    if (history[i].created != e.created) break;
    ++n;
  }
  return fadeAlpha(e.created, k, n);
}

// --- Painting ------------------------------------------------------------------------

Result<void> StoryView::paint(Canvas& canvas, const ViewArea& area, const config::Theme& theme) {
  font::Atlas* ui = canvas.fontAtlas(FontSlot::ui);
  font::Atlas* code = canvas.fontAtlas(FontSlot::code);
  const float x = area.bounds.x;
  const float y = area.bounds.y;
  const float w = area.bounds.width;
  const float h = area.bounds.height;
  const float scroll = area.scroll;
  if (ui == nullptr || code == nullptr || w - 24.0f <= 0.0f) return {};
  const float lh = ui->lineHeight();
  const float ch = code->lineHeight() + 4.0f;

  // Header.
  MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(theme.tab_bar.bg, x, y - 1.0f, w, kHeaderHeight + 1.0f, kZBack)));
  MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(theme.panel.border, x, y + (kHeaderHeight - 1.0f), w, 1.0f, kZBack)));
  // The bough, and under it which save the run started from; both end
  // before the leftmost toolbar button, which they never run under.
  if (bough_path) {
    // The text may run up to the leftmost visible button, or to the panel's edge while the toolbar
    // is hidden.
    float textRight = x + w;
    if (play_state != PlayState::idle) {
      const ToolbarLayout layout = getToolbarLayout({x, y, w, h});
      for (std::size_t i = 0; i < layout.count; ++i) textRight = std::min(textRight, layout.x[layout.order[i]]);
    }
    const auto clipX = static_cast<std::int32_t>(x);
    const auto clipW = std::max(static_cast<std::int32_t>(textRight - 4.0f) - clipX, 0);
    auto headerClip = canvas.pushScissor(
        rendering::ScissorRect{clipX, static_cast<std::int32_t>(y), clipW, static_cast<std::int32_t>(kHeaderHeight)});
    if (!headerClip) return std::unexpected(headerClip.error());
    // The save line in the small font, so both lines fit the band.
    const font::Atlas* small = canvas.fontAtlas(FontSlot::ui_small);
    const FontSlot saveSlot = small ? FontSlot::ui_small : FontSlot::ui;
    const float saveHeight = small ? small->lineHeight() : lh;
    // Centres the two lines in the header band; if they are taller than the band, they start at
    // its top.
    const float top = y + std::max((kHeaderHeight - lh - saveHeight) / 2.0f, 0.0f);
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, *bough_path, theme.editor.text, x + 12.0f, top));
    if (story_of) {
      const float after = x + 12.0f + canvas.measureText(FontSlot::ui, *bough_path) + 8.0f;
      MIRVEL_TRY(canvas.drawText(FontSlot::ui, *story_of, theme.panel.border, after, top));
    }
    // The member string is cleared and refilled, so its storage can be reused from one frame to
    // the next.
    header_text_.clear();
    if (run_save) {
      header_text_.append("Started from save \"").append(*run_save).append("\"");
    } else {
      header_text_.append("Started as written (no save)");
    }
    // A save chosen (or forgotten) since: what the next start does.
    if (save_name != run_save) {
      if (save_name) {
        header_text_.append("; next start: save \"").append(*save_name).append("\"");
      } else {
        header_text_.append("; next start: as written");
      }
    }
    MIRVEL_TRY(canvas.drawText(saveSlot, header_text_, withAlpha(theme.editor.text, 0.65f), x + 12.0f, top + lh));
    MIRVEL_TRY(canvas.popScissor(*headerClip));
  }
  // Toolbar.
  if (play_state != PlayState::idle) {
    const ToolbarLayout layout = getToolbarLayout({x, y, w, h});
    for (std::size_t i = 0; i < layout.count; ++i) {
      const std::size_t b = layout.order[i];
      const bool enabled = buttonEnabled(b);
      const float bx = layout.x[b];
      if (enabled && hovered_button == b) {
        // The 32-point highlight at offset 2 and the 16-point icon at offset 10 share their
        // centre, 18 points into the button.
        MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(theme.controls.bg_hover, bx + 2.0f, y + 2.0f, 32.0f,
                                                             32.0f, kZRow)));
      }
      MIRVEL_TRY(canvas.drawImage(kButtonIcons[b], enabled ? theme.editor.text : theme.controls.fg_disabled,
                                bx + 10.0f, y + 10.0f, 16.0f, 16.0f, kZText));
    }
  }

  // Leaves 12 points on each side. It must be set before the entries are measured, since wrapEntry
  // compares against it and wraps again after a resize.
  wrap_width = w - 24.0f;
  // Rebuilt on each paint, so the rows tested by the mouse match what was last drawn at this
  // scroll position.
  choice_rects.clear();
  const float clipTop = y + kHeaderHeight;
  const float clipBottom = y + h;
  // The clip is in whole points, as the panel is.
  const auto panelX = static_cast<std::int32_t>(x), panelY = static_cast<std::int32_t>(y);
  const auto panelW = static_cast<std::int32_t>(w), panelH = static_cast<std::int32_t>(h);
  constexpr auto header = static_cast<std::int32_t>(kHeaderHeight);
  auto saved = canvas.pushScissor(rendering::ScissorRect{panelX, panelY + header, panelW, std::max(panelH - header, 0)});
  if (!saved) return std::unexpected(saved.error());
  float pen = y + 48.0f - scroll;
  const float tx = x + 12.0f;
  const float cellWidth = code->cellWidth();
  std::array<char, 32> labelBuf;

  // Batch position and size for the fade, carried along the walk (a batch's
  // size is counted once, when the walk enters it).
  std::uint64_t batchCreated = 0;
  std::size_t batchIndex = 0;
  std::size_t batchSize = 0;
  bool inBatch = false;
  std::size_t index = 0;
  // Gives the same opacity as entryAlpha without looking back over the batch for each entry. It
  // must be called once for each line or choices entry in order, even for those out of view, or
  // the batch position would slip.
  const auto entryFade = [&](const HistoryEntry& e) -> float {
    if (e.created == 0) {
      inBatch = false;
      return 1.0f;
    }
    if (inBatch && batchCreated == e.created) {
      ++batchIndex;
    } else {
      inBatch = true;
      batchCreated = e.created;
      batchIndex = 0;
      batchSize = 1;
      for (std::size_t i = index + 1; i < history.size() && batchSize <= kMaxStaggered; ++i) {
        if (history[i].kind == EntryKind::separator) continue;
        if (history[i].created != e.created) break;
        ++batchSize;
      }
    }
    return fadeAlpha(e.created, batchIndex, batchSize);
  };

  if (hidden_lines > 0) {
    if (pen + lh > clipTop && pen < clipBottom) {
      constexpr std::string_view kHidden = " earlier lines not shown";
      std::array<char, 24 + kHidden.size()> buf;
      char* end = std::to_chars(buf.data(), buf.data() + 24, hidden_lines).ptr;
      end = std::copy(kHidden.begin(), kHidden.end(), end);
      const std::string_view marker(buf.data(), static_cast<std::size_t>(end - buf.data()));
      MIRVEL_TRY(canvas.drawText(FontSlot::ui, marker, theme.panel.border, tx, pen));
    }
    pen += lh + lh / 2.0f;
  }
  for (; index < history.size(); ++index) {
    HistoryEntry& e = history[index];
    // This call also wraps the entry, so the breaks and choice_pieces read below are up to date.
    const float height = entryHeight(e, ui, code);
    // Entries outside the clip are not drawn, but they still move the pen and count towards the
    // fade.
    const bool visible = pen + height > clipTop && pen < clipBottom;
    switch (e.kind) {
      case EntryKind::line: {
        const float a = entryFade(e);
        float py = pen;
        if (e.speaker) {
          if (visible && a > 0.0f) {
            MIRVEL_TRY(canvas.drawText(FontSlot::ui, *e.speaker, withAlpha(theme.syntax.speaker, a), tx, py));
          }
          py += lh + 2.0f;
        }
        std::size_t start = 0;
        const std::string_view text = e.text;
        for (const std::uint32_t end : e.breaks) {
          // Tested line by line as well, so a long entry that is partly in view draws just its
          // visible lines.
          if (visible && a > 0.0f && py + lh > clipTop && py < clipBottom) {
            MIRVEL_TRY(canvas.drawText(FontSlot::ui, text.substr(start, end - start), withAlpha(theme.editor.text, a), tx, py));
          }
          py += lh;
          start = end;
          if (start < text.size() && text[start] == ' ') ++start;
        }
        break;
      }
      case EntryKind::separator:
        if (visible) {
          MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(withAlpha(theme.panel.border, 0.4f), tx, pen + 2.0f,
                                                               wrap_width, 1.0f, kZRow)));
        }
        break;
      case EntryKind::choices: {
        const float a = entryFade(e);
        if (visible && a > 0.0f) {
          MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(withAlpha(theme.panel.border, 0.4f * a), tx, pen + 2.0f,
                                                               wrap_width, 1.0f, kZRow)));
        }
        float py = pen + lh / 2.0f;
        std::size_t piece = 0;  // the first of choice i's pieces in e.breaks
        for (std::size_t i = 0; i < e.choices.size(); ++i) {
          const std::uint32_t pieces = e.choice_pieces[i];
          const std::size_t firstPiece = piece;
          // Moved on before the skip below, so that the unchosen choices' pieces are still passed
          // over and the chosen one finds its own text.
          piece += pieces;
          if (e.selected && *e.selected != i) continue;
          const float rowHeight = choiceRowHeight(code->lineHeight(), pieces);
          const bool rowVisible = py + rowHeight > clipTop && py < clipBottom;
          const bool selected = e.selected.has_value();
          if (rowVisible && a > 0.0f) {
            if (selected) {
              MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(withAlpha(theme.syntax.keyword, 0.2f * a), x + 8.0f,
                                                                   py - 2.0f, w - 16.0f, rowHeight, kZRow)));
            } else if (hovered_choice == i) {
              MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(withAlpha(theme.editor.current_line_bg, a), x + 8.0f,
                                                                   py - 2.0f, w - 16.0f, rowHeight, kZRow)));
            }
            const Color c = withAlpha(selected ? theme.syntax.keyword : theme.editor.text, a);
            const std::string_view label = choiceLabel(i, labelBuf);
            MIRVEL_TRY(canvas.drawText(FontSlot::code, label, c, tx, py));
            const float textX = tx + cellWidth * static_cast<float>(label.size());
            const std::string_view text = e.choices[i];
            std::size_t start = 0;
            float ly = py;
            for (std::size_t k = firstPiece; k < firstPiece + pieces; ++k) {
              const std::uint32_t end = e.breaks[k];
              if (ly + ch > clipTop && ly < clipBottom) {
                MIRVEL_TRY(canvas.drawText(FontSlot::code, text.substr(start, end - start), c, textX, ly));
              }
              ly += code->lineHeight();
              start = end;
              if (start < text.size() && text[start] == ' ') ++start;
            }
          }
          // Only rows of an unanswered list can be clicked, and they can be from the start of
          // their fade. Each rectangle begins 2 points above its text and is rowHeight high, so
          // neighbouring rows meet without a gap.
          if (!selected && rowVisible) choice_rects.push_back({i, {x + 8.0f, py - 2.0f, w - 16.0f, rowHeight}});
          py += rowHeight;
        }
        break;
      }
    }
    pen += height;
  }
  // Sits right after the last entry, in the extra line that contentHeight adds for ended and
  // running stories.
  if (play_state == PlayState::ended) {
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, stopped ? "--- Stopped ---" : "--- End ---", theme.panel.border, tx, pen));
  } else if (running()) {
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, kRunningText, theme.panel.border, tx, pen));
  }
  MIRVEL_TRY(canvas.popScissor(*saved));

  // The scrollbar thumb below the header, where the scroll puts it: the
  // panels' thumb, as a flat bar.
  if (h - kHeaderHeight <= 0.0f) return {};
  // The height is added up again here, but the entries were wrapped at this width above, so no
  // text is measured twice.
  if (const auto thumb = ui::scrollbarThumbExact(area.bounds, kHeaderHeight, scroll, contentHeight(canvas))) {
    const rendering::Color color = withAlpha(theme.panel.scrollbar_thumb, area.scrollbarDragging ? 0.7f : 0.5f);
    MIRVEL_TRY(
        canvas.addInstance(0, rendering::flatSprite(color, thumb->x, thumb->y, thumb->width, thumb->height, kZText)));
  }
  return {};
}

}  // namespace ui
