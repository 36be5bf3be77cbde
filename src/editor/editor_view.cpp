// The editor's view and timers: the area the shell lays out, the scroll moves
// that show the cursor (reveal, centre, page and half-page moves), and the
// once-a-frame tick that runs a find's reveal request and the diagnostic
// peek (its fade-in under the pointer and its automatic showing once the
// cursor rests). The scroll is the editor's own; the shell lends the area. Every
// move catches up with the buffer first, so the shell never has to.
#include <algorithm>
#include <cmath>

#include "config/settings.h"
#include "editor/code_editor.h"
#include "ui/metrics.h"

namespace editor {

namespace {

// Time since `then`; a clock that went backwards counts as no time passed.
std::uint64_t since(std::uint64_t now, std::uint64_t then) noexcept { return now >= then ? now - then : 0; }

// Keeps in `at` the earliest time after `now`: a time already due was seen
// by the tick at `now` (a peek that found no diagnostic keeps waiting for the
// cursor to move) and asks for no frame.
void earliest(std::optional<std::uint64_t>& at, std::uint64_t when, std::uint64_t now) noexcept {
  if (when > now && (!at || when < *at)) at = when;
}

}  // namespace

// Empty until the shell has lent an area, so callers test it and leave the scroll alone. It is
// built anew for each call because the find bar's shown height and the wrap's row count change
// between moves.
std::optional<Viewport> CodeEditor::viewport() noexcept {
  if (!has_area_) return std::nullopt;
  return Viewport(scroll_, {.height = area_.panel_height,
                                  .top_inset = area_.header_height + find_bar.shownHeight(),
                                  .bottom_inset = area_.bottom_inset,
                                  .line_height = area_.line_height,
                                  .margin_rows = area_.margin_rows,
                                  .total_rows = wrap.totalRows()});
}

// The find bar takes its height off the top and the bottom edge stays put: with a text area at y
// 100 and 700 high, a bar of 40 gives y 140 and height 660.
Rect CodeEditor::textRect() const noexcept {
  const float bar = find_bar.shownHeight();
  return {area_.text.x, area_.text.y + bar, area_.text.width, area_.text.height - bar};
}

void CodeEditor::revealCursor() {
  // The row comes last: it is looked up in the wrap, which must first match the buffer's present
  // text.
  catchUpWithBuffer();
  if (showsFile()) (void)revealCursors();
  const core::Cursor& c = buffer_->primary();
  if (auto view = viewport()) view->reveal(Viewport::rowOf(wrap, c.line, c.col));
}

void CodeEditor::centreCursor() {
  catchUpWithBuffer();
  if (showsFile()) (void)revealCursors();
  const core::Cursor& c = buffer_->primary();
  if (auto view = viewport()) view->centre(Viewport::rowOf(wrap, c.line, c.col));
}

std::size_t CodeEditor::pageRows() const noexcept {
  const float line = area_.line_height;
  const float sticky = sticky_scroll_ ? line * static_cast<float>(sticky_count) : 0.0f;
  const float text = textRect().height - geometry::kTopMargin - ui::metrics::kStatusBarHeight - sticky;
  // The negated tests also turn away a NaN, so the division below only sees a positive line
  // height. An area with no more than one line of room still pages by 1; 410 of text at 20 a line
  // gives 20 rows.
  if (!(line > 0.0f) || !(text > line)) return 1;
  return static_cast<std::size_t>(std::floor(text / line));
}

void CodeEditor::followPageMove() {
  catchUpWithBuffer();
  const std::ptrdiff_t rows = takePageScroll();
  // Raised even when there is no area to scroll; a move of zero rows leaves it as it was.
  if (rows != 0) page_move_undrawn_ = true;
  if (rows != 0 && has_area_) {
    const float line = area_.line_height;
    const float content =
        showsFile() ? static_cast<float>(std::max<std::size_t>(wrap.totalRows(), 1)) * line : 0.0f;
    // The scroll may run past the content's end until five lines' height is left over: 100 rows of
    // 20 in a panel of 600 give 2000 - 600 + 100 = 1500. Ten rows give a negative figure, which
    // becomes 0, so a short file doesn't scroll by pages.
    const float limit = std::max(content - area_.panel_height + 5.0f * line, 0.0f);
    scroll_ = std::clamp(scroll_ + static_cast<float>(rows) * line, 0.0f, limit);
  }
  // Runs after the clamp, since at either end of the file the scroll may have moved by fewer rows
  // than asked.
  revealCursor();
}

void CodeEditor::halfPage(bool down) {
  core::TextBuffer& buf = *buffer_;
  const auto lines =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::trunc(area_.panel_height / area_.line_height * 0.5f)));
  core::Cursor& c = buf.primary();
  const std::size_t last = buf.lineCount() - 1;
  c.line = down ? std::min(c.line + lines, last) : (c.line > lines ? c.line - lines : 0);
  // A line a fold hides: the fold's shown line, the fold staying shut.
  catchUpWithBuffer();
  c.line = wrap.blockOf(c.line).first;
  // Must follow the fold's correction above: the column is cut to the length of the line the
  // cursor finally lands on.
  c.col = std::min(c.col, buf.line(c.line).size());
  // In visual mode the anchor stays, so the selection stretches with the move.
  if (!vim.isVisual()) c.clearAnchor();
  revealCursor();
  page_move_undrawn_ = true;
}

