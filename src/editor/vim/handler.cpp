// The NORMAL and visual key table: counts, g, >> and <<, and every key's
// command; and the switch of vim mode itself.
#include <algorithm>
#include <string>

#include "core/input_helpers.h"
#include "core/utf8.h"
#include "input/key_dispatch.h"
#include "input/key_text.h"
#include "editor/vim/buffer_edits.h"
#include "editor/vim/search.h"
#include "editor/vim/vim.h"

namespace editor::vim {
using input::Command;
using input::Modifiers;
}  // namespace editor::vim

namespace editor::vim {

namespace {

namespace sc = input::scancode;

constexpr std::uint16_t kPageUp = 75, kPageDown = 78;

constexpr std::uint16_t letter(char c) { return static_cast<std::uint16_t>(sc::a + (c - 'a')); }

// The digit of a digit key (1..9, 0), or -1.
int digitOf(std::uint32_t key) {
  if (key >= sc::n1 && key <= sc::n9) return static_cast<int>(key - sc::n1) + 1;
  if (key == sc::n0) return 0;
  return -1;
}

// A, a, I, o and O start typing away from where the selections end: a
// selection left by adding cursors at the next occurrence (Ctrl+D) would
// otherwise stretch to the new place and be typed over. They leave the
// selections of every cursor behind (and a visual mode with them).
void leaveSelections(State& state, core::TextBuffer& buffer) {
  if (state.isVisual()) {
    operators::toNormalAllCursors(state, buffer);
    return;
  }
  for (core::Cursor& c : buffer.cursors.cursors) c.clearAnchor();
}

void enterInsert(State& state, core::TextBuffer& buffer) {
  if (state.isVisual()) operators::toNormalAllCursors(state, buffer);
  state.mode = Mode::insert;
  state.clearPending();
  newUndoGroup(buffer);
}

Result<void> openLine(const Context& cx, bool below) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  leaveSelections(state, buffer);
  if (buffer.read_only) {
    state.clearPending();
    return {};
  }
  newUndoGroup(buffer);
  core::Cursor& c = buffer.primary();
  c.clearAnchor();
  // o on a closed fold opens the line after the whole fold.
  cx.view.catchUpWithBuffer();
  const std::size_t line = std::min(below ? cx.wrap.blockOf(c.line).last : c.line, buffer.lineCount() - 1);
  c.line = line;
  c.col = below ? buffer.line(line).size() : 0;
  // The line opens at the primary cursor; the other cursors stay on their
  // text.
  core::input_handler::OtherCursors others(buffer);
  const core::Position at = c.position();
  Result<void> r = detail::keepingFolds(cx, below ? line + 1 : line, 0, [&] { return buffer.insertText("\n"); });
  others.inserted(at, c.position());
  if (!below) c.line = line, c.col = 0;
  c.goal_col.reset();
  state.mode = Mode::insert;
  state.clearPending();
  return r;
}

void visualSwitch(State& state, core::TextBuffer& buffer, bool line_mode) {
  if (state.mode == (line_mode ? Mode::visual_line : Mode::visual)) {
    operators::toNormalAllCursors(state, buffer);
    return;
  }
  state.mode = line_mode ? Mode::visual_line : Mode::visual;
  state.clearPending();
  for (core::Cursor& c : buffer.cursors.cursors) {
    if (c.line >= buffer.lineCount()) continue;
    if (line_mode) {
      c.setAnchor(c.line, 0);
      c.col = buffer.line(c.line).size();
    } else {
      c.setAnchor(c.line, c.col);
    }
  }
}

void escape(const Context& cx) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  if (state.isVisual()) {
    operators::toNormalAllCursors(state, buffer);
  } else {
    if (buffer.cursors.size() > 1) buffer.cursors.collapse();
    // A waiting operator goes in both cases: d, Escape, w moves.
    state.clearPending();
    buffer.primary().clearAnchor();
  }
  cx.find.clearMatches();
}

Result<void> visualIndent(const Context& cx, bool right) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const core::Cursor& c = buffer.primary();
  const auto range = c.selectionRange();
  if (!range || buffer.read_only) {
    state.clearPending();
    return {};
  }
  // A closed fold at either end shifts whole.
  cx.view.catchUpWithBuffer();
  const core::LineBlock lines = cx.wrap.blocksOf(range->start_line, range->end_line);
  Result<void> r = operators::indentLines(buffer, lines.first, lines.last + 1, right);
  operators::enforceLinewiseSelection(buffer);
  state.clearPending();
  return r;
}

