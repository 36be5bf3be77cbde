// Vim search: the search line's incremental preview and the word under the
// cursor (* and #). Search keeps no match list of its own: it drives the
// editor's find bar (query, options, matches, current match, reveal request),
// so highlights, n and N are shared with find and replace. Stepping to the
// next or previous match is the shell's (pending nextMatch and prevMatch).
#pragma once

#include <string_view>

#include "core/text_buffer.h"
#include "editor/vim/context.h"
#include "editor/vim/vim_state.h"

namespace editor::vim::search {

// Makes the first match at or after `search_start` current (wrapping to the
// buffer's first match), opens only the innermost fold hiding it, and puts the
// primary cursor on its start with an empty selection. Nothing without matches.
void previewFirstMatch(const Context& cx);

// * (forward) and # (backward): the word at the cursor, or the next word to
// its right on the line, becomes the find bar's query with match case and
// whole word on; the matches are searched again keeping the current index,
// the "/" register gets the word, and with matches the shell is asked to step
// to the next (34) or previous (35) one.
void searchWordUnderCursor(const Context& cx, bool forward);

// `pattern` becomes the find bar's query and every line is searched with the
// bar's options; the current index is limited to the new count.
void searchPattern(const Context& cx, std::string_view pattern);

// The find bar's matches cleared (highlights gone).
void clearMatches(const Context& cx) noexcept;

// Moves to the find bar's current match: in NORMAL the cursor goes to its
// start and nothing is selected; a visual selection extends to it; outside
// the vim modes the match is selected as the find bar does. Opens a fold
// hiding it and asks for it to be revealed.
void goToCurrentMatch(const Context& cx);

// n and N (and the step after *, # and a search without incsearch): the
// matches first catch up with the text, then the first match after the
// primary cursor (forward) or the last one before it becomes current,
// wrapping around the buffer, and the cursor goes there.
void stepMatch(const Context& cx, bool forward);

}  // namespace editor::vim::search
