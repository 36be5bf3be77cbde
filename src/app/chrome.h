// The window's chrome around the panels' pages: the two activity bars, the
// tab strip and the status bar. Each painter is handed what it shows and
// nothing of the application.
#pragma once

#include <string_view>

#include "rendering/canvas.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace app {
class PanelLayout;
class ProjectModel;
struct InputState;
}  // namespace app

namespace ui {
class TabBar;
}  // namespace ui

namespace app::render {

// The activity bars show the side panels' views (the selected icon) and the
// pointer and held keys (the hovered icon, the shortcut digits).
Result<void> paintLeftActivityBar(rendering::Canvas& canvas, const ui::Rect& window, const PanelLayout& panels,
                                  const InputState& input, bool projectOpen);
Result<void> paintRightActivityBar(rendering::Canvas& canvas, const ui::Rect& window, const PanelLayout& panels,
                                   const InputState& input, bool projectOpen);
// The tab strip in `strip` (App::tabStripRect, where its presses land).
Result<void> paintTabBar(rendering::Canvas& canvas, const ui::Rect& strip, const ui::TabBar& bar,
                         const InputState& pointer);
// The status bar along the window's bottom, with the first index's progress.
// `note`: what the window waits for ("Saving 2 files...", "Finishing a
// change cut short..."), shown while no index is built; empty for none.
Result<void> paintStatusBar(rendering::Canvas& canvas, const ui::Rect& window, const ProjectModel& project,
                            std::string_view note = {});

}  // namespace app::render
