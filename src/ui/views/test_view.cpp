/*
 * Runs one story bough many times with random choices and draws the visit counts in a panel.
 * startTest compiles the story, copies the bough name and reads the save; step then performs a
 * batch of runOnce calls per call until runsDone reaches totalRuns, and finish turns the per-slot
 * totals into sorted rows. A failed run goes through runFailed, which counts it and lets the test
 * continue, while fail ends the test before its first run. The input handlers and paint take their
 * rectangles from the same layout function, so what is drawn and what is clicked agree.
 */
#include "ui/views/test_view.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include <fcntl.h>

#include "config/theme.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "runtime/error.h"
#include "runtime/state.h"
#include "utils/file_limits.h"
#include "utils/read_file.h"

namespace ui {

namespace {

using rendering::Color;
using rendering::FontSlot;
using runtime::vm::Vm;

constexpr std::uint16_t kKeypadEnter = 88;

// Arms the machine's instruction budget where the machine offers one.
template <class Machine>
void armBudget(Machine& machine, std::uint64_t steps) {
  // The call depends on the template parameter, so a machine type without armStepLimit still
  // compiles and the statement is dropped; its runs then get no budget.
  if constexpr (requires(Machine& m) { m.armStepLimit(steps); }) machine.armStepLimit(steps);
}

}  // namespace

// --- runner ---------------------------------------------------------------------------

TestView::AutoTestRunner::AutoTestRunner() {
  callbacks.onLine = &onLine;
  callbacks.onChoices = &onChoices;
  callbacks.onValueChanged = &onValueChanged;
}

// Unpausing here lets the run go past each line. runOnce reads a machine still paused after run()
// as a fork with nothing to take, so a line left paused would be counted as a failed run.
void TestView::AutoTestRunner::onLine(runtime::vm::Runner&, Vm& machine, const runtime::vm::StoryLine&) {
  machine.paused = false;
}

void TestView::AutoTestRunner::onChoices(runtime::vm::Runner& runner, Vm& machine,
                                         std::span<const runtime::vm::StoryChoice> choices) {
  // The callbacks are the record's first member, so the record's address is the runner's.
  auto& self = reinterpret_cast<AutoTestRunner&>(runner);
  const std::uint64_t n = choices.size();
  if (n == 0) return;  // an empty fork: the machine stays paused and the run ends
  const std::uint64_t index = self.rng.below(n);
  // The pick is drawn over the span but applied to the machine's own list, so the index is checked
  // against that list too; beyond its end no choice is made.
  if (index < machine.choices.size()) (void)machine.choose(index);
}

// Value changes need no work here, because runOnce reads the visit counters from the globals once
// a run has ended.
void TestView::AutoTestRunner::onValueChanged(runtime::vm::Runner&, Vm&, std::string_view,
                                              const types::value::Value&) {}

// --- test ----------------------------------------------------------------------------------

TestView::TestView() {
  // Same number as kDefaultRuns, written as text; change both together.
  runsField.setText("100");
}

// Defined here because the header only forward-declares module::Module, and destroying the
// unique_ptr needs the complete type.
TestView::~TestView() = default;

// Strips one sign, then reads digits left to right, skipping underscores. "1_000" gives 1000 and
// "12a" gives kDefaultRuns.
std::uint64_t TestView::parseRuns(std::string_view text) noexcept {
  if (text.empty()) return kDefaultRuns;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Checked after the sign is gone, so a lone "+" and "+_5" are both rejected. Only the ends are
  // tested: "1__0" passes and reads as 10.
  if (text.empty() || text.front() == '_' || text.back() == '_') return kDefaultRuns;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return kDefaultRuns;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. With
    // value 1844674407370955161 a digit 5 still fits (exactly UINT64_MAX), while a digit 6 lowers
    // the limit to ...160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return kDefaultRuns;
    value = value * 10 + digit;
  }
  // The sign matters only for a nonzero value: "-5" falls back to 100, while "-0" goes on to the
  // next line and becomes 1.
  if (negative && value != 0) return kDefaultRuns;
  return value == 0 ? 1 : value;
}

