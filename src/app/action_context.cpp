/*
 * Answers questions about panel toggles through one lookup, the panel table's row for an action. A
 * null row means the action toggles no panel: it never counts as showing and keeps its ordinary
 * label.
 */
#include "app/action_context.h"

#include <string_view>

#include "app/panel_table.h"

namespace app::action_context {

bool isPanelToggle(input::AppAction action) noexcept { return panel_table::rowOfToggle(action) != nullptr; }

bool panelShowing(const PanelState& panels, input::AppAction action) noexcept {
  const PanelRow* row = panel_table::rowOfToggle(action);
  if (!row) return false;
  // The view alone proves nothing: a hidden sidebar still has one set.
  if (row->side == PanelId::sidebar) return panels.sidebar_visible && panels.sidebar == row->sidebarView();
  return panels.right_visible && panels.right == row->rightView();
}

std::string dynamicLabel(const PanelState& panels, input::AppAction action) {
  const PanelRow* row = panel_table::rowOfToggle(action);
  if (!row) return std::string(input::labelForAppAction(action));
  std::string label = panelShowing(panels, action) ? "Close " : "Open ";
  label += row->title;
  return label;
}

}  // namespace app::action_context
