#include "app/flow_graph_page.h"

#include <string_view>

#include "app/app.h"

namespace app {

bool FlowGraphPage::shown() const noexcept { return app_.panels.rightShows(RightPanelView::flow_graph); }

void FlowGraphPage::rebuild() {
  if (app_.project.index() && !shown()) {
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
  const analysis::SymbolIndex* index = app_.project.index();
  if (!index) {
    graph.clear();
  } else if (view.currentFileOnly) {
    const ui::TabBar::Tab* tab = app_.tabs.active();
    graph.rebuild(*index, tab ? std::string_view(tab->id) : std::string_view());
  } else {
    graph.rebuild(*index);
  }
  view.graphRebuilt();
}

}  // namespace app
