// The right panel's flow graph page: the graph built from the project index,
// the view that draws it, and whether the graph waits to be built again
// until the page shows.
#pragma once

#include "analysis/flow_graph.h"
#include "ui/views/flow_graph_view.h"

namespace app {

class PanelLayout;
class ProjectModel;
class TabManager;

class FlowGraphPage {
 public:
  // The page reads where it shows (the panels), the index (the project) and
  // the active file (the tabs) for the "Current File" scope.
  FlowGraphPage(const PanelLayout& panels, const ProjectModel& project, const TabManager& tabs) noexcept
      : panels_(panels), project_(project), tabs_(tabs) {
    view.graph = &graph;
  }
  FlowGraphPage(const FlowGraphPage&) = delete;
  FlowGraphPage& operator=(const FlowGraphPage&) = delete;

  // The graph follows the index, but only while its page shows it:
  // otherwise it is marked stale and built when the page next shows.
  void rebuild();
  // Builds a stale graph when its page shows (once a frame, and before the
  // page is drawn).
  void refreshShown();
  bool shown() const noexcept;
  bool stale() const noexcept { return stale_; }

  analysis::FlowGraph graph;
  ui::FlowGraphView view;  // draws `graph`

 private:
  // Builds the graph from the index at once: the whole project, or the
  // active tab's file in "Current File" scope.
  void buildNow();

  const PanelLayout& panels_;
  const ProjectModel& project_;
  const TabManager& tabs_;
  bool stale_ = false;
};

}  // namespace app
