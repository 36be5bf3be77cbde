#include "app/action_context.h"

#include <array>
#include <string_view>

namespace app::action_context {

namespace {

using input::AppAction;

struct ToggleInfo {
  std::string_view name;
  bool sidebar;  // else the right panel
  std::uint8_t view;
};

// toggle_files_panel .. toggle_locale_panel, in action order.
constexpr std::array<ToggleInfo, 7> kToggles = {{
    {"Files", true, static_cast<std::uint8_t>(SidebarView::files)},
    {"Actors", true, static_cast<std::uint8_t>(SidebarView::actors)},
    {"Locations", true, static_cast<std::uint8_t>(SidebarView::locations)},
    {"Search", true, static_cast<std::uint8_t>(SidebarView::search)},
    {"Story", false, static_cast<std::uint8_t>(RightPanelView::story)},
    {"Test", false, static_cast<std::uint8_t>(RightPanelView::test)},
    {"Locale", false, static_cast<std::uint8_t>(RightPanelView::locale)},
}};

const ToggleInfo* toggleInfo(AppAction action) noexcept {
  const auto first = static_cast<unsigned>(AppAction::toggle_files_panel);
  const auto index = static_cast<unsigned>(action) - first;
  return static_cast<unsigned>(action) >= first && index < kToggles.size() ? &kToggles[index] : nullptr;
}

}  // namespace

bool isPanelToggle(AppAction action) noexcept { return toggleInfo(action) != nullptr; }

bool panelShowing(const PanelState& panels, AppAction action) noexcept {
  const ToggleInfo* info = toggleInfo(action);
  if (!info) return false;
  if (info->sidebar) return panels.sidebar_visible && static_cast<std::uint8_t>(panels.sidebar) == info->view;
  return panels.right_visible && static_cast<std::uint8_t>(panels.right) == info->view;
}

std::string dynamicLabel(const PanelState& panels, AppAction action) {
  const ToggleInfo* info = toggleInfo(action);
  if (!info) return std::string(input::labelForAppAction(action));
  std::string label = panelShowing(panels, action) ? "Close " : "Open ";
  label += info->name;
  return label;
}

}  // namespace app::action_context
