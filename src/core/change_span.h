// Changed-line spans. Every change of a buffer's lines (recorded edits, raw
// edits, undo and redo replays, loads) is reported as the span it touched:
// lines [first, first + removed) of the text before the change became lines
// [first, first + added) after it. A span tracker merges the spans it is given
// into one until its owner takes it, so the owner can bring derived data (wrap
// rows, search matches) up to date by walking only the lines that changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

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

class SpanTracker {
 public:
  void note(ChangeSpan span) noexcept { pending_ = pending_ ? mergeSpans(*pending_, span) : span; }
  bool dirty() const noexcept { return pending_.has_value(); }
  const std::optional<ChangeSpan>& pending() const noexcept { return pending_; }
  // The merged span since the last take, and forgets it.
  std::optional<ChangeSpan> take() noexcept { return std::exchange(pending_, std::nullopt); }

 private:
  std::optional<ChangeSpan> pending_;
};

}  // namespace core
