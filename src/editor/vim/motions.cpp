// Vim motions: how far each one moves the cursor, with counts, and how a
// motion hands its range to a waiting operator.
#include <algorithm>

#include "config/settings.h"
#include "core/utf8.h"
#include "editor/vim/buffer_edits.h"
#include "editor/vim/vim.h"

namespace editor::vim {

namespace {

using core::utf8::isBlank;
using core::utf8::isWordByte;
using core::utf8::nextBoundary;
using core::utf8::previousBoundary;
using detail::forEachCursor;

bool wordByte(char c) { return isWordByte(static_cast<unsigned char>(c)); }
bool blank(char c) { return isBlank(static_cast<unsigned char>(c)); }
// An "other" character: not a word character, not a blank.
bool otherByte(char c) { return !wordByte(c) && !blank(c); }

bool blankLine(const std::string& l) {
  return std::all_of(l.begin(), l.end(), [](char c) { return blank(c); });
}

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

// Words are runs of word characters or runs of other characters; WORDs
// (`big`) runs of non-blank characters.
bool sameRun(char a, char b, bool big) {
  if (big) return !blank(a) && !blank(b);
  return wordByte(a) ? wordByte(b) : otherByte(a) && otherByte(b);
}

void wordForwardStep(const core::TextBuffer& buffer, core::Cursor& c, bool big) {
  const std::string& l = buffer.line(c.line);
  if (c.col >= l.size()) {
    if (c.line + 1 < buffer.lineCount()) c.line += 1, c.col = 0;
    return;
  }
  std::size_t col = c.col;
  if (big ? !blank(l[col]) : wordByte(l[col])) {
    while (col < l.size() && (big ? !blank(l[col]) : wordByte(l[col]))) ++col;
  } else {
    col = nextBoundary(l, col);
  }
  while (col < l.size() && blank(l[col])) ++col;
  c.col = col;
}

void wordBackwardStep(const core::TextBuffer& buffer, core::Cursor& c, bool big) {
  if (c.col == 0) {
    if (c.line > 0) c.line -= 1, c.col = buffer.line(c.line).size();
    return;
  }
  const std::string& l = buffer.line(c.line);
  std::size_t col = std::min(c.col, l.size());
  while (col > 0 && blank(l[col - 1])) --col;
  if (col == 0) {
    c.col = 0;
    return;
  }
  if (big ? !blank(l[col - 1]) : wordByte(l[col - 1])) {
    while (col > 0 && (big ? !blank(l[col - 1]) : wordByte(l[col - 1]))) --col;
  } else {
    col = previousBoundary(l, col);
  }
  c.col = col;
}

void wordEndStep(const core::TextBuffer& buffer, core::Cursor& c, bool big) {
  std::size_t line = c.line;
  const std::string* l = &buffer.line(line);
  std::size_t col = c.col >= l->size() ? l->size() : nextBoundary(*l, c.col);
  // Pass blanks and line ends.
  while (true) {
    while (col < l->size() && blank((*l)[col])) ++col;
    if (col < l->size()) break;
    if (line + 1 >= buffer.lineCount()) {
      c.line = line;
      c.col = l->size();
      return;
    }
    ++line;
    l = &buffer.line(line);
    col = 0;
  }
  const char first = (*l)[col];
  std::size_t last = col;
  while (true) {
    const std::size_t next = nextBoundary(*l, last);
    if (next >= l->size() || !sameRun(first, (*l)[next], big)) break;
    last = next;
  }
  c.line = line;
  c.col = last;
}

void paraStartStep(const core::TextBuffer& buffer, core::Cursor& c) {
  if (buffer.lineCount() == 0 || c.line == 0) {
    c.line = 0, c.col = 0;
    return;
  }
  std::size_t line = c.line;
  while (line > 0) {
    --line;
    if (blankLine(buffer.line(line))) {
      c.line = line, c.col = 0;
      return;
    }
  }
  c.line = 0, c.col = 0;
}

void paraEndStep(const core::TextBuffer& buffer, core::Cursor& c) {
  for (std::size_t line = c.line + 1; line < buffer.lineCount(); ++line) {
    if (blankLine(buffer.line(line))) {
      c.line = line, c.col = 0;
      return;
    }
  }
  c.line = buffer.lineCount() - 1;
  const std::string& l = buffer.line(c.line);
  c.col = l.empty() ? 0 : previousBoundary(l, l.size());
}

void bracketMatch(CodeEditor& editor, core::Cursor& c) {
  editor.updateBracketMatch();
  if (!editor.bracket_match) return;
  const BracketMatch& m = *editor.bracket_match;
  const auto near = [&](std::size_t line, std::size_t col) {
    return c.line == line && (c.col == col || c.col == col + 1 || c.col + 1 == col);
  };
  if (near(m.line, m.col)) {
    c.line = m.partner_line, c.col = m.partner_col;
  } else if (near(m.partner_line, m.partner_col)) {
    c.line = m.line, c.col = m.col;
  }
}

}  // namespace

MotionKind motionKind(Motion m) noexcept {
  switch (m) {
    case Motion::word_end:
    case Motion::bigword_end:
    case Motion::line_end:
    case Motion::bracket_match:
      return MotionKind::inclusive;
    case Motion::up:
    case Motion::down:
    case Motion::file_start:
    case Motion::file_end:
      return MotionKind::linewise;
    default:
      return MotionKind::exclusive;
  }
}

namespace motions {

void motionFirstNonBlank(core::TextBuffer& buffer) {
  core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount()) return;
  const std::string& l = buffer.line(c.line);
  std::size_t col = 0;
  while (col < l.size() && blank(l[col])) ++col;
  c.col = col;
  c.goal_col.reset();
}

void executeMotion(CodeEditor& editor, core::TextBuffer& buffer, Motion motion, std::uint16_t repeat,
                   bool visual_rows) {
  core::Cursor& c = buffer.primary();
  const std::size_t n = repeat;
  const std::size_t lines = buffer.lineCount();
  if (lines == 0) return;
  if (c.line >= lines) c.line = lines - 1;
  switch (motion) {
    case Motion::left:
      for (std::size_t i = 0; i < n && c.col > 0; ++i) {
        c.goal_col.reset();
        c.col = previousBoundary(buffer.line(c.line), c.col);
      }
      break;
    case Motion::right:
      for (std::size_t i = 0; i < n && c.col < buffer.line(c.line).size(); ++i) {
        c.goal_col.reset();
        c.col = nextBoundary(buffer.line(c.line), c.col);
      }
      break;
    case Motion::up:
    case Motion::down: {
      const bool down = motion == Motion::down;
      if (visual_rows) {
        for (std::size_t i = 0; i < n; ++i) {
          down ? editor.moveCursorDownVisual(editor.wrap.char_width) : editor.moveCursorUpVisual(editor.wrap.char_width);
        }
        break;
      }
      const std::size_t steps = down ? std::min(n, lines - 1 - c.line) : std::min(n, c.line);
      if (steps == 0) break;
      const std::size_t goal = c.goal_col.value_or(c.col);
      c.goal_col = goal;
      c.line = down ? c.line + steps : c.line - steps;
      c.col = buffer.snapColumn(c.line, std::min(goal, buffer.line(c.line).size()));
      break;
    }
    case Motion::word_forward:
    case Motion::bigword_forward:
      for (std::size_t i = 0; i < n; ++i) {
        c.goal_col.reset();
        wordForwardStep(buffer, c, motion == Motion::bigword_forward);
      }
      break;
    case Motion::word_backward:
    case Motion::bigword_backward:
      for (std::size_t i = 0; i < n; ++i) {
        c.goal_col.reset();
        wordBackwardStep(buffer, c, motion == Motion::bigword_backward);
      }
      break;
    case Motion::word_end:
    case Motion::bigword_end:
      for (std::size_t i = 0; i < n; ++i) {
        wordEndStep(buffer, c, motion == Motion::bigword_end);
        c.goal_col.reset();
      }
      break;
    case Motion::line_start:
      c.col = 0;
      c.goal_col.reset();
      break;
    case Motion::line_end: {
      const std::string& l = buffer.line(c.line);
      c.col = l.empty() ? 0 : previousBoundary(l, l.size());
      c.goal_col.reset();
      break;
    }
    case Motion::first_non_blank:
      motionFirstNonBlank(buffer);
      break;
    case Motion::file_start:
      c.line = 0, c.col = 0;
      c.goal_col.reset();
      break;
    case Motion::file_end:
      c.line = lines - 1, c.col = 0;
      c.goal_col.reset();
      break;
    case Motion::bracket_match:
      bracketMatch(editor, c);
      c.goal_col.reset();
      break;
    case Motion::para_start:
      for (std::size_t i = 0; i < n; ++i) paraStartStep(buffer, c);
      c.goal_col.reset();
      break;
    case Motion::para_end:
      for (std::size_t i = 0; i < n; ++i) paraEndStep(buffer, c);
      c.goal_col.reset();
      break;
  }
  // A column never rests inside a character.
  if (c.line < lines) c.col = core::utf8::snapToBoundary(buffer.line(c.line), c.col);
}

Result<void> handleMotion(CodeEditor& editor, State& state, core::TextBuffer& buffer, Motion motion) {
  const std::uint16_t repeat = std::max<std::uint16_t>(state.count, 1);
  std::span<const core::CollapsedId> ids = editor.collapsed_ids;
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
      const std::string& l = buffer.line(c.line);
      if (c.col >= l.size() || blank(l[c.col])) return motion;
      // On the last character of a word, cw changes that character alone.
      const std::size_t next = nextBoundary(l, c.col);
      if (repeat == 1 && (next >= l.size() || !sameRun(l[c.col], l[next], big))) return Motion::right;
      return big ? Motion::bigword_end : Motion::word_end;
    };
    if (cs.size() == 1) {
      const core::Position start = buffer.primary().position();
      const Motion m = effective(buffer.primary());
      executeMotion(editor, buffer, m, repeat, false);
      return operators::executeOperatorAlong(editor, state, buffer, start, motionKind(m),
                                             m == Motion::up || m == Motion::down);
    }
    core::CursorSet::sortDescending(cs);
    Result<void> result;
    forEachCursor(buffer, [&] {
      if (!result) return;
      const core::Position start = buffer.primary().position();
      const Motion m = effective(buffer.primary());
      executeMotion(editor, buffer, m, repeat, false);
      result = operators::executeOperatorNoModeChange(op, buffer, start.line, start.col, motionKind(m));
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
      const std::string& l = buffer.line(c.line);
      if (c.col < l.size() && nextBoundary(l, c.col) == l.size()) c.col = l.size();
    }
    const bool was_inside = insideId(ids, c);
    executeMotion(editor, buffer, motion, repeat, visual_rows);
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

Result<void> applyFindMotion(CodeEditor& editor, State& state, core::TextBuffer& buffer, std::string_view ch,
                             PendingChar kind) {
  const std::size_t n = std::max<std::uint16_t>(state.count, 1);
  core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount() || ch.empty()) {
    state.clearPending();
    return {};
  }
  const std::string& l = buffer.line(c.line);
  const std::size_t col = std::min(c.col, l.size());
  const bool forward = kind == PendingChar::find || kind == PendingChar::till;
  std::optional<std::size_t> target;
  if (forward) {
    // Search from the character after the cursor (t: one more, so that a t
    // right before the character moves on to the next one).
    std::size_t from = nextBoundary(l, col);
    if (kind == PendingChar::till) from = nextBoundary(l, from);
    std::size_t found = 0;
    for (std::size_t pos = from; pos < l.size();) {
      pos = l.find(ch, pos);
      if (pos == std::string::npos) break;
      if (++found == n) {
        target = kind == PendingChar::till ? previousBoundary(l, pos) : pos;
        break;
      }
      pos = nextBoundary(l, pos);
    }
  } else {
    // F: characters before the cursor; T: before the character left of it.
    const std::size_t limit = kind == PendingChar::find_backward ? col : previousBoundary(l, col);
    std::size_t found = 0;
    for (std::size_t pos = limit; pos > 0;) {
      const std::size_t at = l.rfind(ch, pos - 1);
      if (at == std::string::npos) break;
      if (++found == n) {
        target = kind == PendingChar::till_backward ? nextBoundary(l, at) : at;
        break;
      }
      pos = at;
    }
  }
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
    return operators::executeOperatorAlong(editor, state, buffer, start,
                                           forward ? MotionKind::inclusive : MotionKind::exclusive, false);
  }
  c.col = *target;
  c.goal_col.reset();
  state.clearPending();
  return {};
}

}  // namespace motions

}  // namespace editor::vim
