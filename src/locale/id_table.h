// Line IDs as hash keys. An ID's sixteen characters outside its dash fit two
// 64-bit words, so a key is compared in two steps and hashed by mixing its
// words (IDs are random). IdTable is an open-addressing table from such keys
// to small values: one allocation, no node per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "utils/uuid.h"
#include "utils/wyhash.h"

namespace locale {

struct IdKey {
  std::uint64_t a = 0;  // characters 1 to 8
  std::uint64_t b = 0;  // characters 10 to 17

  static IdKey of(const utils::uuid::UUID& id) noexcept {
    IdKey k;
    std::memcpy(&k.a, id.bytes.data(), 8);
    std::memcpy(&k.b, id.bytes.data() + 9, 8);
    return k;
  }
  utils::uuid::UUID uuid() const noexcept {
    utils::uuid::UUID id{};
    std::memcpy(id.bytes.data(), &a, 8);
    id.bytes[8] = '-';
    std::memcpy(id.bytes.data() + 9, &b, 8);
    return id;
  }
  // No ID has zero bytes, so the all-zero key marks a free slot.
  bool empty() const noexcept { return (a | b) == 0; }
  std::size_t hash() const noexcept {
    using utils::wyhash::detail::kSecret;
    using utils::wyhash::detail::mix;
    return static_cast<std::size_t>(mix(a ^ kSecret[0], b ^ kSecret[1]));
  }
  friend bool operator==(const IdKey&, const IdKey&) = default;
};

template <class Value>
class IdTable {
 public:
  explicit IdTable(std::size_t expected = 0) { rehash(capacityFor(expected)); }

  // The value under `key`, inserted value-initialized when absent; `inserted`
  // tells which. The reference lives until the next insertion.
  Value& get(IdKey key, bool& inserted) {
    if (2 * (size_ + 1) > slots_.size()) rehash(slots_.size() * 2);
    Slot& s = probe(key);
    inserted = s.key.empty();
    if (inserted) {
      s.key = key;
      ++size_;
    }
    return s.value;
  }
  Value& operator[](IdKey key) {
    bool inserted = false;
    return get(key, inserted);
  }
  const Value* find(IdKey key) const noexcept {
    const Slot& s = const_cast<IdTable*>(this)->probe(key);
    return s.key.empty() ? nullptr : &s.value;
  }
  std::size_t size() const noexcept { return size_; }

 private:
  struct Slot {
    IdKey key;
    Value value{};
  };

  static std::size_t capacityFor(std::size_t expected) {
    std::size_t n = 16;
    while (n < 2 * expected) n *= 2;
    return n;
  }
  // The slot holding `key`, or the free slot where it belongs.
  Slot& probe(IdKey key) noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key.hash() & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.key == key || s.key.empty()) return s;
    }
  }
  void rehash(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    for (Slot& s : old) {
      if (!s.key.empty()) probe(s.key) = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace locale
