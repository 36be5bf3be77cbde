/*
 * Keeps the undo and redo records and updates the stacks' group and byte totals with each change.
 * pushEdit either extends the newest record by one typed character or pushes a new one and then
 * drops the oldest groups while a limit is exceeded. Dropping blanks a record and moves head_ past
 * it, so slots below head_ hold nothing useful and empty() must be checked before back().
 */
#include "core/undo_history.h"

#include <chrono>
#include <utility>

namespace core {

static_assert(sizeof(Edit) <= 192, "a typed record must stay small");

std::size_t Edit::footprint() const noexcept {
  std::size_t n = sizeof(Edit);
  // A capacity up to 15 is counted as stored inside the object; a larger one adds its heap block
  // and terminator.
  if (text.capacity() > 15) n += text.capacity() + 1;
  n += (before.others.capacity() + after.others.capacity()) * sizeof(CursorState);
  return n;
}

void EditStack::push(Edit edit) {
  if (empty() || items_.back().group != edit.group) ++groups_;
  bytes_ += edit.footprint();
  items_.push_back(std::move(edit));
}

Edit EditStack::pop() {
  Edit e = std::move(items_.back());
  items_.pop_back();
  bytes_ -= e.footprint();
  if (empty() || items_.back().group != e.group) --groups_;
  // Only skipped slots can be left here; clearing them lets head_ restart at 0.
  if (empty()) items_.clear(), head_ = 0;
  return e;
}

void EditStack::dropOldestGroup() {
  if (empty()) return;
  const std::uint32_t g = front().group;
  while (!empty() && items_[head_].group == g) {
    bytes_ -= items_[head_].footprint();
    items_[head_] = Edit{};
    ++head_;
  }
  --groups_;
  // With 128 slots and head_ at 64, the remaining 64 records move down.
  if (head_ >= 64 && head_ * 2 >= items_.size()) {
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void EditStack::regroupFrom(std::size_t from, std::uint32_t group) {
  for (std::size_t i = from; i < size(); ++i) items_[head_ + i].group = group;
  // Counted afresh, as the relabelled records may now continue the run before them.
  groups_ = 0;
  for (std::size_t i = 0; i < size(); ++i) {
    if (i == 0 || items_[head_ + i].group != items_[head_ + i - 1].group) ++groups_;
  }
}

void EditStack::clear() {
  items_.clear();
  head_ = groups_ = bytes_ = 0;
}

std::int64_t UndoHistory::wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void UndoHistory::joinHeldRun(std::size_t size, std::uint32_t held) noexcept {
  if (!hold_run || group == held) return;
  group = held;
  if (undo_stack.size() > size) undo_stack.regroupFrom(size, held);
}

void UndoHistory::endRun() noexcept {
  if (!hold_run && !undo_stack.empty() && undo_stack.back().group == group) ++group;
}

void UndoHistory::pushEdit(Edit edit, bool mergeable) {
  if (!recording) return;
  redo_stack.clear();
  if (mergeable && !undo_stack.empty()) {
    const Edit& top = undo_stack.back();
    // A clock set back gives a negative difference, which also merges.
    const bool merge = !top.is_delete && !edit.is_delete && edit.text.size() == 1 && edit.text[0] != '\n' &&
                       !top.text.empty() && top.text.back() != '\n' &&
                       edit.position == Position{top.after.cursor.line, top.after.cursor.col} &&
                       edit.timestamp - top.timestamp <= kMergeWindowMs && edit.group == top.group;
    if (merge) {
      undo_stack.modify(undo_stack.size() - 1, [&](Edit& t) {
        t.text.push_back(edit.text[0]);
        t.after = std::move(edit.after);
        t.timestamp = edit.timestamp;
      });
      return;
    }
  }
  undo_stack.push(std::move(edit));
  ++appended_;
  // The newest group stays even when it alone exceeds kMaxBytes.
  while (undo_stack.groups() > 1 && (undo_stack.groups() > kMaxGroups || undo_stack.bytes() > kMaxBytes)) {
    undo_stack.dropOldestGroup();
  }
}

}  // namespace core
