// Buffer steps the vim edits, operators and motions share.
#pragma once

#include <cstddef>
#include <utility>

#include "core/text_buffer.h"

namespace editor::vim::detail {

// Deletes [from, to) through the buffer's recorded selection delete: the
// cursor at the start, its anchor at the end.
inline void deleteRange(core::TextBuffer& buffer, core::Position from, core::Position to) {
  core::Cursor& c = buffer.primary();
  c.line = from.line;
  c.col = from.col;
  c.setAnchor(to.line, to.col);
  buffer.deleteSelection();
  c.clearAnchor();
}

// Runs `fn` once per cursor with that cursor swapped into the primary slot.
template <typename Fn>
void forEachCursor(core::TextBuffer& buffer, Fn fn) {
  auto& cs = buffer.cursors.cursors;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    std::swap(cs[0], cs[i]);
    fn();
    std::swap(cs[0], cs[i]);
  }
}

}  // namespace editor::vim::detail
