// Small editing routines of the editor's input handler that need only the
// buffer: cursor shifting after an edit, smart and pair-aware Backspace, paste
// re-indentation and copying the selection.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_buffer.h"
#include "utils/result.h"

namespace core::input_handler {

// Moves every cursor (and anchor) at or after `old_pos` the way an edit that
// moved a cursor from `old_pos` to `new_pos` moved the text behind it: lines
// below follow the line change; on the edit's line the column follows too.
// An absent anchor column counts as 0 and is then set.
void adjustUpperCursors(std::vector<core::Cursor>& cursors, core::Position old_pos, core::Position new_pos);

// Moves `cursors` (and their anchors) after the deletion of [from, to): one
// inside the range goes to its start, one behind it moves back with the text.
void followDeletion(std::span<core::Cursor> cursors, core::Position from, core::Position to);

// The cursors besides the primary one while an action edits at the primary
// cursor alone: they are kept out of the cursor set during the edit and put
// back where their text went, so an insertion or deletion before them (or
// lines moved past them) does not leave them on other text. Positions are
// clamped to the text, and one that meets another cursor is dropped.
class OtherCursors {
 public:
  explicit OtherCursors(core::TextBuffer& buffer);
  ~OtherCursors();
  OtherCursors(const OtherCursors&) = delete;
  OtherCursors& operator=(const OtherCursors&) = delete;

  // Deletes the primary cursor's selection, the other cursors following;
  // false when there is none or nothing was deleted.
  bool deletePrimarySelection();
  // Text inserted at `at` that now ends at `end`.
  void inserted(core::Position at, core::Position end);
  // The range [from, to) deleted.
  void deleted(core::Position from, core::Position to);
  // Lines first..last swapped with the `span` lines below (down) or above
  // them.
  void linesMoved(std::size_t first, std::size_t last, bool down, std::size_t span = 1);

 private:
  core::TextBuffer& buffer_;
  std::vector<core::Cursor> others_;
};

// Selects the whole buffer with the one cursor left: the other cursors go
// (and with them the next-occurrence search and the column-add origin), the
// primary cursor's anchor goes to the start and the cursor to the end of the
// last line. Its goal column and the undo history are left alone.
void selectAll(core::TextBuffer& buffer);

// Spaces to remove to reach the previous tab stop, when only spaces stand
// before the primary cursor; none otherwise (or with tab width 0). `tab` is
// the tab width setting.
std::optional<std::size_t> smartBackspace(const core::TextBuffer& buffer, std::size_t tab);

// The six auto-close pairs, opening and closing byte: () {} [] "" '' ||.
inline constexpr char kAutoClosePairs[6][2] = {{'(', ')'}, {'{', '}'}, {'[', ']'},
                                               {'"', '"'}, {'\'', '\''}, {'|', '|'}};

// True when the primary cursor stands inside its line between the two bytes
// of an auto-close pair (the caller removes both).
bool autocloseBackspace(const core::TextBuffer& buffer);

// A multi-line paste re-indented for the primary cursor's indentation: the
// first line as it is, the others moved by (cursor indentation - common
// indentation). None when the text has fewer than two lines (paste as is).
// A tab in the indentation counts `tab` columns (the tab width setting).
std::optional<std::string> adjustPasteIndent(std::string_view text, const core::TextBuffer& buffer, std::size_t tab);

// Puts the primary selection's text (lines joined with line feeds) on the
// clipboard through `put`; nothing without a selection. The clipboard's
// failure is returned for the caller to log.
Result<void> copySelection(const core::TextBuffer& buffer,
                           const std::function<Result<void>(std::string_view)>& put);

}  // namespace core::input_handler
