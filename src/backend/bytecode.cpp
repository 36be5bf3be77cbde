/*
 * Empties a compiled program, dropping the constants before the heap objects they refer to.
 */
#include "backend/bytecode.h"

namespace backend::bytecode {

void Bytecode::free() noexcept {
  instructions = {};
  debugInfo = {};
  bothSides = {};
  receivers = {};
  constants = {};
  objects.clear();
  globals = {};
  localsCount = 0;
}

}  // namespace backend::bytecode
