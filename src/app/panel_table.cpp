// The panels' pages: each page's adapter from its ui view to the
// application (the side panels' pages, then the editor panel's), then the
// view behind each of the table's rows (app/panel_rows.h).
#include "app/panel_table.h"

#include <algorithm>
#include <array>

#include "app/diagnostics_hover.h"
#include "app/documents.h"
#include "app/file_actions.h"
#include "app/file_ops.h"
#include "app/hover_popup.h"
#include "app/input_state.h"
#include "app/layer_hosts.h"
#include "app/locale_operations.h"
#include "app/panel_views.h"
#include "app/project_model.h"
#include "app/projects.h"
#include "app/qorl_playback.h"
#include "app/chrome.h"
#include "app/tab_manager.h"
#include "app/window_layout.h"
#include "config/files.h"
#include "editor/code_editor.h"
#include "editor/render.h"
#include "editor/viewport.h"
#include "input/command_queue.h"
#include "input/key_bindings.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "ui/menu.h"

namespace app {

namespace {

using platform::Event;
using Tip = PanelPageView::Tip;
using Placement = ui::Tooltip::Placement;

const rendering::font::Atlas* pageUiFont(const PageContext& ctx) { return ctx.screen.canvas->fontAtlas(rendering::FontSlot::ui); }

// A toolbar control's tooltip shows below it.
std::optional<Tip> below(const std::optional<ui::TooltipAnchor>& tip) {
  if (!tip) return std::nullopt;
  return Tip{*tip, Placement::below};
}

// The UI font can be absent, and the 14-point fallback then keeps wheel steps from needing it.
float uiLineHeight(const PageContext& ctx) {
  const auto* font = pageUiFont(ctx);
  return font ? font->lineHeight() : layout::kFallbackLineHeight;
}

// Scroll = clamp(scroll + step, 0, max(content - visible + margin, 0)).
void scrollBy(float& scroll, float step, float content, float visible, float margin) {
  // With content 1000, visible 400 and margin 50 the scroll ends at 650, so 630 + 42 stops there.
  // The inner max keeps the upper bound at 0 when the content fits, which std::clamp needs, as its
  // bounds must not cross.
  scroll = std::clamp(scroll + step, 0.0f, std::max(content - visible + margin, 0.0f));
}

// Whether a press at x lies in the 8-point scrollbar strip of a panel whose
// content is taller than its visible height.
bool inScrollbar(const ui::Panel& p, float x, float content, float header) noexcept {
  // A panel at x 1000 and 300 wide has its strip at 1292 <= x < 1300. The header is taken off the
  // visible height, so with height 600 and header 40 a content of 580 already counts as
  // scrollable. Only x is tested; the caller must know that the press is on the panel.
  return content > static_cast<float>(p.height) - header && x >= static_cast<float>(p.x + p.width) - 8.0f &&
         x < static_cast<float>(p.x + p.width);
}

// Files, Actors and Locations: the file tree, rooted where the page says.
class TreePage final : public PanelPageView {
 public:
  Result<void> paint(const PageContext& ctx, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    return ctx.screen.views.file_tree.paint(canvas, area, theme);
  }
  float contentHeight(const PageContext& ctx) const override { return ctx.screen.views.file_tree.contentHeight(pageUiFont(ctx)); }
  void press(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    // Set before the click is handled, whatever it hits, because motion passes this flag on to
    // tell a drag with the button down from a plain hover.
    ctx.screen.input.tree_button_held = true;
    // The tree resolves the click itself and hands back only what needs the application: opening a
    // file or creating an entry at the selection. Other kinds end here.
    const ui::FileTreeClick click = ctx.screen.views.file_tree.handleClick(e.clicks, e.mods, area, pageUiFont(ctx), e.x, e.y);
    switch (click.kind) {
      case ui::FileTreeClick::Kind::open_entry: (void)ctx.documents.open(std::string(click.path)); break;
      case ui::FileTreeClick::Kind::create_file: ctx.file_actions.createFileInTreeSelection(); break;
      case ui::FileTreeClick::Kind::create_folder: ctx.file_actions.createFolderInTreeSelection(); break;
      default: break;
    }
  }
  void motion(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    ctx.screen.views.file_tree.handleMouseMove(ctx.screen.input.tree_button_held, area, pageUiFont(ctx), e.x, e.y);
  }
  std::optional<Tip> tooltip(const PageContext& ctx, const ui::Panel& panel, float, float) const override {
    // The pointer's position goes unused: the tree already knows the hovered button from the last
    // motion, so a tooltip depends on motion having run.
    const auto button = ctx.screen.views.file_tree.hoveredButton();
    return below(button ? ui::FileTree::tooltipInfo(*button, ui::ViewArea::fromPanel(panel)) : std::nullopt);
  }
  // A row's menu, inside the panel's border.
  void rightClick(const PageContext& ctx, const ui::Panel& sb, float x, float y) const override {
    const float sbb = sb.border_width;
    // With x 50, width 200 and a border of 1, presses from 51 up to but not including 249 pass.
    // The x test matters because the row lookup below takes only y and would match a press on the
    // border too.
    if (x < static_cast<float>(sb.x) + sbb || x >= static_cast<float>(sb.x + sb.width) - sbb ||
        y < static_cast<float>(sb.y) + sbb || y >= static_cast<float>(sb.y + sb.height) - sbb) {
      return;
    }
    const ui::ViewArea area = ui::ViewArea::fromPanel(sb);
    if (auto row = ctx.screen.views.file_tree.hitTestEntry(area, pageUiFont(ctx), y)) {
      // The row becomes the sole selection and its path is stored before the menu opens, so the
      // marked row and the path the menu holds are the same entry.
      ctx.screen.views.file_tree.selectOnly(*row);
      ctx.screen.overlays.context_menu.context_path = ctx.screen.views.file_tree.entries()[*row].path;
      ctx.screen.overlays.context_menu.openTable(ui::ContextMenu::file_items, x, y);
    }
  }
};

class SearchPage final : public PanelPageView {
 public:
  Result<void> paint(const PageContext& ctx, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    return ctx.screen.views.search.paint(canvas, area, theme);
  }
  float contentHeight(const PageContext& ctx) const override { return ctx.screen.views.search.contentHeight(pageUiFont(ctx)); }
  // Only the scrollbar test in pressPanel uses this: the header takes up part of the panel's
  // height, so results overflow sooner than the full height suggests.
  float scrollbarHeader(const ui::Panel& panel) const noexcept override { return panel.header_height; }
  void key(const PageContext& ctx, const Event& e, input::Modifiers) const override {
    // The page can have the keyboard while its fields do not; keys are then dropped instead of
    // editing a query nobody is typing in.
    if (!ctx.screen.views.search.focused) return;
    // The scancode is read without a test, so key must be called only with events that carry one.
    // This holds for the other pages' key methods as well.
    if (*e.scancode == input::scancode::return_) {
      // Open tabs are searched in their current text, so a result names
      // the line the tab shows and a click lands on it (a tab still
      // loading its file has no text yet: the file is read instead).
      if (!ctx.project.root()) return;
      // The callback answers for one path at a time: true means that text now holds the tab's
      // current contents, false that the search has to read the file. Both the index and the
      // buffer are tested, since a path may have no tab and a tab may have no buffer.
      ctx.screen.views.search.search(*ctx.project.root(), [&ctx](std::string_view path, std::string& text) {
        const auto index = ctx.docs.tabs.bar().findById(path);
        const core::TextBuffer* buffer = index ? ctx.docs.tabs.buffer(*index) : nullptr;
        if (!buffer || ctx.docs.tabs.loading(*index)) return false;
        text = buffer->text();
        return true;
      });
    } else if (*e.scancode != input::scancode::escape) {
      // Escape is kept out of the query field, and Return never gets here because it runs the
      // search.
      ctx.screen.views.search.query.handleKeyDown(*e.scancode, e.mods, ctx.screen.host->clipboard());
    }
  }
  void text(const PageContext& ctx, std::string_view text) const override { ctx.screen.views.search.handleTextInput(text); }
  void press(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    const ui::SearchClick click = ctx.screen.views.search.handleClick(area, *ctx.screen.canvas, e.mods, e.x, e.y);
    if (click.kind == ui::SearchClick::Kind::open_match) {
      // The match's line is passed on as it is, counted from 1, since openRequested takes one off;
      // the start is used as a column counted from 0.
      openRequested(ctx, std::string(click.path), click.line, click.start);
    }
  }
  void motion(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    ctx.screen.views.search.handleMouseMove(area, *ctx.screen.canvas, e.x, e.y);
  }
  std::optional<Tip> tooltip(const PageContext& ctx, const ui::Panel& panel, float, float) const override {
    const auto toggle = ctx.screen.views.search.hoveredToggle;
    return below(toggle ? ui::SearchView::tooltipInfo(*toggle, ui::ViewArea::fromPanel(panel)) : std::nullopt);
  }
};

class StoryPage final : public PanelPageView {
 public:
  Result<void> paint(const PageContext& ctx, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    return ctx.screen.views.story.paint(canvas, area, theme);
  }
  float contentHeight(const PageContext& ctx) const override { return ctx.screen.views.story.contentHeight(*ctx.screen.canvas); }
  void key(const PageContext& ctx, const Event& e, input::Modifiers) const override {
    // Escape ends a running story; otherwise it hands the keyboard back to
    // the editor the story took it from.
    if (*e.scancode == input::scancode::escape && ctx.screen.views.story.running()) {
      ctx.screen.views.story.stop();
    } else if (*e.scancode == input::scancode::escape) {
      ctx.screen.panels.focus(PanelId::editor);
    } else {
      // Every key but Escape goes to the story view, whether a story is running or not.
      ctx.screen.views.story.handleKeyDown(*e.scancode);
    }
  }
  void press(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    ctx.screen.views.story.handleMouseDown(area, e.x, e.y);
  }
  void motion(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    ctx.screen.views.story.handleMouseMove(area, e.x, e.y);
  }
  bool wheel(const PageContext& ctx, const ui::ViewArea&, const Event&) const override {
    // The writer's scroll wins over the page's easing to its end.
    ctx.screen.views.story.auto_scrolling = false;
    // False leaves the wheel to wheelPanel, which goes on to scroll the page; this override exists
    // only for its side effect on the easing.
    return false;
  }
  std::optional<Tip> tooltip(const PageContext& ctx, const ui::Panel& panel, float, float) const override {
    const auto button = ctx.screen.views.story.hovered_button;
    return below(button ? ctx.screen.views.story.tooltipInfo(*button, panel.bounds()) : std::nullopt);
  }
};

// A page of rows with a text field and a scrollbar: the Test and State
// views, which take the same calls (`view` is the member of the panel views).
template <auto view>
class FieldPage : public PanelPageView {
 public:
  Result<void> paint(const PageContext& ctx, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    // The view is painted first so that the scrollbar lies on top of it. A failed paint returns
    // its error at once and no scrollbar is drawn.
    MIRVEL_TRY((ctx.screen.views.*view).paint(canvas, area, theme));
    // The right panel is named directly, so a page made from this template works only in a row of
    // that side.
    return ctx.screen.panels.rightPanel().paintScrollbar(canvas, contentHeight(ctx), theme);
  }
  float contentHeight(const PageContext& ctx) const override { return (ctx.screen.views.*view).contentHeight(*ctx.screen.canvas); }
  void key(const PageContext& ctx, const Event& e, input::Modifiers) const override {
    (ctx.screen.views.*view).handleKeyDown(*e.scancode, e.mods, ctx.screen.host->clipboard());
  }
  // Typed text arrives apart from key presses: key handles editing keys and the clipboard, while
  // text brings the characters themselves.
  void text(const PageContext& ctx, std::string_view text) const override { (ctx.screen.views.*view).handleTextInput(text); }
  void press(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    (ctx.screen.views.*view).handleMouseDown(area, *ctx.screen.canvas, e.x, e.y);
  }
  void motion(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    (ctx.screen.views.*view).handleMouseMove(area, *ctx.screen.canvas, e.x, e.y);
  }
};

using TestPage = FieldPage<&PanelViews::test>;

// A press on a project bough's visit row opens its file there.
class StatePage final : public FieldPage<&PanelViews::state> {
 public:
  void press(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    // The base class must handle the press first: the request read below is the one the view holds
    // once the press has been dealt with.
    FieldPage::press(ctx, area, e);
    // Exchanging the request for an empty one uses it up, so a later press elsewhere in the view
    // does not open the same file again.
    if (auto request = std::exchange(ctx.screen.views.state.open_request, std::nullopt)) {
      openRequested(ctx, request->path, request->line, 0);
    }
  }
};

class FlowGraphPanelPage final : public PanelPageView {
 public:
  Result<void> paint(const PageContext& ctx, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    // Refreshed before painting, so the frame shows the refreshed graph and not the one from the
    // frame before.
    ctx.screen.views.flow_graph.refreshShown();
    return ctx.screen.views.flow_graph.view.paint(canvas, area, theme);
  }
  float contentHeight(const PageContext& ctx) const override { return ctx.screen.views.flow_graph.view.contentHeight(*ctx.screen.canvas); }
  void press(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    using Click = ui::FlowGraphView::ToolbarClick;
    // The toolbar gets the press first, and only a press that misses it reaches the graph, so a
    // button never also grabs what lies beneath it.
    const Click answer = ctx.screen.views.flow_graph.view.handleToolbarClick(area, *ctx.screen.canvas, e.x, e.y);
    // A changed scope rebuilds the graph once the project analysis hands it over.
    if (answer == Click::scope_changed) ctx.screen.views.flow_graph.rebuild();
    if (answer == Click::missed) {
      // The space bar's state is read from the keyboard at the moment of the press, since the
      // mouse event is not where this code looks for it.
      ctx.screen.views.flow_graph.view.handleMouseDown(area, *ctx.screen.canvas, e.x, e.y, platform::keyHeld(input::scancode::space));
    }
  }
  void motion(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    ctx.screen.views.flow_graph.view.handleMouseMove(area, *ctx.screen.canvas, e.x, e.y);
  }
  bool wheel(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    // The graph zooms with Ctrl; any other wheel scrolls the panel.
    return ctx.screen.views.flow_graph.view.handleWheel(
        area, *ctx.screen.canvas, input::modifiersFromKeys(e.keys.shift, e.keys.ctrl, e.keys.alt, e.keys.super_), e.wheel_y);
  }
  std::optional<Tip> tooltip(const PageContext& ctx, const ui::Panel& panel, float x, float y) const override {
    // Unlike the tree and search pages, which read a stored hover, this one tests the given
    // position afresh, so it needs x and y in the same coordinates as the view area.
    auto tip = ctx.screen.views.flow_graph.view.hitTestTooltip(ui::ViewArea::fromPanel(panel), *ctx.screen.canvas, x, y);
    if (!tip) return std::nullopt;
    return Tip{*tip, ui::FlowGraphView::kTooltipPlacement};
  }
};

class LocalePage final : public PanelPageView {
 public:
  Result<void> paint(const PageContext& ctx, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override {
    // Statistics put off until now are brought up to date before painting and before the content
    // height is measured for the scrollbar.
    ctx.screen.views.locale.refreshDeferredStats();
    MIRVEL_TRY(ctx.screen.views.locale.paint(canvas, area, theme));
    return ctx.screen.panels.rightPanel().paintScrollbar(canvas, contentHeight(ctx), theme);
  }
  float contentHeight(const PageContext& ctx) const override {
    // The height depends on the width available, so the area's inner width is passed, not the
    // panel's outer one. Presses, drags and the wheel all get the same measure through this
    // method.
    return ctx.screen.views.locale.contentHeight(*ctx.screen.canvas, ui::ViewArea::fromPanel(ctx.screen.panels.rightPanel()).bounds.width);
  }
  void press(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    // The view only names the action, if the press hit one; running it is left to the locale
    // commands.
    if (auto action = ctx.screen.views.locale.handleMouseDown(area, *ctx.screen.canvas, e.x, e.y)) ctx.locale_commands.run(*action);
  }
  void motion(const PageContext& ctx, const ui::ViewArea& area, const Event& e) const override {
    ctx.screen.views.locale.handleMouseMove(area, *ctx.screen.canvas, e.x, e.y);
  }
};

// The editor panel: the tab strip across its top, the find bar under it,
// then the editor on the active tab, or the welcome page without a project.
class EditorPage final : public PanelPageView {
 public:
  Result<void> paint(const PageContext& ctx, rendering::Canvas& canvas, const ui::ViewArea& area,
                     const config::Theme& theme) const override;
  // Three cases: the active tab's text, nothing for an open project without an active tab, and the
  // welcome page otherwise. The 0 in the middle case means that there is nothing to scroll.
  float contentHeight(const PageContext& ctx) const override {
    if (ctx.docs.tabs.hasActive()) return ctx.layout.editorContentHeight();
    if (ctx.project.isOpen()) return 0.0f;
    return ctx.screen.views.welcome.contentHeight(welcomeRect(ctx), ui::WelcomeMetrics::from(*ctx.screen.canvas));
  }
  void key(const PageContext& ctx, const Event& e, input::Modifiers mods) const override {
    // Without an active tab there is no text for the key to act on, so it is dropped; text does
    // the same.
    if (!ctx.docs.tabs.hasActive()) return;
    ctx.docs.editor->handleKeyDown(*e.scancode, mods);
    ctx.layout.followEditorPageMove();
  }
  void text(const PageContext& ctx, std::string_view text) const override {
    if (!ctx.docs.tabs.hasActive()) return;
    ctx.docs.editor->handleTextInput(text);
    // Typing moves the cursor, so the view follows it, even if the user had scrolled away.
    ctx.layout.revealPrimaryCursor();
  }
  // The editor panel replaces the base class's press, pointer and wheel handling outright. Its
  // scroll belongs to the code editor or the welcome view, not to the panel, and a strip and a bar
  // lie above its content.
  void pressPanel(const PageContext& ctx, ui::Panel& panel, const Event& e) const override;
  void followPointer(const PageContext& ctx, ui::Panel& panel, bool live, const Event& e) const override;
  void wheelPanel(const PageContext& ctx, ui::Panel& panel, const Event& e) const override;
  std::optional<Tip> tooltip(const PageContext& ctx, const ui::Panel& panel, float x, float y) const override;
  void rightClick(const PageContext& ctx, const ui::Panel& panel, float x, float y) const override;

