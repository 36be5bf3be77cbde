// Gutter change marks: which lines of an open file differ from the text it had
// when it was last opened or saved (its baseline).
//
// The shell keeps one FileDiff per open path. Capturing a baseline sets it
// stale; every recorded edit of the buffer sets it stale again; before a
// frame is drawn the active file's marks are recomputed when stale, and only
// then. The code editor only reads the marks.
//
// The diff compares lines by their 64-bit FNV-1a hashes folded to 32 bits
// (two lines whose folded hashes collide count as equal), so the baseline is
// kept as those, 4 bytes a line, never as text. It runs Myers' greedy shortest edit
// script, bounded at kMaxEditSteps: a text further from its baseline than
// that has every line marked modified. Each step keeps only the diagonals it
// reached (d + 1 values at step d), so memory grows with the square of the
// number of differences, never with the file's length times it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/change_span.h"
#include "core/line_store.h"
#include "utils/result.h"

namespace core {

// Old lines [old_first, old_first + old_count) became new lines
// [new_first, new_first + new_count); either count may be 0, not both.
struct LineHunk {
  std::size_t old_first = 0;
  std::size_t old_count = 0;
  std::size_t new_first = 0;
  std::size_t new_count = 0;
  friend constexpr bool operator==(const LineHunk&, const LineHunk&) = default;
};

}  // namespace core

namespace core::line_diff {

// More differences than this and the whole text counts as modified.
inline constexpr std::size_t kMaxEditSteps = 2000;

// Line marks.
inline constexpr std::uint8_t kUnchanged = 0;
inline constexpr std::uint8_t kAdded = 1;
inline constexpr std::uint8_t kModified = 2;

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a(std::string_view bytes) noexcept;

using LineHash = std::uint64_t (*)(std::string_view) noexcept;

// A line's hash as the diff keeps it: the two halves of `hash` folded into one.
using Folded = std::uint32_t;
constexpr Folded fold(std::uint64_t hash) noexcept { return static_cast<Folded>(hash ^ (hash >> 32)); }

enum class Op : std::uint8_t { equal, insert, remove };

// The shortest edit script from `before` to `after` in text order, or none
// when it takes more than `maxSteps` insertions and removals.
Result<std::optional<std::vector<Op>>> editScript(const std::vector<std::uint64_t>& before,
                                                  const std::vector<std::uint64_t>& after, std::size_t maxSteps);

// The hunks of editScript()'s script, in text order, each separated from the
// next by at least one equal pair, found without walking the equal runs
// between them; none past `maxSteps`.
Result<std::optional<std::vector<LineHunk>>> changeHunks(std::span<const std::uint64_t> before,
                                                     std::span<const std::uint64_t> after, std::size_t maxSteps);
Result<std::optional<std::vector<LineHunk>>> changeHunks(std::span<const Folded> before, std::span<const Folded> after,
                                                     std::size_t maxSteps);

// Frees the block the search keeps between runs (on this thread).
void releaseSearchMemory();

// Turns an edit script into marks for `lines` current lines: a change that
// replaces k lines by j marks min(k, j) lines modified and the rest of the
// inserted lines added; when more lines went than came, the gap below the
// change is marked. `deletionMarkers` gets lines + 1 entries (gap i lies above line
// i, the last one below the last line).
void marksFromScript(const std::vector<Op>& script, std::size_t lines, std::vector<std::uint8_t>& changeMarks,
                     std::vector<std::uint8_t>& deletionMarkers);

// A baseline: the folded hash of each of its lines. It equals a text whose
// lines (split at every "\n") hash the same, line by line.
struct Baseline {
  std::vector<Folded> hashes{fold(0xcbf29ce484222325ULL)};  // an empty text: one empty line
  LineHash hash = &fnv1a;

  // The baseline of a store's lines or of lines given as views (any
  // thread). OutOfMemory.
  static Result<Baseline> of(const LineStore& lines, LineHash hash = &fnv1a);
  static Result<Baseline> of(std::span<const std::string_view> lines, LineHash hash = &fnv1a);

  bool operator==(std::string_view text) const;
};

struct FileDiff {
  Baseline baseline;
  // The marks of lines [marks_first, marks_first + change_marks.size()), one
  // byte a line: kUnchanged, kAdded or kModified. Every line outside them is
  // unchanged, so a text equal to its baseline keeps none, and a keystroke's
  // mark costs a byte, not one per line of the file.
  std::size_t marks_first = 0;
  std::vector<std::uint8_t> change_marks;
  // Gaps [marks_first, marks_first + deletion_markers.size()), one byte each:
  // 1 where baseline lines were removed just above line i (gap i lies above
  // line i; the gap after the last line stands for removals below it). No
  // other gap has a removal.
  std::vector<std::uint8_t> deletion_markers;
  bool stale = true;

