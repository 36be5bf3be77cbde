// The bodies of the menu actions, one function per action, grouped by file:
// actions_file.cpp (files, tabs and the tree), actions_edit.cpp (edit, help,
// application and bookmark actions), actions_symbols.cpp (symbol actions).
#pragma once

#include "app/actions.h"

namespace app::actions {

// Carries out one action; installed as `handler` by the application.
void run(Id id, App& app);

// Moves the active tab's selected lines (or the cursor's line) one line down
// or up as one undo step and keeps the cursor in view.
void moveLines(App& app, bool down);

namespace impl {
#define MIRVEL_ACTION_IMPL(name) void name(App& app);
MIRVEL_COMMANDS(MIRVEL_ACTION_IMPL)
#undef MIRVEL_ACTION_IMPL
}  // namespace impl

}  // namespace app::actions
