// The views the side panels can show and which of them are showing: the
// words the panels' rows, the toggles' labels and workspace.json share.
// Nothing here touches the window.
#pragma once

#include <cstdint>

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

}  // namespace app
