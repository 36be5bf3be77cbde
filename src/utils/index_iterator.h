// A random-access iterator over an owner that hands its elements out by
// value through `operator[](std::size_t) const` (a packed record unpacked, a
// row start worked out), so the standard algorithms (lower_bound, distance,
// ranges) run over it. It holds the owner and a position; the owner must
// outlive it and not change while it is used.
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>

namespace utils {

template <class Owner, class Value>
class IndexIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using reference = Value;
  // Elements are values made on the spot: `->` reaches into a copy.
  struct pointer {
    Value value;
    const Value* operator->() const noexcept { return &value; }
  };

  IndexIterator() = default;
  IndexIterator(const Owner* owner, std::size_t i) noexcept : owner_(owner), i_(i) {}

  Value operator*() const noexcept { return (*owner_)[i_]; }
  pointer operator->() const noexcept { return pointer{**this}; }
  Value operator[](difference_type n) const noexcept { return (*owner_)[i_ + static_cast<std::size_t>(n)]; }
  std::size_t index() const noexcept { return i_; }

  IndexIterator& operator++() noexcept { ++i_; return *this; }
  IndexIterator operator++(int) noexcept { auto c = *this; ++i_; return c; }
  IndexIterator& operator--() noexcept { --i_; return *this; }
  IndexIterator operator--(int) noexcept { auto c = *this; --i_; return c; }
  IndexIterator& operator+=(difference_type n) noexcept {
    i_ = static_cast<std::size_t>(static_cast<difference_type>(i_) + n);
    return *this;
  }
  IndexIterator& operator-=(difference_type n) noexcept { return *this += -n; }
  friend IndexIterator operator+(IndexIterator a, difference_type n) noexcept { return a += n; }
  friend IndexIterator operator+(difference_type n, IndexIterator a) noexcept { return a += n; }
  friend IndexIterator operator-(IndexIterator a, difference_type n) noexcept { return a -= n; }
  friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) noexcept {
    return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
  }
  friend bool operator==(const IndexIterator& a, const IndexIterator& b) noexcept { return a.i_ == b.i_; }
  friend auto operator<=>(const IndexIterator& a, const IndexIterator& b) noexcept { return a.i_ <=> b.i_; }

 private:
  const Owner* owner_ = nullptr;
  std::size_t i_ = 0;
};

}  // namespace utils
