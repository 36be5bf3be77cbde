/*
 * Builds the flow graph from the project index, but puts the work off while the right panel shows
 * another page: rebuild() then leaves a stale mark, which refreshShown() acts on later.
 */
#include "app/flow_graph_page.h"

#include <string_view>

#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/tab_manager.h"

namespace app {

bool FlowGraphPage::shown() const noexcept { return panels_.rightShows(RightPanelView::flow_graph); }

void FlowGraphPage::rebuild() {
  // Without an index a build only clears the graph, so it runs even while hidden.
  if (project_.index() && !shown()) {
    stale_ = true;
    return;
  }
  buildNow();
}

void FlowGraphPage::refreshShown() {
  if (stale_ && shown()) buildNow();
}

void FlowGraphPage::buildNow() {
  stale_ = false;
  const analysis::SymbolIndex* index = project_.index();
  if (!index) {
    graph.clear();
  } else if (view.currentFileOnly) {
    const ui::TabBar::Tab* tab = tabs_.active();
    graph.rebuild(*index, tab ? std::string_view(tab->id) : std::string_view());
  } else {
    graph.rebuild(*index);
  }
  view.graphRebuilt();
}

}  // namespace app
