// The application's commands by name, one forwarder per row of the command
// table (input/commands.h). Menus, context menus and the palette's fixed rows
// hold commands; the shell runs a chosen row through `perform`, at once, and a
// pending command the same way in its next frame.
//
// Each forwarder and `perform` end in `App::runCommand`, the one entry point,
// which hands the row's handler (app/actions_impl.h) the context of its group
// of commands (app/command_contexts.h); a caller needs no more than this
// header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/commands.h"

namespace app {

class App;

namespace actions {

// One of the forwarders below: runs its command on the application.
using Handler = void (*)(App&);
using Id = input::Command;

// Carries out one command: nothing when it needs an active tab and there is
// none, otherwise its handler. The same as `app.runCommand(id)`
// (app/update.cpp).
void perform(Id id, App& app);

#define MIRVEL_ACTION_FORWARD(name, code, needs, label, handler_name, binding) \
  inline void name(App& app) { perform(Id::name, app); }
MIRVEL_COMMAND_TABLE(MIRVEL_ACTION_FORWARD)
#undef MIRVEL_ACTION_FORWARD

}  // namespace actions
}  // namespace app
