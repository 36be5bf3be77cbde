#include "app/actions_impl.h"

namespace app::actions {

void run(Id id, App& app) {
  switch (id) {
#define MIRVEL_ACTION_CASE(name) \
  case Id::name: impl::name(app); return;
    MIRVEL_COMMANDS(MIRVEL_ACTION_CASE)
#undef MIRVEL_ACTION_CASE
  }
}

}  // namespace app::actions
