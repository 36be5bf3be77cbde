// Soft wrap and folding of the editor's buffer: where each line breaks into
// visual rows, which lines folds hide, and which visual row shows a position.
//
// recompute() walks every byte (width or buffer changes); catchUp() brings the
// map up to date after edits from the buffer's change spans, rewrapping only the
// changed lines and rebuilding the row starts only when a row count changed.
// Both leave the map exactly as a full recompute would.
//
// A fold {start, end} hides lines start + 1 .. end; folds live in insertion
// order and a removal moves the last fold into the freed place. Any change of
// the line count drops every fold.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/change_span.h"
#include "core/line_store.h"
#include "core/text_buffer.h"

namespace core {

struct Fold {
  std::size_t start = 0;
  std::size_t end = 0;
  friend constexpr bool operator==(const Fold&, const Fold&) = default;
};

// A foldable block of the editor (header line to closing line).
struct FoldRegion {
  std::size_t start = 0;
  std::size_t end = 0;
};

class WrapMap {
 public:
  std::vector<std::vector<std::size_t>> breaks;  // per line: offsets where a further row starts
  std::vector<std::size_t> row_starts{0};        // lines + 1 entries; the last is the row total
  std::vector<bool> hidden;                      // per line: hidden by a fold
  std::vector<Fold> folds;                       // insertion order, swap-remove
  std::size_t line_count = 0;
  float wrap_width = 0;
  float char_width = 0;
  // Cells of a tab. The owner keeps it equal to the tab width setting before
  // it wraps (recompute, catchUp, refreshIds).
  unsigned tab_width = 4;

  // The skipped span each line was last wrapped with, for the lines that had
  // one, sorted by line.
  struct LineSpan {
    std::size_t line = 0;
    HiddenRange range;
    friend constexpr bool operator==(const LineSpan& a, const LineSpan& b) noexcept {
      return a.line == b.line && a.range.start == b.range.start && a.range.end == b.range.end;
    }
  };
  std::vector<LineSpan> spans;

  // Rewraps every line. `ranges`, when not empty, has one entry per line:
  // bytes strictly inside a range take no width.
  void recompute(const LineStore& lines, std::span<const std::optional<HiddenRange>> ranges, float wrap,
                 float cell);
  void recompute(const LineStore& lines, float wrap, float cell) { recompute(lines, {}, wrap, cell); }
  // Rewraps every line, skipping on each line listed in `ids` (sorted by
  // line) the span of the first ID listed for it.
  void recomputeWithIds(const LineStore& lines, std::span<const CollapsedId> ids, float wrap, float cell);
  // The same result as recomputeWithIds at the stored widths, rewrapping only
  // the lines whose span differs from the one they were wrapped with.
  void refreshIds(const LineStore& lines, std::span<const CollapsedId> ids);
  // Brings the map up to date after the change `span` (no hidden ranges), as
  // recompute() at the stored widths would.
  void catchUp(const LineStore& lines, const ChangeSpan& span);
  // The same for a tracker's disjoint spans (ascending, current coordinates).
  void catchUp(const LineStore& lines, std::span<const ChangeSpan> spans);

  void foldRegion(std::size_t start, std::size_t end, const LineStore& lines);
  void rebuildFoldedLines();
  void unfoldRegion(std::size_t start, const LineStore& lines);
  // Opens the innermost fold hiding `line` (one level).
  void unfoldLineIfNeeded(std::size_t line, const LineStore& lines);
  // The innermost fold hiding `line`: smallest end - start, first on a tie.
  std::optional<std::size_t> innermostFoldOf(std::size_t line) const;
  bool isHidden(std::size_t line) const { return line < hidden.size() && hidden[line]; }

  std::size_t visualRowOf(std::size_t line, std::size_t col) const;
  std::size_t totalRows() const { return row_starts.back(); }

 private:
  void wrapLine(std::string_view line, const std::optional<HiddenRange>& range, std::vector<std::size_t>& out) const;
  void rewrapLine(std::string_view line, std::size_t i);
  void rebuildRowStarts(std::size_t from);
  // Lines [first, end) changed rows, `delta` rows in all (modular); the line
  // count is unchanged.
  void rebuildRowStarts(std::size_t first, std::size_t end, std::size_t delta);
  std::size_t rowsOf(std::size_t line) const { return hidden[line] ? 0 : breaks[line].size() + 1; }

  std::vector<std::size_t> line_scratch_;
  // The spans `ids` asks for: the first ID of each line inside the map.
  void desiredSpans(std::span<const CollapsedId> ids, std::vector<LineSpan>& out) const;
  // Rows after folds changed: breaks stay, row starts follow the hidden lines.
  void refold(const LineStore& lines);
  // Drops the stored spans of changed lines and moves the others (the
  // changes ascending and disjoint, in current coordinates).
  void forgetSpans(std::span<const ChangeSpan> changes);

  std::vector<LineSpan> scratch_spans_;
};

// Folds the smallest region around the cursor line, unless a fold starts there already.
void foldAtCursor(WrapMap& map, std::size_t cursor_line, std::span<const FoldRegion> regions, const LineStore& lines);
// Unfolds the fold starting at the cursor line, else the innermost one hiding it.
void unfoldAtCursor(WrapMap& map, std::size_t cursor_line, const LineStore& lines);

}  // namespace core
