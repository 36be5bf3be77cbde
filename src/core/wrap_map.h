// Soft wrap and folding of the editor's buffer: where each line breaks into
// visual rows, which lines folds hide, and which visual row shows a position.
//
// recompute() walks every byte (width or buffer changes); catchUp() brings the
// map up to date after edits from the buffer's change spans, rewrapping only the
// changed lines and rebuilding the row starts only when a row count changed.
// Both leave the map exactly as a full recompute would.
//
// A fold {start, end} hides lines start + 1 .. end; folds live in insertion
// order and a removal moves the last fold into the freed place. No line is
// hidden but by a fold. Any change of the line count drops every fold; a
// command that moves, copies or removes whole lines puts them back where
// their lines went (carryFolds).
//
// The folds are those of the text shown: another text shown in its place
// comes with its own (showText), and a text not shown keeps its folds in a
// KeptFolds of its own until it is shown again.
//
// A shown line and the lines folds hide after it are one block (blockOf): the
// line commands take a closed fold whole, and no command leaves a cursor on
// a hidden line (revealCursors, liftCursors).
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/change_span.h"
#include "core/line_store.h"
#include "core/text_buffer.h"
#include "utils/index_iterator.h"

namespace core {

struct Fold {
  std::size_t start = 0;
  std::size_t end = 0;
  friend constexpr bool operator==(const Fold&, const Fold&) = default;
};

// Lines first..last (inclusive).
struct LineBlock {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t size() const noexcept { return last - first + 1; }
  friend constexpr bool operator==(const LineBlock&, const LineBlock&) = default;
};

// Where an edit of whole lines took a line of the text before it; none for a
// line it removed.
using LineRemap = std::function<std::optional<std::size_t>(std::size_t)>;

// The remap of an edit that put `added` lines in place of lines
// [first, first + removed).
inline std::optional<std::size_t> lineAfterSplice(std::size_t line, std::size_t first, std::size_t removed,
                                                  std::size_t added) noexcept {
  if (line < first) return line;
  if (line - first < removed) return std::nullopt;
  return line - removed + added;
}

// A foldable block of the editor (header line to closing line).
struct FoldRegion {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Per line, the offsets where a further row starts, ascending. Only lines
// that wrap hold anything (sorted by line), so a text that does not wrap, or
// is shown without soft wrap, costs nothing per line.
class BreakTable {
 public:
  // The line's breaks; none for a line that fits on one row.
  const std::vector<std::size_t>& operator[](std::size_t line) const noexcept;
  std::size_t size() const noexcept { return lines_; }
  // Lines that wrap.
  std::size_t wrapped() const noexcept { return entries_.size(); }
  std::size_t capacityBytes() const noexcept;

  // Gives `line` (< size()) these breaks (none: it fits on one row).
  void assign(std::size_t line, std::span<const std::size_t> offsets);
  // The table for `lines` lines, none of them wrapped.
  void reset(std::size_t lines);
  // Lines [first, first + removed) become `added` lines without breaks; the
  // lines after them move along.
  void splice(std::size_t first, std::size_t removed, std::size_t added);

  friend bool operator==(const BreakTable&, const BreakTable&) = default;

 private:
  struct Entry {
    std::size_t line = 0;
    std::vector<std::size_t> offsets;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  // The first entry at or after `line`.
  std::vector<Entry>::const_iterator lowerBound(std::size_t line) const noexcept;

  std::vector<Entry> entries_;
  std::size_t lines_ = 0;
  friend class WrapMap;
};

// The first visual row of each line, lines + 1 entries, the last the row
// total. While every line is one row (nothing wraps, nothing is folded) entry
// i is i and nothing is stored.
class RowStarts {
 public:
  using const_iterator = utils::IndexIterator<RowStarts, std::size_t>;
  using iterator = const_iterator;
  using value_type = std::size_t;

  std::size_t operator[](std::size_t i) const noexcept { return stored_.empty() ? i : stored_[i]; }
  std::size_t size() const noexcept { return stored_.empty() ? lines_ + 1 : stored_.size(); }
  bool empty() const noexcept { return false; }
  std::size_t back() const noexcept { return (*this)[size() - 1]; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size()}; }
  // Bytes held (none while every line is one row).
  std::size_t capacityBytes() const noexcept { return stored_.capacity() * sizeof(std::size_t); }

  friend bool operator==(const RowStarts& a, const RowStarts& b) noexcept;
  friend bool operator==(const RowStarts& a, const std::vector<std::size_t>& b) noexcept;

 private:
  friend class WrapMap;
  // Every one of `lines` lines is one row: nothing stored.
  void setOneRowEach(std::size_t lines);
  // The entries, stored, for `lines` lines (kept ones stay, new ones are 0).
  std::vector<std::size_t>& stored(std::size_t lines);

  std::vector<std::size_t> stored_;  // empty: one row each
  std::size_t lines_ = 0;
};

class WrapMap {
 public:
  BreakTable breaks;                             // per line: offsets where a further row starts
  RowStarts row_starts;                          // lines + 1 entries; the last is the row total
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

