// The single-key vim edits: x, r, ~, s, J, REPLACE's typing and Backspace,
// and paste.
#include <algorithm>
#include <optional>
#include <string_view>

#include "core/input_helpers.h"
#include "core/utf8.h"
#include "editor/vim/buffer_edits.h"
#include "editor/vim/vim.h"

namespace editor::vim::edit_operations {

namespace {

using core::Position;
using core::utf8::nextBoundary;
using detail::deleteRange;
using core::input_handler::OtherCursors;

// Deletes [from, to) at the primary cursor; the other cursors follow.
void deleteFollowed(core::TextBuffer& buffer, OtherCursors& others, Position from, Position to) {
  // Both calls take positions in the text as it was before the delete, so the others are told the
  // very range that went.
  deleteRange(buffer, from, to);
  others.deleted(from, to);
}

// Inserts `text` at the primary cursor; the other cursors follow.
Result<void> insertFollowed(core::TextBuffer& buffer, OtherCursors& others, std::string_view text) {
  // Taken before the insert, which moves the primary cursor past the new text; the two positions
  // together mark the inserted span for the other cursors.
  const Position at = buffer.primary().position();
  Result<void> r = buffer.insertText(text);
  others.inserted(at, buffer.primary().position());
  return r;
}

// The column `n` characters after `col`, at most the line's end; `whole`
// tells whether all n were there.
std::size_t advance(std::string_view l, std::size_t col, std::size_t n, bool* whole = nullptr) {
  // In "aé b" (5 bytes) from column 1, n = 2 steps over é and the space to column 4 with whole
  // true; n = 5 stops at 5 after three steps with whole false.
  std::size_t i = 0;
  for (; i < n && col < l.size(); ++i) col = nextBoundary(l, col);
  if (whole) *whole = i == n;
  return col;
}

// A count of 0 means none was typed and acts as 1.
std::size_t countOf(const State& state) { return std::max<std::uint16_t>(state.count, 1); }

// The primary cursor's line, when it exists.
std::optional<std::string_view> cursorLine(const core::TextBuffer& buffer) {
  // The returned view points into the buffer's own text, so callers take what they need from it
  // before they edit the line.
  const core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount()) return std::nullopt;
  return buffer.line(c.line);
}

bool blank(char b) { return b == ' ' || b == '\t'; }

}  // namespace

// Deletes up to count characters from the cursor, stopping at the line's end, so a count that is
// too large takes the rest of the line and never joins lines.
Result<void> deleteCharAtCursor(const Context& cx) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const std::optional<std::string_view> l = cursorLine(buffer);
  core::Cursor& c = buffer.primary();
  if (!l || l->empty() || buffer.read_only) return {};
  const std::size_t col = core::utf8::snapToBoundary(*l, c.col);
  if (col >= l->size()) return {};
  const std::size_t end = advance(*l, col, countOf(state));
  // The register is written before the delete because the text is still a view into the line. The
  // chosen register is then reset, so it serves this one command.
  state.registers.recordWrite(state.register_, true, l->substr(col, end - col), false);
  state.register_.reset();
  // Only the primary cursor's character goes; the other cursors stay on
  // their text (so do the commands below).
  OtherCursors others(buffer);
  deleteFollowed(buffer, others, {c.line, col}, {c.line, end});
  return {};
}

// Walks back count characters and stops at column 0. In "héllo" at column 3 a count of 2 steps 3,
// 1, 0 and deletes "hé".
Result<void> deleteCharBeforeCursor(State& state, core::TextBuffer& buffer) {
  const std::optional<std::string_view> l = cursorLine(buffer);
  core::Cursor& c = buffer.primary();
  if (!l || buffer.read_only) return {};
  const std::size_t end = core::utf8::snapToBoundary(*l, std::min(c.col, l->size()));
  std::size_t from = end;
  for (std::size_t i = countOf(state); i > 0 && from > 0; --i) from = core::utf8::previousBoundary(*l, from);
  // With nothing before the cursor the registers keep what they hold.
  if (from == end) return {};
  state.registers.recordWrite(state.register_, true, l->substr(from, end - from), false);
  state.register_.reset();
  OtherCursors others(buffer);
  deleteFollowed(buffer, others, {c.line, from}, {c.line, end});
  return {};
}

// Replaces count characters with as many copies of `ch`, all or nothing: when the line has fewer
// than count characters left, it stays as it is. Line breaks are refused, so the edit stays within
// one line.
Result<void> replaceCharAtCursor(State& state, core::TextBuffer& buffer, std::string_view ch) {
  const std::optional<std::string_view> l = cursorLine(buffer);
  core::Cursor& c = buffer.primary();
  if (!l || buffer.read_only || ch.empty() || ch == "\n" || ch == "\r") return {};
  const std::size_t n = countOf(state);
  const std::size_t col = core::utf8::snapToBoundary(*l, c.col);
  bool whole = false;
  const std::size_t end = advance(*l, col, n, &whole);
  if (!whole) return {};
  std::string repl;
  repl.reserve(ch.size() * n);
  for (std::size_t i = 0; i < n; ++i) repl.append(ch);
  const std::size_t line = c.line;
  // A new undo group on each side keeps the delete and the insert together and apart from the
  // edits around them.
  newUndoGroup(buffer);
  OtherCursors others(buffer);
  deleteFollowed(buffer, others, {line, col}, {line, end});
  Result<void> r = insertFollowed(buffer, others, repl);
  newUndoGroup(buffer);
  // Puts the cursor on the last copy, not after it: column 2, count 3 and a two-byte character
  // give 2 + 6 - 2 = 6, where the third copy starts.
  c.col = col + repl.size() - ch.size();
  c.goal_col.reset();
  return r;
}

