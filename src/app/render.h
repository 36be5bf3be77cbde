// One frame of the window: what must match this frame's buffer is prepared
// first (tokens after an edit, bracket match, highlight word), then every
// layer is drawn in a fixed order, later layers covering earlier ones:
//
//   panel backgrounds, left activity bar, sidebar content, tab bar, find bar,
//   editor or welcome page, editor scrollbar, right activity bar, right panel
//   view, menu bar, status bar, context menu, shortcut helper, command palette,
//   modal dialog, settings dialog, diagnostic peek, hover popup, tour, tooltip.
//
// Every width and height that reaches the canvas is clamped at 0, so a window
// narrower than its panels still draws.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "editor/find_replace_bar.h"
#include "rendering/canvas.h"
#include "ui/popup.h"
#include "ui/panel.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace app {
class App;
class PanelLayout;
class ProjectModel;
struct InputState;
}  // namespace app

namespace ui {
class StoryView;
class TabBar;
}  // namespace ui

namespace app::render {

// The preparation before a frame: tokens, semantic tokens, bracket match and
// highlight word.
void prepareFrame(App& app);

// The word the editor highlights for a cursor at `col` of `line`: identifier
// bytes around the column (or only to its left when the column's byte is not
// one); empty below 2 bytes or with a selection.
std::string_view highlightWordAt(std::string_view line, std::size_t col, bool hasSelection) noexcept;

// The story panel's automatic scroll, once a frame: a new request aims at the
// end of the history; scrolling moves a tenth of the way and snaps within half
// a point.
void storyAutoScroll(ui::StoryView& story, rendering::Canvas& canvas, PanelLayout& panels);

// --- painting (app/chrome.cpp) -----------------------------------------------------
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
Result<void> paintStatusBar(rendering::Canvas& canvas, const ui::Rect& window, const ProjectModel& project);
using editor::findCounterText;

using ui::placePopup;

}  // namespace app::render
