// What floats over the editor's text: the hover popup for the name or the
// misspelt word under the pointer, the diagnostic peek under the pointer or at
// the cursor, and the spelling quick fix. The popups' delay, fade and dismissal
// run in the per-frame update; here is what they show and where.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "editor/hover_info.h"

namespace app {

class App;

namespace diagnostics_hover {

// Pointer motion over the editor's text (at the pointer's last position): the
// diagnostic under the pointer becomes the peek's request.
void requestDiagPeekHover(App& app);
// Pointer motion over the editor's text: what the name or misspelt word under
// the pointer is, or the popup's dismissal when there is nothing to tell.
void requestHoverPopup(App& app);
// Takes `lines` for the text [start, end) of `line` (whose text is
// `lineText`): anchors the popup under it and moves its timed state.
void showHoverAtSpan(App& app, std::string_view lineText, std::vector<editor::hover_info::Line> lines,
                     std::size_t line, std::size_t start, std::size_t end);
// The quick-fix command: spelling replacements and "Ignore" in the completion
// list for a misspelt word at the cursor, else the peek at the cursor.
void handleQuickFix(App& app);
// Shows the diagnostic at the cursor at once, pinned.
void showDiagPeekAtCursor(App& app);

}  // namespace diagnostics_hover
}  // namespace app