// Drops everything a test produced or loaded, but leaves state, runsDone and totalRuns to the
// caller; startTest sets them right afterwards.
void TestView::teardown() {
  results.clear();
  failedRuns = 0;
  firstFailure.reset();
  bytecode_.reset();
  module_.reset();
  slotTotals_.clear();
  slotsSeen_ = 0;
  saveBytes_.reset();
  saveUnreadable_.reset();
  message.reset();
}

// Sets message and state together, because paint and contentHeight show the message only in the
// failed state.
void TestView::fail(std::string text) {
  message = std::move(text);
  state = State::failed;
}

// Clears the previous test first, so an early failure never appears above old results. The state
// is running from the start, and each failing step replaces it through fail.
void TestView::startTest() {
  teardown();
  state = State::running;
  runsDone = 0;
  totalRuns = parseRuns(runsField.text);
  if (!file) return fail("No file selected");
  if (!bough) return fail("No bough selected");
  auto created = module::Module::init(*file);
  if (!created) return fail("Failed to load module");
  // Kept in the member before compiling, as the failure branch below reads the compiler's errors
  // from it.
  module_ = std::move(*created);
  if (!module_->main_file || !module_->main_file->loadSource()) return fail("Failed to load module");
  auto compiled = backend::pipeline::generateBytecode(*module_);
  if (!compiled) {
    return fail(module_->errors.empty() ? std::string("Compilation failed") : module_->errors[0].message);
  }
  bytecode_ = std::move(*compiled);
  // A copy, so that setBough can select another bough during the test without changing where the
  // remaining runs start.
  testBough_ = *bough;
  // One total per global, so a slot index is valid in both lists; runOnce and finish rely on that.
  slotTotals_.assign(bytecode_->globals.size(), 0);
  if (savePath) {
    auto bytes = utils::readWholeFile(AT_FDCWD, *savePath, utils::file_limits::kSaveStateBytes);
    if (bytes) {
      saveBytes_ = std::move(*bytes);
    } else {
      // An unreadable save does not stop the test here. The error is kept, and every run then
      // fails with it and is counted.
      saveUnreadable_ = bytes.error();
    }
  }
}

// Only the first failure's text and place are kept; later ones just raise the count. Returns false
// so that runOnce can return the call directly.
bool TestView::runFailed(std::string text, std::string place) {
  ++failedRuns;
  if (!firstFailure) firstFailure = Failure{std::move(text), std::move(place)};
  return false;
}

// Performs one run in a fixed order: new seed, new machine, budget, save, start, then run until
// the machine cannot continue. Any failure returns before the tally at the end, so a failed run
// adds no visits, not even those made before it stopped.
bool TestView::runOnce() {
  runner_.rng.reseed(seedSource());
  auto created = Vm::init(*bytecode_, runner_.callbacks);
  if (!created) return runFailed("Could not create the story machine: " + std::string(describeError(created.error())));
  Vm& machine = **created;
  armBudget(machine, kRunStepBudget);
  if (saveUnreadable_) {
    return runFailed("Could not read the save " + savePath.value_or(std::string()) + ": " +
                     std::string(utils::describeFileError(*saveUnreadable_)));
  }
  if (saveBytes_) {
    std::string why;
    // The save is loaded before start, so the run begins at testBough_ with the saved state
    // already in the machine. The detail in why is preferred to the general error description.
    if (auto loaded = runtime::state::State::deserialize(machine, *saveBytes_, &why); !loaded) {
      return runFailed(why.empty() ? "Could not load the save: " + std::string(describeError(loaded.error()))
                                   : "Could not load the save: " + why);
    }
  }
  if (auto started = machine.start(testBough_); !started) {
    return runFailed(machine.error_message.empty() ? "Could not start at " + testBough_ + ": " +
                                                         std::string(describeError(started.error()))
                                                   : machine.error_message);
  }
  while (machine.canContinue()) {
    if (auto ran = machine.run(); !ran) {
      // The trace points into the bytecode, which this view keeps.
      if (!machine.error_message.empty()) {
        return runFailed(machine.error_message, runtime::error::innermostPlace(machine.trace));
      }
      return runFailed("The story stopped: " + std::string(describeError(ran.error())));
    }
    if (machine.paused) return runFailed("A fork offered no choice to take");
  }
  const std::size_t n = std::min(machine.globals.size(), slotTotals_.size());
  std::size_t i = 0;
  // Counts only the leading globals tagged visit and stops at the first other tag. With visit,
  // visit, other, visit, i ends at 2 and the last slot is not counted.
  for (; i < n && machine.globals[i].is(types::value::Tag::visit); ++i) slotTotals_[i] += machine.globals[i].asVisit();
  // Keeps the longest prefix over all finished runs; it never exceeds slotTotals_.size(), so
  // finish can index the bytecode's globals with it.
  slotsSeen_ = std::max(slotsSeen_, i);
  return true;
}

