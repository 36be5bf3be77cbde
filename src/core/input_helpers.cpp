/*
 * Carries cursors along with the text when an edit moves it, and works out what Backspace, paste
 * and copy need at the primary cursor. OtherCursors takes the secondary cursors out of the buffer
 * when built, maps them through each edit reported to it, and puts them back when destroyed. Edits
 * must be reported in the order they happened, since each mapping takes positions from the text
 * before that edit to the text after it.
 */
#include "core/input_helpers.h"

#include <algorithm>
#include <new>


namespace core::input_handler {

namespace {

// With from 2:5 and to 3:1, 2:8 becomes 3:4 and 4:0 becomes 5:0. Subtracting first cannot wrap,
// because the conditions put the position at or behind `from`.
void shift(std::size_t& line, std::size_t& col, core::Position from, core::Position to) {
  if (line > from.line) {
    line = line - from.line + to.line;
  } else if (line == from.line && col >= from.col) {
    line = to.line;
    col = col - from.col + to.col;
  }
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// A position after the deletion of [from, to): inside the range it goes to
// its start; behind it, it moves back with the text.
core::Position afterDelete(core::Position p, core::Position from, core::Position to) noexcept {
  if (p <= from) return p;
  if (p <= to) return from;
  // Deleting 1:4 to 3:2 takes 3:7 to 1:9 and 5:0 to 3:0. The checks above leave only positions
  // behind `to`, so the column difference cannot wrap.
  if (p.line == to.line) return {from.line, from.col + (p.col - to.col)};
  return {p.line - (to.line - from.line), p.col};
}

// A position after text inserted at `at` came to end at `end`: at or behind
// the insertion point it moves with the text.
core::Position afterInsert(core::Position p, core::Position at, core::Position end) noexcept {
  if (p < at) return p;
  // Text inserted at 2:3 and ending at 4:1 takes 2:5 to 4:3 and 3:0 to 5:0.
  if (p.line == at.line) return {end.line, end.col + (p.col - at.col)};
  return {p.line + (end.line - at.line), p.col};
}

// Cursor and anchor go through the same map, so a selection keeps covering its text. The goal
// column is not touched.
template <typename F>
void mapCursor(core::Cursor& c, F&& map) {
  const core::Position p = map(core::Position{c.line, c.col});
  c.line = p.line;
  c.col = p.col;
  if (c.anchor_line) {
    const core::Position a = map(core::Position{*c.anchor_line, c.anchor_col.value_or(0)});
    c.anchor_line = a.line;
    c.anchor_col = a.col;
  }
}

}  // namespace

void adjustUpperCursors(std::vector<core::Cursor>& cursors, core::Position old_pos, core::Position new_pos) {
  if (old_pos == new_pos) return;
  for (auto& c : cursors) {
    shift(c.line, c.col, old_pos, new_pos);
    if (c.anchor_line) {
      std::size_t al = *c.anchor_line, ac = c.anchor_col.value_or(0);
      // An anchor before the edit is not written back, so a missing column there stays missing
      // instead of becoming 0.
      if (al > old_pos.line || (al == old_pos.line && ac >= old_pos.col)) {
        shift(al, ac, old_pos, new_pos);
        c.anchor_line = al;
        c.anchor_col = ac;
      }
    }
  }
}

// Until the destructor runs, the buffer holds the primary cursor alone. The buffer is kept by
// reference and must outlive this object.
OtherCursors::OtherCursors(core::TextBuffer& buffer) : buffer_(buffer) {
  auto& cs = buffer_.cursors.cursors;
  if (cs.size() < 2) return;
  others_.assign(cs.begin() + 1, cs.end());
  cs.resize(1);
}

OtherCursors::~OtherCursors() {
  auto& cs = buffer_.cursors.cursors;
  for (core::Cursor& c : others_) {
    // Without lines, lineCount() - 1 below would wrap; the remaining cursors are dropped.
    if (buffer_.lineCount() == 0) break;
    buffer_.clampCursor(c);
    if (c.anchor_line) {
      c.anchor_line = std::min(*c.anchor_line, buffer_.lineCount() - 1);
      c.anchor_col = std::min(c.anchor_col.value_or(0), buffer_.line(*c.anchor_line).size());
    }
    // `cs` already holds the cursors put back so far, so of two that met at one position the
    // earlier one stays.
    const bool taken = std::ranges::any_of(cs, [&](const core::Cursor& k) { return k.position() == c.position(); });
    if (!taken) cs.push_back(c);
  }
}

bool OtherCursors::deletePrimarySelection() {
  // The range is read before the deletion, because the other cursors are mapped by where the text
  // stood before it.
  const auto sel = buffer_.primary().selectionRange();
  if (!sel || !buffer_.deleteSelection()) return false;
  deleted(sel->start(), sel->end());
  return true;
}

void OtherCursors::inserted(core::Position at, core::Position end) {
  for (core::Cursor& c : others_) mapCursor(c, [&](core::Position p) { return afterInsert(p, at, end); });
}

void followDeletion(std::span<core::Cursor> cursors, core::Position from, core::Position to) {
  for (core::Cursor& c : cursors) mapCursor(c, [&](core::Position p) { return afterDelete(p, from, to); });
}

void OtherCursors::deleted(core::Position from, core::Position to) { followDeletion(others_, from, to); }

void OtherCursors::linesMoved(std::size_t first, std::size_t last, bool down, std::size_t span) {
  const std::size_t size = last - first + 1;
  for (core::Cursor& c : others_) {
    mapCursor(c, [&](core::Position p) {
      if (p.line >= first && p.line <= last) return core::Position{down ? p.line + span : p.line - span, p.col};
      if (down && p.line > last && p.line <= last + span) return core::Position{p.line - size, p.col};
      if (!down && p.line < first && p.line + span >= first) return core::Position{p.line + size, p.col};
      return p;
    });
  }
}

void selectAll(core::TextBuffer& buffer) {
  buffer.cursors.collapse();
  // A buffer without lines still loses its other cursors, but gets no anchor.
  if (buffer.lineCount() == 0) return;
  core::Cursor& c = buffer.primary();
  const std::size_t last = buffer.lineCount() - 1;
  c.setAnchor(0, 0);
  c.line = last;
  c.col = buffer.line(last).size();
}

std::optional<std::size_t> smartBackspace(const core::TextBuffer& buffer, std::size_t tab) {
  const core::Cursor& c = buffer.primary();
  if (tab == 0 || c.col == 0 || c.line >= buffer.lineCount()) return std::nullopt;
  const std::string_view l = buffer.line(c.line);
  if (c.col > l.size()) return std::nullopt;
  for (std::size_t i = 0; i < c.col; ++i) {
    if (l[i] != ' ') return std::nullopt;
  }
  // With tab width 4, column 6 gives 2 and column 8 gives 4. The column is above 0 here, so the
  // result never exceeds the spaces present.
  const std::size_t r = c.col % tab;
  return r == 0 ? tab : r;
}

bool autocloseBackspace(const core::TextBuffer& buffer) {
  const core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount()) return false;
  const std::string_view l = buffer.line(c.line);
  if (c.col == 0 || c.col >= l.size()) return false;
  for (const auto& pair : kAutoClosePairs) {
    if (l[c.col - 1] == pair[0] && l[c.col] == pair[1]) return true;
  }
  return false;
}

// Splits the text into lines without their line endings, finds the smallest indentation after the
// first line, then rebuilds the text with line feeds and space indentation. Text ending in a line
// feed has an empty last line, so "a\n" counts as two lines.
std::optional<std::string> adjustPasteIndent(std::string_view text, const core::TextBuffer& buffer, std::size_t tab) {
  try {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
      const std::size_t nl = text.find('\n', start);
      std::string_view l = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
      if (nl != std::string_view::npos && !l.empty() && l.back() == '\r') l.remove_suffix(1);
      if (nl == std::string_view::npos) {
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        break;
      }
      lines.push_back(l);
      start = nl + 1;
    }
    if (lines.size() < 2) return std::nullopt;

    // A tab adds the full `tab` wherever it stands, not just up to the next stop: a space and a
    // tab make 5 with width 4.
    const auto width = [tab](std::string_view l) {
      std::size_t w = 0;
      for (char ch : l) {
        if (ch == '\t') {
          w += tab;
        } else if (ch == ' ') {
          w += 1;
        } else {
          break;
        }
      }
      return w;
    };

    std::size_t cursorIndent = 0;
    const core::Cursor& c = buffer.primary();
    if (c.col > 0 && c.line < buffer.lineCount()) {
      const std::string_view l = buffer.line(c.line);
      // Only the indentation left of the cursor counts, so a cursor at column 2 of a line indented
      // by 8 spaces gives 2.
      if (!l.empty() && blank(l[0])) cursorIndent = width(std::string_view(l).substr(0, std::min(c.col, l.size())));
    }

    std::optional<std::size_t> common;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // Blank lines are skipped, or an empty one would pull the common indentation down to 0.
      if (std::all_of(lines[i].begin(), lines[i].end(), blank)) continue;
      const std::size_t w = width(lines[i]);
      common = common ? std::min(*common, w) : w;
    }
    const std::size_t base = common.value_or(0);

    std::string out(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      out.push_back('\n');
      const std::string_view l = lines[i];
      const auto first = std::find_if_not(l.begin(), l.end(), blank);
      if (first == l.end()) continue;
      // The subtraction cannot wrap, since `base` is the minimum over these same lines. With the
      // cursor's indentation at 4, lines indented by 2 and 6 come out at 4 and 8.
      const std::size_t w = width(l) - base + cursorIndent;
      out.append(std::min<std::size_t>(w, 256), ' ');
      out.append(first, l.end());
    }
    return out;
  } catch (const std::bad_alloc&) {
    // Running out of memory gives the same answer as a text of one line.
    return std::nullopt;
  }
}

Result<void> copySelection(const core::TextBuffer& buffer,
                           const std::function<Result<void>(std::string_view)>& put) {
  const auto range = buffer.primary().selectionRange();
  // Without a selection `put` is not called, and the result is still success.
  if (!range) return {};
  auto text = buffer.extractTextZ(range->start_line, range->start_col, range->end_line, range->end_col);
  if (!text) return std::unexpected(Error::OutOfMemory);
  return put(*text);
}

}  // namespace core::input_handler
