// Vim operators (delete, change, yank) with motions, doubled, on visual
// selections and with several cursors; C and D; indenting.
#include <algorithm>
#include <functional>
#include <span>

#include "config/settings.h"
#include "core/input_helpers.h"
#include "core/utf8.h"
#include "editor/vim/buffer_edits.h"
#include "editor/vim/vim.h"

namespace editor::vim {

namespace {

using core::Position;
using core::utf8::nextBoundary;
using detail::deleteRange;
using detail::forEachCursor;
using detail::keepingFolds;

std::size_t lineLength(const core::TextBuffer& buffer, std::size_t line) { return buffer.line(line).size(); }

std::string rangeText(const core::TextBuffer& buffer, Position from, Position to) {
  return buffer.extractTextInternal(from.line, from.col, to.line, to.col).value_or(std::string());
}

// The range that removes lines first..last with one line break (the buffer
// keeps one line).
std::pair<Position, Position> blockRange(const core::TextBuffer& buffer, std::size_t first, std::size_t last) {
  if (last + 1 < buffer.lineCount()) return {{first, 0}, {last + 1, 0}};
  if (first > 0) return {{first - 1, lineLength(buffer, first - 1)}, {last, lineLength(buffer, last)}};
  return {{0, 0}, {last, lineLength(buffer, last)}};
}

std::size_t indentEnd(std::string_view l) {
  std::size_t i = 0;
  while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
  return i;
}

// A visual character selection includes the character at its far end (a
// selection ending past a line's end takes the line break).
std::pair<Position, Position> visualRange(const core::TextBuffer& buffer, const core::Cursor& c) {
  // Callers check hasSelection first, since the range is dereferenced without a test.
  const core::SelectionRange r = *c.selectionRange();
  Position to = r.end();
  if (to.line < buffer.lineCount()) {
    const std::string_view l = buffer.line(to.line);
    // On `abc`, an end at column 1 becomes 2 and an end at column 3 becomes the start of the next
    // line; on the buffer's last line it stays at 3.
    if (to.col < l.size()) {
      to.col = nextBoundary(l, to.col);
    } else if (to.line + 1 < buffer.lineCount()) {
      to = {to.line + 1, 0};
    }
  }
  return {r.start(), to};
}

// The end of an inclusive range takes the character there.
Position inclusiveEnd(const core::TextBuffer& buffer, Position to) {
  if (to.line < buffer.lineCount()) to.col = nextBoundary(buffer.line(to.line), to.col);
  return to;
}

// Removes lines first..last for a delete, or empties them to one line that
// keeps the first line's indentation for a change. The cursor ends on the
// first non-blank of the line now there (delete) or after the indentation.
// `deleted`, when given, hears of the range removed.
void removeLines(core::TextBuffer& buffer, PendingOperator op, std::size_t first, std::size_t last,
                 const std::function<void(Position, Position)>& deleted = nullptr) {
  if (op == PendingOperator::change) {
    const std::size_t indent = indentEnd(buffer.line(first));
    const Position from{first, indent};
    const Position to{last, lineLength(buffer, last)};
    // A single line holding only its indentation leaves nothing to delete, and `deleted` is not
    // called.
    if (from < to) {
      deleteRange(buffer, from, to);
      if (deleted) deleted(from, to);
    }
    buffer.primary() = core::Cursor::at(first, indent);
    return;
  }
  const auto [from, to] = blockRange(buffer, first, last);
  deleteRange(buffer, from, to);
  if (deleted) deleted(from, to);
  motions::motionFirstNonBlank(buffer);
  clampColumn(buffer);
}

std::string linesText(const core::TextBuffer& buffer, std::size_t first, std::size_t last) {
  return rangeText(buffer, {first, 0}, {last, lineLength(buffer, last)});
}

// Lines first..last under an operator, writing the registers. A closed fold
// at either end is taken whole: to a linewise operator it is one line.
Result<void> linewise(const Context& cx, PendingOperator op, std::size_t first, std::size_t last) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  // The folds are read from cx.wrap next, so the view is first brought up to date with the buffer.
  cx.view.catchUpWithBuffer();
  const core::LineBlock whole = cx.wrap.blocksOf(first, last);
  first = whole.first;
  last = std::min(whole.last, buffer.lineCount() - 1);
  state.registers.recordWrite(state.register_, op != PendingOperator::yank, linesText(buffer, first, last), true);
  if (op != PendingOperator::yank) {
    keepingFolds(cx, first, last - first + 1, [&] {
      // Only the primary cursor's lines go; the other cursors stay on their
      // text.
      core::input_handler::OtherCursors others(buffer);
      newUndoGroup(buffer);
      removeLines(buffer, op, first, last, [&](Position from, Position to) { others.deleted(from, to); });
      return 0;
    });
    if (op == PendingOperator::change) state.mode = Mode::insert;
  }
  return {};
}

// The operator over [from, to) with the registers and the mode change.
// `start`: where a yank returns the cursor outside VISUAL.
Result<void> charwise(State& state, core::TextBuffer& buffer, PendingOperator op, Position from, Position to,
                      Position start) {
  const bool visual = state.mode == Mode::visual;
  const std::string text = rangeText(buffer, from, to);
  // An empty range, as after a motion that did not move, leaves the registers as they were.
  if (!text.empty()) state.registers.recordWrite(state.register_, op != PendingOperator::yank, text, false);
  core::Cursor& c = buffer.primary();
  // With several cursors only the primary cursor's range goes here (C, D,
  // an f or t after an operator); the other cursors stay on their text.
  const auto remove = [&] {
    core::input_handler::OtherCursors others(buffer);
    deleteRange(buffer, from, to);
    others.deleted(from, to);
  };
  switch (op) {
    case PendingOperator::change:
      newUndoGroup(buffer);
      remove();
      // No clamping in this case: INSERT may stand after the last character, which is where a
      // change up to the line's end leaves the cursor.
      state.mode = Mode::insert;
      state.clearPending();
      return {};
    case PendingOperator::yank:
      // A yank only reads, so the motion's move is taken back: after going from column 2 to 7, the
      // cursor returns to 2.
      if (!visual) c.line = start.line, c.col = start.col;
      c.clearAnchor();
      clampColumn(buffer);
      break;
    default:
      newUndoGroup(buffer);
      remove();
      // Deleting up to the line's end leaves the cursor one place past the last character, where
      // NORMAL does not rest.
      clampColumn(buffer);
      break;
  }
  state.clearPending();
  if (visual) operators::toNormalAllCursors(state, buffer);
  return {};
}

bool edits(PendingOperator op) { return op == PendingOperator::delete_ || op == PendingOperator::change; }

void rememberVisual(State& state, const core::TextBuffer& buffer) {
  const core::Cursor& c = buffer.primary();
  if (state.isVisual() && c.anchor_line) {
    state.last_visual = LineRange{std::min(*c.anchor_line, c.line), std::max(*c.anchor_line, c.line)};
  }
}

}  // namespace

