// The window's own chrome: the activity bars with their shortcut digits, the
// tab bar and the status bar. Each widget paints itself; this gives it its
// place and what it shows, from the parts that hold it.
#include "app/chrome.h"

#include "app/input_state.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "config/theme.h"
#include "editor/find_replace_bar.h"
#include "ui/activity_bar.h"
#include "ui/metrics.h"
#include "ui/status_bar.h"
#include "ui/tab_bar.h"

namespace app::render {

Result<void> paintLeftActivityBar(rendering::Canvas& canvas, const ui::Rect& window, const PanelLayout& panels,
                                  const InputState& input, bool projectOpen) {
  ui::ActivityBar::BarState state;
  state.project = projectOpen;
  // With the sidebar hidden, `selected` keeps its default. Otherwise the view's enum value is used
  // as the item's index, so reordering that enum changes which item is selected.
  if (panels.sidebar().visible) state.selected = static_cast<std::size_t>(panels.sidebarView());
  state.hovered = input.hovered_activity_item;
  // Command alone puts the digits on this bar, Command with Option puts them on the right one, so
  // the two bars never show digits together.
  state.digits = input.command_held && !input.option_held;
  return ui::ActivityBar::paintLeft(canvas, ui::ActivityBar::leftRect(window), config::activeTheme(), state);
}

Result<void> paintRightActivityBar(rendering::Canvas& canvas, const ui::Rect& window, const PanelLayout& panels,
                                   const InputState& input, bool projectOpen) {
  ui::ActivityBar::BarState state;
  state.project = projectOpen;
  if (panels.right().visible) state.selected = static_cast<std::size_t>(panels.rightView());
  // Both bars are given the same hovered item; there is no separate hover state for each side.
  state.hovered = input.hovered_activity_item;
  state.digits = input.command_held && input.option_held;
  return ui::ActivityBar::paintRight(canvas, ui::ActivityBar::rightRect(window), config::activeTheme(), state);
}

Result<void> paintTabBar(rendering::Canvas& canvas, const ui::Rect& strip, const ui::TabBar& bar,
                         const InputState& pointer) {
  // The pointer goes in as it is, in the input state's coordinates and not relative to `strip`.
  return bar.paint(canvas, strip, config::activeTheme(), pointer.mouse_x, pointer.mouse_y);
}

Result<void> paintStatusBar(rendering::Canvas& canvas, const ui::Rect& window, const ProjectModel& project,
                            bool settlingSteps) {
  ui::StatusBar bar;
  // Progress is filled in only while the index is being built, as a label, the amount done and the
  // total; otherwise it keeps its default.
  if (project.indexing()) bar.progress = {"Indexing", project.indexProgress(), project.indexTotal()};
  if (settlingSteps) bar.activity = "Finishing a change cut short...";
  const float h = ui::StatusBar::kHeight;
  // The bar spans the window's full width and ends at its bottom edge, measured from the window's
  // own origin: for a window at y 10 that is 600 high, a bar of height 20 would start at y 590.
  return bar.paint(canvas, {window.x, window.y + window.height - h, window.width, h}, config::activeTheme());
}

}  // namespace app::render
