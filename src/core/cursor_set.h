// The cursors of a buffer. The first cursor is the primary one: every
// single-cursor operation reads and moves it. Cursors are ordered by (line,
// column); anchors, goal columns and list order play no part in comparisons.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/cursor.h"

namespace core {

class CursorSet {
 public:
  // Never empty.
  std::vector<Cursor> cursors{Cursor{}};
  // What adding a cursor at the next occurrence looks for; set by its first
  // use, dropped by collapse().
  std::optional<std::string> search_text;
  // Where adding cursors above or below started.
  std::optional<Position> vertical_origin;

  Cursor& primary() noexcept { return cursors.front(); }
  const Cursor& primary() const noexcept { return cursors.front(); }
  std::size_t size() const noexcept { return cursors.size(); }

  // Keeps only the primary cursor; forgets the search text and the origin.
  void collapse();
  // Sorts ascending by position and drops every cursor at the position of the
  // one kept before it; the top-most cursor becomes the primary one.
  void merge();
  // Bottom-most first.
  static void sortDescending(std::vector<Cursor>& cursors);
  // Appends `cursor` unless one already stands at its position.
  void addCursorFull(const Cursor& cursor);
  // Joins overlapping selections into one cursor spanning them all; a cursor
  // without a selection that stands inside a selection (or at its start)
  // joins it too. Deleting the selections one after another is then safe.
  // The order of the surviving cursors is kept.
  void joinOverlappingSelections();
};

}  // namespace core
