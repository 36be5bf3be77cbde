#include "app/panel_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using app::PanelId;
using app::PanelRow;
namespace panel_table = app::panel_table;

// Every lookup that routing, drawing, the activity bars and workspace.json
// use finds each row, and no two rows share what a lookup keys on: a row
// copied for a new page without changing its item, its actions or its name
// would send that key to the wrong page.
TEST(PanelTable, EveryLookupFindsEachRowAndNoneIsShared) {
  std::set<ui::ActivityBar::Item> items;
  std::set<input::AppAction> actions;
  std::set<std::string> names;
  for (const PanelRow& row : panel_table::rows()) {
    SCOPED_TRACE(std::string(row.title));
    EXPECT_TRUE(items.insert(row.item).second);
    EXPECT_TRUE(actions.insert(row.focus).second);
    if (row.toggle) {
      EXPECT_TRUE(actions.insert(*row.toggle).second);
      EXPECT_EQ(panel_table::rowOfToggle(*row.toggle), &row);
      EXPECT_EQ(input::labelForAppAction(*row.toggle), "Toggle " + std::string(row.title) + " Panel");
    }
    EXPECT_EQ(input::labelForAppAction(row.focus), "Focus " + std::string(row.title) + " Panel");
    EXPECT_TRUE(names.insert(std::string(row.workspace_name)).second);
    EXPECT_EQ(panel_table::rowOfItem(row.item), &row);
    EXPECT_EQ(panel_table::rowNamed(row.side, row.workspace_name), &row);
    ASSERT_TRUE(row.side == PanelId::sidebar || row.side == PanelId::right);
    EXPECT_EQ(row.side == PanelId::sidebar ? &panel_table::rowOf(row.sidebarView())
                                           : &panel_table::rowOf(row.rightView()),
              &row);
  }
  EXPECT_EQ(panel_table::rowOfItem(ui::ActivityBar::Item::settings), nullptr);
  EXPECT_EQ(panel_table::rowOfToggle(input::AppAction::save), nullptr);
  EXPECT_EQ(panel_table::rowNamed(PanelId::right, "files"), nullptr);
}

// The page a side shows follows the layout's view on that side.
TEST(PanelTable, ShownIsThePageEachSideShows) {
  app::PanelLayout panels;
  for (const PanelRow& row : panel_table::rows()) {
    SCOPED_TRACE(std::string(row.title));
    if (row.side == PanelId::sidebar) panels.setSidebarView(row.sidebarView());
    else panels.setRightView(row.rightView());
    EXPECT_EQ(&panel_table::shown(panels, row.side), &row);
    EXPECT_EQ(&panel_table::page(panels, row.side), &panel_table::pageOf(row));
  }
}

}  // namespace
