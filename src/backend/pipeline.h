// The compile pipeline of a module: load, resolve includes, parse every file,
// then compile in a prepass and two emit passes into one bytecode record.
#pragma once

#include "backend/bytecode.h"
#include "utils/result.h"

namespace module {
class Module;
}

namespace backend::pipeline {

// Loads, parses and compiles the whole story of `m` (prepass and two emit
// passes) into one bytecode record, recording phase timings on the module.
// The module must outlive the bytecode (constant strings point into its text).
Result<bytecode::Bytecode> generateBytecode(module::Module& m);

}  // namespace backend::pipeline
