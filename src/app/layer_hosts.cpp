// The settings dialog's and the shortcut helper's view of the application,
// and the event routing to the settings dialog, the tour and the helper.
#include "app/layer_hosts.h"

#include <algorithm>
#include <cmath>

#include "app/panel_layout.h"
#include "app/panel_rows.h"
#include "app/project_model.h"
#include "config/settings.h"
#include "config/theme.h"
#include "editor/code_editor.h"
#include "input/key_bindings.h"
#include "ui/views/file_tree.h"
#include "ui/views/tour_overlay.h"

namespace app {

// --- modal layers ------------------------------------------------------------------

ModalLayers::ModalLayers(Parts parts) noexcept : parts_(parts) {
  parts_.settings.bindModalStack(stack_);
  parts_.palette.bindModalStack(stack_);
  parts_.dialog.seat.bind(stack_);
}

bool ModalLayers::menuOpen() const noexcept {
  return parts_.context_menu.open || parts_.menu_bar.open_menu.has_value();
}

void ModalLayers::startTour() noexcept {
  ui::TourOverlay::start(parts_.tour);
  stack_.push(ModalLayer::tour);
}

void ModalLayers::tourRouted() noexcept {
  if (!parts_.tour.active) stack_.pop(ModalLayer::tour);
}

// --- settings dialog ---------------------------------------------------------------

std::string_view SettingsBridge::projectRoot() const {
  return parts_.project.root() ? std::string_view(*parts_.project.root()) : std::string_view();
}

input::KeyBindings& SettingsBridge::bindings() { return input::KeyBindings::global; }

float SettingsBridge::codeFontSize() const { return parts_.code_font_size; }
float SettingsBridge::uiFontSize() const { return parts_.ui_font_size; }
void SettingsBridge::setCodeFontSize(float size) { parts_.code_font_size = size; }
void SettingsBridge::setUiFontSize(float size) { parts_.ui_font_size = size; }

Result<void> SettingsBridge::rebuildFontSlot(rendering::FontSlot slot, float size) {
  auto rebuilt = ui::rebuildFontSlot(*parts_.canvas, slot, size);
  // Rows change height with the code font.
  if (rebuilt && slot == rendering::FontSlot::code) {
    parts_.editor->requestRewrap();
    layOut();  // the editor's area follows the code font's line height
  }
  return rebuilt;
}

void SettingsBridge::applyThemeColors() {
  const config::Theme& theme = config::activeTheme();
  PanelLayout& panels = parts_.panels;
  // The side-panel background equals `panel.bg` in every theme.
  panels.sidebarPanel().bg = theme.panel.bg;
  panels.sidebarPanel().border = theme.panel.border;
  panels.rightPanel().bg = theme.panel.bg;
  panels.rightPanel().border = theme.panel.border;
  panels.editorPanel().bg = theme.editor.bg;
  panels.editorPanel().border = theme.panel.border;
  if (parts_.host) parts_.host->setClearColor(theme.panel.bg);
}

void SettingsBridge::themeApplied() { applyThemeColors(); }

bool SettingsBridge::minimap() const { return parts_.editor->minimapState().visible; }
bool SettingsBridge::stickyScroll() const { return parts_.editor->viewSettings().sticky_scroll; }
void SettingsBridge::setMinimap(bool on) {
  editor::CodeEditor::ViewSettings view = parts_.editor->viewSettings();
  view.minimap = on;
  parts_.editor->setViewSettings(view);
}
void SettingsBridge::setStickyScroll(bool on) {
  editor::CodeEditor::ViewSettings view = parts_.editor->viewSettings();
  view.sticky_scroll = on;
  parts_.editor->setViewSettings(view);
}

void SettingsBridge::setVimMode(bool on) {
  editor::CodeEditor& ed = *parts_.editor;
  core::TextBuffer& buf = ed.buffer();
  if (on) {
    ed.setVimMode(true);
    ed.loadVimKeymap();  // the keymap file into the editor
    return;
  }
  ed.setVimMode(false);
  buf.primary().clearAnchor();
}

void SettingsBridge::spellCheckChanged() {
  if (!parts_.project.fileCache()) return;
  std::vector<std::string> scripts;
  for (const auto& entry : parts_.project.fileCache()->entries) scripts.push_back(entry.first);
  spellCheck(scripts);
}

ui::PanelWidths SettingsBridge::panelWidths() const {
  return {.sidebar_shows = parts_.panels.sidebar().visible,
          .sidebar_width = static_cast<float>(parts_.panels.sidebarPanel().width),
          .sidebar_remembered = static_cast<float>(parts_.panels.sidebar().width),
          .right_shows = parts_.panels.right().visible,
          .right_width = static_cast<float>(parts_.panels.rightPanel().width),
          .right_remembered = static_cast<float>(parts_.panels.right().width)};
}

void SettingsBridge::setSidebarWidth(float width) {
  parts_.panels.sidebarPanel().width = static_cast<int>(std::trunc(width));
  layOut();
}
void SettingsBridge::setRememberedSidebarWidth(float width) { parts_.panels.sidebar().width = static_cast<int>(std::trunc(width)); }
void SettingsBridge::setStoryPanelWidth(float width) {
  parts_.panels.rightPanel().width = static_cast<int>(std::trunc(width));
  layOut();
}
void SettingsBridge::setRememberedStoryPanelWidth(float width) { parts_.panels.right().width = static_cast<int>(std::trunc(width)); }

// The Files view's footer shows the project's name; the Actors and
// Locations views keep their own titles (Files reads project.json again).
void SettingsBridge::projectRenamed(std::string_view name) {
  if (parts_.panels.sidebarView() == SidebarView::files) parts_.file_tree.setTitle(name);
}

void SettingsBridge::persistSettings() { persist(); }

void SettingsBridge::setHandCursor(bool hand) {
  const auto kind = hand ? platform::CursorKind::hand : platform::CursorKind::arrow;
  parts_.current_cursor = kind;
  (void)parts_.host->setCursor(kind);
}

platform::Clipboard& SettingsBridge::clipboard() { return parts_.host->clipboard(); }

// --- shortcut helper ---------------------------------------------------------------

const input::KeyBindings& HelperBridge::bindings() const { return input::KeyBindings::global; }

std::string HelperBridge::toggleLabel(input::AppAction action) const {
  return action_context::dynamicLabel(panels_.state(), action);
}

bool HelperBridge::editorFocused() const { return panels_.scopeHolds(input::ActionScope::editor); }

bool HelperBridge::storyFocused() const { return panels_.scopeHolds(input::ActionScope::story); }

bool HelperBridge::modalOpen() const { return modal_.anyOpen(); }

ui::VimPrefix helperPrefixOf(const editor::vim::State& state) noexcept {
  using editor::vim::PendingOperator;
  using ui::VimPrefix;
  if (state.pending_char == editor::vim::PendingChar::register_) return VimPrefix::register_name;
  // After f, F, t, T or r the next key is a character, not a command.
  if (state.pending_char != editor::vim::PendingChar::none) return VimPrefix::none;
  if (state.pending_g) return VimPrefix::g;
  if (state.pending_indent == 1) return VimPrefix::indent;
  if (state.pending_indent == 2) return VimPrefix::dedent;
  switch (state.pending_operator) {
    case PendingOperator::delete_:
      return VimPrefix::op_delete;
    case PendingOperator::change:
      return VimPrefix::op_change;
    case PendingOperator::yank:
      return VimPrefix::op_yank;
    case PendingOperator::none:
      break;
  }
  return VimPrefix::none;
}

ui::HelperMapping helperMappingOf(const editor::vim::KeymapMapping& m) noexcept {
  using Target = editor::vim::ActionTarget;
  std::optional<input::AppAction> action;
  if (m.target.tag == Target::Tag::app_action && m.target.payload < input::kAppActionCount) {
    action = static_cast<input::AppAction>(m.target.payload);
  }
  return {.keys = m.keys,
          .count = m.key_count,
          .action = action,
          .label = editor::vim::Keymap::labelForActionTarget(m.target),
          .modes = m.mode_mask};
}

namespace {

ui::HelperVimMode helperModeOf(editor::vim::Mode mode) noexcept {
  switch (mode) {
    case editor::vim::Mode::normal:
      return ui::HelperVimMode::normal;
    case editor::vim::Mode::visual:
    case editor::vim::Mode::visual_line:
      return ui::HelperVimMode::visual;
    case editor::vim::Mode::insert:
      return ui::HelperVimMode::insert;
    default:
      return ui::HelperVimMode::other;
  }
}

}  // namespace

ui::HelperVimState HelperBridge::vimState() const {
  const editor::CodeEditor& ed = *editor_;
  mappings_.clear();
  for (const editor::vim::KeymapMapping& m : ed.vimKeys().keymap.mappings) mappings_.push_back(helperMappingOf(m));
  buffered_.clear();
  for (std::size_t i = 0; i < std::min<std::size_t>(ed.vimKeys().typed.count, ed.vimKeys().typed.keys.size()); ++i) {
    buffered_.push_back(ed.vimKeys().typed.keys[i].spec);
  }
  control_chords_.clear();
  for (const editor::vim::ControlChord& row : editor::vim::kControlChords) {
    if (editor::vim::bindsOwnControlChord(ed.vimState().mode, row.scancode)) control_chords_.push_back(row.scancode);
  }
  return {.mode = helperModeOf(ed.vimState().mode),
          .prefix = helperPrefixOf(ed.vimState()),
          .keymap_loaded = ed.vimKeys().keymap.loaded,
          .mappings = mappings_,
          .buffered = buffered_,
          .own_control_chords = control_chords_};
}

// --- routing -------------------------------------------------------------------------

namespace layers {

void trackShortcutHelper(ui::ShortcutHelper& helper, HelperBridge& bridge, const Event& e) {
  if (!config::Settings::program.shortcut_helper_enabled) return;
  switch (e.type) {
    case EventType::key_down:
      if (e.scancode) helper.trackKeyDown(bridge, *e.scancode, e.mods, e.repeat);
      break;
    case EventType::key_up:
      if (e.scancode) helper.trackKeyUp(bridge, *e.scancode);
      break;
    case EventType::window_focus_lost:
      if (bridge.modalOpen()) helper.hide();
      else helper.focusLost();
      break;
    default:
      break;
  }
}

bool routeToSettings(ui::SettingsDialog& dialog, SettingsBridge& bridge, const rendering::Canvas* canvas,
                     const ui::Rect& window, const Event& e) {
  if (!dialog.isOpen()) return false;
  switch (e.type) {
    case EventType::key_down:
      if (e.scancode) dialog.handleKeyDown(bridge, *e.scancode, e.mods);
      break;
    case EventType::text_input: dialog.handleTextInput(bridge, e.text); break;
    case EventType::mouse_down:
      if (e.button == MouseButton::left) {
        dialog.handleMouseDown(bridge, window, *canvas, e.x, e.y, e.keys.shift);
      }
      break;
    case EventType::mouse_up: dialog.handleMouseUp(); break;
    case EventType::mouse_motion: dialog.handleMouseMove(bridge, window, *canvas, e.x, e.y); break;
    case EventType::mouse_wheel: dialog.handleMouseWheel(window, e.x, e.y, e.wheel_y); break;
    default: break;
  }
  return true;
}

bool routeToTour(ui::TourState& tour, ModalLayers& modal, rendering::Canvas* canvas, const ui::Rect& window,
                 const Event& e) {
  if (!tour.active) return false;
  switch (e.type) {
    case EventType::key_down:
      if (e.scancode) ui::TourOverlay::handleKeyDown(tour, *e.scancode);
      break;
    case EventType::mouse_motion:
      ui::TourOverlay::handleMouseMove(tour, window, *canvas, e.x, e.y);
      break;
    case EventType::mouse_down: ui::TourOverlay::handleMouseDown(tour); break;
    default: break;
  }
  modal.tourRouted();
  return true;
}

void shortcutHelperStep(ui::ShortcutHelper& helper, HelperBridge& bridge) {
  if (config::Settings::program.shortcut_helper_enabled) helper.vimStep(bridge);
}

}  // namespace layers

}  // namespace app