namespace operators {

void toNormalAllCursors(State& state, core::TextBuffer& buffer) {
  rememberVisual(state, buffer);
  state.mode = Mode::normal;
  state.clearPending();
  for (core::Cursor& c : buffer.cursors.cursors) c.clearAnchor();
  clampColumn(buffer);
}

// Expects the motion to have moved the primary cursor already, with `start` the position before it
// and the operator still pending. Linewise motions widen to whole lines; the others give a
// character range whose ends are put in order, so backward motions work as well.
Result<void> executeOperatorAlong(const Context& cx, Position start, MotionKind kind, bool needs_new_line) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const PendingOperator op = state.pending_operator;
  const Position end = buffer.primary().position();
  if (kind == MotionKind::linewise) {
    // A motion up or down that could not move, as on the last line, cancels the operator instead
    // of taking the current line.
    if (needs_new_line && end.line == start.line) {
      state.clearPending();
      return {};
    }
    const std::size_t first = std::min(start.line, end.line), last = std::max(start.line, end.line);
    auto r = linewise(cx, op, first, last);
    if (op == PendingOperator::yank) {
      buffer.primary() = core::Cursor::at(std::min(start, end).line, std::min(start, end).col);
      clampColumn(buffer);
    }
    state.clearPending();
    return r;
  }
  Position from = std::min(start, end), to = std::max(start, end);
  if (kind == MotionKind::inclusive) to = inclusiveEnd(buffer, to);
  return charwise(state, buffer, op, from, to, start);
}

// The start arguments count only outside the visual modes, where the range runs between them and
// the cursor; with a selection, the anchor takes their place.
Result<void> executeOperator(const Context& cx, std::size_t start_line, std::size_t start_col) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  core::Cursor& c = buffer.primary();
  const PendingOperator op = state.pending_operator;
  if (state.mode == Mode::visual_line) {
    if (!c.anchor_line) return {};
    rememberVisual(state, buffer);
    return linewise(cx, op, std::min(*c.anchor_line, c.line), std::max(*c.anchor_line, c.line));
  }
  if (state.mode == Mode::visual) {
    if (!c.hasSelection()) return {};
    rememberVisual(state, buffer);
    const auto [from, to] = visualRange(buffer, c);
    return charwise(state, buffer, op, from, to, c.position());
  }
  const Position start{start_line, start_col};
  return charwise(state, buffer, op, std::min(start, c.position()), std::max(start, c.position()), start);
}

