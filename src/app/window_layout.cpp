// The application's layout steps: the window cut into the panels each frame,
// the editor's text area inside its panel, the mouse cursor over the panels
// and the sidebar's views. The panels themselves are app/panel_layout.h's.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "app/app.h"
#include "app/panel_table.h"
#include "config/project.h"
#include "ui/views/flow_graph_view.h"

namespace app {

void App::updateLayout() {
  if (!host) return;
  auto size = host->windowSize();
  if (!size) return;  // the host reported it; the rectangles stay
  panels.layOut(size->width, size->height);
}

ui::Rect App::editorContentRectWithTabs() const noexcept {
  return editorTextRect(panels.editorPanel(), code_editor->findBarHeight());
}

std::optional<ui::Rect> App::findBarBox() const noexcept {
  const float height = code_editor->findBarHeight();
  if (height <= 0.0f) return std::nullopt;
  // The text rectangle starts right under the bar, as wide as it.
  const ui::Rect text = editorContentRectWithTabs();
  return ui::Rect{text.x, text.y - height, std::max(text.width, 0.0f), height};
}

ui::Rect App::tabStripRect() const noexcept {
  const ui::Panel& p = panels.editorPanel();
  const float b = p.border_width;
  return {static_cast<float>(p.x) + b, static_cast<float>(p.y) + b, static_cast<float>(p.width) - 2 * b,
          ui::TabBar::kHeight};
}

std::size_t App::editorPageRows() noexcept {
  code_editor->setArea(editorArea());
  return code_editor->pageRows();
}

void App::followEditorPageMove() {
  code_editor->setArea(editorArea());
  code_editor->followPageMove();
}

editor::CodeEditor::Area App::editorArea() noexcept {
  ui::Panel& panel = panels.editorPanel();
  return {.text = editorContentRectWithTabs(),
          .panel_height = static_cast<float>(panel.height),
          .header_height = panel.header_height,
          .bottom_inset = 2 * panel.border_width + editor::geometry::kVerticalChrome,
          .line_height = codeLineHeight(),
          .margin_rows = panel.margin_rows,
          .scroll = &panel.scroll,
          .font = canvas ? canvas->fontAtlas(rendering::FontSlot::code) : nullptr};
}

float App::editorContentHeight() const noexcept {
  if (!tabs.hasActive()) return 0.0f;
  const float rows = static_cast<float>(std::max<std::size_t>(code_editor->wrap.totalRows(), 1));
  return rows * codeLineHeight();
}

float App::rightPanelContentHeight() { return panel_table::shown(panels, PanelId::right).page->contentHeight(*this); }

void App::updateMouseCursor(std::optional<PanelId> hovered, float x, float y) {
  using platform::CursorKind;
  const CursorKind kind = [&] {
    if (overlays.context_menu.open) return CursorKind::arrow;
    if (panels.borderDrag()) return CursorKind::resize_ew;
    if (!panels.slideRunning() && panels.findResizableBorder(x)) return CursorKind::resize_ew;
    if (hovered != PanelId::editor) return CursorKind::arrow;
    if (!tabs.hasActive()) {
      if (project.isOpen()) return CursorKind::arrow;
      return views.welcome.hover().kind != ui::WelcomeHitKind::none ? CursorKind::hand : CursorKind::arrow;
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

void App::loadSidebarView(SidebarView view) {
  static constexpr std::string_view kQorlExtensions[] = {".qorl"};
  static constexpr std::string_view kMdExtensions[] = {".md"};
  const std::string& root = *project.root();
  switch (view) {
    case SidebarView::files:
      views.file_tree.setAllowedExtensions(kQorlExtensions);
      views.file_tree.loadRoot(root);
      views.file_tree.setTitle(config::Project::readProjectName(root).value_or(""));
      break;
    case SidebarView::actors:
    case SidebarView::locations: {
      const bool actors = view == SidebarView::actors;
      const std::string folder = root + "/.mirvel/" + (actors ? "actors" : "locations");
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);  // "already exists" and failures alike are ignored
      views.file_tree.setAllowedExtensions(kMdExtensions);
      views.file_tree.loadRoot(folder);
      views.file_tree.setTitle(actors ? "Actors" : "Locations");
      if (actors) loadActorNames();
      break;
    }
    case SidebarView::search:
      views.search.focused = true;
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
  if (!project.isOpen()) return;
  loadSidebarView(view);
  if (!panels.sidebar().visible) panels.toggleSidebar();
}

void App::focusSidebarView(SidebarView view) {
  if (view != panels.sidebarView()) {
    panels.setSidebarView(view);
    if (!project.isOpen()) return;
    loadSidebarView(view);
  }
  if (!panels.sidebar().visible) panels.toggleSidebar();
  panels.focus(PanelId::sidebar);
}

}  // namespace app
