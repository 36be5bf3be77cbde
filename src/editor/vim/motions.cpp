// Vim motions: how far each one moves the cursor, with counts, and how a
// motion hands its range to a waiting operator.
#include <algorithm>
#include <span>

#include "config/settings.h"
#include "core/utf8.h"
#include "editor/vim/buffer_edits.h"
#include "editor/vim/line_motions.h"
#include "editor/vim/vim.h"

namespace editor::vim {

namespace {

using core::utf8::isBlank;
using core::utf8::nextBoundary;
using detail::forEachCursor;

bool blank(char c) { return isBlank(static_cast<unsigned char>(c)); }

// The first collapsed line ID at or after `line`, when it lies on `line`.
const core::CollapsedId* idOnLine(std::span<const core::CollapsedId> ids, std::size_t line) {
  auto it = std::lower_bound(ids.begin(), ids.end(), line,
                             [](const core::CollapsedId& id, std::size_t l) { return id.line < l; });
  if (it == ids.end() || it->line != line) return nullptr;
  return &*it;
}

bool insideId(std::span<const core::CollapsedId> ids, const core::Cursor& c) {
  const core::CollapsedId* id = idOnLine(ids, c.line);
  return id && id->start <= c.col && c.col <= id->start + id->length;
}

void snapIntoId(std::span<const core::CollapsedId> ids, core::Cursor& c, bool was_inside) {
  if (!config::Settings::program.skip_collapsed_ids || was_inside) return;
  const core::CollapsedId* id = idOnLine(ids, c.line);
  if (id && id->start < c.col && c.col < id->start + id->length) c.col = id->start;
}

// NORMAL clamps, VISUAL LINE keeps whole lines, VISUAL leaves the column.
void adjustForMode(const State& state, core::TextBuffer& buffer) {
  core::Cursor& c = buffer.primary();
  if (state.mode == Mode::normal) {
    clampColumn(buffer);
  } else if (state.mode == Mode::visual_line && c.anchor_line && c.line < buffer.lineCount() &&
             *c.anchor_line < buffer.lineCount()) {
    if (c.line < *c.anchor_line) {
      c.anchor_col = buffer.line(*c.anchor_line).size();
      c.col = 0;
    } else {
      c.anchor_col = 0;
      c.col = buffer.line(c.line).size();
    }
  } else if (c.line < buffer.lineCount()) {
    c.col = core::utf8::snapToBoundary(buffer.line(c.line), c.col);
  }
}

}  // namespace

namespace motions {

void motionFirstNonBlank(core::TextBuffer& buffer) {
  core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount()) return;
  c.col = firstNonBlank(LineSource(buffer), c.position()).col;
  c.goal_col.reset();
}

void executeMotion(const Context& cx, Motion motion, std::uint16_t repeat, bool visual_rows) {
  core::TextBuffer& buffer = cx.buffer;
  core::Cursor& c = buffer.primary();
  const std::size_t n = repeat;
  const std::size_t lines = buffer.lineCount();
  if (lines == 0) return;
  if (c.line >= lines) c.line = lines - 1;
  const LineSource text(buffer);
  // Moves the cursor where a rule puts it, forgetting the goal column.
  const auto moveTo = [&](core::Position p) {
    c.line = p.line;
    c.col = p.col;
    c.goal_col.reset();
  };
  switch (motion) {
    case Motion::left:
    case Motion::right: {
      // At a line's edge nothing moves and the goal column stays.
      const core::Position to =
          motion == Motion::left ? charLeft(text, c.position(), n) : charRight(text, c.position(), n);
      if (to != c.position()) moveTo(to);
      break;
    }
    case Motion::up:
    case Motion::down: {
      const bool down = motion == Motion::down;
      if (visual_rows) {
        for (std::size_t i = 0; i < n; ++i) cx.view.moveVisualRow(down);
        break;
      }
      // Lines hidden in a closed fold are passed over, as the rows on screen
      // pass them: a linewise selection or operator ends on a shown line and
      // never reaches into a fold it cannot show.
      std::size_t line = c.line;
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t next = line;
        if (down) {
          do ++next;
          while (next < lines && cx.wrap.isHidden(next));
          if (next >= lines) break;
        } else {
          if (next == 0) break;
          do --next;
          while (next > 0 && cx.wrap.isHidden(next));
        }
        line = next;
      }
      if (line == c.line) break;
      const std::size_t goal = c.goal_col.value_or(c.col);
      c.goal_col = goal;
      c.line = line;
      c.col = buffer.snapColumn(c.line, std::min(goal, buffer.line(c.line).size()));
      break;
    }
    case Motion::word_forward:
    case Motion::bigword_forward:
      moveTo(wordForward(text, c.position(), n, motion == Motion::bigword_forward));
      break;
    case Motion::word_backward:
    case Motion::bigword_backward:
      moveTo(wordBackward(text, c.position(), n, motion == Motion::bigword_backward));
      break;
    case Motion::word_end:
    case Motion::bigword_end:
      moveTo(wordEnd(text, c.position(), n, motion == Motion::bigword_end));
      break;
    case Motion::line_start:
      moveTo(lineStart(c.position()));
      break;
    case Motion::line_end:
      moveTo(lineEnd(text, c.position()));
      break;
    case Motion::first_non_blank:
      moveTo(firstNonBlank(text, c.position()));
      break;
    case Motion::file_start:
      moveTo(fileStart());
      break;
    case Motion::file_end:
      moveTo(fileEnd(text));
      break;
    case Motion::bracket_match:
      if (const std::optional<BracketPair> pair = cx.view.bracketPairAtCursor()) {
        if (const std::optional<core::Position> to = bracketPartner(c.position(), *pair)) {
          c.line = to->line, c.col = to->col;
        }
      }
      c.goal_col.reset();
      break;
    case Motion::para_start:
      moveTo(paragraphBackward(text, c.position(), n));
      break;
    case Motion::para_end:
      moveTo(paragraphForward(text, c.position(), n));
      break;
  }
  // A column never rests inside a character.
  if (c.line < lines) c.col = core::utf8::snapToBoundary(buffer.line(c.line), c.col);
}

