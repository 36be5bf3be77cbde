// Runs arbitrary instruction bytes through the story machine: the top-level
// code and the body of a one-argument function, with constants (among them a
// template with two placeholders), globals and locals to work on. Jumps and
// skips are bent to later instruction starts and the function makes no calls,
// so every input ends; the other story-flow instructions and iteration are
// left out (they assume the compiler's layout of boughs and loops). After a
// run the machine's stacks must be within their bounds, and a failure must
// leave a message and a stopped machine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/bytecode.h"
#include "runtime/vm.h"

namespace {

using namespace backend::bytecode;
using namespace types::instructions;
using types::value::Value;

std::vector<std::uint8_t> instructions(const std::uint8_t* data, std::size_t size, bool calls) {
  std::vector<std::uint8_t> code(data, data + size);
  // Where instructions start when the code is read from its first byte.
  std::vector<std::size_t> starts;
  std::size_t pc = 0;
  while (pc < code.size()) {
    starts.push_back(pc);
    std::uint8_t op = code[pc];
    if (op >= kOpCount) {
      ++pc;
      continue;
    }
    switch (op) {
      case OP_DIALOGUE: case OP_FORK: case OP_CHOICE: case OP_DIVERT: case OP_BACKUP: case OP_VISIT: case OP_END:
      case OP_ITER_START: case OP_ITER_NEXT: case OP_ITER_END: case OP_INSTANCE: case OP_PRONG:
        op = OP_NIL;
        break;
      case OP_CALL:
        if (!calls) op = OP_NIL;
        break;
      default:
        break;
    }
    code[pc] = op;
    pc += kOpInfo[op].length;
  }
  // The end of the code, and one past it.
  starts.push_back(code.size());
  starts.push_back(code.size() + 1);
  // Each jump goes to a later instruction start (or ends the code), so only
  // those starts are ever run and every run ends.
  for (std::size_t i = 0; i + 2 < starts.size(); ++i) {
    const std::size_t at = starts[i];
    const std::uint8_t op = code[at];
    if ((op != OP_JUMP && op != OP_JUMP_IF_FALSE && op != OP_SKIP) || at + 5 > code.size()) continue;
    const std::size_t later = starts.size() - (i + 1);
    patchU32(code, at + 1, static_cast<std::uint32_t>(starts[i + 1 + readU32(code, at + 1) % later]));
  }
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t split = 1 + data[0] % (size - 1);
  Bytecode bc;
  for (float f : {0.0f, 1.0f, 2.0f, -3.0f, 0.5f, 7.0f}) bc.constants.push_back(Value::makeNumber(f));
  auto& text = bc.objects.make<types::value::StringObj>(utils::uuid::UUID::nil(), std::string("a{0}b{1}"));
  bc.constants.push_back(Value::makeObj(&text));
  bc.constants.push_back(Value::makeConstString("cd"));
  auto& fn = bc.objects.make<types::value::FunctionObj>(utils::uuid::UUID::make());
  fn.name = "f";
  fn.arity = 1;
  fn.localsCount = 2;
  fn.inst = instructions(data + split, size - split, false);
  bc.constants.push_back(Value::makeObj(&fn));
  for (std::uint32_t i = 0; i < 4; ++i) {
    GlobalSymbol g;
    g.name = "g" + std::to_string(i);
    g.index = i;
    g.isMutable = true;
    bc.globals.push_back(g);
  }
  bc.instructions = instructions(data + 1, split - 1, true);
  bc.localsCount = 2;

  runtime::vm::Runner runner;
  auto made = runtime::vm::Vm::init(bc, runner);
  if (!made) std::abort();
  auto& m = **made;
  m.can_continue = true;  // the top-level code from its start, no bough
  for (int runs = 0; m.canContinue() && !m.paused && runs < 100; ++runs) {
    if (auto r = m.run(); !r) {
      if (r.error() == Error::RuntimeError && (m.error_message.empty() || m.canContinue())) std::abort();
      break;
    }
  }
  if (m.stack.count > m.stack.capacity() || m.frames.count < 1 || m.frames.count > m.frames.capacity()) std::abort();
  return 0;
}