// --- the tick ---------------------------------------------------------------------------

std::optional<std::uint64_t> CodeEditor::tick(std::uint64_t now) {
  // The request is cleared as it is read, so one request centres the cursor once and later
  // scrolling isn't pulled back.
  if (std::exchange(find_bar.reveal_request, false)) centreCursor();
  // The order matters: a peek whose diagnostic is gone is dropped before its state advances, and
  // the next wake-up is worked out from the state the other steps leave. A cursor move noticed by
  // autoShowPeek raises `changed`, which stepPeek acts on at the following tick.
  dismissStalePeek();
  stepPeek(now);
  autoShowPeek(now);
  return nextTickMs(now);
}

std::optional<std::uint64_t> CodeEditor::nextTickMs(std::uint64_t now) const noexcept {
  std::optional<std::uint64_t> at;
  if (peek_.state == DiagPeek::State::pending) earliest(at, peek_.request_time + kPeekDelayMs, now);
  if (peek_waiting_ && peek_cursor_moved_ms_) earliest(at, *peek_cursor_moved_ms_ + kPeekRestMs, now);
  return at;
}

void CodeEditor::dismissStalePeek() {
  // A peek already marked `changed` is left to stepPeek, which can fade it out instead of cutting
  // it off.
  if (!peek_.visibleOrPending() || peek_.changed) return;
  // With no file shown or no diagnostics for its path the list is null, which counts as the
  // diagnostic being gone.
  const auto* list = showsFile() && diagnostics_ ? diagnostics_->find(*path_) : nullptr;
  const bool present = list && std::ranges::any_of(*list, [this](const analysis::Diagnostics::Diagnostic& d) {
    return d.line == peek_.line && d.start_column == peek_.column && d.end_column == peek_.end_column &&
           (!peek_.message || d.message == *peek_.message);
  });
  if (!present) peek_.dismiss();
}

// Moves the peek through idle, pending, shown, hiding and back to idle. Requests elsewhere only
// set the state or raise `changed`; the delay and the end of the fade are noticed here, so it
// needs a tick to progress.
void CodeEditor::stepPeek(std::uint64_t now) {
  using State = DiagPeek::State;
  anim::Animator& animator = anim::Animator::global();
  DiagPeek& peek = peek_;
  if (peek.changed) {
    peek.changed = false;
    // A pending peek was never on screen, so it goes straight to idle with its texts dropped; a
    // shown one runs its fade backwards first.
    if (peek.state == State::pending) {
      peek.state = State::idle;
      peek.message.reset();
      peek.first_text.reset();
      peek.second_text.reset();
    } else if (peek.state == State::shown && peek.has_fade_tween) {
      animator.reverse(peek.fade_tween);
      peek.state = State::hiding;
    }
  }
  if (peek.state == State::pending && since(now, peek.request_time) >= kPeekDelayMs) {
    if (peek.has_fade_tween) animator.remove(peek.fade_tween);
    peek.has_fade_tween = false;
    // When no tween can be made the peek is still shown, just without a fade.
    if (auto id = animator.create(anim::Easing::out_quad, DiagPeek::kFadeMs)) {
      animator.start(*id);
      peek.fade_tween = *id;
      peek.has_fade_tween = true;
    }
    peek.state = State::shown;
  }
  if (peek.state == State::hiding) {
    const anim::Tween* t = peek.has_fade_tween ? animator.find(peek.fade_tween) : nullptr;
    // A tween the animator no longer knows counts as finished, so a hiding peek can't get stuck.
    // The texts are kept until this point because the fading peek still needs them.
    if (!t || t->state == anim::TweenState::done) {
      if (peek.has_fade_tween) animator.remove(peek.fade_tween);
      peek.has_fade_tween = false;
      peek.fade_tween = 0;
      peek.state = State::idle;
      peek.message.reset();
      peek.first_text.reset();
      peek.second_text.reset();
    }
  }
}

