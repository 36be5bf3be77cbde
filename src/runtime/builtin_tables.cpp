// The builtin tables of types/builtins.h, which name the machine's code for
// each entry.
#include <array>

#include "runtime/builtin_functions.h"
#include "types/builtins.h"

namespace types::builtins {

using namespace runtime::builtins;

namespace {

// Ties script names to the code that runs them and finds methods by name. Functions stand in one
// table and methods in two, one for strings and one for collections; the lookups scan a method
// table from the top and hand back a copy of the entry. The first number of an entry is how many
// values its code reads from args, and for methods that includes the receiver. The array sizes are
// written out, so adding a row means raising the count as well.
constexpr std::array<Builtin, 13> kFunctions = {{
    {builtinRnd, "rnd", 2, 0},
    {builtinAbs, "abs", 1, 0},
    {builtinRnd01, "rnd01", 0, 0},
    {builtinPrint, "print", 1, 0},
    {builtinRound, "round", 1, 0},
    {builtinCycle, "cycle", 1, 0},
    {builtinAssert, "assert", 2, 0},
    {builtinMstime, "mstime", 0, 0},
    {builtinRandom, "random", 1, 0},
    {builtinTypeOf, "typeOf", 1, 0},
    {builtinShuffle, "shuffle", 1, 0},
    {builtinWeighted, "weighted", 2, 0},
    {builtinSequence, "sequence", 1, 0},
}};

constexpr std::array<MethodEntry, 8> kStringMethods = {{
    {"has", {methodHas, "has", 2, 1}},
    {"trim", {methodTrim, "trim", 1, 1}},
    {"upper", {methodUpper, "upper", 1, 1}},
    {"lower", {methodLower, "lower", 1, 1}},
    {"split", {methodSplit, "split", 2, 1}},
    {"length", {methodLength, "length", 1, 1}},
    {"substr", {methodSubstr, "substr", 3, 1}},
    {"replace", {methodReplace, "replace", 3, 1}},
}};

// Most of the string methods are listed here too. "__addmap" is a key of its own because lookups
// go by key alone: "add" finds the two-value methodAdd, while methodAddMap needs receiver, key and
// value.
constexpr std::array<MethodEntry, 12> kCollectionMethods = {{
    {"add", {methodAdd, "add", 2, 1}},
    {"has", {methodHas, "has", 2, 1}},
    {"trim", {methodTrim, "trim", 1, 1}},
    {"count", {methodCount, "count", 1, 1}},
    {"clear", {methodClear, "clear", 1, 1}},
    {"upper", {methodUpper, "upper", 1, 1}},
    {"lower", {methodLower, "lower", 1, 1}},
    {"split", {methodSplit, "split", 2, 1}},
    {"remove", {methodRemove, "remove", 2, 1}},
    {"substr", {methodSubstr, "substr", 3, 1}},
    {"replace", {methodReplace, "replace", 3, 1}},
    {"__addmap", {methodAddMap, "add", 3, 1}},
}};

}  // namespace

// The spans view arrays with static storage, so they stay valid for the whole run.
std::span<const Builtin> builtinFunctions() noexcept { return kFunctions; }
std::span<const MethodEntry> stringMethods() noexcept { return kStringMethods; }
std::span<const MethodEntry> collectionMethods() noexcept { return kCollectionMethods; }

// Keys are compared exactly, case included; an unknown name gives nullopt.
std::optional<Builtin> lookupMethod(std::span<const MethodEntry> table, std::string_view name) noexcept {
  for (const auto& entry : table) {
    if (entry.key == name) return entry.builtin;
  }
  return std::nullopt;
}

std::optional<Builtin> lookupStringMethod(std::string_view name) noexcept {
  return lookupMethod(kStringMethods, name);
}

std::optional<Builtin> lookupCollectionMethod(std::string_view name) noexcept {
  return lookupMethod(kCollectionMethods, name);
}

}  // namespace types::builtins
