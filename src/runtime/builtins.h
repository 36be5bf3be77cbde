// Builtin functions and methods: the record that describes one, the fixed
// table of the 13 builtin functions and the two method tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace types::value {
struct Value;
}
namespace runtime::vm {
class Vm;
}

namespace runtime::builtins {

using types::value::Value;

// A builtin's code: the machine and the arguments (a method's receiver first).
// Builtins cannot fail; they report problems through their result.
using Function = Value (*)(vm::Vm& machine, std::span<const Value> args);

struct Builtin {
  Function function = nullptr;
  std::string_view name;
  // Number of arguments a call must pass; for a method it counts the receiver.
  std::uint8_t arity = 0;
  // 1 for method entries, 0 for the builtin functions.
  std::uint8_t isMethod = 0;
};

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

struct MethodEntry {
  std::string_view key;
  Builtin builtin;
};

// The builtin functions in their fixed order: rnd, abs, rnd01, print, round,
// cycle, assert, mstime, random, typeOf, shuffle, weighted, sequence. Every
// compiled program holds them as constants in this order.
std::span<const Builtin> builtinFunctions() noexcept;

// Method tables for strings and for lists, maps and sets (the collection
// table holds the map's three-argument add under the key "__addmap").
std::span<const MethodEntry> stringMethods() noexcept;
std::span<const MethodEntry> collectionMethods() noexcept;

// Exact, case-sensitive lookup by key; never allocates.
std::optional<Builtin> lookupMethod(std::span<const MethodEntry> table, std::string_view name) noexcept;
std::optional<Builtin> lookupStringMethod(std::string_view name) noexcept;
std::optional<Builtin> lookupCollectionMethod(std::string_view name) noexcept;

// The code behind the builtin functions.
Value builtinRnd(vm::Vm& machine, std::span<const Value> args);
Value builtinAbs(vm::Vm& machine, std::span<const Value> args);
Value builtinRnd01(vm::Vm& machine, std::span<const Value> args);
Value builtinPrint(vm::Vm& machine, std::span<const Value> args);
Value builtinRound(vm::Vm& machine, std::span<const Value> args);
Value builtinCycle(vm::Vm& machine, std::span<const Value> args);
Value builtinAssert(vm::Vm& machine, std::span<const Value> args);
Value builtinMstime(vm::Vm& machine, std::span<const Value> args);
Value builtinRandom(vm::Vm& machine, std::span<const Value> args);
Value builtinTypeOf(vm::Vm& machine, std::span<const Value> args);
Value builtinShuffle(vm::Vm& machine, std::span<const Value> args);
Value builtinWeighted(vm::Vm& machine, std::span<const Value> args);
Value builtinSequence(vm::Vm& machine, std::span<const Value> args);

// The code behind the string and collection methods (receiver first).
Value methodAdd(vm::Vm& machine, std::span<const Value> args);
Value methodAddMap(vm::Vm& machine, std::span<const Value> args);
Value methodHas(vm::Vm& machine, std::span<const Value> args);
Value methodCount(vm::Vm& machine, std::span<const Value> args);
Value methodClear(vm::Vm& machine, std::span<const Value> args);
Value methodRemove(vm::Vm& machine, std::span<const Value> args);
Value methodLength(vm::Vm& machine, std::span<const Value> args);
Value methodTrim(vm::Vm& machine, std::span<const Value> args);
Value methodUpper(vm::Vm& machine, std::span<const Value> args);
Value methodLower(vm::Vm& machine, std::span<const Value> args);
Value methodSubstr(vm::Vm& machine, std::span<const Value> args);
Value methodSplit(vm::Vm& machine, std::span<const Value> args);
Value methodReplace(vm::Vm& machine, std::span<const Value> args);

}  // namespace runtime::builtins
