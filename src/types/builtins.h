// Builtin functions and methods: the record that describes one, the fixed
// table of the 13 builtin functions and the two method tables. The compiler
// reads the table (names and records become constants). The code behind each
// entry is the machine's (runtime/builtin_functions.h), and so are the tables
// that name it (runtime/builtin_tables.cpp): they are declared here, below
// the compiler, and filled in above it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace types::value {
struct Value;
}
namespace runtime::vm {
class Vm;
}

namespace types::builtins {

using types::value::Value;

// A builtin's code: the machine and the arguments (a method's receiver first).
// Builtins cannot fail; they report problems through their result.
using Function = Value (*)(runtime::vm::Vm& machine, std::span<const Value> args);

struct Builtin {
  Function function = nullptr;
  std::string_view name;
  // Number of arguments a call must pass; for a method it counts the receiver.
  std::uint8_t arity = 0;
  // 1 for method entries, 0 for the builtin functions.
  std::uint8_t isMethod = 0;
};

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

}  // namespace types::builtins
