/*
 * Adds to, sorts and thins out a buffer's cursor list. Duplicates are judged by position alone,
 * whatever their anchors. The join of selections sorts index records instead of the list, so the
 * primary cursor stays in front unless it is itself absorbed.
 */
#include "core/cursor_set.h"

#include <algorithm>

namespace core {

void CursorSet::collapse() {
  cursors.resize(1);
  search_text.reset();
  vertical_origin.reset();
}

void CursorSet::merge() {
  std::sort(cursors.begin(), cursors.end(),
            [](const Cursor& a, const Cursor& b) { return a.position() < b.position(); });
  // std::unique only compares neighbours, hence the sort first. std::sort is not stable, so which
  // of several cursors at one position survives is not fixed.
  auto last = std::unique(cursors.begin(), cursors.end(),
                          [](const Cursor& a, const Cursor& b) { return a.position() == b.position(); });
  cursors.erase(last, cursors.end());
}

void CursorSet::sortDescending(std::vector<Cursor>& list) {
  std::sort(list.begin(), list.end(), [](const Cursor& a, const Cursor& b) { return b.position() < a.position(); });
}

void CursorSet::addCursorFull(const Cursor& cursor) {
  for (const auto& c : cursors) {
    if (c.position() == cursor.position()) return;
  }
  cursors.push_back(cursor);
}

}  // namespace core

namespace core {

void CursorSet::joinOverlappingSelections() {
  struct Item {
    Position start, end;
    std::size_t index;
  };
  std::vector<Item> items;
  items.reserve(cursors.size());
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    auto r = cursors[i].selectionRange();
    items.push_back(r ? Item{r->start(), r->end(), i} : Item{cursors[i].position(), cursors[i].position(), i});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
  std::vector<bool> drop(cursors.size(), false);
  bool any = false;
  std::size_t cur = 0;
  for (std::size_t k = 1; k < items.size(); ++k) {
    Item& keep = items[cur];
    // Ranges that only touch stay apart: 0:2-0:5 and 0:5-0:8 both survive. keep.end grows with
    // each join, so a chain of overlaps ends in one cursor.
    if (!(items[k].start < keep.end)) {
      cur = k;
      continue;
    }
    // keep has a selection: a zero-width item overlaps nothing after it.
    drop[items[k].index] = any = true;
    // Whichever of cursor and anchor stands at the end is moved, so the selection keeps its
    // direction.
    if (items[k].end > keep.end) {
      keep.end = items[k].end;
      Cursor& c = cursors[keep.index];
      if (c.position() >= Position{*c.anchor_line, *c.anchor_col}) {
        c.line = keep.end.line, c.col = keep.end.col;
      } else {
        c.setAnchor(keep.end.line, keep.end.col);
      }
    }
  }
  if (!any) return;
  std::vector<Cursor> kept;
  kept.reserve(cursors.size());
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    if (!drop[i]) kept.push_back(cursors[i]);
  }
  cursors = std::move(kept);
}

}  // namespace core
