// The palette's panel toggles read the shell's panel state through
// dynamicLabel, as the shell's palette host answers them.
#include <gtest/gtest.h>

#include "app/action_context.h"
#include "input/key_bindings.h"
#include "ui/views/command_palette.h"

namespace {

using input::AppAction;

struct PanelHost : ui::PaletteHost {
  app::PanelState panels;
  input::BindingTable table = input::defaultKeyBindings();
  std::string_view projectRoot() const override { return {}; }
  const input::BindingTable& bindings() const override { return table; }
  std::string toggleLabel(AppAction action) const override {
    return app::action_context::dynamicLabel(panels, action);
  }
};

std::string labelOf(const ui::CommandPalette& palette, AppAction action) {
  for (const auto& c : palette.commands()) {
    if (c.is_action && c.action == action) return c.label;
  }
  return {};
}

TEST(PaletteLabels, FollowTheSidebarAndTheRightPanel) {
  PanelHost host;
  ui::CommandPalette palette;
  palette.setHost(&host);

  host.panels = {true, app::SidebarView::files, true, app::RightPanelView::test};
  palette.openCommands();
  EXPECT_EQ(labelOf(palette, AppAction::toggle_files_panel), "Close Files");
  EXPECT_EQ(labelOf(palette, AppAction::toggle_search_panel), "Open Search");
  EXPECT_EQ(labelOf(palette, AppAction::toggle_test_panel), "Close Test");
  EXPECT_EQ(labelOf(palette, AppAction::toggle_story_panel), "Open Story");

  host.panels.sidebar_visible = false;
  palette.openCommands();
  EXPECT_EQ(labelOf(palette, AppAction::toggle_files_panel), "Open Files");
  // The dynamic labels are what the filter sees.
  palette.handleTextInput("close");
  // "Close Project", "Close Tab", "Close All Tabs", "Close Test".
  ASSERT_EQ(palette.filtered().size(), 4u);
  EXPECT_EQ(palette.commands()[palette.filtered()[3]].label, "Close Test");
}

}  // namespace
