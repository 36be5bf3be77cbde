// How the lines of a text moved when the whole text was replaced by another:
// the changed runs of lines (hunks) between the two, in ascending order, found
// by a line diff. Everything outside the hunks is the same text, shifted by
// the lines the hunks above it added or removed.
//
// TextBuffer::replaceWholeText applies the hunks as small recorded edits and
// maps the cursors through them; its callers map what else should stay on its
// text (the editor's top visible line) with mapLine.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/line_diff.h"
#include "core/line_store.h"
#include "utils/result.h"

namespace core {

struct LineMap {
  std::vector<LineHunk> hunks;  // ascending, disjoint
  std::size_t old_lines = 1;
  std::size_t new_lines = 1;

  // Where old line `line` is in the new text: an unchanged line where its text
  // went; a changed line to the line at the same offset in its hunk's new
  // lines (the last of them when the hunk shrank); a removed line to the line
  // that followed it. Lines past the old end map to the new last line.
  std::size_t mapLine(std::size_t line) const noexcept;
  // The hunk holding old line `line`, or none when the line is unchanged.
  const LineHunk* hunkOf(std::size_t line) const noexcept;
};

// More differing lines than this and the changed region is taken as one hunk
// (its lines then map by their offset in it).
inline constexpr std::size_t kMaxLineDiffSteps = 2000;

// The hunks that turn `before` into `after` (which holds at least one line),
// fewest changed lines first: common leading and trailing lines are set aside,
// the rest is diffed by line hashes, and lines taken as equal are compared
// byte for byte. Error: OutOfMemory.
Result<LineMap> diffLines(const LineStore& before, std::span<const std::string_view> after);

// A column on a changed line mapped onto the line that took its place: within
// the bytes both lines begin with it stays; within the bytes both end with it
// keeps its distance from the end; elsewhere it is kept, limited to the new
// line. Not snapped to a character boundary.
std::size_t mapColumn(std::string_view before, std::string_view after, std::size_t col) noexcept;

}  // namespace core
