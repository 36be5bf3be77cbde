// The views the panels show: the sidebar's file tree and search, the right
// panel's story, state, test, locale and flow graph pages, and the welcome
// page the editor area shows without a tab. Each holds its own state; the
// shell fills them and routes events to them through the panel table
// (app/panel_table.h). The flow graph page also holds its graph and when it
// went stale (app/flow_graph_page.h), so it is built with what it reads.
#pragma once

#include "app/flow_graph_page.h"
#include "ui/views/file_tree.h"
#include "ui/views/locale_view.h"
#include "ui/views/search_view.h"
#include "ui/views/state_view.h"
#include "ui/views/story_view.h"
#include "ui/views/test_view.h"
#include "ui/views/welcome_view.h"

namespace app {

struct PanelViews {
  ui::FileTree file_tree;
  ui::SearchView search;
  ui::StoryView story;
  ui::StateView state;
  ui::TestView test;
  ui::LocaleView locale;
  ui::WelcomeView welcome;
  FlowGraphPage flow_graph;  // the graph, its view and its staleness

  PanelViews(const PanelLayout& panels, const ProjectModel& project, const TabManager& tabs) noexcept
      : flow_graph(panels, project, tabs) {}
  PanelViews(const PanelViews&) = delete;
  PanelViews& operator=(const PanelViews&) = delete;
};

}  // namespace app
