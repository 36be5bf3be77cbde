// The window's panels: the three panel records, which panel has the keyboard
// and which the pointer, the side panels' show/hide state and shown views,
// each right-panel page's scroll and a border drag under way. It cuts the
// window into the panels' rectangles, slides the side panels in and out and
// moves the borders a drag holds (app/panel_layout.cpp); what the panels
// show and the mouse cursor are the application's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "anim/animator.h"
#include "app/action_context.h"
#include "input/commands.h"
#include "rendering/canvas.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "utils/result.h"

namespace app {

// The three resizable panels.
enum class PanelId : std::uint8_t { sidebar = 0, editor = 1, right = 2 };

// A border between two panels that a drag moves.
struct Border {
  PanelId left = PanelId::sidebar;
  PanelId right = PanelId::editor;
  friend constexpr bool operator==(const Border&, const Border&) = default;
};

// The panels' limits and timings, in whole points (the bars' sizes are
// ui::metrics).
namespace layout {
// The editor's least width beside the side panels, and the least width a
// panel that gives way keeps (narrower, it gives way entirely).
inline constexpr int kMinEditorWidth = 320;
inline constexpr int kMinGivenWayPanelWidth = 100;
inline constexpr int kBorderGrab = 5;  // points either side of a border
// A side panel a border drag moves is kept within these widths.
inline constexpr int kSideMinWidth = 100;
inline constexpr int kSideMaxWidth = 600;
inline constexpr float kSlideMs = 350.0f;
inline constexpr int kDefaultRightWidth = 600;
inline constexpr float kFallbackLineHeight = 14.0f;
}  // namespace layout

// The editor panel's text area: inside its border, below the tab strip and
// a find bar `findBarHeight` high (0 while it is closed).
inline ui::Rect editorTextRect(const ui::Panel& panel, float findBarHeight) noexcept {
  const float b = panel.border_width;
  const float tabs = ui::metrics::kTabStripHeight;
  return {static_cast<float>(panel.x) + b, static_cast<float>(panel.y) + b + findBarHeight + tabs,
          static_cast<float>(panel.width) - 2 * b, static_cast<float>(panel.height) - findBarHeight - 2 * b - tabs};
}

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
  ui::Panel& sidebarPanel() noexcept { return sidebar_panel_; }
  const ui::Panel& sidebarPanel() const noexcept { return sidebar_panel_; }
  ui::Panel& editorPanel() noexcept { return editor_panel_; }
  const ui::Panel& editorPanel() const noexcept { return editor_panel_; }
  ui::Panel& rightPanel() noexcept { return right_panel_; }
  const ui::Panel& rightPanel() const noexcept { return right_panel_; }

  // The side panels' show/hide records (their slides run in the update).
  SideState& sidebar() noexcept { return sidebar_; }
  const SideState& sidebar() const noexcept { return sidebar_; }
  SideState& right() noexcept { return right_; }
  const SideState& right() const noexcept { return right_; }

  // The panel with the keyboard (none counts as the editor panel) and the one
  // under the pointer.
  std::optional<PanelId> focused() const noexcept { return focused_; }
  void focus(std::optional<PanelId> id) noexcept { focused_ = id; }
  std::optional<PanelId> hovered() const noexcept { return hovered_; }
  // Whether a key of an action with `scope` (its column of the command
  // table) applies with the focus where it is: `editor` with the editor
  // panel focused (or none), `story` with the story page focused.
  bool scopeHolds(input::ActionScope scope) const noexcept;
  void setHovered(std::optional<PanelId> id) noexcept { hovered_ = id; }

  SidebarView sidebarView() const noexcept { return sidebar_view_; }
  void setSidebarView(SidebarView view) noexcept { sidebar_view_ = view; }
  RightPanelView rightView() const noexcept { return right_view_; }
  // Shows `view` in the right panel with the scroll offset it had when last
  // shown; the page it replaces keeps its own.
  void setRightView(RightPanelView view) noexcept;
  // Puts `view`'s page back at its top, shown or not.
  void resetRightPageScroll(RightPanelView view) noexcept;
  // A right-panel page's own scroll offset, also while another page is shown.
  float& pageScroll(RightPanelView view) noexcept;

  // Whether a side panel is sliding in or out.
  bool slideRunning() const noexcept { return sidebar_.sliding || right_.sliding; }
  // Whether the right panel is shown with `view` in it.
  bool rightShows(RightPanelView view) const noexcept { return right_.visible && right_view_ == view; }
  // Which side panels show and what they show (the panel toggles' labels).
  PanelState state() const noexcept {
    return PanelState{.sidebar_visible = sidebar_.visible, .sidebar = sidebar_view_, .right_visible = right_.visible,
                      .right = right_view_};
  }

  // Cuts a window of `width` by `height` points into the panels: menu bar on
  // top, status bar below, an activity bar either side, the side panels at
  // their widths and the editor between them. The editor keeps a usable
  // width: in a narrow window the sidebar gives way first, then the right
  // panel, and each takes its width back as the window widens.
  void layOut(int width, int height) noexcept;

  // The border within reach of the pointer's x; none while a side slides.
  std::optional<Border> findResizableBorder(float x) const noexcept;
  std::optional<Border> borderDrag() const noexcept { return border_drag_; }
  void setBorderDrag(std::optional<Border> border) noexcept { border_drag_ = border; }
  // Moves the border a drag holds to the pointer's x.
  void handleBorderDrag(float x) noexcept;

  // Paints the shown panels' backgrounds with their borders (the right
  // panel only while it is shown and at least a point wide).
  Result<void> paintBackgrounds(rendering::Canvas& canvas) const;

  // Shows or hides a side panel with a slide (a running slide of that side
  // is stopped; the width it had is remembered for showing it again).
  void toggleSidebar();
  void toggleStoryPanel();
  // The right activity bar's rule: the shown view's icon hides or shows the
  // panel; another view's icon switches to it and shows the panel.
  void showRightPanelView(RightPanelView view);

 private:
  static void toggleSide(SideState& side, int currentWidth);

  ui::Panel sidebar_panel_;
  ui::Panel editor_panel_;
  ui::Panel right_panel_;
  std::optional<PanelId> focused_;
  std::optional<PanelId> hovered_;
  SideState sidebar_;
  SidebarView sidebar_view_ = SidebarView::files;
  SideState right_;
  RightPanelView right_view_ = RightPanelView::story;
  // Each right-panel page keeps its own scroll offset: right_panel_.scroll is
  // the shown page's, the others wait here (indexed by RightPanelView).
  std::array<float, 5> right_page_scroll_{};
  std::optional<Border> border_drag_;
};

}  // namespace app
