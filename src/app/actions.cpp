#include "app/actions_impl.h"

namespace app::actions {

void perform(Id id, App& app) {
  // A command that needs an active tab does nothing without one, whichever
  // way it came.
  if (input::needsActiveTab(id) && !hasActiveTab(app)) return;
  switch (id) {
#define MIRVEL_ACTION_CASE(name, code, needs, label, handler, binding) \
  case Id::name: impl::handler(app); return;
    MIRVEL_COMMAND_TABLE(MIRVEL_ACTION_CASE)
#undef MIRVEL_ACTION_CASE
  }
}

}  // namespace app::actions
