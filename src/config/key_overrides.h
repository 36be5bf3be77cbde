// The user's changes to the key binding table and to the shortcut helper's
// hidden flags, as settings.json keeps them.
#pragma once

#include "config/settings.h"
#include "input/key_bindings.h"

namespace config {

// Starts from the defaults and applies the overrides in list order: a
// known action's row takes the override's key (a later override of the
// same action wins; char 0 without flags unbinds it); unknown action
// names are skipped with a warning. Then the helper flags likewise.
void applyKeyOverrides(input::KeyBindings& bindings, const UserSettings& settings);
// Fills both override lists of `settings` with every row and flag that
// differs from its default, in action order.
void gatherKeyOverrides(const input::KeyBindings& bindings, UserSettings& settings);

}  // namespace config