Result<void> handleMotion(const Context& cx, Motion motion) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const std::uint16_t repeat = std::max<std::uint16_t>(state.count, 1);
  std::span<const core::CollapsedId> ids = cx.collapsed_ids;
  auto& cs = buffer.cursors.cursors;

  if (state.pending_operator != PendingOperator::none && state.mode == Mode::normal) {
    const PendingOperator op = state.pending_operator;
    const bool edits = op != PendingOperator::yank;
    if (edits && buffer.read_only) {
      state.clearPending();
      return {};
    }
    // cw (cW) on a word changes to its end: the blanks after it stay.
    const auto effective = [&](const core::Cursor& c) {
      const bool word = motion == Motion::word_forward, big = motion == Motion::bigword_forward;
      if (op != PendingOperator::change || !(word || big) || c.line >= buffer.lineCount()) return motion;
      const std::string_view l = buffer.line(c.line);
      if (c.col >= l.size() || blank(l[c.col])) return motion;
      // On the last character of a word, cw changes that character alone.
      const std::size_t next = nextBoundary(l, c.col);
      if (repeat == 1 && (next >= l.size() || !sameWordRun(l[c.col], l[next], big))) return Motion::right;
      return big ? Motion::bigword_end : Motion::word_end;
    };
    if (cs.size() == 1) {
      const core::Position start = buffer.primary().position();
      const Motion m = effective(buffer.primary());
      executeMotion(cx, m, repeat, false);
      return operators::executeOperatorAlong(cx, start, motionKind(m),
                                             m == Motion::up || m == Motion::down);
    }
    core::CursorSet::sortDescending(cs);
    Result<void> result;
    forEachCursor(buffer, [&] {
      if (!result) return;
      const core::Position start = buffer.primary().position();
      const Motion m = effective(buffer.primary());
      executeMotion(cx, m, repeat, false);
      // The cursors processed before follow the text this one removes.
      result = operators::executeOperatorNoModeChange(op, buffer, start.line, start.col, motionKind(m),
                                                      std::span(cs).subspan(1));
    });
    buffer.cursors.merge();
    if (op == PendingOperator::change) state.mode = Mode::insert;
    state.clearPending();
    return result;
  }

  // Several cursors move by buffer lines, each keeping its own goal column
  // (one horizontal goal on screen cannot serve them all).
  const bool visual_rows = state.mode != Mode::visual_line && cs.size() == 1;
  const auto moveOne = [&] {
    core::Cursor& c = buffer.primary();
    // In NORMAL a plain w from the last character acts as from the line end,
    // so it does not come back to the same character forever.
    if ((motion == Motion::word_forward || motion == Motion::bigword_forward) && state.mode == Mode::normal &&
        c.line + 1 < buffer.lineCount()) {
      const std::string_view l = buffer.line(c.line);
      if (c.col < l.size() && nextBoundary(l, c.col) == l.size()) c.col = l.size();
    }
    const bool was_inside = insideId(ids, c);
    executeMotion(cx, motion, repeat, visual_rows);
    snapIntoId(ids, buffer.primary(), was_inside);
    adjustForMode(state, buffer);
  };
  if (cs.size() > 1) {
    forEachCursor(buffer, moveOne);
    buffer.cursors.merge();
  } else {
    moveOne();
  }
  state.count = 0;
  if (!state.isVisual()) {
    state.register_.reset();
    state.pending_operator = PendingOperator::none;
  }
  return {};
}

Result<void> applyFindMotion(const Context& cx, std::string_view ch, PendingChar kind) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const std::size_t n = std::max<std::uint16_t>(state.count, 1);
  core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount() || ch.empty()) {
    state.clearPending();
    return {};
  }
  const bool forward = kind == PendingChar::find || kind == PendingChar::till;
  const std::optional<std::size_t> target = findInLine(LineSource(buffer), c.position(), ch, kind, n);
  if (!target) {
    state.clearPending();
    return {};
  }
  if (state.pending_operator != PendingOperator::none && state.mode == Mode::normal) {
    if (state.pending_operator != PendingOperator::yank && buffer.read_only) {
      state.clearPending();
      return {};
    }
    const core::Position start = c.position();
    c.col = *target;
    // f and t take the character they stop on; F and T leave the one under
    // the cursor out.
    return operators::executeOperatorAlong(cx, start,
                                           forward ? MotionKind::inclusive : MotionKind::exclusive, false);
  }
  c.col = *target;
  c.goal_col.reset();
  state.clearPending();
  return {};
}

}  // namespace motions

}  // namespace editor::vim
