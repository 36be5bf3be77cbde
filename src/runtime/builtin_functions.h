// The code behind each builtin function and method, the machine's own
// (runtime/builtin_functions.cpp): the tables name it (runtime/builtin_tables.cpp)
// and the machine compares a called record's code with a few of them.
#pragma once

#include <span>

#include "types/builtins.h"

namespace runtime::vm {
class Vm;
}

namespace runtime::builtins {

using types::value::Value;

// The code behind the builtin functions.
Value builtinRnd(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinAbs(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinRnd01(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinPrint(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinRound(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinCycle(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinAssert(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinMstime(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinRandom(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinTypeOf(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinShuffle(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinWeighted(runtime::vm::Vm& machine, std::span<const Value> args);
Value builtinSequence(runtime::vm::Vm& machine, std::span<const Value> args);

// The code behind the string and collection methods (receiver first).
Value methodAdd(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodAddMap(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodHas(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodCount(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodClear(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodRemove(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodLength(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodTrim(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodUpper(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodLower(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodSubstr(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodSplit(runtime::vm::Vm& machine, std::span<const Value> args);
Value methodReplace(runtime::vm::Vm& machine, std::span<const Value> args);

}  // namespace runtime::builtins
