// Drawing of the code editor: one call per frame draws the whole editor panel
// (wrap refresh, gutter, coloured text, selections, current-line band, carets
// and the aids' passes) into the canvas, inside the caller's clip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <string_view>

#include "editor/code_editor.h"
#include "rendering/canvas.h"
#include "utils/result.h"

namespace editor::render {

using rendering::color::Color;

// Values every pass reads, computed at the start of each drawing.
struct Frame {
  Rect rect;
  float scroll_y = 0;
  float line_height = 0;   // L: the code font's line height
  float advance = 0;       // A: the code font's character advance
  float gutter_width = 0;
  float minimap_width = 0;
  float text_width = 0;
  float text_left = 0;
  float text_top = 0;
  float sticky_height = 0;  // S
  float clip_height = 0;
  std::size_t total_rows = 1;
  std::size_t first_row = 0;
  std::size_t last_row = 0;  // exclusive

  float rowY(std::size_t row) const noexcept {
    return text_top + sticky_height + static_cast<float>(row) * line_height - scroll_y;
  }
};

Frame frameValues(const CodeEditor& editor, const rendering::font::Atlas& font, const Rect& rect, float scroll_y);

// Draws the editor. Without a code font nothing is drawn. A renderer error
// ends the drawing and is returned; what was added stays in the frame.
Result<void> render(CodeEditor& editor, rendering::Canvas& canvas, const Rect& rect, float scroll_y);

// Bytes [segment_start, segment_end) of buffer line `line` (its text
// `line_text`) at (x, y): token colours, semantic colours for identifiers,
// diagnostic colours, the collapsed look of a line ID.
Result<void> drawHighlightedText(CodeEditor& editor, rendering::Canvas& canvas, std::size_t line,
                                 std::size_t segment_start, std::size_t segment_end, std::string_view line_text,
                                 float x, float y, Color default_color);

// A downward triangle 5 points wide and 3 high with its top left at (x, y).
Result<void> drawDeletionCaret(rendering::Canvas& canvas, Color color, float x, float y);

// The passes of the editor aids (fold regions, sticky header, indent guides,
// word, bracket and find boxes, diagnostic underlines, completion popup,
// minimap, status bar), called in their place in the pass order.
namespace aids {
Result<void> rebuildFoldRegions(CodeEditor& editor, const Frame& frame);
// The fold regions of a story's tokens (in order of their offsets) over its
// line starts, sorted by start line: what the rebuild makes, for a text
// lexed away from the editor.
void foldRegionsOf(std::span<const TokenList::Record> records, std::span<const TokenList::LineStart> starts,
                   std::vector<FoldRegion>& out);
// Whether the fold-region scan finds the same regions in a text whose token
// run `before` was replaced by `after`, apart from lines: tokens on 1-based
// lines up to `changed_line` keep their line, later ones moved by
// `line_shift` (the tokens after both runs moved so too).
bool foldStepsAlike(std::span<const TokenList::KindLine> before, std::span<const TokenList::KindLine> after,
                    std::uint32_t changed_line, std::int64_t line_shift) noexcept;
// Moves the regions' lines after 0-based `changed_line` by `line_shift`.
void shiftFoldRegions(std::vector<FoldRegion>& regions, std::size_t changed_line, std::int64_t line_shift) noexcept;
Result<void> stickyHeader(CodeEditor& editor, rendering::Canvas& canvas, const Frame& frame);
Result<void> indentGuides(CodeEditor& editor, rendering::Canvas& canvas, const Frame& frame);
Result<void> wordHighlights(CodeEditor& editor, rendering::Canvas& canvas, const Frame& frame);
Result<void> bracketMatch(CodeEditor& editor, rendering::Canvas& canvas, const Frame& frame);
Result<void> diagnosticUnderlines(CodeEditor& editor, rendering::Canvas& canvas, const Frame& frame);
Result<void> findMatches(CodeEditor& editor, rendering::Canvas& canvas, const Frame& frame);
Result<void> completionPopup(CodeEditor& editor, rendering::Canvas& canvas, const Frame& frame);
// The minimap is placed in `place` (the editor's) as it is drawn.
Result<void> minimap(CodeEditor& editor, rendering::Canvas& canvas, const Frame& frame, Minimap& place);
// The status bar records its click targets in `items` as it draws them.
Result<void> statusBar(CodeEditor& editor, rendering::Canvas& canvas, const Frame& frame, StatusItems& items);
// The status bar's word and character counts, recomputed; clears counts_dirty.
void updateCounts(CodeEditor& editor);
}  // namespace aids

}  // namespace editor::render
