// Bodies of the builtin functions and methods. Until the machine provides
// them each one yields nil.
#include "runtime/builtins.h"

#include "types/value.h"

namespace runtime::builtins {

// Defines the builtin functions and methods as bodies that ignore the machine and their arguments
// and return nil, so a call changes no collection and draws no random number. One macro writes
// them all with the shared signature. A program can link only one definition of each name, so
// these bodies and those in builtin_functions.cpp exclude each other.
#define MIRVEL_NIL_BUILTIN(fn) \
  Value fn(vm::Vm&, std::span<const Value>) { return Value::makeNil(); }

MIRVEL_NIL_BUILTIN(builtinRnd)
MIRVEL_NIL_BUILTIN(builtinAbs)
MIRVEL_NIL_BUILTIN(builtinRnd01)
MIRVEL_NIL_BUILTIN(builtinPrint)
MIRVEL_NIL_BUILTIN(builtinRound)
MIRVEL_NIL_BUILTIN(builtinCycle)
MIRVEL_NIL_BUILTIN(builtinAssert)
MIRVEL_NIL_BUILTIN(builtinMstime)
MIRVEL_NIL_BUILTIN(builtinRandom)
MIRVEL_NIL_BUILTIN(builtinTypeOf)
MIRVEL_NIL_BUILTIN(builtinShuffle)
MIRVEL_NIL_BUILTIN(builtinWeighted)
MIRVEL_NIL_BUILTIN(builtinSequence)
MIRVEL_NIL_BUILTIN(methodAdd)
MIRVEL_NIL_BUILTIN(methodAddMap)
MIRVEL_NIL_BUILTIN(methodHas)
MIRVEL_NIL_BUILTIN(methodCount)
MIRVEL_NIL_BUILTIN(methodClear)
MIRVEL_NIL_BUILTIN(methodRemove)
MIRVEL_NIL_BUILTIN(methodLength)
MIRVEL_NIL_BUILTIN(methodTrim)
MIRVEL_NIL_BUILTIN(methodUpper)
MIRVEL_NIL_BUILTIN(methodLower)
MIRVEL_NIL_BUILTIN(methodSubstr)
MIRVEL_NIL_BUILTIN(methodSplit)
MIRVEL_NIL_BUILTIN(methodReplace)

#undef MIRVEL_NIL_BUILTIN

}  // namespace runtime::builtins
