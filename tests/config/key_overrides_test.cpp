/*
 * Carries key overrides from user settings into a binding table and back, checking both
 * directions. Applying looks up each override by action name over the default bindings; gathering
 * compares the table with those defaults and writes out the differences. One output object takes
 * several gathers in a row, so each gather must replace what the one before left there.
 */
#include <gtest/gtest.h>

#include "config/key_overrides.h"
#include "config/settings.h"
#include "input/key_bindings.h"

namespace {

using namespace input;
using A = AppAction;

KeySpec spec(std::uint8_t ch, bool ctrl = false, bool shift = false, bool alt = false, bool gui = false) {
  return KeySpec{.ch = ch, .ctrl = ctrl, .shift = shift, .alt = alt, .gui = gui};
}

TEST(KeyBindingTable, OverridesApplyAndGatherBack) {
  config::UserSettings s;
  // Overrides apply in list order, so "save" ends as 'e' with gui and not as 'w'. The unknown name
  // is skipped without stopping the entries after it.
  s.hotkey_overrides = {
      {"save", 'w', false, false, false, true},
      {"no_such_action", 'x', false, false, false, true},
      {"next_tab", key_char::tab, true, false, false, false},
      {"save", 'e', false, false, false, true},  // a later override wins
      {"find", 0, false, false, false, false},   // unbinds
  };
  s.helper_visibility_overrides = {{"save", false}, {"Next_Tab", true}, {"next_tab", true}};
  KeyBindings kb;
  config::applyKeyOverrides(kb, s);
  EXPECT_EQ(kb.keyFor(A::save), spec('e', false, false, false, true));
  EXPECT_EQ(kb.keyFor(A::next_tab), spec(9, true));
  EXPECT_TRUE(kb.keyFor(A::find).unbound());
  EXPECT_EQ(kb.keyFor(A::replace), defaultKeyBindings()[static_cast<std::size_t>(A::replace)].key);
  EXPECT_FALSE(kb.helper_hidden[static_cast<std::size_t>(A::save)]);
  EXPECT_TRUE(kb.helper_hidden[static_cast<std::size_t>(A::next_tab)]);

  // Gathering writes only what differs from the defaults, in action order;
  // the unknown action is gone.
  config::UserSettings out;
  config::gatherKeyOverrides(kb, out);
  const std::vector<config::HotkeyOverride> hot = {
      {"next_tab", 9, true, false, false, false},
      {"save", 'e', false, false, false, true},
      {"find", 0, false, false, false, false},
  };
  EXPECT_EQ(out.hotkey_overrides, hot);
  // The false for save is written because it differs from the default, which hides that helper.
  const std::vector<config::HelperVisibilityOverride> helper = {{"next_tab", true}, {"save", false}};
  EXPECT_EQ(out.helper_visibility_overrides, helper);

  // Setting a row back to its default drops its override.
  kb.setKey(A::save, defaultKeyBindings()[static_cast<std::size_t>(A::save)].key);
  config::gatherKeyOverrides(kb, out);
  // Only next_tab and find still differ.
  EXPECT_EQ(out.hotkey_overrides.size(), 2u);

  KeyBindings fresh;
  config::gatherKeyOverrides(fresh, out);
  EXPECT_TRUE(out.hotkey_overrides.empty());
  EXPECT_TRUE(out.helper_visibility_overrides.empty());
}

}  // namespace
