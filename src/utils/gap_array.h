// An ordered array of positions (byte offsets, line numbers) that edits of a
// text move. It keeps a gap at the place of the last edit; the elements after
// the gap are stored as they stood when they entered the tail, and one delta
// for the whole tail brings them to their current value as they are read. An
// edit therefore costs its own elements plus the distance the gap moves from
// the previous edit, never the rest of the array.
//
// `Shift` supplies `static T apply(T, Delta)` (the element moved by a delta),
// `static Delta add(Delta, Delta)` and `static Delta negate(Delta)`; a
// value-initialised Delta moves nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "utils/index_iterator.h"

namespace utils {

template <class T, class Delta, class Shift>
class GapArray {
 public:
  using const_iterator = IndexIterator<GapArray, T>;
  using iterator = const_iterator;
  using value_type = T;
  using size_type = std::size_t;

  GapArray() = default;
  explicit GapArray(std::vector<T> elements) { assign(std::move(elements)); }

  std::size_t size() const noexcept { return slots_.size() - gapLength_; }
  bool empty() const noexcept { return size() == 0; }
  T operator[](std::size_t i) const noexcept {
    return i < gapStart_ ? slots_[i] : Shift::apply(slots_[i + gapLength_], tail_);
  }
  T front() const noexcept { return (*this)[0]; }
  T back() const noexcept { return (*this)[size() - 1]; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size()}; }

  // Where the elements are kept: it stays put until the array must grow.
  const T* storage() const noexcept { return slots_.data(); }
  // Bytes held, the gap included.
  std::size_t capacityBytes() const noexcept { return slots_.capacity() * sizeof(T); }

  void clear() noexcept {
    slots_.clear();
    gapStart_ = gapLength_ = 0;
    tail_ = Delta{};
  }
  // Gives `elements` exactly the room `assign` keeps after them, copying them
  // once when growth left another amount (growing by doubling may have left up
  // to twice the room needed). Called where the elements are made, on a worker
  // thread, it leaves `assign` nothing to copy: a large text's positions are
  // then only moved on the thread that draws.
  static void fitForAssign(std::vector<T>& elements) {
    const std::size_t want = elements.size() + headroom(elements.size());
    if (elements.capacity() == want) return;
    std::vector<T> fitted;
    fitted.reserve(want);
    fitted.assign(elements.begin(), elements.end());
    elements.swap(fitted);
  }

  // Reserves in `elements` the room fitForAssign gives `n` of them, so that
  // filling them to `n` leaves it nothing to copy.
  static void reserveForAssign(std::vector<T>& elements, std::size_t n) { elements.reserve(n + headroom(n)); }

  // Takes the elements whole; room to grow is kept after them.
  void assign(std::vector<T> elements) {
    const std::size_t n = elements.size();
    if (elements.capacity() > n + headroom(n)) fitForAssign(elements);
    elements.resize(n + headroom(n));
    slots_ = std::move(elements);
    gapStart_ = n;
    gapLength_ = slots_.size() - n;
    tail_ = Delta{};
  }
  // Gives up the storage whole (for its caller to free where it likes),
  // leaving no elements.
  std::vector<T> release() noexcept {
    std::vector<T> out;
    out.swap(slots_);
    gapStart_ = gapLength_ = 0;
    tail_ = Delta{};
    return out;
  }
  void push_back(const T& value) { replace(size(), 0, std::span<const T>(&value, 1), Delta{}); }

  // Replaces elements [pos, pos + removed) by `added` and moves every element
  // after them by `delta`.
  void replace(std::size_t pos, std::size_t removed, std::span<const T> added, const Delta& delta) {
    moveGapTo(pos);
    gapLength_ += removed;
    tail_ = Shift::add(tail_, delta);
    if (added.size() > gapLength_) grow(added.size());
    std::copy(added.begin(), added.end(), slots_.begin() + static_cast<std::ptrdiff_t>(gapStart_));
    gapStart_ += added.size();
    gapLength_ -= added.size();
    if (gapStart_ == size()) tail_ = Delta{};
  }

  std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }
  friend bool operator==(const GapArray& a, const GapArray& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const GapArray& a, const std::vector<T>& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  static std::size_t headroom(std::size_t n) noexcept { return n / 32 + 64; }

  void moveGapTo(std::size_t pos) noexcept {
    if (pos < gapStart_) {
      // [pos, gapStart_) enters the tail: stored without the tail's delta.
      const Delta back = Shift::negate(tail_);
      for (std::size_t i = gapStart_; i-- > pos;) slots_[i + gapLength_] = Shift::apply(slots_[i], back);
    } else {
      for (std::size_t i = gapStart_; i < pos; ++i) slots_[i] = Shift::apply(slots_[i + gapLength_], tail_);
    }
    gapStart_ = pos;
    if (gapStart_ == size()) tail_ = Delta{};
  }

  // Widens the gap to hold `count` elements and some more.
  void grow(std::size_t count) {
    const std::size_t n = size();
    const std::size_t gap = count + headroom(n);
    std::vector<T> next(n + gap);
    std::copy(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(gapStart_), next.begin());
    std::copy(slots_.begin() + static_cast<std::ptrdiff_t>(gapStart_ + gapLength_), slots_.end(),
              next.begin() + static_cast<std::ptrdiff_t>(gapStart_ + gap));
    slots_.swap(next);
    gapLength_ = gap;
  }

  std::vector<T> slots_;  // [gapStart_, gapStart_ + gapLength_) is the gap
  std::size_t gapStart_ = 0;
  std::size_t gapLength_ = 0;
  Delta tail_{};  // added to every stored element after the gap
};

// The shift of a plain unsigned offset: deltas wrap around, as unsigned
// arithmetic does, so a negative move is the same add.
template <class T>
struct OffsetShift {
  static T apply(T v, T d) noexcept { return static_cast<T>(v + d); }
  static T add(T a, T b) noexcept { return static_cast<T>(a + b); }
  static T negate(T d) noexcept { return static_cast<T>(T{0} - d); }
};

}  // namespace utils
