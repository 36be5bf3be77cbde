// The window's layout: the three panels' rectangles, their show and hide
// slides, the borders a drag moves, the mouse cursor and the sidebar's views.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/panel_layout.h"

#include "app/app.h"
#include "config/project.h"
#include "ui/views/flow_graph_view.h"

namespace app {

namespace {

constexpr std::string_view kQorlExtensions[] = {".qorl"};
constexpr std::string_view kMdExtensions[] = {".md"};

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

void App::updateLayout() {
  if (!host) return;
  auto size = host->windowSize();
  if (!size) return;  // the host reported it; the rectangles stay
  panels.layOut(size->width, size->height);
}

ui::Rect App::editorContentRectWithTabs() const noexcept {
  const float b = panels.editorPanel().border_width;
  const auto& bar = code_editor->find_bar;
  const float f = bar.open ? bar.height() : 0.0f;
  const float tabs = ui::metrics::kTabStripHeight;
  return {static_cast<float>(panels.editorPanel().x) + b, static_cast<float>(panels.editorPanel().y) + b + f + tabs,
          static_cast<float>(panels.editorPanel().width) - 2 * b, static_cast<float>(panels.editorPanel().height) - f - 2 * b - tabs};
}

std::optional<ui::Rect> App::findBarBox() const noexcept {
  const auto& bar = code_editor->find_bar;
  if (!bar.open) return std::nullopt;
  // The text rectangle starts right under the bar, as wide as it.
  const ui::Rect text = editorContentRectWithTabs();
  return ui::Rect{text.x, text.y - bar.height(), std::max(text.width, 0.0f), bar.height()};
}

ui::Rect App::tabStripRect() const noexcept {
  const ui::Panel& p = panels.editorPanel();
  const float b = p.border_width;
  return {static_cast<float>(p.x) + b, static_cast<float>(p.y) + b, static_cast<float>(p.width) - 2 * b,
          ui::TabBar::kHeight};
}

std::size_t App::editorPageRows() const noexcept {
  const editor::CodeEditor& ed = *code_editor;
  const float line = codeLineHeight();
  const float sticky = ed.sticky_scroll ? line * static_cast<float>(ed.sticky_count) : 0.0f;
  const float text = editorContentRectWithTabs().height - editor::geometry::kTopMargin -
                     ui::metrics::kStatusBarHeight - sticky;
  if (!(line > 0.0f) || !(text > line)) return 1;
  return static_cast<std::size_t>(std::floor(text / line));
}

void App::followEditorPageMove() {
  const std::ptrdiff_t rows = std::exchange(code_editor->page_scroll_rows, 0);
  if (rows != 0) {
    const float line = codeLineHeight();
    const float limit = std::max(editorContentHeight() - static_cast<float>(panels.editorPanel().height) + 5.0f * line, 0.0f);
    panels.editorPanel().scroll = std::clamp(panels.editorPanel().scroll + static_cast<float>(rows) * line, 0.0f, limit);
  }
  revealPrimaryCursor();
}

float App::editorContentHeight() const noexcept {
  if (!tabs.hasActive()) return 0.0f;
  const float rows = static_cast<float>(std::max<std::size_t>(code_editor->wrap.totalRows(), 1));
  return rows * codeLineHeight();
}

float App::rightPanelContentHeight() {
  const rendering::Canvas& c = *canvas;
  switch (panels.rightView()) {
    case RightPanelView::story:
      return story_view.contentHeight(c);
    case RightPanelView::state:
      return state_view.contentHeight(c);
    case RightPanelView::locale:
      return locale_view.contentHeight(c);
    case RightPanelView::test:
      return test_view.contentHeight(c);
    case RightPanelView::flow_graph:
      return flow_graph.view.contentHeight(c);
  }
  return 0.0f;
}

std::optional<Border> PanelLayout::findResizableBorder(float x) const noexcept {
  if (slideRunning()) return std::nullopt;
  const int px = truncToInt(x);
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
  if (border_drag_->right == PanelId::right) {
    const int edge = right_panel_.x + right_panel_.width;
    const int width = std::clamp(edge - px, layout::kSideMinWidth, layout::kSideMaxWidth);
    const int change = width - right_panel_.width;
    right_panel_.x = edge - width;
    right_panel_.width = width;
    editor_panel_.width -= change;
    right_.width = width;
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

void App::updateMouseCursor(std::optional<PanelId> hovered, float x, float y) {
  using platform::CursorKind;
  const CursorKind kind = [&] {
    if (context_menu.open) return CursorKind::arrow;
    if (panels.borderDrag()) return CursorKind::resize_ew;
    if (!panels.slideRunning() && panels.findResizableBorder(x)) return CursorKind::resize_ew;
    if (hovered != PanelId::editor) return CursorKind::arrow;
    if (!tabs.hasActive()) {
      if (projectOpen()) return CursorKind::arrow;
      return welcome_view.hover().kind != ui::WelcomeHitKind::none ? CursorKind::hand : CursorKind::arrow;
    }
    const editor::CodeEditor& ed = *code_editor;
    const float px = static_cast<float>(panels.editorPanel().x);
    const float pw = static_cast<float>(panels.editorPanel().width);
    const float b = panels.editorPanel().border_width;
    if (ed.minimap.visible && x >= px + pw - editor::geometry::kMinimapWidth && x < px + pw) return CursorKind::arrow;
    const float visible = static_cast<float>(panels.editorPanel().height) - panels.editorPanel().header_height;
    if (editorContentHeight() > visible && x >= px + pw - 8.0f && x < px + pw) return CursorKind::arrow;
    const float findHeight = ed.find_bar.open ? ed.find_bar.height() : 0.0f;
    if (y < static_cast<float>(panels.editorPanel().y) + b + ui::metrics::kTabStripHeight + findHeight) return CursorKind::arrow;
    const ui::Rect r = editorContentRectWithTabs();
    const editor::Rect rect{r.x, r.y, r.width, r.height};
    const auto* font = canvas->fontAtlas(rendering::FontSlot::code);
    if (ed.stickyHeaderHitTest(rect.y, font, y)) return CursorKind::hand;
    const float scroll = panels.editorPanel().scroll;
    switch (ed.hitZone(rect, font, x, y)) {
      case editor::HitZone::gutter:
        return ed.isOverGutterClickable(rect, font, x, y, scroll) ? CursorKind::hand : CursorKind::arrow;
      case editor::HitZone::text:
        return ed.isOverFoldEllipsis(rect, font, x, y, scroll) ? CursorKind::hand : CursorKind::text;
      default:
        return CursorKind::arrow;
    }
  }();
  if (kind == current_cursor) return;
  current_cursor = kind;
  (void)host->setCursor(kind);
}

void PanelLayout::toggleSide(SideState& side, int currentWidth) {
  anim::Animator& animator = anim::Animator::global();
  if (side.sliding) {
    animator.remove(side.slide);
    side.slide = 0;
    side.sliding = false;
  }
  if (side.visible && currentWidth >= 1) side.width = std::max(side.width, currentWidth);
  side.visible = !side.visible;
  if (auto id = animator.create(anim::Easing::in_out_quad, layout::kSlideMs)) {
    animator.start(*id);
    side.slide = *id;
    side.sliding = true;
  }
}

void PanelLayout::toggleSidebar() { toggleSide(sidebar_, sidebar_panel_.width); }

void PanelLayout::toggleStoryPanel() { toggleSide(right_, right_panel_.width); }

void App::loadSidebarView(SidebarView view) {
  const std::string& root = *project.root();
  switch (view) {
    case SidebarView::files:
      file_tree.setAllowedExtensions(kQorlExtensions);
      file_tree.loadRoot(root);
      file_tree.setTitle(config::Project::readProjectName(root).value_or(""));
      break;
    case SidebarView::actors:
    case SidebarView::locations: {
      const bool actors = view == SidebarView::actors;
      const std::string folder = root + "/.mirvel/" + (actors ? "actors" : "locations");
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);  // "already exists" and failures alike are ignored
      file_tree.setAllowedExtensions(kMdExtensions);
      file_tree.loadRoot(folder);
      file_tree.setTitle(actors ? "Actors" : "Locations");
      if (actors) loadActorNames();
      break;
    }
    case SidebarView::search:
      search_view.focused = true;
      panels.focus(PanelId::sidebar);
      break;
  }
  panels.sidebarPanel().scroll = 0.0f;
}

void App::switchSidebarView(SidebarView view) {
  if (view == panels.sidebarView()) {
    panels.toggleSidebar();
    return;
  }
  panels.setSidebarView(view);
  if (!projectOpen()) return;
  loadSidebarView(view);
  if (!panels.sidebar().visible) panels.toggleSidebar();
}

void App::focusSidebarView(SidebarView view) {
  if (view != panels.sidebarView()) {
    panels.setSidebarView(view);
    if (!projectOpen()) return;
    loadSidebarView(view);
  }
  if (!panels.sidebar().visible) panels.toggleSidebar();
  panels.focus(PanelId::sidebar);
}

}  // namespace app