  // Line `line`'s mark; lines past those last recomputed read unchanged
  // (drawing tolerates marks not yet recomputed).
  std::uint8_t changeMark(std::size_t line) const noexcept {
    return line >= marks_first && line - marks_first < change_marks.size() ? change_marks[line - marks_first]
                                                                            : kUnchanged;
  }
  // Whether baseline lines were removed at gap `gap` (above line `gap`).
  bool deletionAbove(std::size_t gap) const noexcept {
    return gap >= marks_first && gap - marks_first < deletion_markers.size() && deletion_markers[gap - marks_first] != 0;
  }
  // The lines the last recompute saw (0 before any).
  std::size_t lineCount() const noexcept { return count_; }
  // Every line's mark and every gap's removal flag as of the last recompute,
  // spelled out (lineCount() and lineCount() + 1 entries, none before the
  // first recompute): for tests and tools, not for drawing.
  std::vector<std::uint8_t> allChangeMarks() const;
  std::vector<std::uint8_t> allDeletionMarkers() const;
  // Heap bytes held: the baseline's hashes, the marks and the changed
  // lines' hashes kept between recomputes.
  std::size_t heldBytes() const noexcept;

  // Takes a new baseline, the text's lines (split at every "\n": an empty
  // text is one empty line, one ending in "\n" has an empty last line) or a
  // store's lines, hashed with `hash`, which the recomputes use too. The
  // marks are emptied and wait for a recompute. OutOfMemory changes nothing.
  Result<void> setBaseline(std::string_view text, LineHash hash = &fnv1a);
  Result<void> setBaseline(const LineStore& lines, LineHash hash = &fnv1a);
  // Takes `taken` (made elsewhere, Baseline::of) as the baseline of the
  // text that is current now, whose `lines` lines it was made from: the
  // marks are those of a text equal to its baseline, and nothing is hashed
  // (a save of a large text takes its baseline this way).
  void adoptCurrentBaseline(Baseline taken, std::size_t lines);
  // Recomputes the marks of `current` against the baseline and clears stale.
  // OutOfMemory leaves stale set (the marks may be cleared already).
  //
  // The common leading and trailing lines are set aside first and the search
  // runs on what lies between: a shortest edit script still, the same as the
  // whole search's whenever the trailing lines leave no choice (with repeated
  // lines around a change, another script of the same length may be taken).
  Result<void> recompute(const LineStore& current);
  // The same, told which lines changed since the last recompute (one span
  // covering every change since, in the coordinates before and after): only
  // those lines are hashed again, and the common leading and trailing runs
  // are found from the last ones, so a keystroke costs the lines between the
  // first and the last difference, not the file. Without a span, or when the
  // span does not fit the line count last seen, every line is hashed.
  Result<void> recompute(const LineStore& current, std::optional<ChangeSpan> changed);
  // The same for a list of disjoint spans in ascending order (a span
  // tracker's takeSpans()): an empty list means no line changed.
  Result<void> recompute(const LineStore& current, std::span<const ChangeSpan> changed);

 private:
  void tookBaseline();
  // Brings the kept hashes up to `current` from the spans; false when they
  // do not fit the lines last hashed (nothing is changed then).
  bool applySpans(const LineStore& current, std::span<const ChangeSpan> changed);
  Result<void> recomputeFrom(const LineStore& current, std::optional<std::span<const ChangeSpan>> changed);
  // The hash the last recomputed text has at `line`: from the kept ones in
  // the window, else from the baseline line it equals.
  Folded currentHash(std::size_t line) const noexcept;
  // Widens the window to hold lines [from, to) of the last recomputed text.
  void cover(std::size_t from, std::size_t to);

  // The current text's hashes kept between recomputes, for lines
  // [window_first_, window_first_ + window_.size()) only: every line before
  // the window equals the baseline's line of the same number, and every line
  // after it the baseline's line as far from the end. A whole recompute
  // keeps just the lines between the common leading and trailing runs; edits
  // since widen the window to hold them too, and it is let go whenever the
  // text reads as its baseline, so a text equal to its baseline keeps no hash
  // of its own.
  std::vector<Folded> window_;
  std::size_t window_first_ = 0;
  std::size_t count_ = 0;  // lines of the text of the last recompute
  bool current_hashed_ = false;  // the window and count_ describe the text of the last recompute
  // As of the last recompute: the leading lines equal to the baseline's, and
  // the trailing lines equal to the baseline's last ones (each at most the
  // shorter line count, counted independently of each other).
  std::size_t lead_ = 0;
  std::size_t tail_ = 0;
};

}  // namespace core::line_diff
