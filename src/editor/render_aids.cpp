// The editor aids' passes, in their place in the drawing order; each draws
// nothing yet.
#include "editor/render.h"

namespace editor::render::aids {

Result<void> rebuildFoldRegions(CodeEditor&, const Frame&) { return {}; }
Result<void> stickyHeader(CodeEditor&, rendering::Canvas&, const Frame&) { return {}; }
Result<void> indentGuides(CodeEditor&, rendering::Canvas&, const Frame&) { return {}; }
Result<void> wordHighlights(CodeEditor&, rendering::Canvas&, const Frame&) { return {}; }
Result<void> bracketMatch(CodeEditor&, rendering::Canvas&, const Frame&) { return {}; }
Result<void> diagnosticUnderlines(CodeEditor&, rendering::Canvas&, const Frame&) { return {}; }
Result<void> findMatches(CodeEditor&, rendering::Canvas&, const Frame&) { return {}; }
Result<void> completionPopup(CodeEditor&, rendering::Canvas&, const Frame&) { return {}; }
Result<void> minimap(CodeEditor&, rendering::Canvas&, const Frame&) { return {}; }
Result<void> statusBar(CodeEditor&, rendering::Canvas&, const Frame&) { return {}; }

}  // namespace editor::render::aids
