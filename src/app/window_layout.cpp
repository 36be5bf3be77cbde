// The window's layout steps: the window cut into the panels each frame,
// the editor's text area inside its panel, the mouse cursor over the panels
// and the sidebar's views. The panels themselves are app/panel_layout.h's.
#include "app/window_layout.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "anim/animator.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "config/project.h"
#include "editor/editor_geometry.h"
#include "ui/menu.h"
#include "ui/metrics.h"
#include "ui/tab_bar.h"
#include "ui/views/file_tree.h"
#include "ui/views/search_view.h"
#include "ui/views/welcome_view.h"

namespace app {

// The panels are cut first because editorArea() reads the editor panel's rectangle, position and
// height included. When the host gives no size, the editor still gets its area, worked out from
// the rectangles already there.
void WindowLayout::update() {
  if (parts_.screen.host) {
    // Without the window's size the host reported it; the rectangles stay.
    if (auto size = parts_.screen.host->windowSize()) parts_.screen.panels.layOut(size->width, size->height);
  }
  // The editor takes its area once per layout.
  if (parts_.docs.editor) parts_.docs.editor->setArea(editorArea());
}

// Runs one frame of a side panel's slide. The tween's value is the share of the full width when
// the panel is opening, and one minus it when closing: with a width of 300 and a value of 0.25, an
// opening panel is 75 wide and a closing one 225. A tween without a value counts as 1, so the
// panel lands on its full width or on 0.
void WindowLayout::slideStep(SideState& side, bool isSidebar) {
  if (!side.sliding) return;
  anim::Animator& animator = anim::Animator::global();
  const std::optional<float> t = animator.getValue(side.slide);
  const float f = side.visible ? t.value_or(1.0f) : 1.0f - t.value_or(1.0f);
  // Only the panel's drawn width changes; side.width keeps the full width, which every later step
  // of the slide is worked out from.
  const int width = static_cast<int>(std::trunc(static_cast<float>(side.width) * f));
  (isSidebar ? parts_.screen.panels.sidebarPanel() : parts_.screen.panels.rightPanel()).width = width;
  side.given_way = 0;  // the layout takes it again from the width the slide gives
  // The clean-up comes after the width is set, so the last step still reaches the panel. A tween
  // that is gone ends the slide just as a finished one does; otherwise the side would stay marked
  // as sliding.
  const anim::Tween* tween = animator.find(side.slide);
  if (!tween || tween->state == anim::TweenState::done) {
    animator.remove(side.slide);
    side.slide = 0;
    side.sliding = false;
  }
}

// Callers always get a usable size, even with no host or when the host fails to tell. update()
// asks the host itself instead, so this default never reaches the panels' layout.
platform::Size WindowLayout::windowSizeOrDefault() const {
  if (parts_.screen.host) {
    if (auto s = parts_.screen.host->windowSize()) return *s;
  }
  return {1920, 1080};
}

ui::Rect WindowLayout::windowRect() const {
  const platform::Size size = windowSizeOrDefault();
  return {0, 0, static_cast<float>(size.width), static_cast<float>(size.height)};
}

// Falls back to a fixed height while there is no canvas or no code font, so row arithmetic always
// has a line height to work with.
float WindowLayout::codeLineHeight() const noexcept {
  const auto* atlas = parts_.screen.canvas ? parts_.screen.canvas->fontAtlas(rendering::FontSlot::code) : nullptr;
  return atlas ? atlas->lineHeight() : layout::kFallbackLineHeight;
}

// The text rectangle below the find bar, whose shown height is taken off here. editorArea() passes
// 0 for that height instead. An editor must exist, as it is used without a check.
ui::Rect WindowLayout::editorContentRectWithTabs() const noexcept {
  return editorTextRect(parts_.screen.panels.editorPanel(), parts_.docs.editor->findBar().shownHeight());
}

// The box is found backwards from the text: with the text at y 140 and a bar 36 high, it starts at
// y 104. A bar with no height has no box.
std::optional<ui::Rect> WindowLayout::findBarBox() const noexcept {
  const float height = parts_.docs.editor->findBar().shownHeight();
  if (height <= 0.0f) return std::nullopt;
  // The text rectangle starts right under the bar, as wide as it.
  const ui::Rect text = editorContentRectWithTabs();
  return ui::Rect{text.x, text.y - height, std::max(text.width, 0.0f), height};
}

// Lies inside the panel's border on the left, top and right: a panel 800 wide with a border of 1
// gives a strip 798 wide.
ui::Rect WindowLayout::tabStripRect() const noexcept {
  const ui::Panel& p = parts_.screen.panels.editorPanel();
  const float b = p.border_width;
  return {static_cast<float>(p.x) + b, static_cast<float>(p.y) + b, static_cast<float>(p.width) - 2 * b,
          ui::TabBar::kHeight};
}

// Counts rows after wrapping, not buffer lines, and at least one, so an open tab never has zero
// height. 120 rows of 20 pixels make 2400.
float WindowLayout::editorContentHeight() const noexcept {
  if (!parts_.docs.tabs.hasActive()) return 0.0f;
  const float rows = static_cast<float>(std::max<std::size_t>(parts_.docs.editor->wrapMap().totalRows(), 1));
  return rows * codeLineHeight();
}

editor::CodeEditor::Area WindowLayout::editorArea() noexcept {
  ui::Panel& panel = parts_.screen.panels.editorPanel();
  return {.text = editorTextRect(panel, 0.0f),
          .panel_height = static_cast<float>(panel.height),
          .header_height = panel.header_height,
          .bottom_inset = 2 * panel.border_width + editor::geometry::kVerticalChrome,
          .line_height = codeLineHeight(),
          .margin_rows = panel.margin_rows,
          .font = parts_.screen.canvas ? parts_.screen.canvas->fontAtlas(rendering::FontSlot::code) : nullptr};
}

void WindowLayout::followEditorPageMove() { parts_.docs.editor->followPageMove(); }

// A jump shows the cursor's own line: the folds that hide it open first (the
// jumps open one level themselves; nested folds would leave it hidden).
void WindowLayout::centerPrimaryRow() { parts_.docs.editor->centreCursor(); }

void WindowLayout::revealPrimaryCursor() { parts_.docs.editor->revealCursor(); }

void WindowLayout::halfPage(bool down) { parts_.docs.editor->halfPage(down); }

// Takes a line number counted from 1 and ignores 0. A number past the end goes to the last line:
// 500 in a buffer of 120 lines gives index 119.
void WindowLayout::goToLine(std::uint64_t n) {
  if (n == 0) return;
  editor::CodeEditor& ed = *parts_.docs.editor;
  core::TextBuffer& buf = ed.buffer();
  const std::size_t lines = buf.lineCount();
  const std::size_t last = lines == 0 ? 0 : lines - 1;
  // The smaller value is picked in 64 bits before the cast, so a huge number cannot wrap round to
  // a wrong line.
  const std::size_t target = static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, last));
  if (lines > 0) ed.unfoldLine(target);
  core::Cursor& c = buf.primary();
  c.line = target;
  c.col = 0;
  if (lines > 0) {
    const std::string_view text = buf.line(target);
    const std::size_t first = text.find_first_not_of(" \t");
    // The cursor lands on the first character that is neither space nor tab, column 2 for a line
    // indented by two tabs. A blank line puts it at its end.
    c.col = first == std::string::npos ? text.size() : first;
  }
  // A jump leaves no selection behind, and the remembered columns are dropped so that the next
  // move up or down starts from the new one.
  c.clearAnchor();
  c.goal_col.reset();
  ed.forgetVisualGoal();
  centerPrimaryRow();
}

