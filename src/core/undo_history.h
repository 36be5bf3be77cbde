// Undo history of a text buffer.
//
// Every recorded change (insert, selection delete, Backspace) becomes one Edit:
// where the text went in or came out, the text itself (line feeds, never a
// carriage return), the cursors before and after, a time stamp and the group
// number that was current. Undo and redo replay whole groups; callers raise
// `group` around compound commands (core::UndoGroup), so the buffer itself never
// decides what one step is. Consecutive single typed characters merge into one
// record to keep the history short.
//
// Limits: the undo stack keeps at most kMaxGroups groups and kMaxBytes of
// records. While either is exceeded after a push, the oldest group is dropped
// whole, never the newest one, so undo always reverts complete steps and
// restores cursors from the records that saved them.
//
// The clock is injectable so the merge window can be tested without sleeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cursor.h"

namespace core {

struct EditState {
  CursorState cursor;               // the primary cursor
  std::vector<CursorState> others;  // every other cursor; empty for single-cursor edits
  friend bool operator==(const EditState&, const EditState&) = default;
};

struct Edit {
  Position position;  // where the text was inserted or from where it was deleted
  std::string text;   // owned; a one-byte text needs no heap block
  EditState before;
  EditState after;
  std::int64_t timestamp = 0;  // wall-clock milliseconds
  std::uint32_t group = 0;
  bool is_delete = false;

  // Bytes the record holds, itself and its heap blocks.
  std::size_t footprint() const noexcept;
};

// A stack of edits, oldest first. Dropping the oldest records is amortised
// O(1): they are skipped and compacted away once they make up half the storage.
// It counts its groups (runs of equal group numbers) and bytes as it changes.
class EditStack {
 public:
  std::size_t size() const noexcept { return items_.size() - head_; }
  bool empty() const noexcept { return size() == 0; }
  const Edit& operator[](std::size_t i) const noexcept { return items_[head_ + i]; }
  const Edit& back() const noexcept { return items_.back(); }
  const Edit& front() const noexcept { return items_[head_]; }
  std::size_t groups() const noexcept { return groups_; }
  std::size_t bytes() const noexcept { return bytes_; }

  void push(Edit edit);
  Edit pop();
  // Drops the oldest group.
  void dropOldestGroup();
  // Records `from` to the newest take group `group`.
  void regroupFrom(std::size_t from, std::uint32_t group);
  void clear();
  // Changes record `i` in place, keeping the byte count right.
  template <typename F>
  void modify(std::size_t i, F&& change) {
    Edit& e = items_[head_ + i];
    bytes_ -= e.footprint();
    change(e);
    bytes_ += e.footprint();
  }

 private:
  std::vector<Edit> items_;
  std::size_t head_ = 0;
  std::size_t groups_ = 0;
  std::size_t bytes_ = 0;
};

// Names the point in the history where a multi-cursor edit started.
struct UndoMark {
  std::uint64_t appended = 0;
};

class UndoHistory {
 public:
  static constexpr std::size_t kMaxGroups = 1000;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
  // Typed characters at most this far apart (signed difference) merge.
  static constexpr std::int64_t kMergeWindowMs = 500;

  using Clock = std::function<std::int64_t()>;
  static std::int64_t wallClockMs();

  EditStack undo_stack;
  EditStack redo_stack;
  std::uint32_t group = 0;  // stamped on new edits; only callers raise it
  bool recording = true;    // while off, edits are neither recorded nor announced
  // While set, endRun does nothing: an insert session of the vim mode is one
  // step from its start to Escape, wherever its caret goes meanwhile.
  bool hold_run = false;
  Clock clock = wallClockMs;

  // Records one edit (discarded while recording is off): empties the redo
  // stack, merges a typed character into the previous record or appends it,
  // then enforces the limits.
  // A record that must stay whole (one of several parts of one change) is
  // pushed with `mergeable` false.
  void pushEdit(Edit edit, bool mergeable = true);
  static void freeStack(EditStack& stack) { stack.clear(); }

  // While a run is held: what a key appended since `size` records (a line
  // break, a completion) joins `group`, the held run's, and so does what
  // follows; a vim insert session is one step whatever keys it took.
  void joinHeldRun(std::size_t size, std::uint32_t held) noexcept;

  // Ends the run of typing the newest record belongs to: whatever is typed
  // next is a step of its own, also at the same place. One step is one run
  // of typing at one place, so a caret moved by anything but the typing
  // itself (a click, a key, a jump, a tab switch) and a save end the run.
  // Only raises the group when the newest record still carries it.
  void endRun() noexcept;

  // Records appended (not merged) since the history was made.
  UndoMark mark() const noexcept { return {appended_}; }
  // Records appended since `mark`.
  std::size_t appendedSince(UndoMark mark) const noexcept { return static_cast<std::size_t>(appended_ - mark.appended); }

 private:
  std::uint64_t appended_ = 0;
};

}  // namespace core
