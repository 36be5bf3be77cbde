// The process-wide panic handler (namespace `logging`: `log` is the C
// library's logarithm).  The language core calls panicFn for
// internal consistency failures; the log subsystem installs the real handler
// (crash record in the log file), and until then a panic prints to stderr.
#pragma once

#include <string_view>

namespace logging::panic {

using Handler = void (*)(std::string_view message, void* returnAddress);

[[noreturn]] void panicFn(std::string_view message, void* returnAddress = __builtin_return_address(0));

// Installs `handler` (nullptr restores the default). The handler records the
// crash; when it returns, panicFn prints the message to stderr and aborts.
void setHandler(Handler handler) noexcept;

}  // namespace logging::panic