bool WindowLayout::projectOpen() const noexcept { return parts_.project.isOpen(); }

void WindowLayout::updateMouseCursor(std::optional<PanelId> hovered, float x, float y) {
  using platform::CursorKind;
  PanelLayout& panels = parts_.screen.panels;
  // The first match wins, so the order is the rule: an open menu covers everything, and a border
  // drag keeps its cursor wherever the mouse goes. The editor's own zones are tested only once the
  // panel borders are ruled out.
  const CursorKind kind = [&] {
    if (parts_.screen.overlays.context_menu.open) return CursorKind::arrow;
    if (panels.borderDrag()) return CursorKind::resize_ew;
    if (!panels.slideRunning() && panels.findResizableBorder(x)) return CursorKind::resize_ew;
    if (hovered != PanelId::editor) return CursorKind::arrow;
    if (!parts_.docs.tabs.hasActive()) {
      if (projectOpen()) return CursorKind::arrow;
      return parts_.screen.views.welcome.hover().kind != ui::WelcomeHitKind::none ? CursorKind::hand : CursorKind::arrow;
    }
    const editor::CodeEditor& ed = *parts_.docs.editor;
    const float px = static_cast<float>(panels.editorPanel().x);
    const float pw = static_cast<float>(panels.editorPanel().width);
    const float b = panels.editorPanel().border_width;
    if (ed.minimapState().visible && x >= px + pw - editor::geometry::kMinimapWidth && x < px + pw) return CursorKind::arrow;
    const float visible = static_cast<float>(panels.editorPanel().height) - panels.editorPanel().header_height;
    // The rightmost 8 pixels count as the scroll bar only when the wrapped text is taller than the
    // panel below its header. With a panel from x 200 and 800 wide, that is 992 up to but not
    // including 1000.
    if (editorContentHeight() > visible && x >= px + pw - 8.0f && x < px + pw) return CursorKind::arrow;
    const float findHeight = ed.findBar().shownHeight();
    if (y < static_cast<float>(panels.editorPanel().y) + b + ui::metrics::kTabStripHeight + findHeight) return CursorKind::arrow;
    const ui::Rect r = editorContentRectWithTabs();
    const editor::Rect rect{r.x, r.y, r.width, r.height};
    const auto* font = parts_.screen.canvas->fontAtlas(rendering::FontSlot::code);
    const editor::CodeEditor::Hit hit = ed.hitTest(rect, font, x, y, ed.scroll());
    // Tested before the zone, so a sticky line shows the hand whichever zone the hit reports.
    if (hit.sticky_line) return CursorKind::hand;
    switch (hit.zone) {
      case editor::HitZone::gutter:
        return hit.clickable ? CursorKind::hand : CursorKind::arrow;
      case editor::HitZone::text:
        return hit.clickable ? CursorKind::hand : CursorKind::text;
      default:
        return CursorKind::arrow;
    }
  }();
  // The host is called only when the kind changes, not on each mouse move.
  if (kind == parts_.screen.current_cursor) return;
  parts_.screen.current_cursor = kind;
  (void)parts_.screen.host->setCursor(kind);
}

