// The vim engine: the NORMAL and visual key table, motions, operators, the
// single-key edit commands, paste, and the switch of vim mode itself.
//
// Every function works on the editor's bound buffer and its primary cursor
// (motions and operators on every cursor where several exist). Columns are
// byte columns, but a character is a whole UTF-8 sequence: every move, clamp
// and edit lands on sequence starts and takes sequences whole. On a read-only
// buffer the commands that edit change neither text nor cursor.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/text_buffer.h"
#include "editor/vim/context.h"
#include "editor/vim/vim_state.h"
#include "editor/vim/vocabulary.h"
#include "utils/result.h"

namespace editor::vim {

namespace motions {
// A motion typed in NORMAL or a visual mode, with the count and a waiting
// operator; the operator's error when it ran one.
Result<void> handleMotion(const Context& cx, Motion motion);
// Moves the primary cursor by the motion `repeat` times; `visual_rows`: up
// and down follow soft-wrapped rows.
void executeMotion(const Context& cx, Motion motion, std::uint16_t repeat, bool visual_rows);
// f, F, t and T (`kind` find .. till_backward) for the character `ch` (one
// UTF-8 sequence) on the primary cursor's line, with the count and a waiting
// operator.
Result<void> applyFindMotion(const Context& cx, std::string_view ch, PendingChar kind);
void motionFirstNonBlank(core::TextBuffer& buffer);
}  // namespace motions

namespace operators {
Result<void> handleOperatorKey(const Context& cx, PendingOperator op);
// The waiting operator over [start, cursor), or over the selection in VISUAL.
Result<void> executeOperator(const Context& cx, std::size_t start_line, std::size_t start_col);
// The waiting operator after a motion moved the primary cursor from `start`,
// taking the range as the motion's kind says. `needs_new_line`: a linewise
// motion that stayed on its line failed (j on the last line) and does nothing.
Result<void> executeOperatorAlong(const Context& cx, core::Position start, MotionKind kind, bool needs_new_line);
// dd, cc, yy, S and Y over max(count, 1) lines from the cursor line.
Result<void> executeLinewiseOperator(const Context& cx, PendingOperator op);
// One cursor's share of an operator applied with several cursors (its own
// undo group, no register).
// `followers` (the cursors not yet or already processed) move with the
// deleted text.
Result<void> executeOperatorNoModeChange(PendingOperator op, core::TextBuffer& buffer, std::size_t start_line,
                                         std::size_t start_col, MotionKind kind = MotionKind::exclusive,
                                         std::span<core::Cursor> followers = {});
Result<void> executeOperatorNoModeChangeVisual(PendingOperator op, core::TextBuffer& buffer,
                                               std::span<core::Cursor> followers = {});
// C (change) and D (delete): to the line end.
Result<void> applyToLineEnd(const Context& cx, PendingOperator op);
// Indents (right) or dedents lines [first, end) by one unit of the tab width.
Result<void> indentLines(core::TextBuffer& buffer, std::size_t first, std::size_t end, bool right);
// Widens the primary selection to whole lines.
void enforceLinewiseSelection(core::TextBuffer& buffer);
// Leaves a visual mode: NORMAL, every cursor's anchor dropped.
void toNormalAllCursors(State& state, core::TextBuffer& buffer);
}  // namespace operators

namespace text_objects {
// Whether `ch` names a text object: w W p, the quotes " ' `, and the
// brackets ( ) b { } B [ ] < >.
bool isObject(std::string_view ch) noexcept;
// The object `ch` (inner, or around with `around`) at the primary cursor,
// max(count, 1) of it: under the waiting operator in NORMAL (at every cursor
// when there are several), or as the selection in a visual mode. An unknown
// object or none at the cursor cancels the operator and changes nothing.
Result<void> apply(const Context& cx, std::string_view ch, bool around);
}  // namespace text_objects

namespace edit_operations {
Result<void> deleteCharAtCursor(const Context& cx);
// X: max(count, 1) characters before the cursor on its line.
Result<void> deleteCharBeforeCursor(State& state, core::TextBuffer& buffer);
// r: the `ch` (one UTF-8 sequence) over max(count, 1) characters.
Result<void> replaceCharAtCursor(State& state, core::TextBuffer& buffer, std::string_view ch);
Result<void> toggleCaseAtCursor(State& state, core::TextBuffer& buffer);
Result<void> substituteCharAtCursor(const Context& cx);
Result<void> joinLines(State& state, core::TextBuffer& buffer);
// Backspace in REPLACE: the last overwritten character comes back.
Result<void> replaceModeBackspace(State& state, core::TextBuffer& buffer);
// One character typed in REPLACE (a whole UTF-8 sequence) overwrites the one
// under the cursor, or is appended at the line end.
Result<void> replaceModeType(State& state, core::TextBuffer& buffer, std::string_view ch);
// p (after) and P (before) from the register prefix, at the primary cursor.
Result<void> paste(const Context& cx, bool after);
}  // namespace edit_operations

namespace handler {
// A key press in NORMAL, VISUAL or VISUAL LINE while no character is
// awaited; true when the key table took it.
Result<bool> handleNormalVisual(const Context& cx, std::uint32_t scancode, bool shift);
// Whether a key press produces a text input (SDL sends one for printable
// keys, Space included, without Control or Command).
bool producesText(std::uint16_t scancode, input::Modifiers mods) noexcept;
// Keys vim reads as the first of two (z, Z, g, [, ], m, q, @, ', `, Ctrl+W)
// take the next key with them. When this mode lacks the pair, the pair does
// nothing, the pending state is cleared and the status bar says "zc is not
// available"; Escape after the first key cancels it without a word.
//
// Whether a first key (or g) waits for its second.
bool pairWaits(const State& state) noexcept;
// The second key of the pair that waits, with the modifiers of its press.
void endPair(const Context& cx, std::uint32_t scancode, input::Modifiers mods);
// Ctrl+W (the window commands' first key) starts a pair; false for any other chord.
bool startControlPair(State& state, std::uint32_t scancode, input::Modifiers mods);
}  // namespace handler

// The vim mode setting switched: pending state and buffered mapping keys
// cleared; on: NORMAL with the cursor on a character; off: INSERT without a
// selection. (The caller stores the setting and loads the keymap file.)
void switchVimMode(const Context& cx, bool on);

// Raises the buffer's undo group unless it is read-only.
inline void newUndoGroup(core::TextBuffer& buffer) noexcept {
  if (!buffer.read_only) ++buffer.history.group;
}

}  // namespace editor::vim
