// The window's own chrome: the activity bars with their shortcut digits, the
// tab bar and the status bar. Each widget paints itself; this gives it its
// place and what it shows, from the parts that hold it.
#include "app/input_state.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/render.h"
#include "config/theme.h"
#include "editor/find_replace_bar.h"
#include "ui/activity_bar.h"
#include "ui/metrics.h"
#include "ui/status_bar.h"
#include "ui/tab_bar.h"

namespace app::render {

namespace {

// An activity bar's place: between menu bar and status bar at x.
ui::Rect activityBarRect(float x, float windowHeight) noexcept {
  return {x, ui::metrics::kMenuBarHeight, ui::metrics::kActivityBarWidth, windowHeight - ui::metrics::kBarsHeight};
}

}  // namespace

Result<void> paintLeftActivityBar(rendering::Canvas& canvas, const PanelLayout& panels, const InputState& input,
                                  bool projectOpen, float H) {
  ui::ActivityBar::BarState state;
  state.project = projectOpen;
  if (panels.sidebar().visible) state.selected = static_cast<std::size_t>(panels.sidebarView());
  state.hovered = input.hovered_activity_item;
  state.digits = input.command_held && !input.option_held;
  // The Settings icon sits one pitch above the bar's bottom edge.
  const ui::Rect bar = activityBarRect(0.0f, H);
  return ui::ActivityBar::paintLeft(canvas, bar, config::activeTheme(), state, H - ui::metrics::kBarsHeight);
}

Result<void> paintRightActivityBar(rendering::Canvas& canvas, const PanelLayout& panels, const InputState& input,
                                   bool projectOpen, float W, float H) {
  ui::ActivityBar::BarState state;
  state.project = projectOpen;
  if (panels.right().visible) state.selected = static_cast<std::size_t>(panels.rightView());
  state.hovered = input.hovered_activity_item;
  state.digits = input.command_held && input.option_held;
  return ui::ActivityBar::paintRight(canvas, activityBarRect(W - ui::metrics::kActivityBarWidth, H),
                                     config::activeTheme(), state);
}

Result<void> paintTabBar(rendering::Canvas& canvas, const ui::Rect& strip, const ui::TabBar& bar,
                         const InputState& pointer) {
  return bar.paint(canvas, strip, config::activeTheme(), pointer.mouse_x, pointer.mouse_y);
}

Result<void> paintStatusBar(rendering::Canvas& canvas, const ProjectModel& project, float W, float H) {
  ui::StatusBar bar;
  if (project.indexing()) bar.progress = {"Indexing", project.indexProgress(), project.indexTotal()};
  const float h = ui::StatusBar::kHeight;
  return bar.paint(canvas, {0.0f, H - h, W, h}, config::activeTheme());
}

}  // namespace app::render
