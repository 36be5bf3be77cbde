// The code editor's geometry, shared by drawing and hit testing (the two must
// change together). All values are logical points; the editor rectangle comes
// from the shell. Text is measured in cells of the "code" font: a tab is the
// tab width in cells, any other character (a whole UTF-8 sequence) one cell,
// a collapsed line ID one cell.
#pragma once

#include <cstddef>
#include <cstdint>

namespace editor::geometry {

inline constexpr float kTopMargin = 10.0f;   // text rows start below it (and below the sticky rows)
inline constexpr float kLeftMargin = 10.0f;  // the gutter starts after it
inline constexpr float kStatusBarHeight = 24.0f;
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
struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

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

}  // namespace editor::geometry
