// The side panels' pages: each page's adapter from its ui view to the
// application, then the one table of rows.
#include "app/panel_table.h"

#include <algorithm>
#include <array>

#include "app/app.h"
#include "app/file_actions.h"
#include "input/key_bindings.h"
#include "platform/keyboard.h"

namespace app {

namespace {

using platform::Event;
using Tip = PanelPageView::Tip;
using Placement = ui::Tooltip::Placement;

const rendering::font::Atlas* pageUiFont(const App& app) { return app.canvas->fontAtlas(rendering::FontSlot::ui); }

// A toolbar control's tooltip shows below it.
std::optional<Tip> below(const std::optional<ui::TooltipAnchor>& tip) {
  if (!tip) return std::nullopt;
  return Tip{*tip, Placement::below};
}

// Files, Actors and Locations: the file tree, rooted where the page says.
class TreePage final : public PanelPageView {
 public:
  Result<void> paint(App& app, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    return app.views.file_tree.paint(canvas, area, theme);
  }
  float contentHeight(App& app) const override { return app.views.file_tree.contentHeight(pageUiFont(app)); }
  void press(App& app, const ui::ViewArea& area, const Event& e) const override {
    app.input_state.tree_button_held = true;
    const ui::FileTreeClick click = app.views.file_tree.handleClick(e.clicks, e.mods, area, pageUiFont(app), e.x, e.y);
    switch (click.kind) {
      case ui::FileTreeClick::Kind::open_entry: (void)app.documents.open(std::string(click.path)); break;
      case ui::FileTreeClick::Kind::create_file: file_actions::createFileInTreeSelection(app.fileActions()); break;
      case ui::FileTreeClick::Kind::create_folder: file_actions::createFolderInTreeSelection(app.fileActions()); break;
      default: break;
    }
  }
  void motion(App& app, const ui::ViewArea& area, const Event& e) const override {
    app.views.file_tree.handleMouseMove(app.input_state.tree_button_held, area, pageUiFont(app), e.x, e.y);
  }
  std::optional<Tip> tooltip(App& app, const ui::Panel& panel, float, float) const override {
    const auto button = app.views.file_tree.hoveredButton();
    return below(button ? ui::FileTree::tooltipInfo(*button, ui::ViewArea::fromPanel(panel)) : std::nullopt);
  }
};

class SearchPage final : public PanelPageView {
 public:
  Result<void> paint(App& app, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    return app.views.search.paint(canvas, area, theme);
  }
  float contentHeight(App& app) const override { return app.views.search.contentHeight(pageUiFont(app)); }
  float scrollbarHeader(const ui::Panel& panel) const noexcept override { return panel.header_height; }
  void key(App& app, const Event& e) const override {
    if (!app.views.search.focused) return;
    if (*e.scancode == input::scancode::return_) {
      // Open tabs are searched in their current text, so a result names
      // the line the tab shows and a click lands on it (a tab still
      // loading its file has no text yet: the file is read instead).
      if (!app.project.root()) return;
      app.views.search.search(*app.project.root(), [&app](std::string_view path, std::string& text) {
        const auto index = app.tabs.bar().findById(path);
        const core::TextBuffer* buffer = index ? app.tabs.buffer(*index) : nullptr;
        if (!buffer || app.tabs.loading(*index)) return false;
        text = buffer->text();
        return true;
      });
    } else if (*e.scancode != input::scancode::escape) {
      app.views.search.query.handleKeyDown(*e.scancode, e.mods, app.host->clipboard());
    }
  }
  void text(App& app, std::string_view text) const override { app.views.search.handleTextInput(text); }
  void press(App& app, const ui::ViewArea& area, const Event& e) const override {
    const ui::SearchClick click = app.views.search.handleClick(area, *app.canvas, e.mods, e.x, e.y);
    if (click.kind == ui::SearchClick::Kind::open_match) {
      openRequested(app, std::string(click.path), click.line, click.start);
    }
  }
  void motion(App& app, const ui::ViewArea& area, const Event& e) const override {
    app.views.search.handleMouseMove(area, *app.canvas, e.x, e.y);
  }
  std::optional<Tip> tooltip(App& app, const ui::Panel& panel, float, float) const override {
    const auto toggle = app.views.search.hoveredToggle;
    return below(toggle ? ui::SearchView::tooltipInfo(*toggle, ui::ViewArea::fromPanel(panel)) : std::nullopt);
  }
};

class StoryPage final : public PanelPageView {
 public:
  Result<void> paint(App& app, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    return app.views.story.paint(canvas, area, theme);
  }
  float contentHeight(App& app) const override { return app.views.story.contentHeight(*app.canvas); }
  void key(App& app, const Event& e) const override {
    // Escape ends a running story; otherwise it hands the keyboard back to
    // the editor the story took it from.
    if (*e.scancode == input::scancode::escape && app.views.story.running()) {
      app.views.story.stop();
    } else if (*e.scancode == input::scancode::escape) {
      app.panels.focus(PanelId::editor);
    } else {
      app.views.story.handleKeyDown(*e.scancode);
    }
  }
  void press(App& app, const ui::ViewArea& area, const Event& e) const override {
    app.views.story.handleMouseDown(area, e.x, e.y);
  }
  void motion(App& app, const ui::ViewArea& area, const Event& e) const override {
    app.views.story.handleMouseMove(area, e.x, e.y);
  }
  bool wheel(App& app, const ui::ViewArea&, const Event&) const override {
    // The writer's scroll wins over the page's easing to its end.
    app.views.story.auto_scrolling = false;
    return false;
  }
  std::optional<Tip> tooltip(App& app, const ui::Panel& panel, float, float) const override {
    const auto button = app.views.story.hovered_button;
    return below(button ? app.views.story.tooltipInfo(*button, panel.bounds()) : std::nullopt);
  }
};

// A page of rows with a text field and a scrollbar: the Test and State
// views, which take the same calls (`view` is the member of the panel views).
template <auto view>
class FieldPage : public PanelPageView {
 public:
  Result<void> paint(App& app, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    MIRVEL_TRY((app.views.*view).paint(canvas, area, theme));
    return app.panels.rightPanel().paintScrollbar(canvas, contentHeight(app), theme);
  }
  float contentHeight(App& app) const override { return (app.views.*view).contentHeight(*app.canvas); }
  void key(App& app, const Event& e) const override {
    (app.views.*view).handleKeyDown(*e.scancode, e.mods, app.host->clipboard());
  }
  void text(App& app, std::string_view text) const override { (app.views.*view).handleTextInput(text); }
  void press(App& app, const ui::ViewArea& area, const Event& e) const override {
    (app.views.*view).handleMouseDown(area, *app.canvas, e.x, e.y);
  }
  void motion(App& app, const ui::ViewArea& area, const Event& e) const override {
    (app.views.*view).handleMouseMove(area, *app.canvas, e.x, e.y);
  }
};

using TestPage = FieldPage<&PanelViews::test>;

// A press on a project bough's visit row opens its file there.
class StatePage final : public FieldPage<&PanelViews::state> {
 public:
  void press(App& app, const ui::ViewArea& area, const Event& e) const override {
    FieldPage::press(app, area, e);
    if (auto request = std::exchange(app.views.state.open_request, std::nullopt)) {
      openRequested(app, request->path, request->line, 0);
    }
  }
};

class FlowGraphPanelPage final : public PanelPageView {
 public:
  Result<void> paint(App& app, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    app.views.flow_graph.refreshShown();
    return app.views.flow_graph.view.paint(canvas, area, theme);
  }
  float contentHeight(App& app) const override { return app.views.flow_graph.view.contentHeight(*app.canvas); }
  void press(App& app, const ui::ViewArea& area, const Event& e) const override {
    using Click = ui::FlowGraphView::ToolbarClick;
    const Click answer = app.views.flow_graph.view.handleToolbarClick(area, *app.canvas, e.x, e.y);
    // A changed scope rebuilds the graph once the project analysis hands it over.
    if (answer == Click::scope_changed) app.views.flow_graph.rebuild();
    if (answer == Click::missed) {
      app.views.flow_graph.view.handleMouseDown(area, *app.canvas, e.x, e.y, platform::keyHeld(input::scancode::space));
    }
  }
  void motion(App& app, const ui::ViewArea& area, const Event& e) const override {
    app.views.flow_graph.view.handleMouseMove(area, *app.canvas, e.x, e.y);
  }
  bool wheel(App& app, const ui::ViewArea& area, const Event& e) const override {
    // The graph zooms with Ctrl; any other wheel scrolls the panel.
    return app.views.flow_graph.view.handleWheel(
        area, *app.canvas, input::modifiersFromKeys(e.keys.shift, e.keys.ctrl, e.keys.alt, e.keys.super_), e.wheel_y);
  }
  std::optional<Tip> tooltip(App& app, const ui::Panel& panel, float x, float y) const override {
    auto tip = app.views.flow_graph.view.hitTestTooltip(ui::ViewArea::fromPanel(panel), *app.canvas, x, y);
    if (!tip) return std::nullopt;
    return Tip{*tip, ui::FlowGraphView::kTooltipPlacement};
  }
};

class LocalePage final : public PanelPageView {
 public:
  Result<void> paint(App& app, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    app.views.locale.refreshDeferredStats();
    MIRVEL_TRY(app.views.locale.paint(canvas, area, theme));
    return app.panels.rightPanel().paintScrollbar(canvas, contentHeight(app), theme);
  }
  float contentHeight(App& app) const override { return app.views.locale.contentHeight(*app.canvas); }
  void press(App& app, const ui::ViewArea& area, const Event& e) const override {
    if (auto action = app.views.locale.handleMouseDown(area, *app.canvas, e.x, e.y)) app.locale_commands.run(*action);
  }
  void motion(App& app, const ui::ViewArea& area, const Event& e) const override {
    app.views.locale.handleMouseMove(area, *app.canvas, e.x, e.y);
  }
};

constexpr TreePage kTreePage{};
constexpr SearchPage kSearchPage{};
constexpr StoryPage kStoryPage{};
constexpr TestPage kTestPage{};
constexpr StatePage kStatePage{};
constexpr FlowGraphPanelPage kFlowGraphPage{};
constexpr LocalePage kLocalePage{};

using input::AppAction;
using Item = ui::ActivityBar::Item;

constexpr std::uint8_t sb(SidebarView v) noexcept { return static_cast<std::uint8_t>(v); }
constexpr std::uint8_t rp(RightPanelView v) noexcept { return static_cast<std::uint8_t>(v); }

// clang-format off
constexpr std::array<PanelRow, 9> kRows = {{
  // side            view                            workspace    item              title        toggle                              focus                               page
  {PanelId::sidebar, sb(SidebarView::files),         "files",     Item::files,      "Files",     AppAction::toggle_files_panel,     AppAction::focus_files_panel,      &kTreePage},
  {PanelId::sidebar, sb(SidebarView::actors),        "actors",    Item::actors,     "Actors",    AppAction::toggle_actors_panel,    AppAction::focus_actors_panel,     &kTreePage},
  {PanelId::sidebar, sb(SidebarView::locations),     "locations", Item::locations,  "Locations", AppAction::toggle_locations_panel, AppAction::focus_locations_panel,  &kTreePage},
  {PanelId::sidebar, sb(SidebarView::search),        "search",    Item::search,     "Search",    AppAction::toggle_search_panel,    AppAction::focus_search_panel,     &kSearchPage},
  {PanelId::right,   rp(RightPanelView::story),      "story",     Item::story,      "Story",     AppAction::toggle_story_panel,     AppAction::focus_story_panel,      &kStoryPage},
  {PanelId::right,   rp(RightPanelView::test),       "test_view", Item::test,       "Test",      AppAction::toggle_test_panel,      AppAction::focus_test_panel,       &kTestPage},
  {PanelId::right,   rp(RightPanelView::state),      "state",     Item::state,      "State",     std::nullopt,                      AppAction::focus_state_panel,      &kStatePage},
  {PanelId::right,   rp(RightPanelView::flow_graph), "flow_graph", Item::flow_graph, "Flow Graph", std::nullopt,                    AppAction::focus_flow_graph_panel, &kFlowGraphPage},
  {PanelId::right,   rp(RightPanelView::locale),     "locale",    Item::locale,     "Locale",    AppAction::toggle_locale_panel,    AppAction::focus_locale_panel,     &kLocalePage},
}};
// clang-format on

constexpr std::size_t kFirstRightRow = 4;

// The rows sit in the order of their views' values, which the lookups index
// by: the sidebar's first, then the right panel's.
constexpr bool rowsInOrder() noexcept {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const bool right = i >= kFirstRightRow;
    if (kRows[i].view != (right ? i - kFirstRightRow : i) || (kRows[i].side == PanelId::right) != right) return false;
  }
  return true;
}
static_assert(rowsInOrder(), "a page's row is out of its view's place");

}  // namespace

