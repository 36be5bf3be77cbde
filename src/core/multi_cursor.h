// Adding cursors: on the line below or above the cursor column, and at the
// next occurrence of a word or the selection. These belong to the editor's
// commands but need only the buffer, so they live beside it.
#pragma once

#include "core/text_buffer.h"

namespace core {
class WrapMap;
}

namespace core::multi_cursor {

// With `folds`, nothing is added on a line a fold hides: a new cursor never
// edits text the writer cannot see.

// From the first use on, adding works from the position it started at (the
// vertical-add origin): while cursors lie on the far side of the origin, the
// farthest of them is removed instead, so below-then-above shrinks back. A
// closed fold is stepped over: the cursor goes to the next shown line.
void addCursorBelow(core::TextBuffer& buffer, const core::WrapMap* folds = nullptr);
void addCursorAbove(core::TextBuffer& buffer, const core::WrapMap* folds = nullptr);

// First use without a selection selects the word at the cursor and remembers
// it; later uses add a cursor selecting the next match after the last cursor
// that has no cursor at its end, wrapping to the top once. Matches on hidden
// lines are passed over.
void addCursorNextOccurrence(core::TextBuffer& buffer, const core::WrapMap* folds = nullptr);

}  // namespace core::multi_cursor
