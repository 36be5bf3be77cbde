// The code editor's geometry, shared by drawing and hit testing (the two must
// change together). All values are logical points; the editor rectangle comes
// from the shell. Text is measured in cells of the "code" font: a tab is the
// tab width in cells, any other character (a whole UTF-8 sequence) one cell,
// a collapsed line ID one cell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/cursor.h"
#include "core/text_buffer.h"
#include "core/utf8.h"
#include "core/wrap_map.h"
#include "ui/metrics.h"
#include "ui/rect.h"

namespace editor::geometry {

inline constexpr float kTopMargin = 10.0f;   // text rows start below it (and below the sticky rows)
inline constexpr float kLeftMargin = 10.0f;  // the gutter starts after it
inline constexpr float kMinimapWidth = 32.0f;  // the right strip, while the minimap is visible
inline constexpr std::size_t kNoNumberGutterColumns = 4;
inline constexpr std::size_t kMinGutterDigits = 4;
inline constexpr std::size_t kGutterExtraColumns = 3;
inline constexpr std::size_t kEllipsisCells = 3;  // the box of a folded line's ellipsis
inline constexpr std::size_t kMaxStickyRows = 3;
inline constexpr float kMinimapPointsPerRow = 2.0f;
inline constexpr float kMinimapMinBoxHeight = 10.0f;
// Vertical scrolling while dragging without a code font.
inline constexpr float kFallbackLineHeight = 14.0f;

// The rectangle the shell gives the editor.
using Rect = ui::Rect;

// Decimal digits of n (1 for 0).
constexpr std::size_t decimalDigits(std::size_t n) noexcept {
  std::size_t d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

// Gutter width in cells: 4 with line numbers off; else the digits of the line
// count, at least 4, plus 3 (7 up to 9,999 lines, 8 from 10,000).
constexpr std::size_t gutterColumns(std::size_t line_count, bool no_number) noexcept {
  if (no_number) return kNoNumberGutterColumns;
  const std::size_t digits = decimalDigits(line_count);
  return (digits < kMinGutterDigits ? kMinGutterDigits : digits) + kGutterExtraColumns;
}

// Frame values the drawing and the mouse share for one editor rectangle.
inline constexpr float kSideMargins = 2 * kLeftMargin;                            // left and right margin
inline constexpr float kVerticalChrome = 2 * kTopMargin + ui::metrics::kStatusBarHeight;  // top, bottom, status bar

// Width left for text: the rectangle less both margins, the gutter and the
// minimap strip while it shows.
constexpr float textWidth(float rect_width, float gutter_width, bool minimap_visible) noexcept {
  return rect_width - kSideMargins - gutter_width - (minimap_visible ? kMinimapWidth : 0.0f);
}

// What decides the width a text wraps at, apart from the text: the editor
// rectangle's width, the code font's cell and what the gutter and the
// minimap take. A text made away from the editor is wrapped at the width the
// frame that draws it will use, which its line count decides through the
// gutter (no rectangle yet: not wrapped, the first frame wraps it).
struct TextArea {
  float rect_width = 0;
  float char_width = 0;
  bool minimap_visible = false;
  bool no_number = false;
  // As the frame computes it for a buffer of `line_count` lines.
  constexpr float wrapWidth(std::size_t line_count) const noexcept {
    if (rect_width <= 0 || char_width <= 0) return 0;
    const float gutter = char_width * static_cast<float>(gutterColumns(line_count, no_number));
    return textWidth(rect_width, gutter, minimap_visible);
  }
};

// --- collapsed line IDs ---------------------------------------------------------------
// A line holds at most one collapsed ID: the first listed for it. Wrapping,
// drawing, measuring, hit testing and motions all take it from here.
inline const core::CollapsedId* collapsedIdOf(std::span<const core::CollapsedId> ids, std::size_t line) noexcept {
  auto it = std::lower_bound(ids.begin(), ids.end(), line,
                             [](const core::CollapsedId& c, std::size_t l) { return c.line < l; });
  return it != ids.end() && it->line == line ? &*it : nullptr;
}

// The ID shows in full while the primary cursor stands in [s, s + length]
// (its end counts) or the mouse points into [s, s + length).
inline bool idShownExpanded(const core::CollapsedId& id, const core::Position& cursor,
                            const std::optional<core::Position>& mouse) noexcept {
  if (cursor.line == id.line && cursor.col >= id.start && cursor.col <= id.start + id.length) return true;
  return mouse && mouse->line == id.line && mouse->col >= id.start && mouse->col < id.start + id.length;
}

// The line's collapsed span as drawn: bytes strictly inside it take no room.
inline std::optional<core::HiddenRange> collapsedSpanOf(std::span<const core::CollapsedId> ids, std::size_t line,
                                                        const core::Position& cursor,
                                                        const std::optional<core::Position>& mouse) noexcept {
  const core::CollapsedId* id = collapsedIdOf(ids, line);
  if (!id || idShownExpanded(*id, cursor, mouse)) return std::nullopt;
  return core::HiddenRange{id->start, id->start + id->length};
}

// --- cell measure -----------------------------------------------------------------------
// Width of line bytes [from, to) walked from `from`: a tab is `tab_cells`
// cells, any other character (a whole UTF-8 sequence) one cell; bytes strictly
// inside `hidden` (line columns) add nothing, so a collapsed ID is one cell.
inline float cellMeasure(std::string_view line, std::size_t from, std::size_t to,
                         const std::optional<core::HiddenRange>& hidden, float cell, unsigned tab_cells) noexcept {
  to = std::min(to, line.size());
  const float tab = cell * static_cast<float>(tab_cells);
  float w = 0;
  std::size_t i = from;
  while (i < to) {
    if (hidden && i > hidden->start && i < hidden->end) {
      ++i;
      continue;
    }
    const auto b = static_cast<unsigned char>(line[i]);
    w += b == '\t' ? tab : cell;
    i += core::utf8::sequenceLength(b);
  }
  return w;
}

// A range relative to a row starting at `row_start` (for column mapping
// inside one row).
inline std::optional<core::HiddenRange> relativeTo(const std::optional<core::HiddenRange>& span,
                                                   std::size_t row_start) noexcept {
  if (!span || span->end <= row_start) return std::nullopt;
  return core::HiddenRange{span->start > row_start ? span->start - row_start : 0, span->end - row_start};
}

// --- rows ---------------------------------------------------------------------------------
// Rows of the wrap map as the editor's geometry reads them; lines outside the
// map read as one row each, unfolded.
inline std::size_t firstRowOf(const core::WrapMap& m, std::size_t line) noexcept {
  return line < m.line_count && line < m.row_starts.size() ? m.row_starts[line]
                                                            : m.totalRows() + (line - std::min(line, m.line_count));
}
// The last line whose first row is at or before `row`.
inline std::size_t lineOfRow(const core::WrapMap& m, std::size_t row) noexcept {
  if (m.line_count == 0) return row;
  const auto it = std::upper_bound(m.row_starts.begin(), m.row_starts.begin() + static_cast<std::ptrdiff_t>(m.line_count), row);
  return it == m.row_starts.begin() ? 0 : static_cast<std::size_t>(it - m.row_starts.begin()) - 1;
}
// Wrap breaks of a line (row starts after the first), ascending.
inline std::span<const std::size_t> breaksOf(const core::WrapMap& m, std::size_t line) noexcept {
  if (line >= m.breaks.size()) return {};
  return m.breaks[line];
}
inline bool isFolded(const core::WrapMap& m, std::size_t line) noexcept {
  return std::ranges::any_of(m.folds, [line](const core::Fold& f) { return f.start == line; });
}

// Where visual row `row` falls: the line it shows, the row's index within
// that line, and the row's byte segment [start, end) of the line's text.
struct RowPlace {
  std::size_t line = 0;
  std::size_t k = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The segment of row `k` of `line`, clamped to `line_length`; a line beyond
// the wrap map has an empty segment.
inline RowPlace rowSegment(const core::WrapMap& m, std::size_t line, std::size_t k, std::size_t line_length) noexcept {
  RowPlace p{line, k, 0, line_length};
  if (line >= m.line_count) return {line, k, 0, 0};
  const auto breaks = breaksOf(m, line);
  if (k >= 1 && k <= breaks.size()) p.start = std::min(breaks[k - 1], line_length);
  if (k < breaks.size()) p.end = breaks[k];
  p.end = std::clamp(p.end, p.start, line_length);
  return p;
}

// The line on visual row `row`: the last line starting at or before it; a
// line hidden by a fold gives the next line that is not hidden (never past
// the last line the map knows); with fewer than two row-table entries line 0.
inline std::size_t lineShownOnRow(const core::WrapMap& m, std::size_t row) noexcept {
  if (m.row_starts.size() < 2) return 0;
  std::size_t line = lineOfRow(m, row);
  const std::size_t last = m.line_count > 0 ? m.line_count - 1 : 0;
  line = std::min(line, last);
  while (line < last && m.isHidden(line)) ++line;
  return line;
}

// Row `row` placed on its line: `length_of(line)` gives a line's byte length
// (0 for a line past the buffer).
template <class LengthOf>
RowPlace placeRow(const core::WrapMap& m, std::size_t row, LengthOf length_of) {
  const std::size_t line = lineShownOnRow(m, row);
  const std::size_t first = firstRowOf(m, line);
  return rowSegment(m, line, row >= first ? row - first : 0, length_of(line));
}

}  // namespace editor::geometry
