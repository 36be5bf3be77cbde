// qorl dis FILE: compiles a story and prints the listing of its top-level
// code, then, for every function and method in the constant pool, a line
// "fn NAME" and the listing of its code. Diagnostics go to stderr; exit 1
// when the story does not compile, 2 when it cannot be read.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "backend/bytecode.h"
#include "commands.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "types/class.h"
#include "types/value.h"

namespace qorl {

std::string absolutePath(std::string_view path);

namespace {

void listFunction(std::string& out, const types::value::FunctionObj& fn, std::string_view label) {
  out += "\nfn ";
  out += label;
  out += '\n';
  types::instructions::printInstructions(out, fn.inst);
}

}  // namespace

std::string listProgram(const backend::bytecode::Bytecode& bytecode) {
  std::string out;
  types::instructions::printInstructions(out, bytecode.instructions);
  for (const auto& constant : bytecode.constants) {
    if (!constant.isObj()) continue;
    const types::value::Obj* obj = constant.asObj();
    if (const auto* fn = obj->tryAs<types::value::FunctionObj>()) {
      listFunction(out, *fn, fn->name ? std::string_view(*fn->name) : std::string_view("?"));
    } else if (const auto* cls = obj->tryAs<types::class_::ClassObj>()) {
      for (const auto& m : cls->cls.methods) {
        if (!m.value.isObj()) continue;
        if (const auto* method = m.value.asObj()->tryAs<types::value::FunctionObj>())
          listFunction(out, *method, cls->cls.name + "." + m.name);
      }
    }
  }
  return out;
}

int runDis(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    return misuse("dis");
  }
  auto made = loadStory(args[0]);
  if (!made) return 2;
  module::Module& m = *made;
  auto bytecode = backend::pipeline::generateBytecode(m);
  if (!writeListing(m)) return 2;
  if (!bytecode) {
    const Error e = bytecode.error();
    const bool unreadable = e == Error::FileNotFound || e == Error::AccessDenied || e == Error::IsDir;
    std::fprintf(stderr, "qorl: %.*s: error.%.*s\n", static_cast<int>(args[0].size()), args[0].data(),
                 static_cast<int>(errorName(e).size()), errorName(e).data());
    return unreadable ? 2 : 1;
  }
  const std::string out = listProgram(*bytecode);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace qorl
