/*
 * Carries the user's key and helper changes between the settings lists and the binding table: one
 * function rebuilds the table from the defaults plus the lists, the other turns the differences
 * back into lists. Rows, flags and their defaults are indexed by the numeric value of AppAction,
 * so these tables have to stay in that order.
 */
#include "config/key_overrides.h"

#include "log/log.h"

namespace config {

namespace {

constexpr auto kOverridesLog = logging::scoped(logging::Scope::settings);

}  // namespace

void applyKeyOverrides(input::KeyBindings& bindings, const UserSettings& settings) {
  bindings.resetToDefaults();
  for (const auto& o : settings.hotkey_overrides) {
    const auto action = input::appActionFromName(o.action);
    if (!action) {
      kOverridesLog.warn("hotkey override for unknown action ignored: ", o.action);
      continue;
    }
    bindings.setKey(*action, input::KeySpec{.ch = o.ch, .ctrl = o.ctrl, .shift = o.shift, .alt = o.alt, .gui = o.gui});
  }
  for (const auto& o : settings.helper_visibility_overrides) {
    const auto action = input::appActionFromName(o.action);
    if (!action) {
      kOverridesLog.warn("helper visibility override for unknown action ignored: ", o.action);
      continue;
    }
    bindings.helper_hidden[static_cast<std::size_t>(*action)] = o.hidden;
  }
}

void gatherKeyOverrides(const input::KeyBindings& bindings, UserSettings& settings) {
  // Entries whose action name applyKeyOverrides did not recognise disappear here, because the
  // lists are rebuilt from the table alone.
  settings.hotkey_overrides.clear();
  settings.helper_visibility_overrides.clear();
  const auto& defaults = input::defaultKeyBindings();
  const auto& hiddenDefaults = input::defaultHelperHidden();
  for (std::size_t i = 0; i < bindings.rows.size(); ++i) {
    const auto name = std::string(input::appActionName(static_cast<input::AppAction>(i)));
    if (bindings.rows[i].key != defaults[i].key) {
      const input::KeySpec& k = bindings.rows[i].key;
      // Filled by position, so the order must follow the declaration of the override's type.
      settings.hotkey_overrides.push_back({name, k.ch, k.ctrl, k.shift, k.alt, k.gui});
    }
  }
  for (std::size_t i = 0; i < bindings.helper_hidden.size(); ++i) {
    if (bindings.helper_hidden[i] != hiddenDefaults[i]) {
      settings.helper_visibility_overrides.push_back({std::string(input::appActionName(static_cast<input::AppAction>(i))),
                                                      bindings.helper_hidden[i]});
    }
  }
}

}  // namespace config
