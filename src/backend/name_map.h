// A flat hash table from names to small values, used for the compiler's
// name lookups (named constants, identifier texts, scope symbols). Keys are
// views the caller keeps alive (the compiler copies them into its arena);
// nothing is ever removed, and one allocation holds every slot.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/wyhash.h"

namespace backend {

template <class V>
class NameMap {
 public:
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  V* find(std::string_view key) noexcept { return findHashed(key, hashOf(key)); }
  const V* find(std::string_view key) const noexcept {
    return const_cast<NameMap*>(this)->findHashed(key, hashOf(key));
  }
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  // Adds the key unless present; gives its value and whether it was added.
  std::pair<V*, bool> insert(std::string_view key, V value) {
    const std::uint64_t h = hashOf(key);
    if (V* found = findHashed(key, h)) return {found, false};
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    Slot& s = probe(key, h);
    s.used = true;
    s.hash = h;
    s.key = key;
    s.value = std::move(value);
    ++size_;
    return {&s.value, true};
  }
  void insertOrAssign(std::string_view key, V value) {
    auto [slot, added] = insert(key, value);
    if (!added) *slot = std::move(value);
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::string_view key;
    V value{};
    bool used = false;
  };

  static std::uint64_t hashOf(std::string_view key) noexcept { return utils::wyhash::hash(0, key); }

  V* findHashed(std::string_view key, std::uint64_t h) noexcept {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.hash == h && s.key == key) return &s.value;
    }
  }

  // The slot where the key lives or would go.
  Slot& probe(std::string_view key, std::uint64_t h) noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.used || (s.hash == h && s.key == key)) return s;
    }
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    for (auto& s : old) {
      if (!s.used) continue;
      Slot& d = probe(s.key, s.hash);
      d = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace backend
