// The handlers of the command table (input/commands.h), one function per
// handler name, grouped by file: actions_file.cpp (files, tabs and the tree),
// actions_edit.cpp (edit, help and application actions), actions_bookmarks.cpp
// (bookmarks), actions_symbols.cpp (symbol actions), update.cpp (the commands
// that only key chords, ex commands and vim keys raise).
#pragma once

#include "app/actions.h"

namespace app::actions {

// Whether the application has an active tab, which a command that needs one
// asks before its handler runs.
bool hasActiveTab(const App& app) noexcept;

// Moves the active tab's selected lines (or the cursor's line) one line down
// or up as one undo step and keeps the cursor in view.
void moveLines(App& app, bool down);

namespace impl {
#define MIRVEL_ACTION_IMPL(name, code, needs, label, handler, binding) void handler(App& app);
MIRVEL_COMMAND_TABLE(MIRVEL_ACTION_IMPL)
#undef MIRVEL_ACTION_IMPL
}  // namespace impl

}  // namespace app::actions
