/*
 * Turns key presses into mapped actions. Each press is translated to a key spec and compared with
 * the mappings for the current mode; keys that may still grow into a longer mapping wait in
 * cx.typed until a later press completes the sequence or breaks it. A match goes to
 * executeActionTarget, which moves the cursor, starts an operator, runs a builtin or posts a
 * command to cx.outbox. Since the waiting keys live in the context, presses have to arrive one at
 * a time and in typing order.
 */
#include "editor/vim/mapping.h"

#include <algorithm>
#include <span>

#include "core/input_helpers.h"
#include "core/utf8.h"
#include "editor/vim/buffer_edits.h"
#include "editor/vim/ex_commands.h"
#include "editor/vim/search.h"
#include "editor/vim/vim.h"
#include "input/actions.h"
#include "input/key_dispatch.h"

namespace editor::vim {

using input::Command;
using input::KeySpec;
using input::Modifiers;

namespace handler {

namespace {

std::array<KeySpec, Keymap::kMaxKeys> specsOf(const Context& cx, std::size_t n) {
  std::array<KeySpec, Keymap::kMaxKeys> out{};
  for (std::size_t i = 0; i < n; ++i) out[i] = cx.typed.keys[i].spec;
  return out;
}

}  // namespace

Result<KeymapVerdict> tryCustomKeymap(const Context& cx,
                                      std::uint32_t scancode, bool shift, bool control, bool option, bool command) {
  State& state = cx.state;
  KeymapVerdict verdict;
  const Keymap& keymap = cx.keymap;
  // These early returns leave cx.typed alone, so a key without a spec neither joins nor breaks a
  // sequence in progress. The 0xFFFF limit keeps the cast to 16 bits from turning a large scancode
  // into a different key.
  if (!keymap.loaded || scancode > 0xFFFF) return verdict;
  const Modifiers mods{.shift = shift, .ctrl = control, .alt = option, .gui = command};
  const auto spec = input::scancodeToKeySpec(static_cast<std::uint16_t>(scancode), mods);
  if (!spec) return verdict;
  const std::uint8_t bit = Keymap::modeBit(state.mode);
  const PendingKey typed{scancode, mods, *spec};

  const auto run = [&](const Keymap::Mapping& m) -> Result<KeymapVerdict> {
    // Cleared before the target runs, so the sequence is over even when the target fails.
    cx.typed.count = 0;
    verdict.kind = KeymapVerdict::Kind::consumed;
    // The mapping list may change under a target (":source"): run a copy.
    const ActionTarget target = m.target;
    if (auto r = action_dispatch::executeActionTarget(cx, target); !r) {
      return std::unexpected(r.error());
    }
    return verdict;
  };

  const std::size_t n = cx.typed.count;
  if (n > 0) {
    // A sequence in progress holds at most two keys.
    cx.typed.keys[std::min<std::size_t>(n, Keymap::kMaxKeys - 1)] = typed;
    const std::size_t have = std::min<std::size_t>(n + 1, Keymap::kMaxKeys);
    const auto keys = specsOf(cx, have);
    const std::span<const KeySpec> typedKeys(keys.data(), have);
    if (bit != 0) {
      // Here an exact match wins over a longer one: with `ab` and `abc` both mapped, typing a then
      // b runs `ab` at once. For the first key of a sequence the order is the other way round.
      if (const Keymap::Mapping* m = keymap.findExact(typedKeys, bit)) return run(*m);
      if (keymap.hasLongerMapping(typedKeys, bit)) {
        cx.typed.count = static_cast<std::uint8_t>(have);
        verdict.kind = KeymapVerdict::Kind::consumed;
        return verdict;
      }
    }
    // Only the count is reset; the key slots keep their contents for the copy below. The broken
    // sequence is handed back whole, the new key last, so with only `ab` mapped, a then x replays
    // a and x.
    cx.typed.count = 0;
    verdict.kind = KeymapVerdict::Kind::replay;
    std::copy_n(cx.typed.keys.begin(), have, verdict.keys.begin());
    verdict.count = static_cast<std::uint8_t>(have);
    return verdict;
  }
  if (bit == 0) return verdict;
  const std::span<const KeySpec> one(&*spec, 1);
  // A key that starts a longer mapping waits even if it is mapped alone as well: with `a` and `ab`
  // mapped, a is held and its own mapping does not run here.
  if (keymap.hasLongerMapping(one, bit)) {
    cx.typed.keys[0] = typed;
    cx.typed.count = 1;
    verdict.kind = KeymapVerdict::Kind::consumed;
    return verdict;
  }
  if (const Keymap::Mapping* m = keymap.findExact(one, bit)) return run(*m);
  return verdict;
}

}  // namespace handler

namespace action_dispatch {

namespace {

void enterInsert(State& state, core::TextBuffer& buffer) {
  state.mode = Mode::insert;
  state.clearPending();
  newUndoGroup(buffer);
}

// Editing is skipped for a read-only or empty buffer, yet INSERT is entered in every case, also
// when the insertion fails.
Result<void> openLine(const Context& cx, bool below) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  Result<void> r;
  if (!buffer.read_only && buffer.lineCount() > 0) {
    newUndoGroup(buffer);
    core::Cursor& c = buffer.primary();
    c.clearAnchor();
    // Below a closed fold: after the whole fold.
    cx.view.catchUpWithBuffer();
    c.line = std::min(below ? cx.wrap.blockOf(c.line).last : c.line, buffer.lineCount() - 1);
    c.col = below ? buffer.line(c.line).size() : 0;
    // The other cursors stay on their text.
    core::input_handler::OtherCursors others(buffer);
    const core::Position at = c.position();
    r = detail::keepingFolds(cx, below ? c.line + 1 : c.line, 0, [&] { return buffer.insertText("\n"); });
    others.inserted(at, c.position());
    if (!below && r) buffer.moveCursorUp();
  }
  state.mode = Mode::insert;
  state.clearPending();
  return r;
}

// Undo and redo can bring back shorter lines, so the column is clamped again and a selection over
// the old text is dropped.
void afterUndoRedo(State& state, core::TextBuffer& buffer) {
  buffer.primary().clearAnchor();
  clampColumn(buffer);
  state.clearPending();
}

Result<void> builtin(const Context& cx, Builtin b) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  core::Cursor& c = buffer.primary();
  switch (b) {
    case Builtin::insert_before:
      enterInsert(state, buffer);
      return {};
    case Builtin::insert_after:
      // Steps over a whole character, not one byte: from column 3 on a two-byte character it goes
      // to 5. At the line's end it stays.
      if (c.line < buffer.lineCount() && c.col < buffer.line(c.line).size()) {
        c.col = core::utf8::nextBoundary(buffer.line(c.line), c.col);
      }
      enterInsert(state, buffer);
      return {};
    case Builtin::insert_line_start:
      motions::motionFirstNonBlank(buffer);
      enterInsert(state, buffer);
      return {};
    case Builtin::insert_line_end:
      if (c.line < buffer.lineCount()) c.col = buffer.line(c.line).size();
      enterInsert(state, buffer);
      return {};
    case Builtin::open_below:
    case Builtin::open_above:
      return openLine(cx, b == Builtin::open_below);
    case Builtin::visual:
      if (state.mode == Mode::visual) {
        state.toNormal(buffer);
      } else {
        state.mode = Mode::visual;
        state.clearPending();
        c.setAnchor(c.line, c.col);
      }
      return {};
    case Builtin::visual_line:
      if (state.mode == Mode::visual_line) {
        state.toNormal(buffer);
      } else {
        state.toVisualLine(buffer);
      }
      return {};
    case Builtin::paste_after:
    case Builtin::paste_before:
      return edit_operations::paste(cx, b == Builtin::paste_after);
    case Builtin::undo:
      buffer.undo();
      afterUndoRedo(state, buffer);
      return {};
    case Builtin::redo:
      buffer.redo();
      afterUndoRedo(state, buffer);
      return {};
    case Builtin::delete_char: {
      newUndoGroup(buffer);
      Result<void> r = edit_operations::deleteCharAtCursor(cx);
      // Removing the last character of a line can leave the cursor past its end.
      clampColumn(buffer);
      state.clearPending();
      return r;
    }
    case Builtin::find_forward:
      // Count and operator stay pending here, since applyFindMotion uses both once the character
      // arrives.
      state.pending_char = PendingChar::find;
      return {};
    case Builtin::find_backward:
      state.pending_char = PendingChar::find_backward;
      return {};
    case Builtin::escape:
      if (state.isVisual()) {
        state.toNormal(buffer);
      } else {
        state.clearPending();
        c.clearAnchor();
      }
      search::clearMatches(cx);
      return {};
    case Builtin::enter_command:
      state.mode = Mode::command;
      state.command_len = 0;
      state.clearPending();
      return {};
  }
  return {};
}

}  // namespace

