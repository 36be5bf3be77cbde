// Buffer steps the vim edits, operators and motions share.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/text_buffer.h"
#include "core/wrap_map.h"
#include "editor/vim/context.h"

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

// Runs `edit`, which replaces lines [first, first + removed) with whole new
// lines, and puts the view's folds back where their lines went (any change
// of the line count drops them). Returns what `edit` returns.
template <typename Edit>
auto keepingFolds(const Context& cx, std::size_t first, std::size_t removed, Edit&& edit) {
  cx.view.catchUpWithBuffer();
  const std::vector<core::Fold> folds = cx.wrap.folds;
  const std::size_t before = cx.buffer.lineCount();
  auto result = edit();
  cx.view.catchUpWithBuffer();
  const std::size_t added = removed + cx.buffer.lineCount() - before;  // modular: lines may have gone
  cx.wrap.carryFolds(
      folds, [&](std::size_t line) { return core::lineAfterSplice(line, first, removed, added); }, cx.buffer.lines());
  return result;
}

}  // namespace editor::vim::detail
