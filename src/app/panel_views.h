// The views the panels show: the sidebar's file tree and search, the right
// panel's story, state, test and locale pages, and the welcome page the editor
// area shows without a tab. Each is a ui/views widget that holds its own
// state; the shell fills them and routes events to them through the panel
// table (app/panel_table.h). The flow graph page, which also tracks when its
// graph went stale, is a part of its own (app/flow_graph_page.h).
#pragma once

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

  PanelViews() = default;
  PanelViews(const PanelViews&) = delete;
  PanelViews& operator=(const PanelViews&) = delete;
};

}  // namespace app