// Needs an open project, since the root is read without a check; both callers here test for it
// first. Files, actors and locations share one tree, so each sets its own extensions, root and
// title.
void WindowLayout::loadSidebarView(SidebarView view) {
  static constexpr std::string_view kQorlExtensions[] = {".qorl"};
  static constexpr std::string_view kMdExtensions[] = {".md"};
  const std::string& root = *parts_.project.root();
  ui::FileTree& tree = parts_.screen.views.file_tree;
  switch (view) {
    case SidebarView::files:
      tree.setAllowedExtensions(kQorlExtensions);
      tree.loadRoot(root);
      tree.setTitle(config::Project::readProjectName(root).value_or(""));
      break;
    case SidebarView::actors:
    case SidebarView::locations: {
      const bool actors = view == SidebarView::actors;
      const std::string folder = root + "/.mirvel/" + (actors ? "actors" : "locations");
      std::error_code ec;
      // Made before the tree loads it, so a project without such a folder yet gets an empty one to
      // show.
      std::filesystem::create_directories(folder, ec);  // "already exists" and failures alike are ignored
      tree.setAllowedExtensions(kMdExtensions);
      tree.loadRoot(folder);
      tree.setTitle(actors ? "Actors" : "Locations");
      // The names are not loaded here: App::drainEvents picks the event up and has them loaded.
      if (actors) parts_.screen.events.post(AppEvent::Kind::actors_shown);
      break;
    }
    case SidebarView::search:
      parts_.screen.views.search.focused = true;
      parts_.screen.panels.focus(PanelId::sidebar);
      break;
  }
  parts_.screen.panels.sidebarPanel().scroll = 0.0f;
}

// Choosing the view already set toggles the sidebar; another view is loaded and the sidebar opened
// if hidden. With no project open, the choice is only recorded.
void WindowLayout::switchSidebarView(SidebarView view) {
  PanelLayout& panels = parts_.screen.panels;
  if (view == panels.sidebarView()) {
    panels.toggleSidebar();
    return;
  }
  panels.setSidebarView(view);
  if (!parts_.project.isOpen()) return;
  loadSidebarView(view);
  if (!panels.sidebar().visible) panels.toggleSidebar();
}

// Unlike switchSidebarView, asking for the current view never hides the sidebar, and it is not
// loaded again.
void WindowLayout::focusSidebarView(SidebarView view) {
  PanelLayout& panels = parts_.screen.panels;
  if (view != panels.sidebarView()) {
    panels.setSidebarView(view);
    if (!parts_.project.isOpen()) return;
    loadSidebarView(view);
  }
  if (!panels.sidebar().visible) panels.toggleSidebar();
  panels.focus(PanelId::sidebar);
}

void WindowLayout::showRightPanelFocused(RightPanelView view) {
  PanelLayout& panels = parts_.screen.panels;
  panels.setRightView(view);
  // The call is a toggle, so it is made only while the panel is hidden; otherwise a second request
  // would close it.
  if (!panels.right().visible) panels.toggleStoryPanel();
  panels.focus(PanelId::right);
}

}  // namespace app