Result<void> executeLinewiseOperator(const Context& cx, PendingOperator op) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const std::size_t n = std::max<std::uint16_t>(state.count, 1);
  const core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount() || (edits(op) && buffer.read_only)) {
    state.clearPending();
    return {};
  }
  // The count counts shown rows: a closed fold is one line.
  cx.view.catchUpWithBuffer();
  const std::size_t first = c.line;
  const std::size_t last = std::min(cx.wrap.lastOfBlocks(first, n), buffer.lineCount() - 1);
  auto r = linewise(cx, op, first, last);
  state.clearPending();
  return r;
}

// The part of an operator that is repeated for each of several cursors; mode, pending state and
// merging stay with the caller. `followers` are the cursors handled earlier, whose positions must
// shift with this deletion.
Result<void> executeOperatorNoModeChange(PendingOperator op, core::TextBuffer& buffer, std::size_t start_line,
                                         std::size_t start_col, MotionKind kind, std::span<core::Cursor> followers) {
  const auto follow = [&](Position from, Position to) { core::input_handler::followDeletion(followers, from, to); };
  const Position start{start_line, start_col};
  const Position end = buffer.primary().position();
  core::Cursor& c = buffer.primary();
  if (op == PendingOperator::yank) {
    c.line = start.line, c.col = start.col;
    c.clearAnchor();
    clampColumn(buffer);
    return {};
  }
  if (!edits(op) || buffer.read_only) return {};
  newUndoGroup(buffer);
  if (kind == MotionKind::linewise) {
    removeLines(buffer, op, std::min(start.line, end.line), std::max(start.line, end.line), follow);
    return {};
  }
  const Position from = std::min(start, end);
  Position to = std::max(start, end);
  if (kind == MotionKind::inclusive) to = inclusiveEnd(buffer, to);
  deleteRange(buffer, from, to);
  follow(from, to);
  if (op == PendingOperator::delete_) clampColumn(buffer);
  return {};
}

Result<void> executeOperatorNoModeChangeVisual(PendingOperator op, core::TextBuffer& buffer,
                                               std::span<core::Cursor> followers) {
  core::Cursor& c = buffer.primary();
  if (!c.hasSelection()) return {};
  if (op == PendingOperator::yank) {
    c.clearAnchor();
    clampColumn(buffer);
    return {};
  }
  if (!edits(op) || buffer.read_only) return {};
  newUndoGroup(buffer);
  const auto [from, to] = visualRange(buffer, c);
  deleteRange(buffer, from, to);
  core::input_handler::followDeletion(followers, from, to);
  if (op == PendingOperator::delete_) clampColumn(buffer);
  return {};
}

Result<void> handleOperatorKey(const Context& cx, PendingOperator op) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  auto& cs = buffer.cursors.cursors;
  if (state.mode == Mode::normal) {
    // The same operator twice works on lines; a different one replaces the one waiting and waits
    // for a motion itself.
    if (op == state.pending_operator) return executeLinewiseOperator(cx, op);
    state.pending_operator = op;
    return {};
  }
  // Read-only text refuses only edits: a yank goes on, while a delete or change is dropped and the
  // mode stays.
  if (edits(op) && buffer.read_only) {
    state.clearPending();
    return {};
  }
  state.pending_operator = op;
  if (state.mode == Mode::visual) {
    if (cs.size() == 1) {
      const core::Cursor& c = buffer.primary();
      return executeOperator(cx, c.line, c.col);
    }
    rememberVisual(state, buffer);
    // Working from the bottom up keeps the ranges of the cursors still to come valid, as the text
    // below them changes first.
    core::CursorSet::sortDescending(cs);
    Result<void> result;
    forEachCursor(buffer, [&] {
      // The cursors processed before follow the text this one removes.
      if (result) result = executeOperatorNoModeChangeVisual(op, buffer, std::span(cs).subspan(1));
    });
    for (core::Cursor& c : cs) c.clearAnchor();
    buffer.cursors.merge();
    state.mode = op == PendingOperator::change ? Mode::insert : Mode::normal;
    if (state.mode == Mode::normal) clampColumn(buffer);
    state.clearPending();
    return result;
  }
  if (state.mode != Mode::visual_line) return {};
  core::Cursor& c = buffer.primary();
  if (!c.anchor_line) {
    state.clearPending();
    return {};
  }
  rememberVisual(state, buffer);
  const std::size_t first = std::min(*c.anchor_line, c.line), last = std::max(*c.anchor_line, c.line);
  c.clearAnchor();
  auto r = linewise(cx, op, first, last);
  // A linewise selection can hold the cursor at the line's end, past the last character.
  if (op == PendingOperator::yank) clampColumn(buffer);
  state.clearPending();
  if (op != PendingOperator::change) {
    for (core::Cursor& other : cs) other.clearAnchor();
    state.mode = Mode::normal;
  }
  return r;
}

