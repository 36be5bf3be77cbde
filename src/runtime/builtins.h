// The machine's state for builtins: the remembered positions of cycle,
// sequence and shuffle, and the helpers their code shares with the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "types/builtins.h"

namespace runtime::builtins {

using types::value::Value;

// The remembered position of cycle, sequence or shuffle for one list content,
// kept per machine under the list's content hash.
struct VariationState {
  enum class Kind : std::uint8_t { cycle, sequence, shuffle };
  Kind kind = Kind::cycle;
  std::uint32_t index = 0;  // next item (for shuffle: next position in order)
  std::vector<std::uint32_t> order;  // shuffle only: positions into the list
  friend bool operator==(const VariationState&, const VariationState&) = default;
};

// Where a machine keeps a variation state: the list's content hash and the
// builtin that uses it. cycle, sequence and shuffle over the same list each
// keep a position of their own.
struct VariationKey {
  std::uint32_t hash = 0;
  VariationState::Kind kind = VariationState::Kind::cycle;
  friend bool operator==(const VariationKey&, const VariationKey&) = default;
};

struct VariationKeyHash {
  std::size_t operator()(const VariationKey& k) const noexcept {
    return (static_cast<std::size_t>(k.hash) << 2) ^ static_cast<std::size_t>(k.kind);
  }
};

// The states of one machine (its snapshots and save states carry them).
// Every state is stored under its own kind.
using VariationStates = std::unordered_map<VariationKey, VariationState, VariationKeyHash>;

// Content hash of a list's items (low 32 bits of a Wyhash over each item's
// length and bytes): lists with equal items share their variation states,
// and lists whose texts only run together ("Good", "night" and "Goodnight",
// "") do not.
std::uint32_t contentHashList(std::span<const Value> items);

// Whether a result of weighted is its report that the two lists differ in
// length (never an item that happens to be a constant string).
bool isWeightedMismatch(const Value& v) noexcept;

}  // namespace runtime::builtins
