/*
 * Moves the editor between vim modes, keeping the mode, pending command parts and primary cursor's
 * anchor and column consistent.
 */
#include "editor/vim/vim_state.h"

#include <algorithm>

#include "core/text_buffer.h"
#include "core/utf8.h"

namespace editor::vim {

void clampColumn(core::TextBuffer& buffer) {
  core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount()) return;
  const std::string_view l = buffer.line(c.line);
  if (l.empty()) return;
  // In "aé" (three bytes), column 3 goes back to 1, where the two-byte last character starts.
  if (c.col >= l.size()) {
    c.col = core::utf8::previousBoundary(l, l.size());
  } else {
    c.col = core::utf8::snapToBoundary(l, c.col);
  }
}

void State::toNormal(core::TextBuffer& buffer) {
  core::Cursor& c = buffer.primary();
  // Runs before the mode changes and the anchor is dropped, since the range is read from both.
  if (isVisual() && c.anchor_line) {
    last_visual = LineRange{std::min(*c.anchor_line, c.line), std::max(*c.anchor_line, c.line)};
  }
  mode = Mode::normal;
  clearPending();
  replace_backup.clear();
  c.clearAnchor();
  clampColumn(buffer);
}

void State::toVisualLine(core::TextBuffer& buffer) {
  mode = Mode::visual_line;
  clearPending();
  core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount()) return;
  c.setAnchor(c.line, 0);
  c.col = buffer.line(c.line).size();
}

}  // namespace editor::vim
