// Routing of one window event: resizes and dropped files first, then the
// global key chords (only with no modal layer, menu or context menu open),
// the top modal layer (app/layer_hosts.h), the menus, the activity bars and
// last the page of the panel that has the focus (keys, text) or lies under
// the pointer (presses, the wheel), through the panel table
// (app/panel_table.h). The steps below are handed the pages' context and the
// layers over the window; a chord or a keymap target posts its command, and
// what runs at once (a menu's row, the gear, a palette row) is handed back to
// `App::handleEvent`, which runs it.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/app.h"
#include "app/file_actions.h"
#include "app/dialog_input.h"
#include "app/panel_table.h"
#include "config/settings.h"
#include "input/key_dispatch.h"
#include "input/key_bindings.h"
#include "input/press_modifiers.h"
#include "ui/menu.h"
#include "editor/vim/mapping.h"

namespace app {

namespace {

using input::AppAction;
using input::Modifiers;

// What routing an event works with: the pages' parts, and the menus and
// overlays over the window.
struct Route {
  const PageContext& pages;
  Overlays& overlays;
  // The modal layers' stack, and the shortcut helper's host.
  HelperBridge& helper;
};

PanelId focusOf(const PanelLayout& panels) noexcept { return panels.focused().value_or(PanelId::editor); }

// The binding modifiers of a key press, asked once per press: physical Ctrl
// is the command modifier, except that with vim mode on, the editor focused
// and a tab active, a Ctrl chord vim binds in its current mode (its own, or
// the loaded keymap's <C-...> mappings for the mode) is its Control.
Modifiers keyModifiers(const PageContext& ctx, const Event& e) {
  const input::PhysicalPress press{
      .scancode = *e.scancode, .shift = e.keys.shift, .ctrl = e.keys.ctrl, .alt = e.keys.alt, .super_ = e.keys.super_};
  if (!config::Settings::program.vim_mode_enabled || focusOf(ctx.screen.panels) != PanelId::editor || !ctx.docs.tabs.hasActive()) {
    return input::pressModifiers(press);
  }
  const editor::CodeEditor& ed = *ctx.docs.editor;
  return input::pressModifiers(
      press, [&ed](std::uint16_t code, Modifiers held) { return ed.vimKeys().bindsControlChord(code, held); });
}

// Where typed text would go now: the top modal layer itself, else the
// focused panel.
InputState::TextRoute textRoute(const PanelLayout& panels, const ModalLayers& modal) noexcept {
  if (const ModalLayer* top = modal.top()) return {.layer = top};
  return {.panel = &panels.panel(focusOf(panels))};
}

// Whether a text input is the character of a key press that must not type:
// one taken as a command, one that moved the keyboard elsewhere (a key that
// closed a dialog), or one made with Ctrl or Super held, which never types on
// this desktop. A press's text comes once; later text (an input method's)
// passes.
bool dropPressText(InputState& input, const PanelLayout& panels, const ModalLayers& modal) {
  const auto press = std::exchange(input.key_press_text, std::nullopt);
  return press && (press->dropped || press->route != textRoute(panels, modal));
}

bool isEscape(const Event& e) noexcept {
  return e.type == EventType::key_down && e.scancode == input::scancode::escape;
}

// The panel under a point: the right panel, then the editor panel, then the
// sidebar (each only while it shows).
std::optional<PanelId> panelAt(const PanelLayout& panels, float x, float y) noexcept {
  auto inside = [x, y](const ui::Panel& p) {
    return p.width >= 1 && x >= static_cast<float>(p.x) && x < static_cast<float>(p.x + p.width) &&
           y >= static_cast<float>(p.y) && y < static_cast<float>(p.y + p.height);
  };
  if (panels.right().visible && inside(panels.rightPanel())) return PanelId::right;
  if (panels.editorPanel().visible && inside(panels.editorPanel())) return PanelId::editor;
  if (panels.sidebar().visible && inside(panels.sidebarPanel())) return PanelId::sidebar;
  return std::nullopt;
}

// --- chords ------------------------------------------------------------------------

// Whether the action's key applies with the focus where it is (the scope
// column of the command table).
bool contextHolds(const PanelLayout& panels, AppAction action) noexcept {
  return panels.scopeHolds(input::actionScope(action));
}

// The keymap file's single-key mapping for the chord, looked up only with a
// tab active, the file loaded and vim in NORMAL or a visual mode. Motions,
// operators and builtins are left to the editor, as is an application action
// whose context does not hold: the table decides those keys.
std::optional<editor::vim::ActionTarget> keymapTarget(const PageContext& ctx, const input::KeySpec& chord) {
  if (!config::Settings::program.vim_mode_enabled || !ctx.docs.tabs.hasActive()) return std::nullopt;
  const editor::CodeEditor& ed = *ctx.docs.editor;
  auto target = ed.vimKeys().shellTarget(chord);
  if (target && target->tag == editor::vim::ActionTarget::Tag::app_action &&
      (target->payload >= input::kAppActionCount ||
       !contextHolds(ctx.screen.panels, static_cast<AppAction>(target->payload)))) {
    return std::nullopt;
  }
  return target;
}

// After a chord ran: a helper listing held modifiers is brought up to date,
// any other is hidden.
void helperAfterChord(const Route& route) {
  if (config::Settings::program.shortcut_helper_enabled) route.overlays.shortcut_helper.afterChord(route.helper);
}

// The live table in row order: the first bound row equal to the chord whose
// context condition holds.
bool lookupChord(const Route& route, const Event& e, Modifiers mods) {
  const PageContext& ctx = route.pages;
  const auto spec = input::scancodeToKeySpec(*e.scancode, mods);
  if (!spec) return false;
  if (auto target = keymapTarget(ctx, *spec)) {
    // The mapping's application action or ex command is the pending command.
    if (const auto command = editor::vim::action_dispatch::targetCommand(*target)) ctx.screen.commands.post(*command);
    helperAfterChord(route);
    return true;
  }
  for (const input::KeyBinding& row : input::KeyBindings::global.rows) {
    if (row.key.unbound() || row.key != *spec) continue;
    // The editor's own keys go on to the focused panel: a text field keeps
    // its Home and End, the editor runs them itself.
    if (input::isEditorKeyAction(row.action)) continue;
    if (!contextHolds(ctx.screen.panels, row.action)) continue;
    ctx.screen.commands.post(input::commandForAction(row.action));
    helperAfterChord(route);
    return true;
  }
  // The File menu's hints are chords too, for the rows no binding runs.
  if (const std::optional<input::Command> command = ui::MenuBar::fileRowForChord(*spec)) {
    ctx.screen.commands.post(*command);
    return true;
  }
  return false;
}

// --- menus and activity bars ---------------------------------------------------------

// The right-click menus, the page's under the pointer; the routing always
// ends here.
void openRightClickMenu(const PageContext& ctx, float x, float y) {
  if (const std::optional<PanelId> target = panelAt(ctx.screen.panels, x, y)) {
    panel_table::page(ctx.screen.panels, *target).rightClick(ctx, ctx.screen.panels.panel(*target), x, y);
  }
}

// What a press did to the activity bars: missed them, showed a side panel's
// page (or hit a bar's empty spot), or pressed the gear, which opens the
// settings.
enum class BarPress : std::uint8_t { missed, taken, gear };

BarPress activityBarPress(const PageContext& ctx, const ui::Rect& window, float x, float y) {
  const ui::Rect left = ui::ActivityBar::leftRect(window);
  if (x >= left.x && x < left.x + left.width) {
    const auto item = ui::ActivityBar::hitTestLeft(left, x, y);
    if (!item) return BarPress::missed;
    if (const PanelRow* row = panel_table::rowOfItem(*item); row && row->side == PanelId::sidebar) {
      if (ctx.project.isOpen()) ctx.layout.switchSidebarView(row->sidebarView());
      return BarPress::taken;
    }
    return *item == ui::ActivityBar::Item::settings ? BarPress::gear : BarPress::missed;
  }
  if (!ctx.project.isOpen()) return BarPress::missed;
  const auto item = ui::ActivityBar::hitTestRight(ui::ActivityBar::rightRect(window), x, y);
  if (!item) return BarPress::missed;
  if (const PanelRow* row = panel_table::rowOfItem(*item); row && row->side == PanelId::right) {
    ctx.screen.panels.showRightPanelView(row->rightView());
  }
  return BarPress::taken;
}

// --- panels ------------------------------------------------------------------------------

void keyToPanel(const PageContext& ctx, const Event& e, Modifiers mods) {
  panel_table::page(ctx.screen.panels, focusOf(ctx.screen.panels)).key(ctx, e, mods);
}

void textToPanel(const PageContext& ctx, const Event& e) {
  panel_table::page(ctx.screen.panels, focusOf(ctx.screen.panels)).text(ctx, e.text);
}

void mouseDown(const PageContext& ctx, const Event& e) {
  const std::optional<PanelId> target = panelAt(ctx.screen.panels, e.x, e.y);
  if (!target) return;  // a press outside every panel goes nowhere
  ctx.screen.panels.focus(*target);
  if (auto border = ctx.screen.panels.findResizableBorder(e.x)) {
    ctx.screen.panels.setBorderDrag(border);
    return;
  }
  panel_table::page(ctx.screen.panels, *target).pressPanel(ctx, ctx.screen.panels.panel(*target), e);
}

// Ends what presses on the panels started: tab and tree drags, border and
// scrollbar drags, the minimap, the graph's pan and the editor's selecting.
void endPresses(const PageContext& ctx) {
  ctx.docs.tabs.bar().pressed.reset();
  ctx.docs.tabs.bar().drop_gap.reset();
  ctx.docs.tabs.bar().drag_started = false;
  (void)ctx.screen.views.file_tree.handleDrop();
  ctx.screen.input.tree_button_held = false;
  ctx.screen.panels.setBorderDrag(std::nullopt);
  ctx.screen.panels.editorPanel().dragging = false;
  ctx.screen.panels.sidebarPanel().dragging = false;
  ctx.screen.panels.rightPanel().dragging = false;
  ctx.docs.editor->handleMouseUp();
}

void mouseUp(const PageContext& ctx) {
  if (ctx.docs.tabs.bar().drag_started) ctx.docs.tabs.bar().handleDrop();
  if (auto folder = ctx.screen.views.file_tree.handleDrop()) ctx.file_actions.performFileMove(std::string(*folder));
  if (auto request = ctx.screen.views.flow_graph.view.handleMouseUp()) openRequested(ctx, std::string(request->path), request->line, 0);
  endPresses(ctx);
}

// The tooltip of the view control or node under the pointer, with where it
// goes: the sidebar's toolbar buttons or search toggles, the story toolbar's
// buttons and the find bar's below their anchor, a flow-graph node to its
// left. The pages' own motion handlers have set what is hovered.
std::optional<PanelPageView::Tip> viewTooltip(const PageContext& ctx, float x, float y) {
  const std::optional<PanelId> over = ctx.screen.panels.hovered();
  if (!over || !panel_table::pageLive(ctx.screen.panels, *over)) return std::nullopt;
  return panel_table::page(ctx.screen.panels, *over).tooltip(ctx, ctx.screen.panels.panel(*over), x, y);
}

void mouseMotion(const PageContext& ctx, const Event& e) {
  ctx.screen.input.mouse_x = e.x;
  ctx.screen.input.mouse_y = e.y;
  ctx.screen.panels.setHovered(panelAt(ctx.screen.panels, e.x, e.y));
  if (ctx.screen.panels.borderDrag()) ctx.screen.panels.handleBorderDrag(e.x);
  for (const PanelId id : panel_table::kPanels) {
    panel_table::page(ctx.screen.panels, id).followPointer(ctx, ctx.screen.panels.panel(id), panel_table::pageLive(ctx.screen.panels, id), e);
  }
  ctx.layout.updateMouseCursor(ctx.screen.panels.hovered(), e.x, e.y);
  // Activity-bar hover and tooltips: the left bar's views only with a project,
  // its gear always; the right bar only with a project.
  const ui::Rect window = ctx.layout.windowRect();
  const ui::Rect leftBar = ui::ActivityBar::leftRect(window);
  const ui::Rect rightBar = ui::ActivityBar::rightRect(window);
  ctx.screen.input.hovered_activity_item.reset();
  if (auto hit = ui::ActivityBar::hitTestTooltip(leftBar, e.x, e.y)) {
    const auto item = ui::ActivityBar::hitTestLeft(leftBar, e.x, e.y);
    if (ctx.project.isOpen() || item == ui::ActivityBar::Item::settings) {
      ctx.screen.input.hovered_activity_item = item;
      ctx.screen.overlays.tooltip.request(hit->text, hit->anchor, ui::Tooltip::Placement::right, ctx.screen.frame_time_ms);
      return;
    }
  }
  if (ctx.project.isOpen()) {
    if (auto hit = ui::ActivityBar::hitTestTooltipRight(rightBar, e.x, e.y)) {
      ctx.screen.input.hovered_activity_item = ui::ActivityBar::hitTestRight(rightBar, e.x, e.y);
      ctx.screen.overlays.tooltip.request(hit->text, hit->anchor, ui::Tooltip::Placement::left, ctx.screen.frame_time_ms);
      return;
    }
  }
  if (auto tip = viewTooltip(ctx, e.x, e.y)) {
    ctx.screen.overlays.tooltip.request(tip->first.text, tip->first.anchor, tip->second, ctx.screen.frame_time_ms);
    return;
  }
  ctx.screen.overlays.tooltip.hide();
}

void wheel(const PageContext& ctx, const Event& e) {
  if (const std::optional<PanelId> target = panelAt(ctx.screen.panels, e.x, e.y)) {
    panel_table::page(ctx.screen.panels, *target).wheelPanel(ctx, ctx.screen.panels.panel(*target), e);
  }
}

// Everything after the modal layers: context menu, menu bar, right-click
// menus, activity bars, then the panels. Returns the command a menu's row or
// the activity bar's gear runs at once.
std::optional<input::Command> routeToWindow(const Route& route, const Event& e, Modifiers mods) {
  const PageContext& ctx = route.pages;
  Overlays& overlays = route.overlays;
  const ui::Rect window = ctx.layout.windowRect();
  rendering::Canvas& canvas = *ctx.screen.canvas;
  if (overlays.context_menu.open) {
    if (e.type == EventType::mouse_down) {
      const ui::MenuPress press = overlays.context_menu.handleMouseDown(window, canvas, e.x, e.y);
      overlays.context_menu.close();
      return press.action;
    }
    if (e.type == EventType::mouse_motion) overlays.context_menu.handleMouseMove(window, canvas, e.x, e.y);
    if (isEscape(e)) {
      overlays.context_menu.close();
      return std::nullopt;
    }
  }
  if (isEscape(e) && overlays.menu_bar.open_menu) {
    overlays.menu_bar.open_menu.reset();
    overlays.menu_bar.hovered.reset();
    return std::nullopt;
  }
  if (e.type == EventType::mouse_motion) overlays.menu_bar.handleMouseMove(window, canvas, e.x, e.y);
  if (e.type == EventType::mouse_down) {
    overlays.context_menu.close();
    if (e.button == MouseButton::right) {
      overlays.menu_bar.open_menu.reset();
      openRightClickMenu(ctx, e.x, e.y);
      return std::nullopt;
    }
    const bool wasOpen = overlays.menu_bar.open_menu.has_value();
    const ui::MenuPress press = overlays.menu_bar.handleMouseDown(window, canvas, e.x, e.y);
    if (wasOpen || !press.not_handled) return press.action;
    switch (activityBarPress(ctx, window, e.x, e.y)) {
      case BarPress::gear: return input::Command::settings;
      case BarPress::taken: return std::nullopt;
      case BarPress::missed: break;
    }
  }
  // Keys, presses and the wheel dismiss the hover popup; Escape dismisses the
  // diagnostic peek too (and still goes on to the panel).
  if (e.type == EventType::key_down || e.type == EventType::mouse_down || e.type == EventType::mouse_wheel) {
    overlays.hover_popup.changed = true;
  }
  if (isEscape(e)) ctx.docs.editor->dismissPeek();
  switch (e.type) {
    case EventType::key_down:
      // Escape ends a running story shown in the right panel wherever the
      // focus is, and still reaches the focused panel.
      if (isEscape(e) && ctx.screen.views.story.running() && ctx.screen.panels.rightShows(RightPanelView::story) &&
          focusOf(ctx.screen.panels) != PanelId::right) {
        ctx.screen.views.story.stop();
      }
      if (e.scancode) keyToPanel(ctx, e, mods);
      break;
    case EventType::text_input: textToPanel(ctx, e); break;
    case EventType::mouse_down: mouseDown(ctx, e); break;
    case EventType::mouse_up: mouseUp(ctx); break;
    case EventType::mouse_motion: mouseMotion(ctx, e); break;
    case EventType::mouse_wheel: wheel(ctx, e); break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace

void App::runPaletteRequest(const ui::PaletteRequest& request) {
  switch (request.kind) {
    case ui::PaletteRequest::Kind::pending_command:
      screen.commands.post(request.pending);
      break;
    case ui::PaletteRequest::Kind::open_file:
      (void)documents.open(request.path);
      break;
    case ui::PaletteRequest::Kind::function:
      runCommand(request.function);
      break;
    default:
      break;
  }
}

void App::handleEvent(const Event& e) {
  const Route route{.pages = pages_, .overlays = screen.overlays, .helper = bridges.helper};
  const ModalLayers& modal = bridges.helper.modalLayers();
  // Modifier state for the activity bars' shortcut digits.
  if (e.type == EventType::key_down || e.type == EventType::key_up) {
    screen.input.command_held = e.keys.ctrl;
    screen.input.option_held = e.keys.alt;
  } else if (e.type == EventType::window_focus_lost) {
    screen.input.command_held = false;
    screen.input.option_held = false;
  }
  switch (e.type) {
    case EventType::window_resized:
      window_layout.update();
      return;
    case EventType::drop_file:
      (void)documents.open(e.text);
      return;
    case EventType::window_focus_lost:
    case EventType::key_up: {
      auto& press = screen.input.key_press_text;
      if (press && (e.type != EventType::key_up || press->scancode == e.scancode)) press.reset();
      layers::trackShortcutHelper(screen.overlays.shortcut_helper, bridges.helper, e);
      return;
    }
    default:
      break;
  }
  if (!screen.panels.focused()) screen.panels.focus(PanelId::editor);
  // A press's text comes before its release (or the next press or click).
  if (e.type == EventType::text_input && dropPressText(screen.input, screen.panels, modal)) return;
  if (e.type == EventType::key_down) {
    screen.input.key_press_text =
        InputState::KeyPressText{e.scancode, textRoute(screen.panels, modal), e.keys.ctrl || e.keys.super_};
  } else if (e.type == EventType::mouse_down) {
    screen.input.key_press_text.reset();
  }
  const Modifiers mods = e.type == EventType::key_down && e.scancode ? keyModifiers(pages_, e) : e.mods;
  if (e.type == EventType::key_down && e.scancode && !modal.anyOpen()) {
    if (lookupChord(route, e, mods)) {
      screen.input.key_press_text->dropped = true;
      return;
    }
  }
  if (e.type == EventType::key_down) layers::trackShortcutHelper(screen.overlays.shortcut_helper, bridges.helper, e);
  // A release that a modal layer takes (the dialog a press on the tree's
  // toolbar opened, a question that came up during a drag) still ends the
  // press: a drag left running would move the tree's selection at the next
  // click anywhere. Nothing is dropped.
  ModalLayer* const top = modal.top();
  if (e.type == EventType::mouse_up && top) endPresses(pages_);
  if (top) {
    // The top layer takes the event; a palette row it chose runs now.
    top->take(e, window_layout.windowRect());
    runPaletteRequest(bridges.helper.modalLayers().takePaletteRequest());
  } else if (const std::optional<input::Command> command = routeToWindow(route, e, mods)) {
    runCommand(*command);
  }
}

}  // namespace app
