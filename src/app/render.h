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

namespace app {
class App;
class PanelLayout;
}  // namespace app

namespace ui {
class StoryView;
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

using editor::findCounterText;

using ui::placePopup;

}  // namespace app::render
