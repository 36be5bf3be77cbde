// The live key binding table (one row per application action) and the
// shortcut helper's hidden flags, with their built-in defaults. The user's
// overrides from settings.json are applied and gathered by the configuration
// (config/key_overrides.h).
#pragma once

#include <array>
#include <vector>

#include "input/actions.h"
#include "input/keys.h"

namespace input {

struct KeyBinding {
  KeySpec key;  // all zero: unbound
  AppAction action{};

  bool operator==(const KeyBinding&) const = default;
};

using BindingTable = std::array<KeyBinding, kAppActionCount>;
using HelperHiddenFlags = std::array<bool, kAppActionCount>;

// The built-in bindings, one row per action in the order of the actions.
const BindingTable& defaultKeyBindings();
// Hidden by default: save to replace, the nine panel-focus actions and the
// editor's own keys (Home, End, Ctrl+Home...), which every editor shares.
const HelperHiddenFlags& defaultHelperHidden();

struct KeyBindings {
  BindingTable rows = defaultKeyBindings();
  HelperHiddenFlags helper_hidden = defaultHelperHidden();

  // The program-wide table that key dispatch, the shortcut helper, the
  // command palette and the settings dialog share.
  static KeyBindings global;

  void resetToDefaults();

  const KeySpec& keyFor(AppAction action) const { return rows[static_cast<std::size_t>(action)].key; }
  void setKey(AppAction action, const KeySpec& key) { rows[static_cast<std::size_t>(action)].key = key; }
  // The actions bound to exactly this key, in table order (Alt+Up, for
  // example, is both a line move and the story rewind).
  std::vector<AppAction> actionsFor(const KeySpec& key) const;
};

}  // namespace input
