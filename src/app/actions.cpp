// The dispatch from a command to its handler: the command table expands into
// a switch, and each case hands the handler the context its parameter names.
#include "app/actions_impl.h"

namespace app::actions {

namespace {

// Calls `handler` with the one context of `contexts` its parameter names; a
// handler whose context is not among them does not compile.
template <class Context>
void runWith(void (*handler)(Context&), const CommandContexts& contexts) {
  handler(std::get<Context&>(contexts));
}

}  // namespace

void dispatch(Id id, const CommandContexts& contexts) {
  switch (id) {
#define MIRVEL_ACTION_CASE(name, code, needs, label, handler, binding) \
  case Id::name: return runWith(&impl::handler, contexts);
    MIRVEL_COMMAND_TABLE(MIRVEL_ACTION_CASE)
#undef MIRVEL_ACTION_CASE
  }
}

}  // namespace app::actions