Result<void> toggleCaseAtCursor(State& state, core::TextBuffer& buffer) {
  const std::optional<std::string_view> l = cursorLine(buffer);
  core::Cursor& c = buffer.primary();
  if (!l || l->empty() || buffer.read_only || c.col >= l->size()) {
    state.clearPending();
    return {};
  }
  const std::size_t col = core::utf8::snapToBoundary(*l, c.col);
  const std::size_t end = advance(*l, col, countOf(state));
  std::string copy(l->substr(col, end - col));
  // Only ASCII letters change; the bytes of a multi-byte character match neither range. The copy
  // therefore keeps its byte length, which is why `end` is still a valid column after the swap.
  for (char& b : copy) {
    if (b >= 'a' && b <= 'z') {
      b = static_cast<char>(b - 'a' + 'A');
    } else if (b >= 'A' && b <= 'Z') {
      b = static_cast<char>(b - 'A' + 'a');
    }
  }
  const std::size_t line = c.line;
  newUndoGroup(buffer);
  OtherCursors others(buffer);
  deleteFollowed(buffer, others, {line, col}, {line, end});
  Result<void> r = insertFollowed(buffer, others, copy);
  newUndoGroup(buffer);
  c.line = line;
  // The cursor goes past the toggled text, so repeating the command carries on along the line;
  // clampColumn then deals with an `end` that is the line's end.
  c.col = end;
  clampColumn(buffer);
  c.goal_col.reset();
  state.clearPending();
  return r;
}

// Deletes as deleteCharAtCursor does, then enters insert mode. At the line's end or on an empty
// line nothing is deleted, but insert mode still starts; a read-only buffer keeps its mode.
Result<void> substituteCharAtCursor(const Context& cx) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const std::optional<std::string_view> l = cursorLine(buffer);
  core::Cursor& c = buffer.primary();
  if (buffer.read_only) {
    state.clearPending();
    return {};
  }
  if (l && c.col < l->size()) {
    const std::size_t col = core::utf8::snapToBoundary(*l, c.col);
    const std::size_t end = advance(*l, col, countOf(state));
    state.registers.recordWrite(state.register_, true, l->substr(col, end - col), false);
    // The group is opened before the delete and none after it, so nothing here parts the delete
    // from the text typed next.
    newUndoGroup(buffer);
    OtherCursors others(buffer);
    deleteFollowed(buffer, others, {c.line, col}, {c.line, end});
  } else {
    newUndoGroup(buffer);
  }
  state.mode = Mode::insert;
  state.clearPending();
  return {};
}

Result<void> joinLines(State& state, core::TextBuffer& buffer) {
  core::Cursor& c = buffer.primary();
  if (buffer.read_only || c.line + 1 >= buffer.lineCount()) {
    state.clearPending();
    return {};
  }
  // The joined line is built first and replaces the lines in one recorded
  // delete and one insert: the same text and undo step as joining line by
  // line, without a line removal per join.
  const std::size_t first = c.line;
  // Capped at the buffer's last line, so a large count joins what there is.
  const std::size_t last = std::min(first + countOf(state), buffer.lineCount() - 1);
  const std::string_view head = buffer.line(first);
  std::size_t keep = head.size();
  while (keep > 0 && blank(head[keep - 1])) --keep;
  // For "foo  " and "  bar", keep is 3 and lead is 2: the text becomes "foo", then "foo bar", with
  // the cursor at column 3 on the joining space.
  std::string joined(head, 0, keep);
  std::size_t cursor_col = keep;
  for (std::size_t line = first + 1; line <= last; ++line) {
    const std::string_view next = buffer.line(line);
    std::size_t lead = 0;
    while (lead < next.size() && blank(next[lead])) ++lead;
    while (!joined.empty() && blank(joined.back())) joined.pop_back();
    // Overwritten at each join, so the cursor ends at the last one.
    cursor_col = joined.size();
    // No space is added to an empty start or before a blank line, so joining "foo" with a blank
    // line leaves "foo".
    if (!joined.empty() && lead < next.size()) joined.push_back(' ');
    joined.append(next, lead, std::string::npos);
  }
  newUndoGroup(buffer);
  // The first line's kept text is not touched; only what follows it is deleted up to the last
  // line's end and inserted anew, so cursors within that text need no shift.
  const std::size_t prefix = std::min(keep, joined.size());
  // The other cursors stay on their text.
  OtherCursors others(buffer);
  deleteFollowed(buffer, others, {first, prefix}, {last, buffer.line(last).size()});
  Result<void> result = insertFollowed(buffer, others, std::string_view(joined).substr(prefix));
  newUndoGroup(buffer);
  c.line = first;
  c.col = cursor_col;
  clampColumn(buffer);
  state.clearPending();
  return result;
}