Result<void> repeatFind(const Context& cx, bool reversed) {
  State& state = cx.state;
  if (!state.last_find) return {};
  PendingChar kind = state.last_find->kind;
  if (reversed) {
    switch (kind) {
      case PendingChar::find: kind = PendingChar::find_backward; break;
      case PendingChar::find_backward: kind = PendingChar::find; break;
      case PendingChar::till: kind = PendingChar::till_backward; break;
      case PendingChar::till_backward: kind = PendingChar::till; break;
      default: return {};
    }
  }
  const std::string ch = state.last_find->ch;
  return motions::applyFindMotion(cx, ch, kind);
}

Result<void> deleteChar(const Context& cx) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  // In a visual mode x deletes the selection, as Delete does.
  if (state.isVisual()) return operators::handleOperatorKey(cx, PendingOperator::delete_);
  if (!buffer.read_only) newUndoGroup(buffer);
  Result<void> r = edit_operations::deleteCharAtCursor(cx);
  clampColumn(buffer);
  state.clearPending();
  return r;
}

// X: the characters before the cursor, as one undo step.
Result<void> deleteCharBefore(State& state, core::TextBuffer& buffer) {
  if (!buffer.read_only) newUndoGroup(buffer);
  Result<void> r = edit_operations::deleteCharBeforeCursor(state, buffer);
  clampColumn(buffer);
  state.clearPending();
  return r;
}

// How the status bar names a key of a pair: a printable character as
// itself, any other key or chord by its display text ("Enter", "Ctrl+S").
std::string pairKeyName(std::uint32_t key, Modifiers mods) {
  const auto spec = input::scancodeToKeySpec(static_cast<std::uint16_t>(key), mods);
  if (!spec) return "?";
  if (!spec->ctrl && !spec->gui && !spec->alt && spec->ch > ' ' && spec->ch < 127) {
    return std::string(1, static_cast<char>(spec->ch));
  }
  return input::chordText(*spec).value_or("?");
}

// A count or an operator typed before the first key waits with it and is
// cleared with the pair.
void startPair(State& state, std::string_view first) { state.pending_pair.assign(first); }

}  // namespace

namespace handler {

bool pairWaits(const State& state) noexcept { return !state.pending_pair.empty() || state.pending_g; }

void endPair(const Context& cx, std::uint32_t key, Modifiers mods) {
  State& state = cx.state;
  std::string pair = state.pending_g ? std::string("g") : state.pending_pair;
  state.clearPending();
  // Escape takes the first key back without a word.
  if (key == sc::escape && !mods.ctrl && !mods.gui && !mods.alt) return;
  const std::string second = pairKeyName(key, mods);
  if (pair.size() > 1 || second.size() > 1) pair.push_back(' ');
  pair += second;
  pair += " is not available";
  cx.status_message.assign(pair.substr(0, kStatusMessageMax));
}

bool startControlPair(State& state, std::uint32_t key, Modifiers mods) {
  if (key != letter('w') || mods.shift || mods.alt || !(mods.ctrl || mods.gui)) return false;
  const auto spec = input::scancodeToKeySpec(static_cast<std::uint16_t>(key), mods);
  startPair(state, spec ? input::chordText(*spec).value_or("Ctrl+W") : "Ctrl+W");
  return true;
}

bool producesText(std::uint16_t scancode, Modifiers mods) noexcept {
  if (mods.ctrl || mods.gui) return false;
  const auto spec = input::scancodeToKeySpec(scancode, mods.shift, false, false, false);
  return spec && spec->ch >= 32 && spec->ch < 127;
}

Result<bool> handleNormalVisual(const Context& cx, std::uint32_t key, bool shift) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const auto motion = [&](Motion m) -> Result<bool> {
    auto r = motions::handleMotion(cx, m);
    if (!r) return std::unexpected(r.error());
    return true;
  };
  const auto done = [](Result<void> r) -> Result<bool> {
    if (!r) return std::unexpected(r.error());
    return true;
  };
  const bool visual = state.isVisual();
  core::Cursor& c = buffer.primary();

