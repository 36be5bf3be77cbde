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
      return sidebar_panel;
    case PanelId::right:
      return right_panel;
    case PanelId::editor:
      break;
  }
  return editor_panel;
}

const ui::Panel& PanelLayout::panel(PanelId id) const noexcept { return const_cast<PanelLayout*>(this)->panel(id); }

void App::updateLayout() {
  if (!host) return;
  auto size = host->windowSize();
  if (!size) return;  // the host reported it; the rectangles stay
  const int w = size->width;
  const int h = size->height;
  const int bar = layout::kActivityBarWidth;
  // The editor keeps a usable width: in a narrow window the sidebar gives way
  // first (the right panel shows what the writer asked to see: the story, a
  // test run), then the right panel, and each takes its width back as the
  // window widens.
  int sw = panels.sidebar_panel.width + panels.sidebar.given_way;
  int rw = panels.right_panel.width + panels.right.given_way;
  const int over = std::max(0, sw + rw - std::max(0, w - 2 * bar - layout::kMinEditorWidth));
  panels.sidebar.given_way = std::min(sw, over);
  panels.right.given_way = std::min(rw, over - panels.sidebar.given_way);
  for (auto [side, width] : {std::pair{&panels.sidebar, &sw}, std::pair{&panels.right, &rw}}) {
    *width -= side->given_way;
    if (side->given_way > 0 && *width < layout::kMinGivenWayPanelWidth) {
      side->given_way += *width;
      *width = 0;
    }
  }
  panels.sidebar_panel.width = sw;
  panels.right_panel.width = rw;
  const int top = layout::kMenuBarHeight;
  const int height = h - layout::kMenuBarHeight - layout::kStatusBarHeight;
  panels.sidebar_panel.x = bar;
  panels.sidebar_panel.y = top;
  panels.sidebar_panel.height = height;
  panels.right_panel.x = w - rw - bar;
  panels.right_panel.y = top;
  panels.right_panel.height = height;
  panels.editor_panel.x = sw + bar;
  panels.editor_panel.y = top;
  panels.editor_panel.width = w - sw - rw - 2 * bar;
  panels.editor_panel.height = height;
}

ui::Rect App::editorContentRectWithTabs() const noexcept {
  const float b = panels.editor_panel.border_width;
  const auto& bar = code_editor->find_bar;
  const float f = bar.open ? bar.height() : 0.0f;
  const float tabs = layout::kTabStripHeight;
  return {static_cast<float>(panels.editor_panel.x) + b, static_cast<float>(panels.editor_panel.y) + b + f + tabs,
          static_cast<float>(panels.editor_panel.width) - 2 * b, static_cast<float>(panels.editor_panel.height) - f - 2 * b - tabs};
}

std::optional<editor::BarBox> App::findBarBox() const noexcept {
  const auto& bar = code_editor->find_bar;
  if (!bar.open) return std::nullopt;
  // The text rectangle starts right under the bar, as wide as it.
  const ui::Rect text = editorContentRectWithTabs();
  return editor::BarBox{text.x, text.y - bar.height(), std::max(text.width, 0.0f), bar.height()};
}

std::size_t App::editorPageRows() const noexcept {
  const editor::CodeEditor& ed = *code_editor;
  const float line = codeLineHeight();
  const float sticky = ed.sticky_scroll ? line * static_cast<float>(ed.sticky_count) : 0.0f;
  const float text = editorContentRectWithTabs().height - editor::geometry::kTopMargin -
                     editor::geometry::kStatusBarHeight - sticky;
  if (!(line > 0.0f) || !(text > line)) return 1;
  return static_cast<std::size_t>(std::floor(text / line));
}

