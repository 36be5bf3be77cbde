// The window's fixed parts in logical points: what the widgets that draw them,
// the layout that places the panels between them and the hit tests share.
#pragma once

namespace ui::metrics {

inline constexpr float kMenuBarHeight = 36.0f;    // across the top
inline constexpr float kStatusBarHeight = 24.0f;  // the window's and the code editor's bottom strips
inline constexpr float kActivityBarWidth = 48.0f; // at either side, between menu bar and status bar
inline constexpr float kTabStripHeight = 36.0f;   // the editor panel's tab strip
// What the window's height loses to the menu bar and the status bar: the
// height of the activity bars and of the panels.
inline constexpr float kBarsHeight = kMenuBarHeight + kStatusBarHeight;
// An edge line between a bar and what it borders.
inline constexpr float kEdgeLine = 1.0f;

}  // namespace ui::metrics
