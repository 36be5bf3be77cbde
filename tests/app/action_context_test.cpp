/*
 * Checks the labels that panel toggles get from the current panel state. A toggle reads "Close"
 * only if its side is visible and that side has its view chosen; otherwise it reads "Open". The
 * table test takes each toggle through three states: showing, hidden, and replaced by another
 * view. The remaining tests cover a visible opposite side, views without a toggle, and actions
 * whose label does not depend on the panels.
 */
#include "app/panel_rows.h"

#include <gtest/gtest.h>

namespace {

using app::PanelState;
using app::RightPanelView;
using app::SidebarView;
using app::action_context::dynamicLabel;
using input::AppAction;

TEST(DynamicLabel, EachToggleNamesItsPanelAndReadsCloseOnlyWhileItShows) {
  struct Case {
    AppAction action;
    PanelState showing;  // a state in which that panel shows
    const char* name;
  };
  const Case cases[] = {
      {AppAction::toggle_files_panel, {true, SidebarView::files, false, RightPanelView::story}, "Files"},
      {AppAction::toggle_actors_panel, {true, SidebarView::actors, false, RightPanelView::story}, "Actors"},
      {AppAction::toggle_locations_panel, {true, SidebarView::locations, false, RightPanelView::story}, "Locations"},
      {AppAction::toggle_search_panel, {true, SidebarView::search, false, RightPanelView::story}, "Search"},
      {AppAction::toggle_story_panel, {false, SidebarView::files, true, RightPanelView::story}, "Story"},
      {AppAction::toggle_test_panel, {false, SidebarView::files, true, RightPanelView::test}, "Test"},
      {AppAction::toggle_locale_panel, {false, SidebarView::files, true, RightPanelView::locale}, "Locale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dynamicLabel(c.showing, c.action), std::string("Close ") + c.name);

    // Same view chosen but its side hidden.
    PanelState hidden = c.showing;
    // Both sides can be hidden for every case, because the side that does not hold the panel was
    // hidden already. The chosen view stays, so only visibility can turn the label to "Open".
    hidden.sidebar_visible = false;
    hidden.right_visible = false;
    EXPECT_EQ(dynamicLabel(hidden, c.action), std::string("Open ") + c.name);

    // Side visible but showing another view.
    PanelState other = c.showing;
    // The replacement must differ from the view under test: the Files case switches to Search, and
    // the others to Files. The right side does the same with the flow graph and the story view.
    other.sidebar = c.showing.sidebar == SidebarView::files ? SidebarView::search : SidebarView::files;
    other.right = c.showing.right == RightPanelView::story ? RightPanelView::flow_graph : RightPanelView::story;
    other.sidebar_visible = c.showing.sidebar_visible;
    other.right_visible = c.showing.right_visible;
    EXPECT_EQ(dynamicLabel(other, c.action), std::string("Open ") + c.name);
  }
}

TEST(DynamicLabel, TheOtherSideDoesNotCount) {
  // The Files view chosen on a hidden sidebar while the right panel shows.
  const PanelState state{false, SidebarView::files, true, RightPanelView::story};
  // Both views are the chosen ones on their sides, so only the visibility of each toggle's own
  // side separates the two labels.
  EXPECT_EQ(dynamicLabel(state, AppAction::toggle_files_panel), "Open Files");
  EXPECT_EQ(dynamicLabel(state, AppAction::toggle_story_panel), "Close Story");
  // The state view and the flow graph have no toggle: the story toggle opens.
  const PanelState state2{false, SidebarView::files, true, RightPanelView::state};
  EXPECT_EQ(dynamicLabel(state2, AppAction::toggle_story_panel), "Open Story");
}

TEST(DynamicLabel, OtherActionsKeepTheirLabel) {
  EXPECT_EQ(dynamicLabel({}, AppAction::save_all), "Save All");
  // This action names the same panel as a toggle but only focuses it, so it must not get an "Open"
  // or "Close" label.
  EXPECT_EQ(dynamicLabel({}, AppAction::focus_files_panel), "Focus Files Panel");
  EXPECT_FALSE(app::action_context::isPanelToggle(AppAction::show_diag_peek));
  EXPECT_FALSE(app::action_context::isPanelToggle(AppAction::focus_files_panel));
}

}  // namespace
