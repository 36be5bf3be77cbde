// Edits on a buffer's primary cursor that the Edit menu and the line commands
// make: each changes the text in one undo step (the group is raised before the
// first edit and after the last), so one undo takes the whole action back and
// does not also take back the typing before it. A read-only buffer takes no
// edit. The editor's line operations (CodeEditor::moveLines, duplicateLines,
// toggleComment) run them on its buffer and carry its folds; the shell's
// actions add the clipboard, the active tab and the scrolling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/input_helpers.h"
#include "core/text_buffer.h"
#include "core/wrap_map.h"
#include "utils/result.h"

namespace editor::edit_lines {

inline constexpr std::string_view kCommentMarker = "// ";

using OtherCursors = core::input_handler::OtherCursors;

// The primary selection's text, earlier end first, lines joined with line
// feeds; none without a selection (or when memory runs out).
std::optional<std::string> selectedText(const core::TextBuffer& buffer);

// Deletes the primary selection as one undo step; false without one.
bool deleteSelectionStep(core::TextBuffer& buffer);

// Replaces the primary selection (if any) with `text` at the primary cursor,
// carriage returns dropped, as one undo step. Other cursors stay.
Result<void> pasteText(core::TextBuffer& buffer, std::string_view text);

// Selects the whole buffer, leaving one cursor.
using core::input_handler::selectAll;

// Lines first..last that went `span` lines down or up, the `span` lines they
// passed going the other way.
struct LinesMoved {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t span = 0;
  bool down = false;
  // Where a line of the text before the move went.
  std::size_t lineAfter(std::size_t line) const noexcept;
};

// Moves the lines the primary selection touches (the cursor's line without a
// selection) one line down or up, swapping them with the line below or above.
// With `folds`, a closed fold moves whole and is passed whole: the lines are
// widened to whole blocks (WrapMap::blockOf) and swapped with the block below
// or above. A moved selection covers the moved lines whole; otherwise the
// cursor keeps its column on its moved line. Nothing when the buffer is
// read-only, has one line, or the block already touches the edge it would
// move past. What moved, when the lines moved (the caller carries the folds
// over with it, as CodeEditor::moveLines does).
std::optional<LinesMoved> moveLines(core::TextBuffer& buffer, bool down, const core::WrapMap* folds);
inline bool moveLines(core::TextBuffer& buffer, bool down) { return moveLines(buffer, down, nullptr).has_value(); }

// The lines Duplicate Line copies: the cursor's line, or with `folds` its
// whole block, so a closed fold is copied with everything it hides. The copy
// goes right after them and the cursor onto the copy, at its column; none
// when nothing was copied.
std::optional<core::LineBlock> duplicateLines(core::TextBuffer& buffer, const core::WrapMap* folds);

// Comments the lines the primary selection touches (the cursor's line without
// one) with "// " at the indentation of the least indented non-blank line,
// or, when every non-blank line already begins with "// " after its blanks,
// takes one marker off each. Blank lines are never touched. The selection is
// dropped and the cursor keeps its place in its line's text (3 bytes to the
// right after commenting, to the left after uncommenting). With `folds`, a
// closed fold at either end is taken whole.
void toggleComment(core::TextBuffer& buffer, const core::WrapMap* folds = nullptr);

}  // namespace editor::edit_lines