void App::followEditorPageMove() {
  const std::ptrdiff_t rows = std::exchange(code_editor->page_scroll_rows, 0);
  if (rows != 0) {
    const float line = codeLineHeight();
    const float limit = std::max(editorContentHeight() - static_cast<float>(panels.editor_panel.height) + 5.0f * line, 0.0f);
    panels.editor_panel.scroll = std::clamp(panels.editor_panel.scroll + static_cast<float>(rows) * line, 0.0f, limit);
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
  switch (panels.right_view) {
    case RightPanelView::story:
      return story_view.contentHeight(c);
    case RightPanelView::state:
      return state_view.contentHeight(c);
    case RightPanelView::locale:
      return locale_view.contentHeight(c);
    case RightPanelView::test:
      return test_view.contentHeight(c);
    case RightPanelView::flow_graph:
      return flow_graph_view.contentHeight(c);
  }
  return 0.0f;
}

std::optional<Border> App::findResizableBorder(float x) const noexcept {
  if (panels.slideRunning()) return std::nullopt;
  const int px = truncToInt(x);
  if (panels.sidebar.visible && panels.sidebar_panel.width >= 1) {
    const int edge = panels.sidebar_panel.x + panels.sidebar_panel.width;
    if (std::abs(px - edge) <= layout::kBorderGrab) return Border{PanelId::sidebar, PanelId::editor};
  }
  if (panels.right.visible && panels.right_panel.width >= 1) {
    if (std::abs(px - panels.right_panel.x) <= layout::kBorderGrab) return Border{PanelId::editor, PanelId::right};
  }
  return std::nullopt;
}

void App::handleBorderDrag(float x) noexcept {
  if (!panels.border_drag) return;
  const int px = truncToInt(x);
  constexpr int kMin = 100;
  constexpr int kMax = 600;
  if (panels.border_drag->right == PanelId::right) {
    const int edge = panels.right_panel.x + panels.right_panel.width;
    const int width = std::clamp(edge - px, kMin, kMax);
    const int change = width - panels.right_panel.width;
    panels.right_panel.x = edge - width;
    panels.right_panel.width = width;
    panels.editor_panel.width -= change;
    panels.right.width = width;
    panels.right.given_way = 0;
  } else {
    const int width = std::clamp(px - panels.sidebar_panel.x, kMin, kMax);
    const int change = width - panels.sidebar_panel.width;
    panels.sidebar_panel.width = width;
    panels.editor_panel.x += change;
    panels.editor_panel.width -= change;
    panels.sidebar.width = width;
    panels.sidebar.given_way = 0;
  }
}

void App::updateMouseCursor(std::optional<PanelId> hovered, float x, float y) {
  using platform::CursorKind;
  const CursorKind kind = [&] {
    if (context_menu.open) return CursorKind::arrow;
    if (panels.border_drag) return CursorKind::resize_ew;
    if (!panels.slideRunning() && findResizableBorder(x)) return CursorKind::resize_ew;
    if (hovered != PanelId::editor) return CursorKind::arrow;
    if (!tabs.hasActive()) {
      if (projectOpen()) return CursorKind::arrow;
      return welcome_view.hover().kind != ui::WelcomeHitKind::none ? CursorKind::hand : CursorKind::arrow;
    }
    const editor::CodeEditor& ed = *code_editor;
    const float px = static_cast<float>(panels.editor_panel.x);
    const float pw = static_cast<float>(panels.editor_panel.width);
    const float b = panels.editor_panel.border_width;
    if (ed.minimap.visible && x >= px + pw - editor::geometry::kMinimapWidth && x < px + pw) return CursorKind::arrow;
    const float visible = static_cast<float>(panels.editor_panel.height) - panels.editor_panel.header_height;
    if (editorContentHeight() > visible && x >= px + pw - 8.0f && x < px + pw) return CursorKind::arrow;
    const float findHeight = ed.find_bar.open ? ed.find_bar.height() : 0.0f;
    if (y < static_cast<float>(panels.editor_panel.y) + b + layout::kTabStripHeight + findHeight) return CursorKind::arrow;
    const ui::Rect r = editorContentRectWithTabs();
    const editor::Rect rect{r.x, r.y, r.width, r.height};
    const auto* font = canvas->fontAtlas(rendering::FontSlot::code);
    if (ed.stickyHeaderHitTest(rect.y, font, y)) return CursorKind::hand;
    const float scroll = panels.editor_panel.scroll;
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

void App::toggleSide(SideState& side, int currentWidth) {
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

void App::toggleSidebar() { toggleSide(panels.sidebar, panels.sidebar_panel.width); }

void App::toggleStoryPanel() { toggleSide(panels.right, panels.right_panel.width); }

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
      panels.focused_panel = PanelId::sidebar;
      break;
  }
  panels.sidebar_panel.scroll = 0.0f;
}

void App::switchSidebarView(SidebarView view) {
  if (view == panels.sidebar_view) {
    toggleSidebar();
    return;
  }
  panels.sidebar_view = view;
  if (!projectOpen()) return;
  loadSidebarView(view);
  if (!panels.sidebar.visible) toggleSidebar();
}

void App::focusSidebarView(SidebarView view) {
  if (view != panels.sidebar_view) {
    panels.sidebar_view = view;
    if (!projectOpen()) return;
    loadSidebarView(view);
  }
  if (!panels.sidebar.visible) toggleSidebar();
  panels.focused_panel = PanelId::sidebar;
}

}  // namespace app