  // 0. The key after the first of a pair this mode lacks goes with it: the
  // pair does nothing (a z must not leave the c of zc waiting as an
  // operator).
  if (!state.pending_pair.empty()) {
    endPair(cx, key, Modifiers{.shift = shift});
    return true;
  }
  // 1. Count digits.
  if (const int d = digitOf(key); d >= 0 && !shift) {
    if (d == 0 && state.count == 0) return motion(Motion::line_start);
    const std::uint32_t next = std::min<std::uint32_t>(std::uint32_t{state.count} * 10, State::kMaxCount) + static_cast<std::uint32_t>(d);
    state.count = static_cast<std::uint16_t>(std::min<std::uint32_t>(next, State::kMaxCount));
    return true;
  }
  // 2. g waits for its second key; a second key this mode lacks goes with
  // it, as the key after z does (step 0).
  if (state.pending_g) {
    if (!shift && (key == letter('g') || key == letter('j') || key == letter('k'))) {
      state.pending_g = false;
      return motion(key == letter('g') ? Motion::file_start : key == letter('j') ? Motion::down : Motion::up);
    }
    endPair(cx, key, Modifiers{.shift = shift});
    return true;
  }
  // 3. > or < waits for its second key.
  if (state.pending_indent != 0) {
    const std::uint8_t kind = state.pending_indent;
    state.pending_indent = 0;
    Result<void> r;
    if (shift && ((kind == 1 && key == sc::period) || (kind == 2 && key == sc::comma)) && c.line < buffer.lineCount()) {
      // The count counts shown rows: a closed fold shifts whole.
      const std::size_t n = std::max<std::uint16_t>(state.count, 1);
      cx.view.catchUpWithBuffer();
      const std::size_t last = std::min(cx.wrap.lastOfBlocks(c.line, n), buffer.lineCount() - 1);
      r = operators::indentLines(buffer, cx.wrap.blockOf(c.line).first, last + 1, kind == 1);
      clampColumn(buffer);
      state.count = 0;
    }
    state.clearPending();
    return done(r);
  }

