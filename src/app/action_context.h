// What the shell's layout means for an action: the "Open …"/"Close …" label
// of the seven panel toggles, read from the panels' visibility and views.
// Callers pass the panel state they have; nothing here touches the window.
#pragma once

#include <cstdint>
#include <string>

#include "editor/vim/keymap.h"

namespace app {

// The views the sidebar can show, in the order of the left activity bar.
enum class SidebarView : std::uint8_t { files, actors, locations, search };
// The views the right panel can show, in the order of the right activity bar.
enum class RightPanelView : std::uint8_t { story, test, state, flow_graph, locale };

// Which panels are showing and what they show.
struct PanelState {
  bool sidebar_visible = false;
  SidebarView sidebar = SidebarView::files;
  bool right_visible = false;
  RightPanelView right = RightPanelView::story;
};

namespace action_context {

// True for `toggle_files_panel` to `toggle_locale_panel`.
bool isPanelToggle(input::AppAction action) noexcept;

// Whether the panel a toggle controls is showing now: its side is visible
// and shows that view. False for every other action.
bool panelShowing(const PanelState& panels, input::AppAction action) noexcept;

// "Close " while the toggle's panel is showing, else "Open ", followed by
// the panel's name ("Files", "Actors", "Locations", "Search", "Story",
// "Test", "Locale"). Any other action keeps its fixed label.
std::string dynamicLabel(const PanelState& panels, input::AppAction action);

}  // namespace action_context
}  // namespace app
