// The key binding table (input/key_bindings.h) under the vim layer's names.
#pragma once

#include "editor/vim/keymap.h"
#include "input/key_bindings.h"

namespace editor::vim {

using input::BindingTable;
using input::defaultHelperHidden;
using input::defaultKeyBindings;
using input::HelperHiddenFlags;
using input::KeyBinding;
using input::KeyBindings;

}  // namespace editor::vim