// Undoes one replaceModeType: pops its backup entry, deletes the character before the cursor and
// puts the overwritten one back. With no entries left it does nothing, so it cannot go back beyond
// the typed text.
Result<void> replaceModeBackspace(State& state, core::TextBuffer& buffer) {
  if (state.replace_backup.empty()) return {};
  std::optional<std::string> entry = std::move(state.replace_backup.back());
  state.replace_backup.pop_back();
  core::Cursor& c = buffer.primary();
  const std::optional<std::string_view> l = cursorLine(buffer);
  if (!l || c.col == 0 || buffer.read_only) return {};
  const std::size_t col = std::min(c.col, l->size());
  const std::size_t prev = core::utf8::previousBoundary(*l, col);
  const std::size_t line = c.line;
  OtherCursors others(buffer);
  deleteFollowed(buffer, others, {line, prev}, {line, col});
  Result<void> r;
  // An entry without text stands for a character typed at the line's end, where nothing was
  // overwritten, so deleting it is enough.
  if (entry) {
    r = insertFollowed(buffer, others, *entry);
    c.line = line;
    // The insert left the cursor after the restored character. With X typed over b in "abc",
    // Backspace restores b and returns to column 1, ready for the entry before.
    c.col = prev;
  }
  c.goal_col.reset();
  return r;
}

Result<void> replaceModeType(State& state, core::TextBuffer& buffer, std::string_view ch) {
  const std::optional<std::string_view> l = cursorLine(buffer);
  core::Cursor& c = buffer.primary();
  if (!l || buffer.read_only) return {};
  const std::size_t col = core::utf8::snapToBoundary(*l, c.col);
  OtherCursors others(buffer);
  if (col < l->size()) {
    const std::size_t next = nextBoundary(*l, col);
    // Pushes one entry per call, copied before the delete takes the text away;
    // replaceModeBackspace relies on this order and pops them last first.
    state.replace_backup.emplace_back(l->substr(col, next - col));
    deleteFollowed(buffer, others, {c.line, col}, {c.line, next});
  } else {
    state.replace_backup.emplace_back(std::nullopt);
    c.col = col;
  }
  return insertFollowed(buffer, others, ch);
}

Result<void> paste(const Context& cx, bool after) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  RegisterText reg = state.registers.read(state.register_);
  core::Cursor& c = buffer.primary();
  // An empty linewise text is one empty line (yy on an empty line, a
  // clipboard holding a lone line break).
  if ((reg.text.empty() && !reg.linewise) || buffer.read_only || c.line >= buffer.lineCount()) {
    state.clearPending();
    return {};
  }
  newUndoGroup(buffer);
  Result<void> result;
  // Only the primary cursor pastes; the other cursors stay on their text.
  OtherCursors others(buffer);
  if (reg.linewise) {
    // Lines go after (or before) a closed fold whole, and the folds stay.
    cx.view.catchUpWithBuffer();
    // On a closed fold the paste goes below its last line, not into the hidden lines.
    const std::size_t line = after ? cx.wrap.blockOf(c.line).last : c.line;
    c.clearAnchor();
    c.line = line;
    if (after) {
      c.col = buffer.line(line).size();
      std::string text;
      text.reserve(reg.text.size() + 1);
      // The leading break, inserted at the line's end, opens the new line below; pasting before
      // puts the break after the text instead, at column 0, which pushes the current line down.
      text.push_back('\n');
      text.append(reg.text);
      const Position at = c.position();
      // Nothing is removed and the new lines start at line + 1, so folds from there on move down
      // by the number of lines added.
      result = detail::keepingFolds(cx, line + 1, 0, [&] { return buffer.insertText(text, reg.breaks()); });
      others.inserted(at, c.position());
      c.line = line + 1;
    } else {
      c.col = 0;
      std::string text(reg.text);
      text.push_back('\n');
      const Position at = c.position();
      result = detail::keepingFolds(cx, line, 0, [&] { return buffer.insertText(text, reg.breaks()); });
      others.inserted(at, c.position());
      c.line = line;
    }
    c.col = 0;
    motions::motionFirstNonBlank(buffer);
  } else {
    const std::string_view l = buffer.line(c.line);
    // Steps over the character under the cursor so the text lands after it; on an empty line or at
    // the line's end there is none to step over.
    if (after && !l.empty() && c.col < l.size()) c.col = nextBoundary(l, c.col);
    const Position at = c.position();
    result = buffer.insertText(reg.text, reg.breaks());
    others.inserted(at, c.position());
  }
  clampColumn(buffer);
  state.clearPending();
  return result;
}

}  // namespace editor::vim::edit_operations
