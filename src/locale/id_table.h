// Line IDs as hash keys. An ID's sixteen characters outside its dash fit two
// 64-bit words, so a key is compared in two steps and hashed by mixing its
// words (IDs are random).
//
// IdIndex numbers distinct keys densely in the order they were first added;
// callers keep what they know of each ID in vectors indexed by that number.
// Its table holds only 32-bit numbers (open addressing, linear probing), so
// it stays small: generation and merge export look up every line and every
// CSV row, and on a large story fresh memory costs more than the lookups.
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
  // The key of the 17 characters at `text` (an ID's text, dash included).
  static IdKey ofText(const char* text) noexcept {
    IdKey k;
    std::memcpy(&k.a, text, 8);
    std::memcpy(&k.b, text + 9, 8);
    return k;
  }
  bool isNil() const noexcept {
    constexpr std::uint64_t kZeros = 0x3030303030303030;  // "00000000"
    return a == kZeros && b == kZeros;
  }
  utils::uuid::UUID uuid() const noexcept {
    utils::uuid::UUID id{};
    std::memcpy(id.bytes.data(), &a, 8);
    id.bytes[8] = '-';
    std::memcpy(id.bytes.data() + 9, &b, 8);
    return id;
  }
  std::size_t hash() const noexcept {
    using utils::wyhash::detail::kSecret;
    using utils::wyhash::detail::mix;
    return static_cast<std::size_t>(mix(a ^ kSecret[0], b ^ kSecret[1]));
  }
  friend bool operator==(const IdKey&, const IdKey&) = default;
};

class IdIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  explicit IdIndex(std::size_t expected = 0) {
    keys_.reserve(expected);
    resize(capacityFor(expected));
  }

  // The number of `key`, added as the next number when it is new; `added`
  // tells which.
  std::uint32_t add(IdKey key, bool& added) {
    if (2 * (keys_.size() + 1) > slots_.size()) resize(slots_.size() * 2);
    std::uint32_t& slot = slots_[probe(key)];
    added = slot == kNone;
    if (added) {
      slot = static_cast<std::uint32_t>(keys_.size());
      keys_.push_back(key);
    }
    return slot;
  }
  // The number of `key`, or kNone.
  std::uint32_t find(IdKey key) const noexcept { return slots_[probe(key)]; }

  std::size_t size() const noexcept { return keys_.size(); }
  const IdKey& key(std::uint32_t number) const noexcept { return keys_[number]; }

 private:
  static std::size_t capacityFor(std::size_t expected) {
    std::size_t n = 16;
    while (n < 2 * expected) n *= 2;
    return n;
  }
  // The slot holding `key`'s number, or the free slot where it belongs.
  std::size_t probe(IdKey key) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key.hash() & mask;; i = (i + 1) & mask) {
      const std::uint32_t n = slots_[i];
      if (n == kNone || keys_[n] == key) return i;
    }
  }
  void resize(std::size_t capacity) {
    slots_.assign(capacity, kNone);
    for (std::size_t n = 0; n < keys_.size(); ++n) slots_[probe(keys_[n])] = static_cast<std::uint32_t>(n);
  }

  std::vector<std::uint32_t> slots_;
  std::vector<IdKey> keys_;
};

}  // namespace locale