// Both paint and contentHeight call this, so the reserved height matches the lines drawn. The
// count is set against the runs done so far, not the total asked for: "Failed runs: 3 of 40" in
// the middle of a test of 100.
std::vector<std::string> TestView::failureLines() const {
  std::vector<std::string> lines;
  if (failedRuns == 0) return lines;
  lines.push_back("Failed runs: " + std::to_string(failedRuns) + " of " + std::to_string(runsDone));
  if (firstFailure) {
    lines.push_back("First error: " + firstFailure->message);
    if (!firstFailure->place.empty()) lines.push_back("at " + firstFailure->place);
  }
  return lines;
}

void TestView::finish() {
  // Names once, in slot order (the order the walk first sees them); globals
  // sharing a name share a total.
  results.clear();
  // The keys are views of names held by bytecode_, which stays unchanged while this map lives.
  std::unordered_map<std::string_view, std::size_t> byName;
  for (std::size_t i = 0; i < slotsSeen_; ++i) {
    const std::string& name = bytecode_->globals[i].name;
    // Offers results.size(), the index the next pushed row will get; for a known name the stored
    // index of its row comes back instead. Slots a, b, a with totals 3, 5, 4 give a 7 and b 5.
    auto [it, inserted] = byName.try_emplace(name, results.size());
    if (inserted) {
      results.push_back({name, slotTotals_[i]});
    } else {
      results[it->second].visits += slotTotals_[i];
    }
  }
  // Sorted only after merging, as the map holds row positions that sorting would invalidate.
  // Stable, so boughs with equal visits stay in slot order.
  std::stable_sort(results.begin(), results.end(), [](const Row& a, const Row& b) { return a.visits > b.visits; });
  state = State::done;
}

void TestView::step() {
  if (state != State::running || !bytecode_ || !bough) return;
  // Stops at the batch size or the total, whichever comes first: 25 runs take three calls of 10,
  // 10 and 5, and the third also calls finish.
  for (std::size_t k = 0; k < kRunsPerFrame && runsDone < totalRuns; ++k) {
    (void)runOnce();
    // Counted whatever runOnce returned, so a test whose runs all fail still ends.
    ++runsDone;
  }
  if (runsDone >= totalRuns) finish();
}

void TestView::setBough(std::string_view filePath, std::string_view boughName) {
  // An unset optional compares unequal to any text, so the first selection always goes through. A
  // change leaves results and a running test as they are.
  if (file == filePath && bough == boughName) return;
  file = std::string(filePath);
  bough = std::string(boughName);
}

// --- geometry and input ----------------------------------------------------------------------