void openRequested(App& app, const std::string& requested, std::size_t line, std::size_t col) {
  const auto path = app.project.pathInProject(requested, "open request");
  if (!path || !app.documents.open(*path)) return;
  editor::CodeEditor& ed = *app.code_editor;
  core::TextBuffer& buf = ed.buffer();
  ed.catchUpWithBuffer();
  core::Cursor& c = buf.primary();
  c.line = std::min(line == 0 ? 0 : line - 1, buf.lineCount() - 1);
  c.col = std::min(col, buf.line(c.line).size());
  c.clearAnchor();
  c.goal_col.reset();
  ed.setMouseTextPos(std::nullopt);
  app.centerPrimaryRow();
}

namespace panel_table {

std::span<const PanelRow> rows() noexcept { return kRows; }

const PanelRow& rowOf(SidebarView view) noexcept {
  const auto i = static_cast<std::size_t>(view);
  return kRows[i < kFirstRightRow ? i : 0];
}

const PanelRow& rowOf(RightPanelView view) noexcept {
  const auto i = kFirstRightRow + static_cast<std::size_t>(view);
  return kRows[i < kRows.size() ? i : kFirstRightRow];
}

const PanelRow& shown(const PanelLayout& panels, PanelId side) noexcept {
  return side == PanelId::sidebar ? rowOf(panels.sidebarView()) : rowOf(panels.rightView());
}

bool pageLive(const PanelLayout& panels, PanelId side) noexcept {
  if (side == PanelId::right) return panels.right().visible && panels.rightPanel().width >= 1;
  return panels.sidebarPanel().width >= 1;
}

const PanelRow* rowOfToggle(input::AppAction action) noexcept {
  const auto it = std::ranges::find(kRows, std::optional(action), &PanelRow::toggle);
  return it == kRows.end() ? nullptr : &*it;
}

const PanelRow* rowOfItem(ui::ActivityBar::Item item) noexcept {
  const auto it = std::ranges::find(kRows, item, &PanelRow::item);
  return it == kRows.end() ? nullptr : &*it;
}

const PanelRow* rowNamed(PanelId side, std::string_view name) noexcept {
  const auto it = std::ranges::find_if(kRows, [&](const PanelRow& r) { return r.side == side && r.workspace_name == name; });
  return it == kRows.end() ? nullptr : &*it;
}

}  // namespace panel_table

}  // namespace app
