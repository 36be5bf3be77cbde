// The application's commands as functions of the application object, one per
// row of the command table (input/commands.h). Menus, context menus and the
// palette's fixed rows hold commands; the shell runs a chosen row through
// `perform`, at once, and a pending command the same way in its next frame.
//
// `perform` (app/actions.cpp) dispatches through the table to the handler
// its row names (app/actions_impl.h); a caller needs no more than this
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
// none, otherwise its handler.
void perform(Id id, App& app);
// Opens the vim keymap file, created with its guide when missing, with the
// cursor at `line` (1-based; 0: its top) (app/commands.cpp).
void openKeymapFileAt(App& app, std::size_t line);

#define MIRVEL_ACTION_FORWARD(name, code, needs, label, handler_name, binding) \
  inline void name(App& app) { perform(Id::name, app); }
MIRVEL_COMMAND_TABLE(MIRVEL_ACTION_FORWARD)
#undef MIRVEL_ACTION_FORWARD

}  // namespace actions
}  // namespace app
