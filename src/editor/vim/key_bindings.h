// The live key binding table (one row per application action) and the
// shortcut helper's hidden flags, with their built-in defaults and the
// user's overrides from settings.json.
#pragma once

#include <array>
#include <vector>

#include "config/settings.h"
#include "editor/vim/keymap.h"

namespace editor::vim {

struct KeyBinding {
  KeySpec key;  // all zero: unbound
  AppAction action{};

  bool operator==(const KeyBinding&) const = default;
};

using BindingTable = std::array<KeyBinding, Keymap::kAppActionCount>;
using HelperHiddenFlags = std::array<bool, Keymap::kAppActionCount>;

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
  // Starts from the defaults and applies the overrides in list order: a
  // known action's row takes the override's key (a later override of the
  // same action wins; char 0 without flags unbinds it); unknown action
  // names are skipped with a warning. Then the helper flags likewise.
  void applyOverrides(const config::UserSettings& settings);
  // Fills both override lists of `settings` with every row and flag that
  // differs from its default, in action order.
  void gatherOverrides(config::UserSettings& settings) const;

  const KeySpec& keyFor(AppAction action) const { return rows[static_cast<std::size_t>(action)].key; }
  void setKey(AppAction action, const KeySpec& key) { rows[static_cast<std::size_t>(action)].key = key; }
  // The actions bound to exactly this key, in table order (Alt+Up, for
  // example, is both a line move and the story rewind).
  std::vector<AppAction> actionsFor(const KeySpec& key) const;
};

}  // namespace editor::vim