std::optional<Command> targetCommand(ActionTarget target) noexcept {
  switch (target.tag) {
    case ActionTarget::Tag::app_action:
      // The payload is checked before the cast so that no value outside the range reaches the
      // look-up.
      if (target.payload >= Keymap::kAppActionCount) return std::nullopt;
      return input::commandForAction(static_cast<AppAction>(target.payload));
    case ActionTarget::Tag::ex:
      switch (static_cast<ExTarget>(target.payload)) {
        case ExTarget::write: return Command::saveActiveTab;
        case ExTarget::quit: return Command::closeActiveTab;
        case ExTarget::write_quit: return Command::saveAndCloseTab;
        case ExTarget::force_quit: return Command::forceCloseTab;
        case ExTarget::redo: return Command::redo;
        case ExTarget::vimrc: return Command::openKeymapFile;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// A payload outside its tag's range does nothing and still reports success.
Result<void> executeActionTarget(const Context& cx, ActionTarget target) {
  State& state = cx.state;
  switch (target.tag) {
    case ActionTarget::Tag::motion:
      if (!isMappableMotion(target.payload)) return {};
      return motions::handleMotion(cx, static_cast<Motion>(target.payload));
    case ActionTarget::Tag::op:
      if (target.payload >= kOperators.size()) return {};
      // The enum value is one above the payload: payload 0 becomes value 1.
      return operators::handleOperatorKey(cx, static_cast<PendingOperator>(target.payload + 1));
    case ActionTarget::Tag::builtin:
      if (target.payload >= kBuiltinCount) return {};
      return builtin(cx, static_cast<Builtin>(target.payload));
    case ActionTarget::Tag::app_action:
    case ActionTarget::Tag::ex:
      // An ex target carries no line: the keymap file opens at its top; only
      // the status bar hands a line over.
      if (const std::optional<Command> command = targetCommand(target)) {
        cx.outbox.command(*command);
        state.clearPending();
      }
      return {};
  }
  return {};
}

}  // namespace action_dispatch

}  // namespace editor::vim
