// The child processes the fault-injection tests start from their own
// executable ("--child NAME ARGS...").
#pragma once

#include <span>
#include <string_view>

namespace e2e {

// Runs the named child; its exit status (2 for an unknown name or bad
// arguments).
int runChild(std::string_view name, std::span<char*> args);

}  // namespace e2e