// Moves the cursor to the line's end and lets executeOperator take the range from the old column:
// a delete on `hello` at column 2 covers [2, 5) and leaves `he`.
Result<void> applyToLineEnd(const Context& cx, PendingOperator op) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  core::Cursor& c = buffer.primary();
  if (buffer.read_only) {
    state.clearPending();
    return {};
  }
  if (c.line < buffer.lineCount() && c.col < lineLength(buffer, c.line)) {
    state.pending_operator = op;
    const std::size_t start = c.col;
    c.col = lineLength(buffer, c.line);
    return executeOperator(cx, c.line, start);
  }
  // Nothing lies right of the cursor: a change still enters INSERT, a delete does nothing more.
  if (op == PendingOperator::change) {
    newUndoGroup(buffer);
    state.mode = Mode::insert;
  }
  state.clearPending();
  return {};
}

// Covers lines `first` up to but not including `end`. The primary cursor serves as the insertion
// point, so it is saved before the loop and put back after it.
Result<void> indentLines(core::TextBuffer& buffer, std::size_t first, std::size_t end, bool right) {
  if (buffer.lineCount() == 0 || buffer.read_only) return {};
  // Capped at 8 because kSpaces holds eight blanks; a width of 0 still indents by 1.
  const std::size_t unit = std::clamp<std::size_t>(config::Settings::program.tab_width, 1, 8);
  static constexpr std::string_view kSpaces = "        ";
  const core::Cursor saved = buffer.primary();
  newUndoGroup(buffer);
  std::ptrdiff_t delta = 0;  // bytes added on the cursor's line
  Result<void> result;
  const std::size_t last = std::min(end, buffer.lineCount());
  // The other cursors move with the text of the lines they stand on.
  core::input_handler::OtherCursors others(buffer);
  core::Cursor& c = buffer.primary();
  // The test comes before the decrement, so the unsigned index stops at `first` even when that is
  // 0; with `first` 2 and `last` 5 the loop visits 4, 3 and 2.
  for (std::size_t line = last; line-- > first;) {
    const std::string_view l = buffer.line(line);
    if (l.empty()) continue;
    if (right) {
      c = core::Cursor::at(line, 0);
      result = buffer.insertText(kSpaces.substr(0, unit));
      if (!result) break;
      others.inserted({line, 0}, {line, unit});
      if (line == saved.line) delta = static_cast<std::ptrdiff_t>(unit);
    } else {
      // Removes at most one unit and only spaces: with a unit of 4, a line led by 3 spaces loses
      // 3, and one led by a tab is left alone.
      std::size_t n = 0;
      while (n < l.size() && n < unit && l[n] == ' ') ++n;
      if (n == 0) continue;
      deleteRange(buffer, {line, 0}, {line, n});
      others.deleted({line, 0}, {line, n});
      if (line == saved.line) delta = -static_cast<std::ptrdiff_t>(n);
    }
  }
  // Closes the group so that later edits are undone on their own.
  newUndoGroup(buffer);
  c = saved;
  if (c.line < buffer.lineCount()) {
    // Signed, since the cursor can lie within the blanks removed: column 1 less 4 is -3, which
    // becomes 0.
    const std::ptrdiff_t col = static_cast<std::ptrdiff_t>(c.col) + delta;
    c.col = buffer.snapColumn(c.line, static_cast<std::size_t>(std::max<std::ptrdiff_t>(col, 0)));
  }
  return result;
}

void enforceLinewiseSelection(core::TextBuffer& buffer) {
  core::Cursor& c = buffer.primary();
  if (!c.anchor_line || *c.anchor_line >= buffer.lineCount() || c.line >= buffer.lineCount()) return;
  if (c.line < *c.anchor_line) {
    c.anchor_col = lineLength(buffer, *c.anchor_line);
    c.col = 0;
  } else {
    c.anchor_col = 0;
    c.col = lineLength(buffer, c.line);
  }
}

}  // namespace operators

}  // namespace editor::vim
