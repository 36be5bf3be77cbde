// From a key press to what it triggers: the key spec of a scancode with its
// modifiers, and the pending-command code of an application action. Both
// belong to the input layer (input/key_dispatch.h, input/actions.h); the vim
// layer and the shell reach them under these names too.
#pragma once

#include "editor/vim/keymap.h"
#include "input/actions.h"
#include "input/key_dispatch.h"

namespace editor::vim::action_dispatch {

using input::appActionToVimCommand;
using input::scancodeToKeySpec;

}  // namespace editor::vim::action_dispatch