 private:
  // In a tiny panel the border, tab strip and find bar can use up more than there is, so negative
  // sizes become 0: a width of 0 with a border of 1 would otherwise give -2.
  static editor::Rect editorRect(const PageContext& ctx) noexcept {
    const ui::Rect r = ctx.layout.editorContentRectWithTabs();
    return {r.x, r.y, std::max(r.width, 0.0f), std::max(r.height, 0.0f)};
  }
  static const rendering::font::Atlas* codeFont(const PageContext& ctx) {
    return ctx.screen.canvas->fontAtlas(rendering::FontSlot::code);
  }
  // The welcome page's rectangle (the editor panel's inner rectangle).
  static ui::Rect welcomeRect(const PageContext& ctx) noexcept {
    // The tab strip's height is not taken off here: the welcome page uses the whole inside of the
    // border.
    const ui::Panel& p = ctx.screen.panels.editorPanel();
    const float b = p.border_width;
    return {static_cast<float>(p.x) + b, static_cast<float>(p.y) + b,
            std::max(static_cast<float>(p.width) - 2 * b, 0.0f), std::max(static_cast<float>(p.height) - 2 * b, 0.0f)};
  }
  static void pressOnWelcome(const PageContext& ctx, ui::Panel& p, const Event& e);
};

Result<void> EditorPage::paint(const PageContext& ctx, rendering::Canvas& canvas, const ui::ViewArea& area,
                               const config::Theme& theme) const {
  (void)area;
  // The passed area is left aside because the strip, bar and text each need their own rectangle,
  // worked out here from the panel and its border.
  const ui::Panel& p = ctx.screen.panels.editorPanel();
  const float b = p.border_width;
  const float x = static_cast<float>(p.x) + b;
  const float y = static_cast<float>(p.y) + b;
  const float w = static_cast<float>(p.width) - 2 * b;
  const float h = static_cast<float>(p.height) - 2 * b;
  // The strip depends on tabs existing, not on one being active, which is the same test pressPanel
  // makes before it gives a press to the strip.
  if (!ctx.docs.tabs.bar().tabs.empty()) {
    MIRVEL_TRY(render::paintTabBar(canvas, ctx.layout.tabStripRect(), ctx.docs.tabs.bar(), ctx.screen.input));
  }
  const editor::FindReplaceBar& bar = ctx.docs.editor->findBar();
  // The same strip and layout the bar's presses are tested against.
  if (const auto box = bar.open ? ctx.layout.findBarBox() : std::nullopt) MIRVEL_TRY(bar.paint(canvas, *box, theme));
  // An open find bar pushes the text down by its height and shortens it by as much, so the bar
  // covers no line.
  const float f = bar.open ? bar.height() : 0.0f;
  float content = 0.0f;
  bool scrollbar = true;
  if (ctx.docs.tabs.hasActive()) {
    const editor::Rect rect{x, y + ui::metrics::kTabStripHeight + f, std::max(w, 0.0f),
                            std::max(h - ui::metrics::kTabStripHeight - f, 0.0f)};
    // The one place the code editor is drawn into its rectangle, with its
    // own scroll.
    MIRVEL_TRY(editor::render::render(*ctx.docs.editor, canvas, rect, ctx.docs.editor->scroll()));
    content = ctx.layout.editorContentHeight();
    // The minimap stands in for the scrollbar at the right edge, so only one of them is painted.
    scrollbar = !ctx.docs.editor->minimapState().visible;
  } else if (ctx.project.isOpen()) {
    scrollbar = false;
  } else if (canvas.fontAtlas(rendering::FontSlot::ui) != nullptr) {
    const ui::Rect rect{x, y, std::max(w, 0.0f), std::max(h, 0.0f)};
    // Milliseconds become whole seconds: 5500 gives 5. The welcome view gets its clock here,
    // before it paints.
    ctx.screen.views.welcome.now_unix = static_cast<std::int64_t>(ctx.screen.frame_time_ms / 1000);
    const ui::ViewArea welcome = ui::ViewArea::fromRect(rect, 0, 0, ctx.screen.views.welcome.scroll);
    MIRVEL_TRY(ctx.screen.views.welcome.paint(canvas, welcome, theme));
    content = ctx.screen.views.welcome.contentHeight(rect, ui::WelcomeMetrics::from(canvas));
  }
  if (scrollbar) {
    // The scrollbar is painted from a copy carrying the scroll of the editor or the welcome page.
    // The panel's own value may be out of date, and painting must not change it.
    ui::Panel shown = p;
    shown.scroll = ctx.docs.tabs.hasActive() ? ctx.docs.editor->scroll() : ctx.screen.views.welcome.scroll;
    MIRVEL_TRY(shown.paintScrollbar(canvas, content, theme));
  }
  return {};
}

// The order of the tests decides who gets a press: tab strip, find bar, welcome page, minimap,
// scrollbar, status bar, then gutter and text. Each one returns once it takes the press, so moving
// a test changes what an overlapping spot does.
void EditorPage::pressPanel(const PageContext& ctx, ui::Panel& p, const Event& e) const {
  editor::CodeEditor& ed = *ctx.docs.editor;
  const ui::Rect strip = ctx.layout.tabStripRect();
  // Only y is compared, so the empty stretch beside the tabs also counts as the strip and swallows
  // the press.
  if (!ctx.docs.tabs.bar().tabs.empty() && e.y >= strip.y && e.y < strip.y + strip.height) {
    if (auto click = ctx.docs.tabs.bar().handleClick(strip, *ctx.screen.canvas, e.x, e.y)) {
      // Any click kind other than activate closes the tab, so a new kind would need a branch of
      // its own here.
      if (click->kind == ui::TabBar::ClickKind::activate) ctx.documents.switchTo(click->index);
      else ctx.documents.close(click->index);
    }
    return;
  }
  // The find bar takes every press on its strip, hit or not: none reaches
  // the text under it, and a field keeps the keys.
  if (auto bar = ctx.layout.findBarBox(); bar && ctx.docs.tabs.hasActive() && bar->contains(e.x, e.y)) {
    using editor::FindBarClick;
    const auto click = ed.handleFindBarMouseDown(*bar, *ctx.screen.canvas, e.x, e.y, e.keys.shift);
    // A replacement can move the cursor out of sight, so the view follows it; the bar's other
    // clicks leave the scroll alone.
    if (click == FindBarClick::replace || click == FindBarClick::replace_all) ctx.layout.revealPrimaryCursor();
    if (click == FindBarClick::close) ctx.screen.overlays.tooltip.hide();  // its button is gone
    return;
  }
  if (!ctx.docs.tabs.hasActive()) {
    // An open project without an active tab shows an empty panel, and a press there does nothing.
    if (!ctx.project.isOpen()) pressOnWelcome(ctx, p, e);
    return;
  }
  const editor::Rect rect = editorRect(ctx);
  const auto* font = codeFont(ctx);
  const float right = static_cast<float>(p.x + p.width);
  // Tested before the scrollbar because both lie against the panel's right edge; a press on a
  // visible minimap must not start a scrollbar drag.
  if (ed.minimapState().visible && e.x >= right - editor::geometry::kMinimapWidth && e.x < right &&
      e.y >= ed.minimapState().strip_y && e.y < ed.minimapState().strip_y + ed.minimapState().strip_height) {
    (void)ed.minimapPointer(e.y, true);
    return;
  }
  const float content = ctx.layout.editorContentHeight();
  if (inScrollbar(p, e.x, content, p.header_height)) {
    // The panel's scrollbar moves the editor's scroll.
    p.scroll = ed.scroll();
    p.handleScrollbarMouseDown(e.y, content);
    ed.scrollTo(p.scroll);
    return;
  }
  // A click on the status bar returns before the find bar loses its focus, so a search field keeps
  // the keyboard.
  if (ed.handleStatusBarClick(e.x, e.y)) return;
  // From here on the press belongs to the gutter or the text, so typing must go there and no
  // longer to a find field.
  ed.unfocusFindBar();
  const editor::CodeEditor::Hit hit = ed.hitTest(rect, font, e.x, e.y, ed.scroll());
  // A press on a line pinned at the top jumps to the real line: the cursor goes to its start
  // without a selection and the view scrolls to it.
  if (auto line = hit.sticky_line) {
    core::Cursor& c = ed.buffer().primary();
    c.line = *line;
    c.col = 0;
    c.clearAnchor();
    editor::CodeEditor::Pointer pointer = ed.pointer();
    // The scroll below moves other text under the pointer, so the remembered text position no
    // longer holds and is cleared. The next motion sets it again.
    pointer.text_pos.reset();
    ed.setPointer(pointer);
    // Both depend on the cursor, which was changed directly through the buffer, so they are
    // brought up to date by hand after the move.
    ed.updateBracketMatch();
    ed.resetCaret();
    // Wrapped lines take more than one row, so the line number cannot be used as a row; the wrap
    // map turns it into the first row of that line.
    const std::size_t row = editor::Viewport::rowOf(ed.wrapMap(), *line, 0);
    // The line ends up one row below the top: row 12 at a height of 20 scrolls to 220. Row 0 needs
    // its own case, since row - 1 is unsigned and would wrap to a huge number.
    ed.scrollTo(row == 0 ? 0.0f : ctx.layout.codeLineHeight() * static_cast<float>(row - 1));
    return;
  }
  bool handled = false;
  if (hit.zone == editor::HitZone::gutter) {
    handled = ed.handleGutterClick(rect, font, e.keys.alt, e.x, e.y, ed.scroll());
    // Play and test requests are taken from the command queue right after the gutter click, so
    // they run with this press; taking one also removes it.
    if (auto line = ctx.screen.commands.takePlayFromLine()) ctx.playback.playFromLine(*line);
    if (auto line = ctx.screen.commands.takeTestFromLine()) ctx.playback.testFromLine(*line);
  } else {
    handled = ed.handleMouseDown(rect, font, e.keys.shift, e.keys.ctrl, e.x, e.y, ed.scroll());
  }
  // The view moves to the cursor only if the editor did not report the press as handled.
  if (!handled) ctx.layout.revealPrimaryCursor();
}

void EditorPage::pressOnWelcome(const PageContext& ctx, ui::Panel& p, const Event& e) {
  const ui::Rect rect = welcomeRect(ctx);
  const auto metrics = ui::WelcomeMetrics::from(*ctx.screen.canvas);
  const float content = ctx.screen.views.welcome.contentHeight(rect, metrics);
  // The welcome page has no header, so the panel's full height counts as visible.
  if (inScrollbar(p, e.x, content, 0.0f)) {
    // Same borrowing as for the editor: the scroll is lent to the panel, moved there and stored
    // back in the welcome view.
    p.scroll = ctx.screen.views.welcome.scroll;
    p.handleScrollbarMouseDown(e.y, content);
    ctx.screen.views.welcome.scroll = p.scroll;
    return;
  }
  const ui::WelcomeAction action =
      ctx.screen.views.welcome.handleMouseDown(ui::ViewArea::fromRect(rect, 0, 0, ctx.screen.views.welcome.scroll), metrics, e.x, e.y);
  switch (action.kind) {
    case ui::WelcomeHitKind::new_project: ctx.projects.create(); break;
    case ui::WelcomeHitKind::open_project: ctx.projects.showFolderPicker(); break;
    // The tour is posted as a command for the queue, while the project actions are called
    // directly.
    case ui::WelcomeHitKind::take_tour: ctx.screen.commands.post(input::Command::startTour); break;
    case ui::WelcomeHitKind::card: ctx.projects.openPath(action.path); break;
    default: break;
  }
}

void EditorPage::followPointer(const PageContext& ctx, ui::Panel& ep, bool live, const Event& e) const {
  (void)live;
  rendering::Canvas& canvas = *ctx.screen.canvas;
  // Only a press that began on a tab needs following here; a plain hover over the strip is not
  // passed on.
  if (ctx.docs.tabs.bar().pressed) ctx.docs.tabs.bar().handleMouseMove(ctx.layout.tabStripRect(), canvas, e.x, e.y);
  // A scrollbar drag goes on wherever the pointer is, since no hover test guards it. Whether a tab
  // is active decides whose scroll the panel borrows.
  if (ep.dragging) {
    if (ctx.docs.tabs.hasActive()) {
      ep.scroll = ctx.docs.editor->scroll();
      ep.handleScrollbarDrag(e.y, ctx.layout.editorContentHeight());
      ctx.docs.editor->scrollTo(ep.scroll);
    } else {
      const ui::Rect rect = welcomeRect(ctx);
      ep.scroll = ctx.screen.views.welcome.scroll;
      ep.handleScrollbarDrag(e.y, ctx.screen.views.welcome.contentHeight(rect, ui::WelcomeMetrics::from(canvas)));
      ctx.screen.views.welcome.scroll = ep.scroll;
    }
  }
  editor::CodeEditor& ed = *ctx.docs.editor;
  if (!ctx.docs.tabs.hasActive()) {
    ui::WelcomeView& welcome = ctx.screen.views.welcome;
    if (!ctx.project.isOpen() && ctx.screen.panels.hovered() == PanelId::editor) {
      welcome.handleMouseMove(ui::ViewArea::fromRect(welcomeRect(ctx), 0, 0, welcome.scroll),
                              ui::WelcomeMetrics::from(canvas), e.x, e.y);
    } else {
      // A position far outside any page clears the welcome view's hover when the pointer is over
      // another panel or a project is open.
      welcome.handleMouseMove(ui::ViewArea::fromRect(welcomeRect(ctx), 0, 0, 0), ui::WelcomeMetrics::from(canvas),
                              -1e9f, -1e9f);
    }
    return;
  }
  (void)ed.minimapPointer(e.y, false);
  const editor::Rect rect = editorRect(ctx);
  const auto* font = codeFont(ctx);
  const editor::CodeEditor::Hit hit = ed.hitTest(rect, font, e.x, e.y, ed.scroll());
  // The pointer record is copied, changed and set back as a whole, so fields not touched here,
  // such as the running selection, survive the motion.
  editor::CodeEditor::Pointer pointer = ed.pointer();
  pointer.sticky_row = hit.sticky_row;
  const bool over = ctx.screen.panels.hovered() == PanelId::editor;
  // Off the panel, the zone is treated as the top margin, which leads to the last branch and
  // clears both hover positions.
  const editor::HitZone zone = over ? hit.zone : editor::HitZone::top_margin;
  if (over && zone == editor::HitZone::text) {
    pointer.text_pos = ed.screenToTextPos(rect, font, e.x, e.y, ed.scroll());
    // Text and gutter hovers exclude each other, so entering the text drops the gutter line.
    pointer.gutter_line.reset();
    ed.setPointer(pointer);
    diagnostics_hover::requestDiagPeekHover(ctx.hover.context());
    diagnostics_hover::requestHoverPopup(ctx.hover.context());
  } else if (over && zone == editor::HitZone::gutter) {
    pointer.text_pos.reset();
    const float gutter = ed.margins(rect, font).gutter_width;
    // Only the line is wanted, so the probe goes 1000 points to the right of the gutter, where the
    // position counts as text. With the rectangle at 200 and a gutter of 50 it lies at x = 1250.
    if (auto pos = ed.screenToTextPos(rect, font, rect.x + gutter + 1000.0f, e.y, ed.scroll())) {
      pointer.gutter_line = pos->line;
    }
    ed.setPointer(pointer);
    ctx.screen.overlays.hover_popup.changed = true;
  } else {
    pointer.text_pos.reset();
    pointer.gutter_line.reset();
    ed.setPointer(pointer);
    ctx.screen.overlays.hover_popup.changed = true;
  }
  // No hover test here: a selection that began in the text keeps growing when the pointer leaves
  // the panel, and the view scrolls along with the cursor.
  if (ed.pointer().selecting) {
    ed.handleMouseDrag(rect, font, e.x, e.y, ed.scroll());
    ctx.layout.revealPrimaryCursor();
  }
  // Hover over the bar's controls, or a field's drag selection.
  if (auto bar = ctx.layout.findBarBox()) ed.handleFindBarMouseMove(*bar, canvas, e.x, e.y);
}

void EditorPage::wheelPanel(const PageContext& ctx, ui::Panel& p, const Event& e) const {
  if (ctx.docs.tabs.hasActive()) {
    const float line = ctx.layout.codeLineHeight();
    float scroll = ctx.docs.editor->scroll();
    // One notch moves three lines: with a line height of 20, a wheel_y of -1 scrolls down 60. The
    // margin of five lines lets the end of the text rise 100 points above the panel's bottom.
    scrollBy(scroll, -e.wheel_y * line * 3.0f, ctx.layout.editorContentHeight(), static_cast<float>(p.height), 5.0f * line);
    ctx.docs.editor->scrollTo(scroll);
  } else if (!ctx.project.isOpen()) {
    const float line = uiLineHeight(ctx);
    // Here contentHeight gives the welcome page's height, as neither a tab nor a project is open.
    // With a project open and no active tab the wheel does nothing.
    scrollBy(ctx.screen.views.welcome.scroll, -e.wheel_y * line * 3.0f, contentHeight(ctx), static_cast<float>(p.height),
             5.0f * line);
  }
}

std::optional<Tip> EditorPage::tooltip(const PageContext& ctx, const ui::Panel& panel, float x, float y) const {
  (void)panel, (void)x, (void)y;
  // The find bar is the only source of tooltips in this panel; it answers from its own hover
  // state, so x and y are not needed.
  if (!ctx.docs.tabs.hasActive()) return std::nullopt;
  const auto bar = ctx.layout.findBarBox();
  const auto tip = bar ? ctx.docs.editor->findBarTooltip(*bar, *ctx.screen.canvas) : std::nullopt;
  if (!tip) return std::nullopt;
  return Tip{*tip, Placement::below};
}

void EditorPage::rightClick(const PageContext& ctx, const ui::Panel& ep, float x, float y) const {
  (void)ep;
  const ui::Rect strip = ctx.layout.tabStripRect();
  // Everything above the strip's lower edge ends here, so a right click beside the tabs opens no
  // menu at all.
  if (y < strip.y + strip.height) {
    if (auto tab = ctx.docs.tabs.bar().hitTestTab(strip, *ctx.screen.canvas, x, y)) {
      // The tab's index goes to both the menu and the tab manager before the menu opens, and the
      // two must name the same tab.
      ctx.screen.overlays.context_menu.tab_index = *tab;
      ctx.docs.tabs.context_tab = *tab;
      ctx.screen.overlays.context_menu.openTable(ui::ContextMenu::tab_items, x, y);
    }
    return;
  }
  if (!ctx.docs.tabs.hasActive()) return;
  if (auto bar = ctx.layout.findBarBox(); bar && bar->contains(x, y)) return;  // the editor's menu is not the bar's
  const editor::Rect rect = editorRect(ctx);
  if (ctx.docs.editor->hitTest(rect, codeFont(ctx), x, y, ctx.docs.editor->scroll()).zone == editor::HitZone::gutter) {
    ctx.screen.overlays.context_menu.openTable(ui::ContextMenu::gutter_items, x, y);
    return;
  }
  // The identifier under the pointer, when the index knows it as a speaker,
  // offers its actor note.
  std::optional<std::string> actor;
  bool noteExists = false;
  // Without an index no speaker is known, so the editor's menu opens without the actor entry.
  if (ctx.project.index()) {
    const std::string name(
        ctx.docs.editor->identifierAt(rect, codeFont(ctx), x, y, ctx.docs.editor->scroll()));
    if (!name.empty() && ctx.project.index()->speakers.contains(name)) {
      // A missing root gives false before a path is built. Otherwise the note counts as existing
      // when a file for this speaker is found in the project's .mirvel/actors folder.
      noteExists = ctx.project.root() &&
                   file_ops::findActorFile(config::files::joinPath({*ctx.project.root(), ".mirvel", "actors"}), name);
      actor = name;
    }
  }
  // The view points into the local string, which lives until this call returns; the menu must not
  // rely on that view afterwards.
  ctx.screen.overlays.context_menu.openEditorMenu(actor ? std::optional<std::string_view>(*actor) : std::nullopt, noteExists, x, y);
}

// The pages hold no data: whatever they read or change comes through the PageContext. That is why
// one constant of each is enough, and why the tree page can serve three rows.
constexpr TreePage kTreePage{};
constexpr EditorPage kEditorPage{};
constexpr SearchPage kSearchPage{};
constexpr StoryPage kStoryPage{};
constexpr TestPage kTestPage{};
constexpr StatePage kStatePage{};
constexpr FlowGraphPanelPage kFlowGraphPage{};
constexpr LocalePage kLocalePage{};

// The view behind each row, in the rows' order.
constexpr std::array<const PanelPageView*, panel_table::kRowCount> kPages = {
    &kTreePage,  &kTreePage, &kTreePage,  &kSearchPage,     // Files, Actors, Locations, Search
    &kStoryPage, &kTestPage, &kStatePage, &kFlowGraphPage, &kLocalePage,  // Story, Test, State, Flow Graph, Locale
};
// A list shorter than the table would be filled up with null pointers, and this stops the build
// then. It does not check the order, which must be kept by hand to match the rows.
static_assert(std::ranges::find(kPages, nullptr) == kPages.end(), "a row has no view behind it");

}  // namespace

void PanelPageView::pressPanel(const PageContext& ctx, ui::Panel& panel, const Event& e) const {
  const float content = contentHeight(ctx);
  // The scrollbar is tested before the page sees the press, so a page cannot react to a press on
  // its strip. The content height is measured once and used for both the test and the drag's
  // start.
  if (inScrollbar(panel, e.x, content, scrollbarHeader(panel))) {
    panel.handleScrollbarMouseDown(e.y, content);
    return;
  }
  press(ctx, ui::ViewArea::fromPanel(panel), e);
}

void PanelPageView::followPointer(const PageContext& ctx, ui::Panel& panel, bool live, const Event& e) const {
  // A drag goes on even when the page is not live, while hover goes only to a live page.
  if (panel.dragging) panel.handleScrollbarDrag(e.y, contentHeight(ctx));
  if (live) motion(ctx, ui::ViewArea::fromPanel(panel), e);
}

void PanelPageView::wheelPanel(const PageContext& ctx, ui::Panel& panel, const Event& e) const {
  // The page may claim the wheel, as the flow graph does when it zooms; otherwise the panel
  // scrolls.
  if (wheel(ctx, ui::ViewArea::fromPanel(panel), e)) return;
  // Three lines a notch with no margin: at the fallback height of 14 a notch is 42 points, and
  // content of 500 in a panel of 400 stops at 100.
  scrollBy(panel.scroll, -e.wheel_y * uiLineHeight(ctx) * 3.0f, contentHeight(ctx), static_cast<float>(panel.height),
           0.0f);
}

void openRequested(const PageContext& ctx, const std::string& requested, std::size_t line, std::size_t col) {
  // The path is first resolved against the project; if that gives none, or the file does not open,
  // the function returns before any cursor is touched.
  const auto path = ctx.project.pathInProject(requested, "open request");
  if (!path || !ctx.documents.open(*path)) return;
  // Fetched after the open, so that the buffer is the one of the file just opened and not of the
  // tab that was active before.
  editor::CodeEditor& ed = *ctx.docs.editor;
  core::TextBuffer& buf = ed.buffer();
  core::Cursor& c = buf.primary();
  // Requests count lines from 1 and the buffer from 0: 12 becomes 11, 0 stays 0, and 500 in a file
  // of 40 lines becomes 39. This relies on a buffer having at least one line.
  c.line = std::min(line == 0 ? 0 : line - 1, buf.lineCount() - 1);
  // The line must be settled first, because its length limits the column; a column past the end
  // lands at the end of the line.
  c.col = std::min(col, buf.line(c.line).size());
  c.clearAnchor();
  // Dropping the remembered column makes later moves up and down start from the new position.
  c.goal_col.reset();
  editor::CodeEditor::Pointer pointer = ed.pointer();
  pointer.text_pos.reset();
  ed.setPointer(pointer);
  ctx.layout.centerPrimaryRow();
}

namespace panel_table {

const PanelPageView& pageOf(const PanelRow& row) noexcept {
  // The row's index comes from its address, so the argument must be a reference into the table
  // itself; a copied row would give a meaningless index. The Search row, at place 3, gives
  // kPages[3].
  return *kPages[static_cast<std::size_t>(&row - rows().data())];
}

const PanelPageView& page(const PanelLayout& panels, PanelId panel) noexcept {
  // The editor panel has no row in the table, so it is answered here before shown, which would
  // take it for the right panel.
  return panel == PanelId::editor ? kEditorPage : pageOf(shown(panels, panel));
}

}  // namespace panel_table

}  // namespace app
