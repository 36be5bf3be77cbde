// The window's panels: the three panel records, which panel has the keyboard
// and which the pointer, the side panels' show/hide state and shown views,
// each right-panel page's scroll and a border drag under way. The rectangles
// are computed every frame and the slides, drags and toggles carried out by
// the application (app/panel_layout.cpp); this holds what they work on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "anim/animator.h"
#include "app/action_context.h"
#include "ui/panel.h"

namespace app {

// The three resizable panels.
enum class PanelId : std::uint8_t { sidebar = 0, editor = 1, right = 2 };

// A border between two panels that a drag moves.
struct Border {
  PanelId left = PanelId::sidebar;
  PanelId right = PanelId::editor;
  friend constexpr bool operator==(const Border&, const Border&) = default;
};

// Fixed regions of the window.
namespace layout {
inline constexpr int kMenuBarHeight = 36;
inline constexpr int kStatusBarHeight = 24;
inline constexpr int kActivityBarWidth = 48;
// The editor's least width beside the side panels, and the least width a
// panel that gives way keeps (narrower, it gives way entirely).
inline constexpr int kMinEditorWidth = 320;
inline constexpr int kMinGivenWayPanelWidth = 100;
inline constexpr int kBorderGrab = 5;  // points either side of a border
inline constexpr float kSlideMs = 350.0f;
inline constexpr int kDefaultRightWidth = 600;
inline constexpr int kTabStripHeight = 36;
inline constexpr float kFallbackLineHeight = 14.0f;
}  // namespace layout

// A side panel's show/hide state (the sidebar and the right panel).
struct SideState {
  bool visible = false;
  int width = 0;  // remembered width in whole points
  anim::TweenId slide = 0;
  bool sliding = false;
  int given_way = 0;  // points taken from the panel so the editor keeps its width
};

class PanelLayout {
 public:
  ui::Panel& panel(PanelId id) noexcept;
  const ui::Panel& panel(PanelId id) const noexcept;
  // Whether a side panel is sliding in or out.
  bool slideRunning() const noexcept { return sidebar.sliding || right.sliding; }
  // Whether the right panel is shown with `view` in it.
  bool rightShows(RightPanelView view) const noexcept { return right.visible && right_view == view; }

  ui::Panel sidebar_panel;
  ui::Panel editor_panel;
  ui::Panel right_panel;
  std::optional<PanelId> focused_panel;  // none counts as the editor panel
  std::optional<PanelId> hovered_panel;
  SideState sidebar;
  SidebarView sidebar_view = SidebarView::files;
  SideState right;
  RightPanelView right_view = RightPanelView::story;
  // Each right-panel page keeps its own scroll offset: right_panel.scroll is
  // the shown page's, the others wait here (indexed by RightPanelView).
  std::array<float, 5> right_page_scroll{};
  std::optional<Border> border_drag;
};

}  // namespace app