  // 4. The key table. After an operator, and in a visual mode, i and a begin
  // a text object: its character comes as text input.
  const bool object_start = visual || (state.mode == Mode::normal && state.pending_operator != PendingOperator::none);
  switch (key) {
    case letter('a'):
      if (!shift && object_start) {
        state.pending_char = PendingChar::object_around;
        return true;
      }
      leaveSelections(state, buffer);
      if (shift) {
        if (c.line < buffer.lineCount()) c.col = buffer.line(c.line).size();
      } else {
        if (c.line < buffer.lineCount() && c.col < buffer.line(c.line).size()) {
          c.col = core::utf8::nextBoundary(buffer.line(c.line), c.col);
        }
      }
      enterInsert(state, buffer);
      return true;
    case letter('b'):
      return motion(shift ? Motion::bigword_backward : Motion::word_backward);
    case letter('c'):
      if (shift && !visual) return done(operators::applyToLineEnd(cx, PendingOperator::change));
      return done(operators::handleOperatorKey(cx, PendingOperator::change));
    case letter('d'):
      if (shift && !visual) return done(operators::applyToLineEnd(cx, PendingOperator::delete_));
      return done(operators::handleOperatorKey(cx, PendingOperator::delete_));
    case letter('e'):
      return motion(shift ? Motion::bigword_end : Motion::word_end);
    case letter('f'):
      state.pending_char = shift ? PendingChar::find_backward : PendingChar::find;
      return true;
    case letter('g'):
      if (shift) return motion(Motion::file_end);
      state.pending_g = true;
      return true;
    case letter('h'):
      return motion(Motion::left);
    case letter('i'):
      if (!shift && object_start) {
        state.pending_char = PendingChar::object_inner;
        return true;
      }
      if (shift) {
        leaveSelections(state, buffer);
        motions::motionFirstNonBlank(buffer);
      }
      enterInsert(state, buffer);
      return true;
    case letter('j'):
      if (shift && !visual) return done(edit_operations::joinLines(state, buffer));
      return motion(Motion::down);
    case letter('k'):
      return motion(Motion::up);
    case letter('l'):
      return motion(Motion::right);
    case letter('n'):
      if (cx.find.matches.empty()) return false;
      cx.outbox.command(shift ? Command::prevMatch : Command::nextMatch);
      state.clearPending();
      return true;
    case letter('o'):
      return done(openLine(cx, !shift));
    case letter('p'): {
      if (visual) operators::toNormalAllCursors(state, buffer);
      return done(edit_operations::paste(cx, !shift));
    }
    case letter('r'):
      if (!shift) {
        state.pending_char = PendingChar::replace;
        return true;
      }
      if (!visual && !buffer.read_only) {
        state.mode = Mode::replace;
        state.clearPending();
        state.replace_backup.clear();
        newUndoGroup(buffer);
      }
      return true;
    case letter('s'):
      if (visual) return done(operators::handleOperatorKey(cx, PendingOperator::change));
      if (shift) return done(operators::executeLinewiseOperator(cx, PendingOperator::change));
      return done(edit_operations::substituteCharAtCursor(cx));
    case letter('t'):
      state.pending_char = shift ? PendingChar::till_backward : PendingChar::till;
      return true;
    case letter('u'):
      buffer.undo();
      buffer.primary().clearAnchor();
      clampColumn(buffer);
      state.clearPending();
      return true;
    case letter('v'):
      visualSwitch(state, buffer, shift);
      return true;
    case letter('w'):
      return motion(shift ? Motion::bigword_forward : Motion::word_forward);
    case letter('x'):
      if (shift && !visual) return done(deleteCharBefore(state, buffer));
      return done(deleteChar(cx));
    // Keys vim reads as the first of two that this mode has no second for:
    // folds and scrolling (z, ZZ), marks (m, ', `), macros (q, @).
    case letter('z'):
      startPair(state, shift ? "Z" : "z");
      return true;
    case letter('m'):
    case letter('q'):
      if (shift) return false;
      startPair(state, key == letter('m') ? "m" : "q");
      return true;
    case sc::n1 + 1:  // "@"
      startPair(state, "@");
      return true;
    case letter('y'):
      if (shift && !visual) {
        state.pending_operator = PendingOperator::yank;
        return done(operators::executeLinewiseOperator(cx, PendingOperator::yank));
      }
      return done(operators::handleOperatorKey(cx, PendingOperator::yank));
    case sc::n1 + 2:  // "#" (shift; the digits were taken above)
    case sc::n1 + 7:  // "*"
      search::searchWordUnderCursor(cx, key == sc::n1 + 7);
      return true;
    case sc::n1 + 3:  // "$"
      return motion(Motion::line_end);
    case sc::n1 + 4:  // "%"
      return motion(Motion::bracket_match);
    case sc::n1 + 5:  // "^"
      return motion(Motion::first_non_blank);
    case sc::apostrophe:
      if (!shift) {
        startPair(state, "'");
        return true;
      }
      state.pending_char = PendingChar::register_;
      return true;
    case sc::comma:
      if (!shift) return done(repeatFind(cx, true));
      if (visual) return done(visualIndent(cx, false));
      state.pending_indent = 2;
      return true;
    case sc::period:
      if (!shift) return false;
      if (visual) return done(visualIndent(cx, true));
      state.pending_indent = 1;
      return true;
    case sc::semicolon:
      if (shift) return false;
      return done(repeatFind(cx, false));
    case sc::slash:
      if (shift) return false;
      if (visual) operators::toNormalAllCursors(state, buffer);
      state.mode = Mode::search;
      state.command_len = 0;
      state.search_start = buffer.primary().position();
      state.clearPending();
      return true;
    case sc::left_bracket:
    case sc::right_bracket:
      if (!shift) {
        startPair(state, key == sc::left_bracket ? "[" : "]");
        return true;
      }
      return motion(key == sc::left_bracket ? Motion::para_start : Motion::para_end);
    case sc::grave:
      if (!shift) {
        startPair(state, "`");
        return true;
      }
      return done(edit_operations::toggleCaseAtCursor(state, buffer));
    case sc::return_:
      return motion(Motion::down);
    case sc::backspace:
      return motion(Motion::left);
    case sc::space:
      return motion(Motion::right);
    case sc::tab:
      return true;
    case sc::escape:
      escape(cx);
      return true;
    case sc::delete_:
      return done(deleteChar(cx));
    case sc::home:
      return motion(Motion::line_start);
    case sc::end:
      return motion(Motion::line_end);
    case kPageUp:
      cx.outbox.command(Command::halfPageUp);
      state.clearPending();
      return true;
    case kPageDown:
      cx.outbox.command(Command::halfPageDown);
      state.clearPending();
      return true;
    case sc::left:
      return motion(Motion::left);
    case sc::right:
      return motion(Motion::right);
    case sc::up:
      return motion(Motion::up);
    case sc::down:
      return motion(Motion::down);
    default:
      return false;
  }
}

}  // namespace handler

void switchVimMode(const Context& cx, bool on) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  state.clearPending();
  cx.typed.count = 0;
  core::Cursor& c = buffer.primary();
  if (on) {
    state.mode = Mode::normal;
    c.clearAnchor();
    clampColumn(buffer);
  } else {
    state.mode = Mode::insert;
    for (core::Cursor& cur : buffer.cursors.cursors) cur.clearAnchor();
  }
}

}  // namespace editor::vim
