// The machine's state for builtins: the remembered positions of cycle,
// sequence and shuffle, and the helpers their code shares with the machine.
#pragma once

#include <cstdint>
#include <span>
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

// Content hash of a list's items (low 32 bits of a Wyhash over their bytes):
// lists with equal items share their variation state.
std::uint32_t contentHashList(std::span<const Value> items);

// Whether a result of weighted is its report that the two lists differ in
// length (never an item that happens to be a constant string).
bool isWeightedMismatch(const Value& v) noexcept;

}  // namespace runtime::builtins
