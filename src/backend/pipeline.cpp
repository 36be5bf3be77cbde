// The compile pipeline of a module: load, resolve includes, parse every file,
// then compile in a prepass and two emit passes into one bytecode record.
#include <chrono>

#include "backend/pipeline.h"

#include "backend/compiler.h"
#include "module/module.h"

namespace backend::pipeline {

namespace {

std::uint64_t nowNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

Result<bytecode::Bytecode> generateBytecode(module::Module& m) {
  const std::uint64_t t0 = nowNs();
  auto finishTotal = [&] { m.total_time_ns = nowNs() - t0; };

  if (auto r = m.main_file->loadSource(); !r) {
    finishTotal();
    return std::unexpected(r.error());
  }
  if (auto r = m.resolveIncludes(); !r) {
    finishTotal();
    return std::unexpected(r.error());
  }
  const std::uint64_t t1 = nowNs();
  m.include_time_ns = t1 - t0;
  m.file_count = m.files.size();
  m.source_bytes = 0;
  for (module::File* f : m.files)
    if (f->source) m.source_bytes += f->source->size();

  for (module::File* f : m.files) {
    if (auto r = f->buildTree(); !r) {
      finishTotal();
      return std::unexpected(r.error());
    }
  }
  const std::uint64_t t2 = nowNs();
  m.parse_time_ns = t2 - t1;
  if (!m.main_file->tree_built) {
    finishTotal();
    return std::unexpected(Error::CompilerError);
  }
  // Includes that could not be read leave diagnostics but no syntax error.
  for (const auto& e : m.errors) {
    if (e.severity == frontend::error::Severity::error) {
      finishTotal();
      return std::unexpected(Error::CompilerError);
    }
  }

  auto compiled = backend::compiler::compileModule(m, m.source_bytes);

  const std::uint64_t t3 = nowNs();
  m.compile_time_ns = t3 - t2;
  m.total_time_ns = t3 - t0;
  return compiled;
}

}  // namespace backend::pipeline
