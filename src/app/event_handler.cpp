// Routing of one window event: resizes and dropped files first, then the
// global key chords (only with no modal layer, menu or context menu open),
// the top modal layer (app/layer_hosts.h), the menus, the activity bars and
// last the page of the panel that has the focus (keys, text) or lies under
// the pointer (presses, the wheel), through the panel table
// (app/panel_table.h).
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
#include "editor/vim/mapping.h"

namespace app {

namespace {

using input::AppAction;
using input::Modifiers;

PanelId focusOf(const App& app) noexcept { return app.panels.focused().value_or(PanelId::editor); }

const ModalLayers& modalLayers(const App& app) noexcept { return app.bridges.helper.modalLayers(); }

// The binding modifiers of a key press, asked once per press: physical Ctrl
// is the command modifier, except that with vim mode on, the editor focused
// and a tab active, a Ctrl chord vim binds in its current mode (its own, or
// the loaded keymap's <C-...> mappings for the mode) is its Control.
Modifiers keyModifiers(const App& app, const Event& e) {
  const input::PhysicalPress press{
      .scancode = *e.scancode, .shift = e.keys.shift, .ctrl = e.keys.ctrl, .alt = e.keys.alt, .super_ = e.keys.super_};
  if (!config::Settings::program.vim_mode_enabled || focusOf(app) != PanelId::editor || !app.tabs.hasActive()) {
    return input::pressModifiers(press);
  }
  const editor::CodeEditor& ed = *app.code_editor;
  return input::pressModifiers(press, [&ed](std::uint16_t code, Modifiers held) {
    return ed.bindsControlChord(code, held);
  });
}

// Where typed text would go now: the top modal layer, else the focused
// panel.
std::uint8_t textRoute(const App& app) noexcept {
  if (const auto top = modalLayers(app).top()) return static_cast<std::uint8_t>(1 + static_cast<std::uint8_t>(*top));
  return static_cast<std::uint8_t>(8 + static_cast<std::uint8_t>(focusOf(app)));
}

// Whether a text input is the character of a key press that must not type:
// one taken as a command, one that moved the keyboard elsewhere (a key that
// closed a dialog), or one made with Ctrl or Super held, which never types on
// this desktop. A press's text comes once; later text (an input method's)
// passes.
bool dropPressText(App& app) {
  const auto press = std::exchange(app.input_state.key_press_text, std::nullopt);
  return press && (press->dropped || press->route != textRoute(app));
}

bool isEscape(const Event& e) noexcept {
  return e.type == EventType::key_down && e.scancode == input::scancode::escape;
}

// The panel under a point: the right panel, then the editor panel, then the
// sidebar (each only while it shows).
std::optional<PanelId> panelAt(const App& app, float x, float y) noexcept {
  auto inside = [x, y](const ui::Panel& p) {
    return p.width >= 1 && x >= static_cast<float>(p.x) && x < static_cast<float>(p.x + p.width) &&
           y >= static_cast<float>(p.y) && y < static_cast<float>(p.y + p.height);
  };
  if (app.panels.right().visible && inside(app.panels.rightPanel())) return PanelId::right;
  if (app.panels.editorPanel().visible && inside(app.panels.editorPanel())) return PanelId::editor;
  if (app.panels.sidebar().visible && inside(app.panels.sidebarPanel())) return PanelId::sidebar;
  return std::nullopt;
}

// --- opening files ---------------------------------------------------------------

void openPath(App& app, const std::string& path) { (void)app.documents.open(path); }


void moveTreeSelection(App& app, const std::string& folder) { app.file_actions.performFileMove(folder); }

// --- chords ------------------------------------------------------------------------

// Whether the action's key applies with the focus where it is (the scope
// column of the command table).
bool contextHolds(const App& app, AppAction action) noexcept {
  return app.panels.scopeHolds(input::actionScope(action));
}

// The keymap file's single-key mapping for the chord, looked up only with a
// tab active, the file loaded and vim in NORMAL or a visual mode. Motions,
// operators and builtins are left to the editor, as is an application action
// whose context does not hold: the table decides those keys.
std::optional<editor::vim::ActionTarget> keymapTarget(const App& app, const input::KeySpec& chord) {
  if (!config::Settings::program.vim_mode_enabled || !app.tabs.hasActive()) return std::nullopt;
  const editor::CodeEditor& ed = *app.code_editor;
  auto target = ed.shellTarget(chord);
  if (target && target->tag == editor::vim::ActionTarget::Tag::app_action &&
      (target->payload >= input::kAppActionCount ||
       !contextHolds(app, static_cast<AppAction>(target->payload)))) {
    return std::nullopt;
  }
  return target;
}

// After a chord ran: a helper listing held modifiers is brought up to date,
// any other is hidden.
void helperAfterChord(App& app) {
  if (config::Settings::program.shortcut_helper_enabled) app.overlays.shortcut_helper.afterChord(app.bridges.helper);
}

// The live table in row order: the first bound row equal to the chord whose
// context condition holds.
bool lookupChord(App& app, const Event& e, Modifiers mods) {
  const auto spec = input::scancodeToKeySpec(*e.scancode, mods);
  if (!spec) return false;
  if (auto target = keymapTarget(app, *spec)) {
    app.fireActionTarget(*target);
    helperAfterChord(app);
    return true;
  }
  for (const input::KeyBinding& row : input::KeyBindings::global.rows) {
    if (row.key.unbound() || row.key != *spec) continue;
    // The editor's own keys go on to the focused panel: a text field keeps
    // its Home and End, the editor runs them itself.
    if (input::isEditorKeyAction(row.action)) continue;
    if (!contextHolds(app, row.action)) continue;
    app.commands.post(input::commandForAction(row.action));
    helperAfterChord(app);
    return true;
  }
  return false;
}

// --- menus and activity bars ---------------------------------------------------------

void runMenuAction(App& app, ui::MenuPress press) {
  if (press.action) actions::perform(*press.action, app);
}

// The right-click menus, the page's under the pointer; the routing always
// ends here.
void openRightClickMenu(App& app, float x, float y) {
  if (const std::optional<PanelId> target = panelAt(app, x, y)) {
    panel_table::page(app.panels, *target).rightClick(app, app.panels.panel(*target), x, y);
  }
}

// True when an activity bar of `window` took the press at (x, y).
bool activityBarPress(App& app, const ui::Rect& window, float x, float y) {
  const ui::Rect left = ui::ActivityBar::leftRect(window);
  if (x >= left.x && x < left.x + left.width) {
    const auto item = ui::ActivityBar::hitTestLeft(left, x, y);
    if (!item) return false;
    if (const PanelRow* row = panel_table::rowOfItem(*item); row && row->side == PanelId::sidebar) {
      if (app.project.isOpen()) app.window_layout.switchSidebarView(row->sidebarView());
      return true;
    }
    if (*item != ui::ActivityBar::Item::settings) return false;
    actions::settings(app);
    return true;
  }
  if (!app.project.isOpen()) return false;
  const auto item = ui::ActivityBar::hitTestRight(ui::ActivityBar::rightRect(window), x, y);
  if (!item) return false;
  if (const PanelRow* row = panel_table::rowOfItem(*item); row && row->side == PanelId::right) {
    app.panels.showRightPanelView(row->rightView());
  }
  return true;
}

// --- panels ------------------------------------------------------------------------------

void keyToPanel(App& app, const Event& e, Modifiers mods) {
  panel_table::page(app.panels, focusOf(app)).key(app, e, mods);
}

void textToPanel(App& app, const Event& e) { panel_table::page(app.panels, focusOf(app)).text(app, e.text); }

void mouseDown(App& app, const Event& e) {
  const std::optional<PanelId> target = panelAt(app, e.x, e.y);
  if (!target) return;  // a press outside every panel goes nowhere
  app.panels.focus(*target);
  if (auto border = app.panels.findResizableBorder(e.x)) {
    app.panels.setBorderDrag(border);
    return;
  }
  panel_table::page(app.panels, *target).pressPanel(app, app.panels.panel(*target), e);
}

// Ends what presses on the panels started: tab and tree drags, border and
// scrollbar drags, the minimap, the graph's pan and the editor's selecting.
void endPresses(App& app) {
  app.tabs.bar().pressed.reset();
  app.tabs.bar().drop_gap.reset();
  app.tabs.bar().drag_started = false;
  (void)app.views.file_tree.handleDrop();
  app.input_state.tree_button_held = false;
  app.panels.setBorderDrag(std::nullopt);
  app.panels.editorPanel().dragging = false;
  app.panels.sidebarPanel().dragging = false;
  app.panels.rightPanel().dragging = false;
  app.code_editor->handleMouseUp();
}

void mouseUp(App& app, const Event& e) {
  (void)e;
  if (app.tabs.bar().drag_started) app.tabs.bar().handleDrop();
  if (auto folder = app.views.file_tree.handleDrop()) moveTreeSelection(app, std::string(*folder));
  if (auto request = app.views.flow_graph.view.handleMouseUp()) openRequested(app, std::string(request->path), request->line, 0);
  endPresses(app);
}

// The tooltip of the view control or node under the pointer, with where it
// goes: the sidebar's toolbar buttons or search toggles, the story toolbar's
// buttons and the find bar's below their anchor, a flow-graph node to its
// left. The pages' own motion handlers have set what is hovered.
std::optional<PanelPageView::Tip> viewTooltip(App& app, float x, float y) {
  const std::optional<PanelId> over = app.panels.hovered();
  if (!over || !panel_table::pageLive(app.panels, *over)) return std::nullopt;
  return panel_table::page(app.panels, *over).tooltip(app, app.panels.panel(*over), x, y);
}

void mouseMotion(App& app, const Event& e) {
  app.input_state.mouse_x = e.x;
  app.input_state.mouse_y = e.y;
  app.panels.setHovered(panelAt(app, e.x, e.y));
  if (app.panels.borderDrag()) app.panels.handleBorderDrag(e.x);
  for (const PanelId id : panel_table::kPanels) {
    panel_table::page(app.panels, id).followPointer(app, app.panels.panel(id), panel_table::pageLive(app.panels, id), e);
  }
  app.window_layout.updateMouseCursor(app.panels.hovered(), e.x, e.y);
  // Activity-bar hover and tooltips: the left bar's views only with a project,
  // its gear always; the right bar only with a project.
  const ui::Rect window = app.window_layout.windowRect();
  const ui::Rect leftBar = ui::ActivityBar::leftRect(window);
  const ui::Rect rightBar = ui::ActivityBar::rightRect(window);
  app.input_state.hovered_activity_item.reset();
  if (auto hit = ui::ActivityBar::hitTestTooltip(leftBar, e.x, e.y)) {
    const auto item = ui::ActivityBar::hitTestLeft(leftBar, e.x, e.y);
    if (app.project.isOpen() || item == ui::ActivityBar::Item::settings) {
      app.input_state.hovered_activity_item = item;
      app.overlays.tooltip.request(hit->text, hit->anchor, ui::Tooltip::Placement::right, app.frame_time_ms);
      return;
    }
  }
  if (app.project.isOpen()) {
    if (auto hit = ui::ActivityBar::hitTestTooltipRight(rightBar, e.x, e.y)) {
      app.input_state.hovered_activity_item = ui::ActivityBar::hitTestRight(rightBar, e.x, e.y);
      app.overlays.tooltip.request(hit->text, hit->anchor, ui::Tooltip::Placement::left, app.frame_time_ms);
      return;
    }
  }
  if (auto tip = viewTooltip(app, e.x, e.y)) {
    app.overlays.tooltip.request(tip->first.text, tip->first.anchor, tip->second, app.frame_time_ms);
    return;
  }
  app.overlays.tooltip.hide();
}

void wheel(App& app, const Event& e) {
  if (const std::optional<PanelId> target = panelAt(app, e.x, e.y)) {
    panel_table::page(app.panels, *target).wheelPanel(app, app.panels.panel(*target), e);
  }
}

// Everything after the modal layers: context menu, menu bar, right-click
// menus, activity bars, then the panels.
void routeToWindow(App& app, const Event& e, Modifiers mods) {
  const ui::Rect window = app.window_layout.windowRect();
  rendering::Canvas& canvas = *app.canvas;
  if (app.overlays.context_menu.open) {
    if (e.type == EventType::mouse_down) {
      const ui::MenuPress press = app.overlays.context_menu.handleMouseDown(window, canvas, e.x, e.y);
      app.overlays.context_menu.close();
      runMenuAction(app, press);
      return;
    }
    if (e.type == EventType::mouse_motion) app.overlays.context_menu.handleMouseMove(window, canvas, e.x, e.y);
    if (isEscape(e)) {
      app.overlays.context_menu.close();
      return;
    }
  }
  if (isEscape(e) && app.overlays.menu_bar.open_menu) {
    app.overlays.menu_bar.open_menu.reset();
    app.overlays.menu_bar.hovered.reset();
    return;
  }
  if (e.type == EventType::mouse_motion) app.overlays.menu_bar.handleMouseMove(window, canvas, e.x, e.y);
  if (e.type == EventType::mouse_down) {
    app.overlays.context_menu.close();
    if (e.button == MouseButton::right) {
      app.overlays.menu_bar.open_menu.reset();
      openRightClickMenu(app, e.x, e.y);
      return;
    }
    const bool wasOpen = app.overlays.menu_bar.open_menu.has_value();
    const ui::MenuPress press = app.overlays.menu_bar.handleMouseDown(window, canvas, e.x, e.y);
    if (wasOpen || !press.not_handled) {
      runMenuAction(app, press);
      return;
    }
    if (activityBarPress(app, window, e.x, e.y)) return;
  }
  // Keys, presses and the wheel dismiss the hover popup; Escape dismisses the
  // diagnostic peek too (and still goes on to the panel).
  if (e.type == EventType::key_down || e.type == EventType::mouse_down || e.type == EventType::mouse_wheel) {
    app.overlays.hover_popup.changed = true;
  }
  if (isEscape(e)) app.code_editor->dismissPeek();
  switch (e.type) {
    case EventType::key_down:
      // Escape ends a running story shown in the right panel wherever the
      // focus is, and still reaches the focused panel.
      if (isEscape(e) && app.views.story.running() && app.panels.rightShows(RightPanelView::story) &&
          focusOf(app) != PanelId::right) {
        app.views.story.stop();
      }
      if (e.scancode) keyToPanel(app, e, mods);
      break;
    case EventType::text_input: textToPanel(app, e); break;
    case EventType::mouse_down: mouseDown(app, e); break;
    case EventType::mouse_up: mouseUp(app, e); break;
    case EventType::mouse_motion: mouseMotion(app, e); break;
    case EventType::mouse_wheel: wheel(app, e); break;
    default: break;
  }
}

void routeToPalette(App& app, const ui::Rect& window, const Event& e) {
  ui::PaletteRequest request;
  switch (e.type) {
    case EventType::key_down:
      if (e.scancode) request = app.overlays.command_palette.handleKeyDown(*e.scancode, e.mods, app.host->clipboard());
      break;
    case EventType::text_input: app.overlays.command_palette.handleTextInput(e.text); break;
    case EventType::mouse_motion: app.overlays.command_palette.handleMouseMove(window, e.x, e.y); break;
    case EventType::mouse_down: request = app.overlays.command_palette.handleMouseDown(window, e.x, e.y); break;
    default: break;
  }
  app.runPaletteRequest(request);
}

// The top modal layer takes every event; false with none open.
bool routeToModal(App& app, const Event& e) {
  const std::optional<ModalLayer> top = modalLayers(app).top();
  if (!top) return false;
  const ui::Rect window = app.window_layout.windowRect();
  switch (*top) {
    case ModalLayer::settings:
      layers::routeToSettings(app.overlays.settings_dialog, app.bridges.settings, app.canvas.get(), window, e);
      break;
    case ModalLayer::tour: layers::routeToTour(app.overlays.tour, app.bridges.helper.modalLayers(), app.canvas.get(), window, e); break;
    case ModalLayer::palette: routeToPalette(app, window, e); break;
    case ModalLayer::dialog:
      dialog_input::handle({.dialog = app.overlays.dialog,
                            .dialog_result = app.overlays.dialog_result,
                            .canvas = app.canvas.get(),
                            .window = window,
                            .host = app.host.get(),
                            .current_cursor = app.current_cursor},
                           e);
      break;
  }
  return true;
}

}  // namespace

void App::fireActionTarget(editor::vim::ActionTarget target) {
  using Tag = editor::vim::ActionTarget::Tag;
  if (target.tag == Tag::app_action) {
    commands.post(input::commandForAction(static_cast<AppAction>(target.payload)));
    return;
  }
  if (target.tag != Tag::ex || target.payload > static_cast<std::uint8_t>(editor::vim::ExTarget::vimrc)) return;
  commands.post(editor::vim::action_dispatch::exTargetCommand(target.payload));
}

void App::runPaletteRequest(const ui::PaletteRequest& request) {
  switch (request.kind) {
    case ui::PaletteRequest::Kind::pending_command:
      commands.post(request.pending);
      break;
    case ui::PaletteRequest::Kind::open_file:
      openPath(*this, request.path);
      break;
    case ui::PaletteRequest::Kind::function:
      actions::perform(request.function, *this);
      break;
    default:
      break;
  }
}

void App::handleEvent(const Event& e) {
  // Modifier state for the activity bars' shortcut digits.
  if (e.type == EventType::key_down || e.type == EventType::key_up) {
    input_state.command_held = e.keys.ctrl;
    input_state.option_held = e.keys.alt;
  } else if (e.type == EventType::window_focus_lost) {
    input_state.command_held = false;
    input_state.option_held = false;
  }
  switch (e.type) {
    case EventType::window_resized:
      window_layout.update();
      return;
    case EventType::drop_file:
      openPath(*this, e.text);
      return;
    case EventType::window_focus_lost:
    case EventType::key_up: {
      auto& press = input_state.key_press_text;
      if (press && (e.type != EventType::key_up || press->scancode == e.scancode)) press.reset();
      layers::trackShortcutHelper(overlays.shortcut_helper, bridges.helper, e);
      return;
    }
    default:
      break;
  }
  if (!panels.focused()) panels.focus(PanelId::editor);
  // A press's text comes before its release (or the next press or click).
  if (e.type == EventType::text_input && dropPressText(*this)) return;
  if (e.type == EventType::key_down) {
    input_state.key_press_text = InputState::KeyPressText{e.scancode, textRoute(*this), e.keys.ctrl || e.keys.super_};
  } else if (e.type == EventType::mouse_down) {
    input_state.key_press_text.reset();
  }
  const Modifiers mods = e.type == EventType::key_down && e.scancode ? keyModifiers(*this, e) : e.mods;
  if (e.type == EventType::key_down && e.scancode && !modalLayers(*this).anyOpen()) {
    if (lookupChord(*this, e, mods)) {
      input_state.key_press_text->dropped = true;
      return;
    }
  }
  if (e.type == EventType::key_down) layers::trackShortcutHelper(overlays.shortcut_helper, bridges.helper, e);
  // A release that a modal layer takes (the dialog a press on the tree's
  // toolbar opened, a question that came up during a drag) still ends the
  // press: a drag left running would move the tree's selection at the next
  // click anywhere. Nothing is dropped.
  if (e.type == EventType::mouse_up && modalLayers(*this).top()) endPresses(*this);
  if (routeToModal(*this, e)) return;
  routeToWindow(*this, e, mods);
}

}  // namespace app
