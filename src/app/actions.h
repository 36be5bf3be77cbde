// The application's commands as functions of the application object, one per
// row of the command table (input/commands.h). Menus, context menus and the
// palette's fixed rows hold commands; the shell runs a chosen row through
// `perform`, at once, and a pending command the same way in its next frame.
//
// Each function here only forwards to the handler the shell installs when it
// starts (its `actions::run`, which carries the command out), so a caller
// needs no more than this header. With no handler installed a command does
// nothing.
#pragma once

#include <cstdint>

#include "input/commands.h"

namespace app {

class App;

namespace actions {

using Action = void (*)(App&);
using Id = input::Command;

using Handler = void (*)(Id, App&);

// Set once by the shell; read on every menu click and pending command.
inline Handler handler = nullptr;

// Runs the command `id` names, as its forwarding function below does.
inline void perform(Id id, App& app) {
  if (handler != nullptr) handler(id, app);
}

#define MIRVEL_ACTION_FORWARD(name, code, needs, label, handler_name) \
  inline void name(App& app) {                                        \
    if (handler != nullptr) handler(Id::name, app);                   \
  }
MIRVEL_COMMAND_TABLE(MIRVEL_ACTION_FORWARD)
#undef MIRVEL_ACTION_FORWARD

}  // namespace actions
}  // namespace app
