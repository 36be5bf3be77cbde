// Compiles arbitrary text: whatever parses without errors goes through the
// prepass and both emit passes. No input may crash, hang or trip a sanitizer;
// a failed compile must have recorded a diagnostic unless its error is one
// of the silent ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backend/bytecode.h"
#include "backend/compiler.h"
#include "module/module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = module::Module::initWithoutRoot();
  auto file = m->addFileAtPath("fuzz.qorl");
  if (!file) return 0;
  (*file)->setSource(text);
  if (!(*file)->buildTree()) return 0;
  auto bytecode = backend::compiler::compileModule(*m, size);
  if (!bytecode) {
    const Error e = bytecode.error();
    const bool silent = e == Error::OutOfMemory || e == Error::NotInitialized || e == Error::OutOfScope;
    if (!silent && m->errors.empty()) std::abort();
  }
  return 0;
}