  // Maps another text in place of the one mapped, at the stored widths:
  // with `folds` (that text's own; those that do not fit it stay open) and
  // nothing else hidden.
  void showText(const LineStore& lines, std::span<const Fold> folds);

  void foldRegion(std::size_t start, std::size_t end, const LineStore& lines);
  void rebuildFoldedLines();
  void unfoldRegion(std::size_t start, const LineStore& lines);
  // Opens the innermost fold hiding `line` (one level).
  void unfoldLineIfNeeded(std::size_t line, const LineStore& lines);
  // The innermost fold hiding `line`: smallest end - start, first on a tie.
  std::optional<std::size_t> innermostFoldOf(std::size_t line) const;
  bool isHidden(std::size_t line) const { return line < hidden.size() && hidden[line]; }
  // The block one shown row stands for: the shown line at or above `line`
  // and the hidden lines after it ({line, line} where no fold hides a line
  // next to it, and for a line past the map).
  LineBlock blockOf(std::size_t line) const noexcept;
  // Lines first..last widened to whole blocks.
  LineBlock blocksOf(std::size_t first, std::size_t last) const noexcept;
  // The last line of `count` (at least 1) blocks from the block of `line`
  // on, fewer where the map ends.
  std::size_t lastOfBlocks(std::size_t line, std::size_t count) const noexcept;
  // After an edit of whole lines, once the map has caught up with it: the
  // folds `before` (the map's folds before the edit) go back where `to` took
  // their lines, with `extra` ones (already in new lines) after them. A fold
  // whose start or end the edit removed stays open, as does one that no
  // longer fits the text.
  void carryFolds(std::span<const Fold> before, const LineRemap& to, const LineStore& lines,
                  std::span<const Fold> extra = {});

  std::size_t visualRowOf(std::size_t line, std::size_t col) const;
  std::size_t totalRows() const { return row_starts.back(); }

 private:
  void wrapLine(std::string_view line, const std::optional<HiddenRange>& range, std::vector<std::size_t>& out) const;
  // Wraps line `i` afresh (with the span `range` skipped) and returns how
  // many breaks it had before.
  std::size_t rewrapLine(std::string_view line, std::size_t i,
                         const std::optional<HiddenRange>& range = std::nullopt);
  void rebuildRowStarts(std::size_t from);
  // Lines [first, end) changed rows, `delta` rows in all (modular); the line
  // count is unchanged.
  void rebuildRowStarts(std::size_t first, std::size_t end, std::size_t delta);
  std::size_t rowsOf(std::size_t line) const { return hidden[line] ? 0 : breaks[line].size() + 1; }
  // Every line is one row: nothing wraps and nothing is folded.
  bool oneRowEach() const noexcept;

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

// The folds of a text while another is shown in its place, kept for when it
// is shown again. Edits made to the text meanwhile are followed as the shown
// map follows them (catchUp): the folds stay over edits inside lines, and
// one that adds or removes lines opens them all.
//
// While it keeps folds it is attached to the text's buffer as a span
// tracker: it is destroyed with that buffer or after it.
class KeptFolds {
 public:
  KeptFolds() = default;
  KeptFolds(const KeptFolds&) = delete;
  KeptFolds& operator=(const KeptFolds&) = delete;

  // `buffer` is no longer shown: keep `folds` (its own) and follow its edits.
  void keep(TextBuffer& buffer, std::span<const Fold> folds);
  // `buffer` is shown again: the folds kept for it that its edits left
  // closed. Nothing is kept afterwards.
  std::vector<Fold> take(TextBuffer& buffer);
  // Around a replacement of the buffer's whole text (a reload, a rewrite on
  // saving) that says where each line went, as the shown map takes one:
  // settle() just before it follows the edits made until then, carry()
  // right after it puts each fold where `to` took its first and last lines
  // (`lines`: the new line count); one whose lines it changed stays open.
  void settle();
  void carry(const LineRemap& to, std::size_t lines);

 private:
  // Folds none are left of stop following the buffer.
  void followIfAny();

  std::vector<Fold> folds_;
  SpanTracker edits_;               // the buffer's edits since its folds were kept
  TextBuffer* followed_ = nullptr;  // the buffer edits_ is attached to
};

// Folds the smallest region around the cursor line, unless a fold starts there already.
void foldAtCursor(WrapMap& map, std::size_t cursor_line, std::span<const FoldRegion> regions, const LineStore& lines);
// Unfolds the fold starting at the cursor line, else the innermost one hiding it.
void unfoldAtCursor(WrapMap& map, std::size_t cursor_line, const LineStore& lines);

// Opens, level by level, every fold that hides a cursor or a selection's
// anchor, so that nothing typed next lands on a line the writer cannot see.
// A selection that holds a closed fold whole may end where the fold ends.
// True when a fold opened.
bool revealCursors(WrapMap& map, const CursorSet& cursors, const LineStore& lines);
// After a fold closed: every cursor and anchor it hides goes to the fold's
// shown line (the column kept within that line), and cursors that meet there
// merge.
void liftCursors(const WrapMap& map, TextBuffer& buffer);

}  // namespace core
