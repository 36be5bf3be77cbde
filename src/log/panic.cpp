/*
 * Holds one swappable handler that a panic runs before printing to stderr and aborting.
 */
#include "log/panic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace logging::panic {

namespace {
std::atomic<Handler> gHandler{nullptr};
}

void setHandler(Handler handler) noexcept { gHandler.store(handler); }

void panicFn(std::string_view message, void* returnAddress) {
  if (Handler h = gHandler.load()) h(message, returnAddress);
  // The view may lack a terminating null, so its length bounds the read.
  std::fprintf(stderr, "panic: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

}  // namespace logging::panic