TestView::Layout TestView::layout(const ViewArea& area, const rendering::Canvas& canvas) {
  Layout l;
  // Scrolling moves the row up: with bounds.y 0 and scroll 10, rowY is 48 - 10 = 38.
  l.rowY = area.bounds.y + kRowTop - area.scroll;
  const float fx = area.bounds.x + kInset + canvas.measureText(FontSlot::ui, "Runs:") + kLabelGap;
  l.field = {fx, l.rowY, kFieldWidth, kRowHeight};
  l.button = {fx + (kFieldWidth + kFieldGap), l.rowY, canvas.measureText(FontSlot::ui, "Run Test") + 2 * kButtonPadding,
              kRowHeight};
  return l;
}

namespace {
// All four edges count as inside: x 10 with width 80 accepts 10 through 90.
bool insideInclusive(const Rect& r, float x, float y) noexcept {
  return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}
}  // namespace

void TestView::handleMouseDown(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY) {
  // Without the ui font the label cannot be measured, so there are no rectangles to test against.
  if (!canvas.fontAtlas(FontSlot::ui)) return;
  const Layout l = layout(area, canvas);
  if (insideInclusive(l.field, mouseX, mouseY)) {
    runsFocused = true;
    // The field takes its right and bottom edges too.
    const Rect box{l.field.x, l.field.y, l.field.width + 1, l.field.height + 1};
    (void)runsField.handleMouseDown(box, canvas, mouseX, mouseY, false);
    // handleMouseMove does no drag selection in this view, so the click leaves no anchor behind.
    runsField.has_anchor = false;
    return;
  }
  // Any click outside the field takes the focus away, including one on the button.
  runsFocused = false;
  if (insideInclusive(l.button, mouseX, mouseY) && buttonEnabled()) startTest();
}

void TestView::handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY) {
  if (!canvas.fontAtlas(FontSlot::ui)) return;
  buttonHovered = insideInclusive(layout(area, canvas).button, mouseX, mouseY);
}

void TestView::handleTextInput(std::string_view text) {
  if (!runsFocused) return;
  // The selection goes first, so the bytes it frees count as room for the new text.
  if (runsField.hasSelection()) runsField.deleteSelection();
  std::string kept;
  for (char c : text) {
    if (c != '\r' && c != '\n') kept.push_back(c);
  }
  // The inner min keeps the unsigned subtraction from wrapping: 130 bytes leave room for 2, and a
  // longer text than the capacity leaves 0.
  const std::size_t room = kRunsFieldCapacity - std::min(kRunsFieldCapacity, runsField.text.size());
  if (kept.size() > room) kept.resize(room);
  runsField.insert(kept);
}

void TestView::handleKeyDown(std::uint16_t scancode, input::Modifiers mods, platform::Clipboard& clipboard) {
  if (!runsFocused) return;
  if (scancode == input::scancode::return_ || scancode == kKeypadEnter) {
    // Return is consumed even when no test can start, so it never reaches the field.
    if (bough && state != State::running) startTest();
    return;
  }
  (void)runsField.handleKeyDown(scancode, mods, clipboard);
  // The field does not know this view's capacity, so text added by a key, such as a paste, is cut
  // back afterwards.
  if (runsField.text.size() > kRunsFieldCapacity) runsField.setText(runsField.text.substr(0, kRunsFieldCapacity));
}

// --- painting ----------------------------------------------------------------------------------

float TestView::contentHeight(const rendering::Canvas& canvas) const noexcept {
  // Adds up the same blocks, in the same order, that paint steps through with t; a change to the
  // spacing there needs the same change here.
  const rendering::font::Atlas* ui = canvas.fontAtlas(FontSlot::ui);
  if (!ui) return 0.0f;
  const float L = ui->lineHeight();
  const rendering::font::Atlas* code = canvas.fontAtlas(FontSlot::code);
  const float Lc = code ? code->lineHeight() : 0.0f;
  float h = kIdleHeight;
  if (state == State::running) h = L + (kIdleHeight + kBarGap + kBarHeight + kRowGap);
  if (state == State::failed && message) h = L + (kIdleHeight + kRowGap);
  // With a line height of 16, two failure lines add 2 * (16 + 4) + 8 = 48.
  h += static_cast<float>(failureLines().size()) * (L + kLineGap) + (failedRuns > 0 ? kBlockGap : 0.0f);
  // The table: its top rule and heading gap, the heading row, the second rule
  // and its gap, the rows.
  if (!results.empty()) {
    h += (1 + kRowGap) + (Lc + kLineGap) + (1 + kLineGap) + static_cast<float>(results.size()) * (Lc + kLineGap);
  }
  return h + kRowGap;
}

