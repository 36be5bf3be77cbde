// Adding cursors: on the line below or above the cursor column, and at the
// next occurrence of a word or the selection. These belong to the editor's
// commands but need only the buffer, so they live beside it.
#pragma once

#include "core/text_buffer.h"

namespace core::multi_cursor {

// From the first use on, adding works from the position it started at (the
// vertical-add origin): while cursors lie on the far side of the origin, the
// farthest of them is removed instead, so below-then-above shrinks back.
void addCursorBelow(core::TextBuffer& buffer);
void addCursorAbove(core::TextBuffer& buffer);

// First use without a selection selects the word at the cursor and remembers
// it; later uses add a cursor selecting the next match after the last cursor
// that has no cursor at its end, wrapping to the top once.
void addCursorNextOccurrence(core::TextBuffer& buffer);

}  // namespace core::multi_cursor
