// The settings dialog's and the shortcut helper's view of the application,
// and the event routing to the settings dialog, the tour and the helper.
#include "app/layer_hosts.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/settings_persistence.h"
#include "config/settings.h"
#include "input/key_bindings.h"
#include "ui/views/tour_overlay.h"

namespace app {

// --- settings dialog ---------------------------------------------------------------

std::string_view SettingsBridge::projectRoot() const {
  return app_.project.root() ? std::string_view(*app_.project.root()) : std::string_view();
}

input::KeyBindings& SettingsBridge::bindings() { return input::KeyBindings::global; }

float SettingsBridge::codeFontSize() const { return app_.code_font_size; }
float SettingsBridge::uiFontSize() const { return app_.ui_font_size; }
void SettingsBridge::setCodeFontSize(float size) { app_.code_font_size = size; }
void SettingsBridge::setUiFontSize(float size) { app_.ui_font_size = size; }

Result<void> SettingsBridge::rebuildFontSlot(rendering::FontSlot slot, float size) {
  auto rebuilt = ui::rebuildFontSlot(*app_.canvas, slot, size);
  // Rows change height with the code font.
  if (rebuilt && slot == rendering::FontSlot::code) app_.code_editor->rewrap_needed = true;
  return rebuilt;
}

void SettingsBridge::themeApplied() { app_.applyThemeColors(); }

bool SettingsBridge::minimap() const { return app_.code_editor->minimap.visible; }
bool SettingsBridge::stickyScroll() const { return app_.code_editor->sticky_scroll; }
void SettingsBridge::setMinimap(bool on) { app_.code_editor->minimap.visible = on; }
void SettingsBridge::setStickyScroll(bool on) {
  app_.code_editor->sticky_scroll = on;
  app_.code_editor->fold_regions_dirty = true;
}

void SettingsBridge::setVimMode(bool on) {
  editor::CodeEditor& ed = *app_.code_editor;
  core::TextBuffer& buf = ed.buffer();
  if (on) {
    ed.vim.toNormal(buf);
    app_.loadVimKeymap();
    return;
  }
  ed.vim.clearPending();
  ed.vim.mode = editor::vim::Mode::insert;
  buf.primary().clearAnchor();
}

void SettingsBridge::spellCheckChanged() {
  if (!app_.project.fileCache()) return;
  std::vector<std::string> scripts;
  for (const auto& entry : app_.project.fileCache()->entries) scripts.push_back(entry.first);
  app_.runSpellCheckOnChanges(scripts, {});
}

ui::PanelWidths SettingsBridge::panelWidths() const {
  return {.sidebar_shows = app_.panels.sidebar().visible,
          .sidebar_width = static_cast<float>(app_.panels.sidebarPanel().width),
          .sidebar_remembered = static_cast<float>(app_.panels.sidebar().width),
          .right_shows = app_.panels.right().visible,
          .right_width = static_cast<float>(app_.panels.rightPanel().width),
          .right_remembered = static_cast<float>(app_.panels.right().width)};
}

void SettingsBridge::setSidebarWidth(float width) {
  app_.panels.sidebarPanel().width = static_cast<int>(std::trunc(width));
  app_.updateLayout();
}
void SettingsBridge::setRememberedSidebarWidth(float width) { app_.panels.sidebar().width = static_cast<int>(std::trunc(width)); }
void SettingsBridge::setStoryPanelWidth(float width) {
  app_.panels.rightPanel().width = static_cast<int>(std::trunc(width));
  app_.updateLayout();
}
void SettingsBridge::setRememberedStoryPanelWidth(float width) { app_.panels.right().width = static_cast<int>(std::trunc(width)); }

// The Files view's footer shows the project's name; the Actors and
// Locations views keep their own titles (Files reads project.json again).
void SettingsBridge::projectRenamed(std::string_view name) {
  if (app_.panels.sidebarView() == SidebarView::files) app_.file_tree.setTitle(name);
}

void SettingsBridge::persistSettings() { settings_persistence::persistSettings(app_); }

void SettingsBridge::setHandCursor(bool hand) {
  const auto kind = hand ? platform::CursorKind::hand : platform::CursorKind::arrow;
  app_.current_cursor = kind;
  (void)app_.host->setCursor(kind);
}

platform::Clipboard& SettingsBridge::clipboard() { return app_.host->clipboard(); }

// --- shortcut helper ---------------------------------------------------------------

const input::KeyBindings& HelperBridge::bindings() const { return input::KeyBindings::global; }

std::string HelperBridge::toggleLabel(input::AppAction action) const {
  return action_context::dynamicLabel(app_.panels.state(), action);
}

bool HelperBridge::editorFocused() const { return app_.panels.focused().value_or(PanelId::editor) == PanelId::editor; }

bool HelperBridge::storyFocused() const {
  return app_.panels.focused() == PanelId::right && app_.panels.rightView() == RightPanelView::story;
}

bool HelperBridge::modalOpen() const { return layers::anyModalLayer(app_); }

ui::HelperVimState HelperBridge::vimState() const {
  const editor::CodeEditor& ed = *app_.code_editor;
  mappings_.clear();
  for (const editor::vim::KeymapMapping& m : ed.keymap.mappings) {
    mappings_.push_back({.keys = m.keys, .count = m.key_count, .target = m.target, .modes = m.mode_mask});
  }
  buffered_.clear();
  for (std::size_t i = 0; i < std::min<std::size_t>(ed.typed_keys.count, ed.typed_keys.keys.size()); ++i) {
    buffered_.push_back(ed.typed_keys.keys[i].spec);
  }
  return {.mode = ed.vim.mode,
          .prefix = ui::vimPrefixOf(ed.vim),
          .keymap_loaded = ed.keymap.loaded,
          .mappings = mappings_,
          .buffered = buffered_};
}

// --- routing -------------------------------------------------------------------------

namespace layers {

bool anyModalLayer(const App& app) noexcept {
  return app.settings_dialog.isOpen() || app.tour.active || app.command_palette.isOpen() || app.dialog.visible ||
         app.context_menu.open || app.menu_bar.open_menu.has_value();
}

void trackShortcutHelper(App& app, const Event& e) {
  if (!config::Settings::program.shortcut_helper_enabled) return;
  ui::ShortcutHelper& helper = app.shortcut_helper;
  switch (e.type) {
    case EventType::key_down:
      if (e.scancode) helper.trackKeyDown(app.helper_bridge, *e.scancode, e.mods, e.repeat);
      break;
    case EventType::key_up:
      if (e.scancode) helper.trackKeyUp(app.helper_bridge, *e.scancode);
      break;
    case EventType::window_focus_lost:
      if (anyModalLayer(app)) helper.hide();
      else helper.focusLost();
      break;
    default:
      break;
  }
}

bool routeToSettings(App& app, const Event& e) {
  ui::SettingsDialog& dialog = app.settings_dialog;
  if (!dialog.isOpen()) return false;
  const ui::Rect window = app.windowRect();
  switch (e.type) {
    case EventType::key_down:
      if (e.scancode) dialog.handleKeyDown(app.settings_bridge, *e.scancode, e.mods);
      break;
    case EventType::text_input: dialog.handleTextInput(app.settings_bridge, e.text); break;
    case EventType::mouse_down:
      if (e.button == MouseButton::left) {
        dialog.handleMouseDown(app.settings_bridge, window, *app.canvas, e.x, e.y, e.keys.shift);
      }
      break;
    case EventType::mouse_up: dialog.handleMouseUp(); break;
    case EventType::mouse_motion: dialog.handleMouseMove(app.settings_bridge, window, *app.canvas, e.x, e.y); break;
    case EventType::mouse_wheel: dialog.handleMouseWheel(window, e.x, e.y, e.wheel_y); break;
    default: break;
  }
  return true;
}

bool routeToTour(App& app, const Event& e) {
  if (!app.tour.active) return false;
  switch (e.type) {
    case EventType::key_down:
      if (e.scancode) ui::TourOverlay::handleKeyDown(app.tour, *e.scancode);
      break;
    case EventType::mouse_motion:
      ui::TourOverlay::handleMouseMove(app.tour, app.windowRect(), *app.canvas, e.x, e.y);
      break;
    case EventType::mouse_down: ui::TourOverlay::handleMouseDown(app.tour); break;
    default: break;
  }
  return true;
}

void shortcutHelperStep(App& app) {
  if (config::Settings::program.shortcut_helper_enabled) app.shortcut_helper.vimStep(app.helper_bridge);
}

}  // namespace layers

}  // namespace app
