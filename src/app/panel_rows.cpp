// The one table of the panels' pages, and its lookups.
#include "app/panel_rows.h"

#include <algorithm>

namespace app {
namespace {

using input::AppAction;
using Item = ui::ActivityBar::Item;

// A row stores its view as a plain byte so that both view enums fit one field; the row's side
// tells which enum the number belongs to.
constexpr std::uint8_t sb(SidebarView v) noexcept { return static_cast<std::uint8_t>(v); }
constexpr std::uint8_t rp(RightPanelView v) noexcept { return static_cast<std::uint8_t>(v); }

// clang-format off
constexpr std::array<PanelRow, panel_table::kRowCount> kRows = {{
  // side            view                            workspace    item              title        toggle                              focus
  {PanelId::sidebar, sb(SidebarView::files),         "files",     Item::files,      "Files",     AppAction::toggle_files_panel,     AppAction::focus_files_panel},
  {PanelId::sidebar, sb(SidebarView::actors),        "actors",    Item::actors,     "Actors",    AppAction::toggle_actors_panel,    AppAction::focus_actors_panel},
  {PanelId::sidebar, sb(SidebarView::locations),     "locations", Item::locations,  "Locations", AppAction::toggle_locations_panel, AppAction::focus_locations_panel},
  {PanelId::sidebar, sb(SidebarView::search),        "search",    Item::search,     "Search",    AppAction::toggle_search_panel,    AppAction::focus_search_panel},
  {PanelId::right,   rp(RightPanelView::story),      "story",     Item::story,      "Story",     AppAction::toggle_story_panel,     AppAction::focus_story_panel},
  {PanelId::right,   rp(RightPanelView::test),       "test_view", Item::test,       "Test",      AppAction::toggle_test_panel,      AppAction::focus_test_panel},
  {PanelId::right,   rp(RightPanelView::state),      "state",     Item::state,      "State",     std::nullopt,                      AppAction::focus_state_panel},
  {PanelId::right,   rp(RightPanelView::flow_graph), "flow_graph", Item::flow_graph, "Flow Graph", std::nullopt,                    AppAction::focus_flow_graph_panel},
  {PanelId::right,   rp(RightPanelView::locale),     "locale",    Item::locale,     "Locale",    AppAction::toggle_locale_panel,    AppAction::focus_locale_panel},
}};
// clang-format on

constexpr std::size_t kFirstRightRow = 4;

// The rows sit in the order of their views' values, which the lookups index
// by: the sidebar's first, then the right panel's.
constexpr bool rowsInOrder() noexcept {
  // Row 6, for instance, must have view 6 - 4 = 2 and the right side. The side is checked as well,
  // because views count from 0 again in the second half and a number alone could fit either panel.
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const bool right = i >= kFirstRightRow;
    if (kRows[i].view != (right ? i - kFirstRightRow : i) || (kRows[i].side == PanelId::right) != right) return false;
  }
  return true;
}
// Checked at compile time, so moving an enum value or a row stops the build instead of letting
// rowOf return another page's row.
static_assert(rowsInOrder(), "a page's row is out of its view's place");

}  // namespace

namespace panel_table {

std::span<const PanelRow> rows() noexcept { return kRows; }

const PanelRow& rowOf(SidebarView view) noexcept {
  const auto i = static_cast<std::size_t>(view);
  // A value of 4 or more would reach into the right panel's rows, so it falls back to row 0,
  // Files.
  return kRows[i < kFirstRightRow ? i : 0];
}

const PanelRow& rowOf(RightPanelView view) noexcept {
  const auto i = kFirstRightRow + static_cast<std::size_t>(view);
  // View 2 lands on row 4 + 2 = 6. A value of 5 or more would run past the table's end and falls
  // back to row 4, Story.
  return kRows[i < kRows.size() ? i : kFirstRightRow];
}

// Anything but the sidebar is read as the right panel, so callers must handle the editor panel
// before they get here.
const PanelRow& shown(const PanelLayout& panels, PanelId side) noexcept {
  return side == PanelId::sidebar ? rowOf(panels.sidebarView()) : rowOf(panels.rightView());
}

bool pageLive(const PanelLayout& panels, PanelId panel) noexcept {
  if (panel == PanelId::editor) return true;
  // A shown right panel can still have no width when it gives way in a narrow window, hence the
  // width test beside the flag.
  if (panel == PanelId::right) return panels.right().visible && panels.rightPanel().width >= 1;
  return panels.sidebarPanel().width >= 1;
}

const PanelRow* rowOfToggle(input::AppAction action) noexcept {
  // The action is wrapped in an optional to compare with the toggle column. The empty toggles of
  // State and Flow Graph equal no wrapped action, so those rows are never found here.
  const auto it = std::ranges::find(kRows, std::optional(action), &PanelRow::toggle);
  return it == kRows.end() ? nullptr : &*it;
}

const PanelRow* rowOfItem(ui::ActivityBar::Item item) noexcept {
  const auto it = std::ranges::find(kRows, item, &PanelRow::item);
  // The pointer leads into the static table, so a caller may keep it and nobody frees it.
  return it == kRows.end() ? nullptr : &*it;
}

const PanelRow* rowNamed(PanelId side, std::string_view name) noexcept {
  // Both columns must match: "story" looked up on the sidebar finds nothing, so a name cannot put
  // a page on the wrong side.
  const auto it = std::ranges::find_if(kRows, [&](const PanelRow& r) { return r.side == side && r.workspace_name == name; });
  return it == kRows.end() ? nullptr : &*it;
}

}  // namespace panel_table

}  // namespace app

namespace app::action_context {

bool isPanelToggle(input::AppAction action) noexcept { return panel_table::rowOfToggle(action) != nullptr; }

bool panelShowing(const PanelState& panels, input::AppAction action) noexcept {
  const PanelRow* row = panel_table::rowOfToggle(action);
  if (!row) return false;
  // A visible side is not enough: with the sidebar open on Files, toggle_search_panel gives false,
  // since the view differs.
  if (row->side == PanelId::sidebar) return panels.sidebar_visible && panels.sidebar == row->sidebarView();
  return panels.right_visible && panels.right == row->rightView();
}

std::string dynamicLabel(const PanelState& panels, input::AppAction action) {
  const PanelRow* row = panel_table::rowOfToggle(action);
  if (!row) return std::string(input::labelForAppAction(action));
  // With the sidebar open on Files, toggle_files_panel reads "Close Files" and toggle_actors_panel
  // "Open Actors".
  std::string label = panelShowing(panels, action) ? "Close " : "Open ";
  label += row->title;
  return label;
}

}  // namespace app::action_context
