#include "editor/edit_lines.h"

#include <algorithm>
#include <limits>

namespace editor::edit_lines {

namespace {

// Leading spaces and tabs of a line.
std::size_t blanksOf(std::string_view line) noexcept {
  std::size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

// The first and last line the primary selection touches, whatever the
// columns of its ends; the cursor's line without a selection.
std::pair<std::size_t, std::size_t> touchedLines(const core::Cursor& c) noexcept {
  if (const auto sel = c.selectionRange()) return {sel->start_line, sel->end_line};
  return {c.line, c.line};
}

void placeAt(core::Cursor& c, std::size_t line, std::size_t col) noexcept {
  c.line = line;
  c.col = col;
  c.clearAnchor();
}

void selectRange(core::Cursor& c, core::Position from, core::Position to) noexcept {
  c.setAnchor(from.line, from.col);
  c.line = to.line;
  c.col = to.col;
}

}  // namespace

std::optional<std::string> selectedText(const core::TextBuffer& buffer) {
  const auto sel = buffer.primary().selectionRange();
  if (!sel || sel->start() == sel->end()) return std::nullopt;
  return buffer.extractTextZ(sel->start_line, sel->start_col, sel->end_line, sel->end_col);
}

bool deleteSelectionStep(core::TextBuffer& buffer) {
  if (!buffer.primary().hasSelection()) return false;
  OtherCursors others(buffer);
  core::UndoGroup group(buffer);
  return others.deletePrimarySelection();
}

Result<void> pasteText(core::TextBuffer& buffer, std::string_view text) {
  // Carriage returns are dropped (a lone one does not break the line).
  std::string withoutCr;
  if (text.find('\r') != std::string_view::npos) {
    withoutCr.reserve(text.size());
    std::ranges::copy_if(text, std::back_inserter(withoutCr), [](char ch) { return ch != '\r'; });
    text = withoutCr;
  }
  // The text goes in at the primary cursor; the other cursors stay on their
  // text, as with a paste by key.
  OtherCursors others(buffer);
  core::UndoGroup group(buffer);
  (void)others.deletePrimarySelection();
  buffer.primary().clearAnchor();  // an empty selection's anchor must not survive the insertion
  const core::Position at = buffer.primary().position();
  auto inserted = buffer.insertText(text);
  if (inserted) others.inserted(at, buffer.primary().position());
  return inserted;
}

std::size_t LinesMoved::lineAfter(std::size_t line) const noexcept {
  const std::size_t size = last - first + 1;
  if (line >= first && line <= last) return down ? line + span : line - span;
  if (down && line > last && line <= last + span) return line - size;
  if (!down && line < first && line + span >= first) return line + size;
  return line;
}

std::optional<LinesMoved> moveLines(core::TextBuffer& buffer, bool down, const core::WrapMap* folds) {
  const std::size_t count = buffer.lineCount();
  if (buffer.read_only || count < 2) return std::nullopt;
  core::Cursor& c = buffer.primary();
  buffer.clampCursor(c);
  const bool hadSelection = c.hasSelection();
  auto [first, last] = touchedLines(c);
  const auto blockOf = [&](std::size_t line) { return folds ? folds->blockOf(line) : core::LineBlock{line, line}; };
  first = blockOf(first).first;
  last = std::min(blockOf(last).last, count - 1);
  if (down ? last + 1 >= count : first == 0) return std::nullopt;
  // The block swaps places with the shown row next to it, a closed fold whole.
  const core::LineBlock passed = blockOf(down ? last + 1 : first - 1);
  const std::size_t span = std::min(passed.last, count - 1) - passed.first + 1;
  const std::optional<std::string> block = buffer.extractTextInternal(first, 0, last, buffer.line(last).size());
  if (!block) return std::nullopt;
  const std::size_t line = c.line;
  const std::size_t col = c.col;
  OtherCursors others(buffer);
  {
    core::UndoGroup group(buffer);
    if (down) {
      // The block and its line break go; the lines below take its place and
      // the block comes back after them.
      selectRange(c, {first, 0}, {last + 1, 0});
      (void)buffer.deleteSelection();
      const std::size_t end = first + span - 1;
      placeAt(c, end, buffer.line(end).size());
      if (!buffer.insertText("\n") || !buffer.insertText(*block)) return std::nullopt;
    } else {
      if (last == count - 1) {
        // The line break before the block goes with it, so no empty line is
        // left at the end.
        selectRange(c, {first - 1, buffer.line(first - 1).size()}, {last, buffer.line(last).size()});
      } else {
        selectRange(c, {first, 0}, {last + 1, 0});
      }
      (void)buffer.deleteSelection();
      placeAt(c, first - span, 0);
      if (!buffer.insertText(*block) || !buffer.insertText("\n")) return std::nullopt;
    }
    others.linesMoved(first, last, down, span);
    const LinesMoved moved{first, last, span, down};
    const std::size_t newFirst = moved.lineAfter(first);
    const std::size_t newLast = moved.lineAfter(last);
    if (hadSelection) {
      c.setAnchor(newFirst, 0);
      c.line = newLast;
      c.col = newLast < buffer.lineCount() ? buffer.line(newLast).size() : 0;
    } else {
      const std::size_t to = moved.lineAfter(line);
      placeAt(c, to, std::min(col, buffer.line(to).size()));
    }
    return moved;
  }
}

std::optional<core::LineBlock> duplicateLines(core::TextBuffer& buffer, const core::WrapMap* folds) {
  core::Cursor& c = buffer.primary();
  c.clearAnchor();
  c.goal_col.reset();
  if (buffer.read_only || c.line >= buffer.lineCount()) return std::nullopt;
  const core::LineBlock lines = folds ? folds->blockOf(c.line) : core::LineBlock{c.line, c.line};
  const std::optional<std::string> copy =
      buffer.extractTextInternal(lines.first, 0, lines.last, buffer.line(lines.last).size());
  if (!copy) return std::nullopt;
  const std::size_t line = c.line;
  const std::size_t col = c.col;
  {
    OtherCursors others(buffer);
    core::UndoGroup group(buffer);
    placeAt(c, lines.last, buffer.line(lines.last).size());
    const core::Position at = c.position();
    if (!buffer.insertText("\n" + *copy)) return std::nullopt;
    others.inserted(at, buffer.primary().position());
  }
  const std::size_t to = line + lines.size();
  placeAt(buffer.primary(), to, std::min(col, buffer.line(to).size()));
  return lines;
}

void toggleComment(core::TextBuffer& buffer, const core::WrapMap* folds) {
  const std::size_t count = buffer.lineCount();
  if (count == 0) return;
  core::Cursor& c = buffer.primary();
  auto [first, last] = touchedLines(c);
  if (first >= count) return;
  last = std::min(last, count - 1);
  if (folds) {
    const core::LineBlock whole = folds->blocksOf(first, last);
    first = whole.first;
    last = std::min(whole.last, count - 1);
  }

  // Commented when every non-blank line starts with the marker after its
  // blanks; the indent is that of the least indented non-blank line.
  bool commented = true;
  std::size_t indent = std::numeric_limits<std::size_t>::max();
  for (std::size_t l = first; l <= last; ++l) {
    const std::string_view text = buffer.line(l);
    const std::size_t blanks = blanksOf(text);
    if (blanks == text.size()) continue;
    indent = std::min(indent, blanks);
    if (!text.substr(blanks).starts_with(kCommentMarker)) commented = false;
  }
  if (indent == std::numeric_limits<std::size_t>::max()) indent = 0;

  const std::size_t line = std::min(c.line, count - 1);
  const std::size_t col = c.col;
  const std::optional<std::size_t> goal = c.goal_col;
  c.clearAnchor();
  OtherCursors others(buffer);
  {
    core::UndoGroup group(buffer);
    // Bottom up, so the lines above keep their columns.
    for (std::size_t l = last + 1; l-- > first;) {
      const std::string_view text = buffer.line(l);
      const std::size_t blanks = blanksOf(text);
      if (blanks == text.size()) continue;
      if (!commented) {
        placeAt(c, l, indent);
        if (!buffer.insertText(kCommentMarker)) break;
        others.inserted({l, indent}, c.position());
      } else if (text.substr(blanks).starts_with(kCommentMarker)) {
        selectRange(c, {l, blanks}, {l, blanks + kCommentMarker.size()});
        if (buffer.deleteSelection()) others.deleted({l, blanks}, {l, blanks + kCommentMarker.size()});
      }
    }
  }
  const std::size_t shift = kCommentMarker.size();
  const std::size_t moved = commented ? (col > shift ? col - shift : 0) : col + shift;
  placeAt(c, line, std::min(moved, buffer.line(line).size()));
  c.goal_col = goal;
}

}  // namespace editor::edit_lines