Result<void> TestView::paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const {
  const rendering::font::Atlas* ui = canvas.fontAtlas(FontSlot::ui);
  const rendering::font::Atlas* code = canvas.fontAtlas(FontSlot::code);
  // Draws nothing unless both fonts are there and some width is left between the two insets, that
  // is, more than 24.
  if (!ui || !code || area.bounds.width - 2 * kInset <= 0) return {};
  const float L = ui->lineHeight();
  const float Lc = code->lineHeight();
  const float x = area.bounds.x, y = area.bounds.y, w = area.bounds.width, h = area.bounds.height;
  using rendering::flatSprite;

  if (auto r = canvas.addInstance(0, flatSprite(theme.tab_bar.bg, x, y, w, kHeaderHeight, 0.9f)); !r) return r;
  if (auto r = canvas.addInstance(0, flatSprite(theme.panel.border, x, y + (kHeaderHeight - 1), w, 1, 0.95f)); !r) {
    return r;
  }
  const std::string_view title = bough ? std::string_view(*bough) : std::string_view("No bough selected");
  if (auto r = canvas.drawText(FontSlot::ui, title, theme.editor.text, x + kInset, y + (kHeaderHeight - L) / 2); !r) {
    return r;
  }
  if (bough && story_of) {
    const float after = x + kInset + canvas.measureText(FontSlot::ui, title) + 8;
    if (auto r = canvas.drawText(FontSlot::ui, *story_of, theme.panel.border, after, y + (kHeaderHeight - L) / 2); !r) {
      return r;
    }
  }

  const Layout l = layout(area, canvas);
  const float r0 = l.rowY;
  if (auto r = canvas.drawText(FontSlot::ui, "Runs:", theme.editor.text, x + kInset, r0 + (kRowHeight - L) / 2); !r) {
    return r;
  }
  const TextInput::Colors colors{theme.panel.bg, theme.editor.text, theme.panel.border,
                                 withAlpha(theme.syntax.keyword, 0.4f)};
  if (auto r = runsField.render(canvas, runsFocused, colors, l.field); !r) {
    return r;
  }
  const bool enabled = buttonEnabled();
  // The fill brightens only for a hovered button that can be pressed. A disabled one keeps the
  // normal fill and is told apart by its paler label.
  const Color buttonFill = withAlpha(theme.syntax.keyword, enabled && buttonHovered ? 0.8f : 0.6f);
  if (auto r = canvas.addInstance(0, flatSprite(buttonFill, l.button.x, l.button.y, l.button.width, l.button.height,
                                                1.0f));
      !r) {
    return r;
  }
  const Color labelColor = enabled ? theme.editor.text : withAlpha(theme.editor.text, 0.6f);
  if (auto r = canvas.drawText(FontSlot::ui, "Run Test", labelColor, l.button.x + kButtonPadding,
                               r0 + (kRowHeight - L) / 2); !r) {
    return r;
  }

  // From here t is the top of the next block; each block that is drawn moves it down, so absent
  // ones leave no gap.
  float t = r0 + (kRowHeight + kRowGap);
  if (state == State::running) {
    char buffer[64];
    std::string_view text = "Running...";
    {
      constexpr std::string_view prefix = "Running: ";
      char* p = std::copy(prefix.begin(), prefix.end(), buffer);
      auto a = std::to_chars(p, buffer + sizeof buffer, runsDone);
      // Needs one byte left for the slash. The longest text is 9 + 20 + 1 + 20 = 50 bytes, within
      // the 64; should a conversion fail, "Running..." stays.
      if (a.ec == std::errc() && a.ptr < buffer + sizeof buffer) {
        *a.ptr = '/';
        auto b = std::to_chars(a.ptr + 1, buffer + sizeof buffer, totalRuns);
        if (b.ec == std::errc()) text = std::string_view(buffer, static_cast<std::size_t>(b.ptr - buffer));
      }
    }
    if (auto r = canvas.drawText(FontSlot::ui, text, theme.syntax.keyword, x + kInset, t); !r) return r;
    const float barY = t + L + kBarGap;
    const float barW = w - 2 * kInset;
    if (auto r = canvas.addInstance(0, flatSprite(theme.panel.border, x + kInset, barY, barW, kBarHeight, 1.0f)); !r) {
      return r;
    }
    if (totalRuns > 0) {
      // The guard above avoids dividing by zero. At 30 of 100 runs a 276 wide bar is filled to
      // 82.8.
      const float fill = barW * static_cast<float>(runsDone) / static_cast<float>(totalRuns);
      if (auto r = canvas.addInstance(0, flatSprite(theme.syntax.keyword, x + kInset, barY, fill, kBarHeight, 1.1f)); !r) {
        return r;
      }
    }
    t += L + (kBarGap + kBarHeight + kRowGap);
  }
  if (state == State::failed && message) {
    if (auto r = canvas.drawText(FontSlot::ui, *message, theme.syntax.keyword, x + kInset, t); !r) return r;
    t += L + kRowGap;
  }
  if (failedRuns > 0) {
    // Shown in any state, so failures appear while the test is still running.
    for (const std::string& line : failureLines()) {
      if (auto r = canvas.drawText(FontSlot::ui, line, theme.syntax.string, x + kInset, t); !r) return r;
      t += L + kLineGap;
    }
    t += kBlockGap;
  }
  // Rows exist only once finish has built them, so a running test shows no table.
  if (results.empty()) return {};
  const float ruleW = w - 2 * kInset;
  if (auto r = canvas.addInstance(0, flatSprite(theme.panel.border, x + kInset, t, ruleW, 1, 1.0f)); !r) return r;
  const float headingY = t + kRowGap;
  if (auto r = canvas.drawText(FontSlot::code, "Name", theme.syntax.keyword, x + kInset, headingY); !r) return r;
  if (auto r = canvas.drawText(FontSlot::code, "Visits", theme.syntax.keyword, x + w - kVisitsColumn, headingY); !r) {
    return r;
  }
  const float rule2 = headingY + Lc + kLineGap;
  if (auto r = canvas.addInstance(0, flatSprite(withAlpha(theme.panel.border, 0.6f), x + kInset, rule2, ruleW, 1, 1.0f));
      !r) {
    return r;
  }
  float rowTop = rule2 + kLineGap;
  for (const Row& row : results) {
    // Rows only go downwards, so the first one below the visible area ends the loop.
    if (rowTop > y + h) break;
    // Rows above the area are skipped but still advance rowTop, which keeps the later ones in
    // place. With y 0 and Lc 16, a row at -20 is drawn and one at -21 is not.
    if (rowTop + Lc + 4 >= y) {
      if (auto r = canvas.drawText(FontSlot::code, row.name, theme.editor.text, x + kInset, rowTop); !r) return r;
      char digits[24];
      auto res = std::to_chars(digits, digits + sizeof digits, row.visits);
      const std::string_view v = res.ec == std::errc() ? std::string_view(digits, static_cast<std::size_t>(res.ptr - digits))
                                                       : std::string_view("?");
      const float vw = canvas.measureText(FontSlot::code, v);
      // Subtracting the measured width aligns the numbers at their right ends, kInset from the
      // panel's edge.
      if (auto r = canvas.drawText(FontSlot::code, v, theme.editor.text, x + w - kInset - vw, rowTop); !r) return r;
    }
    rowTop += Lc + kLineGap;
  }
  return {};
}

}  // namespace ui
