// The compile pipeline of a module: load, resolve includes, parse every file,
// then compile in a prepass and two emit passes into one bytecode record.
#include <chrono>

#include "backend/compiler.h"
#include "module/module.h"

namespace module {

namespace {

std::uint64_t nowNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

Result<backend::bytecode::Bytecode> Module::generateBytecode() {
  const std::uint64_t t0 = nowNs();
  auto finishTotal = [&] { total_time_ns = nowNs() - t0; };

  if (auto r = main_file->loadSource(); !r) {
    finishTotal();
    return std::unexpected(r.error());
  }
  if (auto r = resolveIncludes(); !r) {
    finishTotal();
    return std::unexpected(r.error());
  }
  const std::uint64_t t1 = nowNs();
  include_time_ns = t1 - t0;
  file_count = files.size();
  source_bytes = 0;
  for (File* f : files)
    if (f->source) source_bytes += f->source->size();

  for (File* f : files) {
    if (auto r = f->buildTree(); !r) {
      finishTotal();
      return std::unexpected(r.error());
    }
  }
  const std::uint64_t t2 = nowNs();
  parse_time_ns = t2 - t1;
  if (!main_file->tree_built) {
    finishTotal();
    return std::unexpected(Error::CompilerError);
  }
  // Includes that could not be read leave diagnostics but no syntax error.
  for (const auto& e : errors) {
    if (e.severity == backend::error::Severity::error) {
      finishTotal();
      return std::unexpected(Error::CompilerError);
    }
  }

  auto compiled = backend::compiler::compileModule(*this, source_bytes);

  const std::uint64_t t3 = nowNs();
  compile_time_ns = t3 - t2;
  total_time_ns = t3 - t0;
  return compiled;
}

}  // namespace module
