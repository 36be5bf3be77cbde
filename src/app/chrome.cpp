// The window's own chrome: panel backgrounds, the activity bars with their
// shortcut digits, the tab bar, the find bar and the status bar.
// Each widget paints itself; this gives it its place and what it shows.
#include "app/app.h"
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

Result<void> paintPanelBackgrounds(App& app) { return app.panels.paintBackgrounds(*app.canvas); }

Result<void> paintLeftActivityBar(App& app, float H) {
  ui::ActivityBar::BarState state;
  state.project = app.projectOpen();
  if (app.panels.sidebar().visible) state.selected = static_cast<std::size_t>(app.panels.sidebarView());
  state.hovered = app.input_state.hovered_activity_item;
  state.digits = app.input_state.command_held && !app.input_state.option_held;
  // The Settings icon sits one pitch above the bar's bottom edge.
  const ui::Rect bar = activityBarRect(0.0f, H);
  return ui::ActivityBar::paintLeft(*app.canvas, bar, config::activeTheme(), state, H - ui::metrics::kBarsHeight);
}

Result<void> paintRightActivityBar(App& app, float W, float H) {
  ui::ActivityBar::BarState state;
  state.project = app.projectOpen();
  if (app.panels.right().visible) state.selected = static_cast<std::size_t>(app.panels.rightView());
  state.hovered = app.input_state.hovered_activity_item;
  state.digits = app.input_state.command_held && app.input_state.option_held;
  return ui::ActivityBar::paintRight(*app.canvas, activityBarRect(W - ui::metrics::kActivityBarWidth, H),
                                     config::activeTheme(), state);
}

Result<void> paintTabBar(App& app) {
  const InputState& pointer = app.input_state;
  return app.tabs.bar().paint(*app.canvas, app.tabStripRect(), config::activeTheme(), pointer.mouse_x,
                              pointer.mouse_y);
}

Result<void> paintFindBar(App& app) {
  // The same strip and layout the bar's presses are tested against.
  const auto box = app.findBarBox();
  if (!box) return {};
  return app.code_editor->find_bar.paint(*app.canvas, *box, config::activeTheme());
}

Result<void> paintStatusBar(App& app, float W, float H) {
  ui::StatusBar bar;
  if (app.project.indexing()) bar.progress = {"Indexing", app.project.indexProgress(), app.project.indexTotal()};
  const float h = ui::StatusBar::kHeight;
  return bar.paint(*app.canvas, {0.0f, H - h, W, h}, config::activeTheme());
}

}  // namespace app::render
