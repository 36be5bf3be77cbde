// Changed-line spans. Every change of a buffer's lines (recorded edits, raw
// edits, undo and redo replays, loads) is reported as the span it touched:
// lines [first, first + removed) of the text before the change became lines
// [first, first + added) after it. A span tracker collects the spans it is
// given until its owner takes them, so the owner can bring derived data (wrap
// rows, search matches) up to date by walking only the lines that changed.
//
// The tracker keeps a list of disjoint spans: changes that overlap or touch
// merge, others stay apart, so edits at many cursors spread over a file do not
// widen into one span covering everything between them. Taken, the list is in
// ascending order with every `first` in the coordinates of the current text,
// and `removed` counting lines of the text as it was at the previous take.
// Spans keep at least one unchanged line between them, so there are never
// more than half as many as lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace core {

struct ChangeSpan {
  std::size_t first = 0;
  std::size_t removed = 0;  // lines of the old text replaced
  std::size_t added = 0;    // lines of the new text in their place
  friend constexpr bool operator==(const ChangeSpan&, const ChangeSpan&) = default;
};

// `later` happened after `earlier`: one span covering both, in the coordinates
// before `earlier` and after `later`.
constexpr ChangeSpan mergeSpans(ChangeSpan earlier, ChangeSpan later) noexcept {
  const std::size_t start = std::min(earlier.first, later.first);
  // Both spans in the coordinates between the two changes.
  const std::size_t end = std::max(earlier.first + earlier.added, later.first + later.removed);
  return ChangeSpan{start, end + earlier.removed - earlier.added - start, end + later.added - later.removed - start};
}

// One span covering a list of disjoint spans (ascending, current coordinates).
constexpr std::optional<ChangeSpan> coverSpans(std::span<const ChangeSpan> spans) noexcept {
  if (spans.empty()) return std::nullopt;
  const std::size_t first = spans.front().first;
  const std::size_t added = spans.back().first + spans.back().added - first;
  std::size_t removed = added;
  for (const ChangeSpan& s : spans) removed = removed - s.added + s.removed;
  return ChangeSpan{first, removed, added};
}

class SpanTracker {
 public:
  void note(ChangeSpan span);
  bool dirty() const noexcept { return !before_.empty() || !after_.empty(); }
  // One span covering everything since the last take, without taking it.
  std::optional<ChangeSpan> pending() const {
    std::vector<ChangeSpan> all = before_;
    for (auto it = after_.rbegin(); it != after_.rend(); ++it) all.push_back({it->first + shift_, it->removed, it->added});
    return coverSpans(all);
  }
  // The disjoint spans since the last take, and forgets them. The list stays
  // valid until the next takeSpans().
  std::span<const ChangeSpan> takeSpans();
  // One span covering everything since the last take, and forgets it.
  std::optional<ChangeSpan> take() { return coverSpans(takeSpans()); }

 private:
  // The spans form a gap buffer around the place of the last change: those
  // before it in ascending order with `first` as it is now; those after it
  // nearest last, with `first` stored less the line count change since (shift_),
  // so a change in front of them moves them all without touching them.
  std::vector<ChangeSpan> before_;
  std::vector<ChangeSpan> after_;
  std::size_t shift_ = 0;  // modular: lines added less lines removed
  std::vector<ChangeSpan> taken_;
};

inline void SpanTracker::note(ChangeSpan span) {
  const std::size_t f = span.first;
  const std::size_t end = span.first + span.removed;
  // Spans that end at or after this change's start go after the gap.
  while (!before_.empty() && before_.back().first + before_.back().added >= f) {
    ChangeSpan s = before_.back();
    before_.pop_back();
    s.first -= shift_;
    after_.push_back(s);
  }
  // Spans that end before it come before the gap.
  while (!after_.empty() && after_.back().first + shift_ + after_.back().added < f) {
    ChangeSpan s = after_.back();
    after_.pop_back();
    s.first += shift_;
    before_.push_back(s);
  }
  // Spans it overlaps or touches merge with it.
  std::size_t start = f, stop = end, oldLines = 0, newLines = 0;
  while (!after_.empty() && after_.back().first + shift_ <= end) {
    const ChangeSpan s = after_.back();
    after_.pop_back();
    const std::size_t at = s.first + shift_;
    start = std::min(start, at);
    stop = std::max(stop, at + s.added);
    oldLines += s.removed;
    newLines += s.added;
  }
  const std::size_t width = stop - start;
  before_.push_back({start, width - newLines + oldLines, width - span.removed + span.added});
  shift_ += span.added - span.removed;
}

inline std::span<const ChangeSpan> SpanTracker::takeSpans() {
  taken_.assign(before_.begin(), before_.end());
  for (auto it = after_.rbegin(); it != after_.rend(); ++it) taken_.push_back({it->first + shift_, it->removed, it->added});
  before_.clear();
  after_.clear();
  shift_ = 0;
  return taken_;
}

}  // namespace core
