// Drawing of the code editor, in two steps each frame. Preparing brings the
// widget up to date for the frame (tokens and wrap caught up with the text,
// fold regions found again, the sticky header's lines, the status bar's
// counts) and gives one const display record: the frame's values and what
// the widget holds, lent for the frame. Painting reads only that record and
// draws the whole editor panel (gutter, coloured text, selections,
// current-line band, carets and the aids' passes) into the canvas, inside
// the caller's clip; what it placed for the pointer (the minimap's strip and
// box, the status bar's click targets) it hands back, and the widget takes
// that afterwards. render() does both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>
#include <string_view>

#include "config/theme.h"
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

// What one frame of the editor shows: the frame's values, and what the
// widget holds, lent until the widget next changes (the frame's painting).
struct Display {
  Frame frame;                       // with the wrap refreshed and the sticky rows found
  const core::TextBuffer& buffer;    // the lines, the cursors and their selections
  const core::WrapMap& wrap;         // visual rows, breaks and folds, caught up
  CodeEditor::Lexed lexed;           // tokens, line starts and collapsed IDs, caught up
  CodeEditor::Shown shown;           // change marks, diagnostics, symbol index, bookmarks
  const std::optional<std::string>& path;  // the shown file's (none for the scratch buffer)
  CodeEditor::Pointer pointer;       // hovers and the outlined word
  CodeEditor::Folds folds;           // rebuilt, with the sticky header's lines of this frame
  const FindReplaceBar& find_bar;    // its matches and the current one
  const std::optional<BracketMatch>& bracket_match;
  CodeEditor::Completion completion; // the popup
  CodeEditor::Status status;         // the message and the counts, counted
  const vim::State& vim;             // the mode, the typed command, the line-number setting
  const vim::Keymap& keymap;         // the keymap file's error
  bool minimap_visible = true;
  std::optional<anim::TweenId> caret_tween;  // the blink
  const config::Theme& theme;
  core::Position cursor;  // the primary cursor

  std::string_view lineText(std::size_t line) const noexcept {
    return line < buffer.lineCount() ? std::string_view(buffer.line(line)) : std::string_view();
  }
  // The collapsed line ID of a line shown collapsed, as the bytes to skip.
  std::optional<core::HiddenRange> collapsedSpan(std::size_t line) const noexcept {
    return geometry::collapsedSpanOf(lexed.collapsed_ids, line, cursor, pointer.text_pos);
  }
  bool lineHasBoughToken(std::size_t line) const noexcept {
    return boughTokenOnLine(lexed.tokens, lexed.line_starts, line);
  }
  // The width in points of bytes [from, to) of `line` (its text `text`) as
  // drawn: tabs to their stops, a collapsed line ID as its mark.
  float measure(std::string_view text, std::size_t line, std::size_t from, std::size_t to) const noexcept;
  // The visual row of a caret at `at` and its x (the text's left for a
  // line past the end or hidden in a fold).
  std::pair<std::size_t, float> caretPlace(core::Position at) const noexcept;
};

// What painting placed for the pointer, for the widget to take: where the
// minimap's strip, track and viewport box went (none when it was not drawn)
// and the status bar's click targets (none when the bar was not reached).
// The diagnostic's text is lent from the project's store for the frame; the
// widget keeps its own copy.
struct Painted {
  struct DiagTarget {
    std::string_view text;
    float x_start = 0, x_end = 0, y = 0, height = 0;
    bool present = false;
  };
  struct StatusTargets {
    StatusKeymapItem keymap;
    DiagTarget diag;
  };
  std::optional<Minimap::Place> minimap;
  std::optional<StatusTargets> status;
};

// The preparing step: brings `editor` up to date for a frame in `rect`
// scrolled by `scroll_y`, drawn with the code font `font`, and describes it.
Display prepare(CodeEditor& editor, const rendering::font::Atlas& font, const Rect& rect, float scroll_y);

// The painting step: draws `display` with the canvas's code font (nothing
// without one) and fills `painted`. A renderer error ends the drawing and is
// returned; what was added stays in the frame, and `painted` holds what was
// placed until then.
Result<void> paint(const Display& display, rendering::Canvas& canvas, Painted& painted);

// Draws the editor: prepares it, paints, and gives it what painting placed.
// Without a code font nothing is drawn and the widget is left as it is.
Result<void> render(CodeEditor& editor, rendering::Canvas& canvas, const Rect& rect, float scroll_y);

// Bytes [segment_start, segment_end) of buffer line `line` (its text
// `line_text`) at (x, y): token colours, semantic colours for identifiers,
// diagnostic colours, the collapsed look of a line ID.
Result<void> drawHighlightedText(const Display& display, rendering::Canvas& canvas, std::size_t line,
                                 std::size_t segment_start, std::size_t segment_end, std::string_view line_text,
                                 float x, float y, Color default_color);

// A downward triangle 5 points wide and 3 high with its top left at (x, y).
Result<void> drawDeletionCaret(rendering::Canvas& canvas, Color color, float x, float y);

// The passes of the editor aids (sticky header, indent guides, word, bracket
// and find boxes, diagnostic underlines, completion popup, minimap, status
// bar), called in their place in the pass order; and the fold regions' own
// helpers, which preparing and re-lexing use.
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
Result<void> stickyHeader(const Display& d, rendering::Canvas& canvas);
Result<void> indentGuides(const Display& d, rendering::Canvas& canvas);
Result<void> wordHighlights(const Display& d, rendering::Canvas& canvas);
Result<void> bracketMatch(const Display& d, rendering::Canvas& canvas);
Result<void> diagnosticUnderlines(const Display& d, rendering::Canvas& canvas);
Result<void> findMatches(const Display& d, rendering::Canvas& canvas);
Result<void> completionPopup(const Display& d, rendering::Canvas& canvas);
// The minimap tells where it placed its strip and box in `place`.
Result<void> minimap(const Display& d, rendering::Canvas& canvas, std::optional<Minimap::Place>& place);
// The status bar records its click targets in `targets` as it draws them.
Result<void> statusBar(const Display& d, rendering::Canvas& canvas, std::optional<Painted::StatusTargets>& targets);
// The status bar's word and character counts, recomputed; clears counts_dirty.
void updateCounts(CodeEditor& editor);
}  // namespace aids

}  // namespace editor::render