void CodeEditor::autoShowPeek(std::uint64_t now) {
  if (!showsFile()) return;
  const core::Position pos = buffer_->primary().position();
  if (peek_last_cursor_ != pos) {
    peek_last_cursor_ = pos;
    peek_cursor_moved_ms_ = now;
    peek_waiting_ = true;
    // Raised whether or not the peek is pinned, unlike the pointer leaving, which spares a pinned
    // one.
    peek_.changed = true;
    return;
  }
  const auto mode = config::Settings::program.diagnostic_peek_auto_show;
  if (mode == config::DiagnosticPeekAutoShow::off) return;
  if (peek_.state != DiagPeek::State::idle || !peek_waiting_ || !peek_cursor_moved_ms_) return;
  if (since(now, *peek_cursor_moved_ms_) < kPeekRestMs || !path_->ends_with(".qorl")) return;
  const analysis::Diagnostics::Diagnostic* d = diagnosticAtCursor();
  // Returns with the wait still on, so a diagnostic that arrives later under a resting cursor can
  // still show.
  if (!d) return;
  const bool isError = d->severity == frontend::error::Severity::error;
  const bool isWarning = d->severity == frontend::error::Severity::warning;
  if (!isError && !(mode == config::DiagnosticPeekAutoShow::warn_and_error && isWarning)) return;
  const Rect r = textRect();
  const float scroll = scroll_;
  if (auto anchor = diagPeekAnchorForCursor(r.x, r.y, r.height, area_.font, scroll)) {
    peek_.show(static_cast<std::uint8_t>(d->severity), anchor->rect, d->line, d->start_column, d->end_column,
               d->message, d->note ? std::optional<std::string_view>(*d->note) : std::nullopt,
               d->help ? std::optional<std::string_view>(*d->help) : std::nullopt);
  }
  // Reached even when no anchor was found: each rest of the cursor gets one showing, and a peek
  // dismissed afterwards stays away until the cursor moves again.
  peek_waiting_ = false;
  peek_cursor_moved_ms_.reset();
}

// --- the peek's requests ------------------------------------------------------------------

void CodeEditor::showPeek(std::uint8_t severity, ui::Rect anchor, std::size_t line, std::size_t column,
                          std::size_t end_column, std::optional<std::string_view> message,
                          std::optional<std::string_view> first, std::optional<std::string_view> second) {
  peek_.show(severity, anchor, line, column, end_column, message, first, second);
  // Ends the automatic wait too, or the resting cursor could bring up a second peek once this one
  // closes.
  peek_waiting_ = false;
  peek_cursor_moved_ms_.reset();
}

void CodeEditor::peekUnderPointer(const analysis::Diagnostics::Diagnostic* over, ui::Rect anchor, std::uint64_t now) {
  DiagPeek& peek = peek_;
  if (!over) {
    if (!peek.pinned) peek.changed = true;
    return;
  }
  const analysis::Diagnostics::Diagnostic& hit = *over;
  // Withdraws a close not yet acted on, so a pointer that leaves and returns between two ticks
  // keeps its peek.
  peek.changed = false;
  peek.pinned = false;
  // Compared before setContent overwrites the old values.
  const bool same = peek.line == hit.line && peek.column == hit.start_column && peek.end_column == hit.end_column &&
                    peek.message == hit.message;
  const auto severity = static_cast<std::uint8_t>(hit.severity);
  auto setContent = [&] {
    peek.setContent(severity, anchor, hit.line, hit.start_column, hit.end_column, hit.message,
                    hit.note ? std::optional<std::string_view>(*hit.note) : std::nullopt,
                    hit.help ? std::optional<std::string_view>(*hit.help) : std::nullopt);
  };
  using State = DiagPeek::State;
  switch (peek.state) {
    case State::idle:
      setContent();
      peek.request_time = now;
      peek.state = State::pending;
      break;
    case State::pending:
      // Only another diagnostic restarts the delay; restarting it for the same one would keep a
      // peek from appearing while the pointer is reported over it again and again.
      if (!same) {
        setContent();
        peek.request_time = now;
      }
      break;
    case State::shown:
      if (same) {
        peek.anchor = anchor;
      } else {
        // Another diagnostic replaces the content at once, with no new delay or fade.
        setContent();
      }
      break;
    case State::hiding:
      setContent();
      // Turns the closing fade round again, so the peek comes back without passing through
      // pending.
      if (peek.has_fade_tween) anim::Animator::global().reverse(peek.fade_tween);
      peek.state = State::shown;
      break;
  }
}

}  // namespace editor
