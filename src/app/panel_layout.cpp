// The window's panels: their rectangles, their show and hide slides and the
// borders a drag moves.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/panel_layout.h"


namespace app {

// With nothing focused the editor scope still holds, because an empty focused_ is read as the
// editor; the story scope needs both the right panel focused and its story page selected.
bool PanelLayout::scopeHolds(input::ActionScope scope) const noexcept {
  switch (scope) {
    case input::ActionScope::global: return true;
    case input::ActionScope::editor: return focused_.value_or(PanelId::editor) == PanelId::editor;
    case input::ActionScope::story: return focused_ == PanelId::right && right_view_ == RightPanelView::story;
  }
  return true;
}

namespace {

int truncToInt(float v) noexcept { return static_cast<int>(std::trunc(v)); }

}  // namespace

ui::Panel& PanelLayout::panel(PanelId id) noexcept {
  switch (id) {
    case PanelId::sidebar:
      return sidebar_panel_;
    case PanelId::right:
      return right_panel_;
    case PanelId::editor:
      break;
  }
  return editor_panel_;
}

const ui::Panel& PanelLayout::panel(PanelId id) const noexcept { return const_cast<PanelLayout*>(this)->panel(id); }

// The selected page's offset lives in right_panel_.scroll, the others' in the array. The old
// offset must be stored before right_view_ changes, or it would land in the new page's slot.
void PanelLayout::setRightView(RightPanelView view) noexcept {
  if (view == right_view_) return;
  right_page_scroll_[static_cast<std::size_t>(right_view_)] = right_panel_.scroll;
  right_view_ = view;
  right_panel_.scroll = right_page_scroll_[static_cast<std::size_t>(view)];
}

void PanelLayout::resetRightPageScroll(RightPanelView view) noexcept { pageScroll(view) = 0.0f; }

float& PanelLayout::pageScroll(RightPanelView view) noexcept {
  return view == right_view_ ? right_panel_.scroll : right_page_scroll_[static_cast<std::size_t>(view)];
}

// Adds back what each side gave up last time to get the wanted widths, then takes any shortage
// from the sidebar first. With widths 250 and 350 and room for 500, the sidebar drops to 150; with
// room for 300 it drops to 0 and the right panel to 300, leaving aside the minimum width below.
// Once 600 fits again, both return.
void PanelLayout::layOut(int w, int h) noexcept {
  const int bar = static_cast<int>(ui::metrics::kActivityBarWidth);
  // The sidebar gives way before the right panel: the right panel shows what
  // the writer asked to see (the story, a test run).
  int sw = sidebar_panel_.width + sidebar_.given_way;
  int rw = right_panel_.width + right_.given_way;
  const int over = std::max(0, sw + rw - std::max(0, w - 2 * bar - layout::kMinEditorWidth));
  sidebar_.given_way = std::min(sw, over);
  right_.given_way = std::min(rw, over - sidebar_.given_way);
  for (auto [side, width] : {std::pair{&sidebar_, &sw}, std::pair{&right_, &rw}}) {
    *width -= side->given_way;
    // A squeezed panel left too narrow closes fully. The rest of its width joins given_way, so the
    // wanted width can still be restored; a panel narrow for another reason is left as it is.
    if (side->given_way > 0 && *width < layout::kMinGivenWayPanelWidth) {
      side->given_way += *width;
      *width = 0;
    }
  }
  sidebar_panel_.width = sw;
  right_panel_.width = rw;
  const int top = static_cast<int>(ui::metrics::kMenuBarHeight);
  const int height = h - static_cast<int>(ui::metrics::kBarsHeight);
  sidebar_panel_.x = bar;
  sidebar_panel_.y = top;
  sidebar_panel_.height = height;
  right_panel_.x = w - rw - bar;
  right_panel_.y = top;
  right_panel_.height = height;
  editor_panel_.x = sw + bar;
  editor_panel_.y = top;
  editor_panel_.width = w - sw - rw - 2 * bar;
  editor_panel_.height = height;
}

Result<void> PanelLayout::paintBackgrounds(rendering::Canvas& canvas) const {
  for (const PanelId id : {PanelId::sidebar, PanelId::editor, PanelId::right}) {
    const ui::Panel& p = panel(id);
    if (!p.visible) continue;
    // toggleSide clears right_.visible as soon as hiding starts, so this background is gone before
    // the slide ends.
    if (id == PanelId::right && (!right_.visible || p.width < 1)) continue;
    const float x = static_cast<float>(p.x);
    const float y = static_cast<float>(p.y);
    const float w = static_cast<float>(p.width);
    const float h = static_cast<float>(p.height);
    if (w <= 0.0f || h <= 0.0f) continue;  // sizes below 0 draw nothing
    if (auto r = canvas.drawRoundedRect(p.bg, x, y, w, h, 0.0f, 0.0f); !r) return r;
    if (p.border_width >= 1) {
      if (auto r = canvas.drawBorder(p.border, x, y, w, h, 0.0f, p.border_width); !r) return r;
    }
  }
  return {};
}

std::optional<Border> PanelLayout::findResizableBorder(float x) const noexcept {
  if (slideRunning()) return std::nullopt;
  const int px = truncToInt(x);
  // Where both borders are within reach, the sidebar's wins.
  if (sidebar_.visible && sidebar_panel_.width >= 1) {
    const int edge = sidebar_panel_.x + sidebar_panel_.width;
    if (std::abs(px - edge) <= layout::kBorderGrab) return Border{PanelId::sidebar, PanelId::editor};
  }
  if (right_.visible && right_panel_.width >= 1) {
    if (std::abs(px - right_panel_.x) <= layout::kBorderGrab) return Border{PanelId::editor, PanelId::right};
  }
  return std::nullopt;
}

void PanelLayout::handleBorderDrag(float x) noexcept {
  if (!border_drag_) return;
  const int px = truncToInt(x);
  // The outer edge stays put and the editor absorbs the change: with the panel at 900 and 300
  // wide, a drag to 850 makes it 350 wide, if the limits allow, and the editor 50 narrower.
  if (border_drag_->right == PanelId::right) {
    const int edge = right_panel_.x + right_panel_.width;
    const int width = std::clamp(edge - px, layout::kSideMinWidth, layout::kSideMaxWidth);
    const int change = width - right_panel_.width;
    right_panel_.x = edge - width;
    right_panel_.width = width;
    editor_panel_.width -= change;
    right_.width = width;
    // The dragged width is now the wanted one; a leftover given_way would be added to it at the
    // next layOut.
    right_.given_way = 0;
  } else {
    const int width = std::clamp(px - sidebar_panel_.x, layout::kSideMinWidth, layout::kSideMaxWidth);
    const int change = width - sidebar_panel_.width;
    sidebar_panel_.width = width;
    editor_panel_.x += change;
    editor_panel_.width -= change;
    sidebar_.width = width;
    sidebar_.given_way = 0;
  }
}

void PanelLayout::toggleSide(SideState& side, int currentWidth) {
  anim::Animator& animator = anim::Animator::global();
  if (side.sliding) {
    animator.remove(side.slide);
    side.slide = 0;
    side.sliding = false;
  }
  // Here visible still has its old value, so this runs on hiding. Taking the larger width keeps a
  // remembered 350 when the panel was squeezed to 300.
  if (side.visible && currentWidth >= 1) side.width = std::max(side.width, currentWidth);
  side.visible = !side.visible;
  // If create yields nothing, visible has already flipped and sliding stays false.
  if (auto id = animator.create(anim::Easing::in_out_quad, layout::kSlideMs)) {
    animator.start(*id);
    side.slide = *id;
    side.sliding = true;
  }
}

void PanelLayout::toggleSidebar() { toggleSide(sidebar_, sidebar_panel_.width); }

void PanelLayout::toggleStoryPanel() { toggleSide(right_, right_panel_.width); }

// Asking for the page already selected toggles the panel, so it may hide it; another page replaces
// the current one and opens the panel if hidden.
void PanelLayout::showRightPanelView(RightPanelView view) {
  if (view == right_view_) {
    toggleStoryPanel();
    return;
  }
  setRightView(view);
  if (!right_.visible) toggleStoryPanel();
}

}  // namespace app
