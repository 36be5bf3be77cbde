// The settings dialog's and the shortcut helper's view of the application,
// the modal layer objects, and the helper's tracking of held modifiers.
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

ModalLayers::ModalLayers(Parts parts, Hosts hosts) noexcept
    : parts_(parts),
      dialog_({.dialog = parts.dialog,
               .answer = hosts.answer,
               .canvas = hosts.canvas,
               .host = hosts.host,
               .current_cursor = hosts.current_cursor}),
      settings_(parts.settings, hosts.settings, hosts.canvas),
      tour_(parts.tour, stack_, hosts.canvas),
      palette_(parts.palette, hosts.host) {
  // The settings, the palette and the dialog's seat learn here which stack they belong to and
  // which layer object stands for them. The tour needs no such binding: startTour() pushes its
  // layer directly.
  parts_.settings.bindModalStack(stack_, settings_);
  parts_.palette.bindModalStack(stack_, palette_);
  parts_.dialog.seat.bind(stack_, dialog_);
}

// Menus are not looked up on the modal stack. The context menu has a flag of its own, and the menu
// bar counts as open while open_menu holds a value.
bool ModalLayers::menuOpen() const noexcept {
  return parts_.context_menu.open || parts_.menu_bar.open_menu.has_value();
}

// The tour's state is started before its layer goes on the stack, because TourLayer::routed() pops
// the layer as soon as an event finds the tour inactive.
void ModalLayers::startTour() noexcept {
  ui::TourOverlay::start(parts_.tour);
  stack_.push(tour_);
}

namespace layers {

// --- the layers ------------------------------------------------------------------------

void DialogLayer::route(const Event& e, const ui::Rect& window) {
  // Unlike the layers below, which split keys, text and pointer events, the dialog hands each
  // event whole to one handler. The window's rectangle is this call's; everything else was given
  // when the layer was made.
  dialog_input::handle({.dialog = parts_.dialog,
                        .dialog_result = parts_.answer,
                        .canvas = parts_.canvas.get(),
                        .window = window,
                        .host = parts_.host.get(),
                        .current_cursor = parts_.current_cursor},
                       e);
}

Result<void> DialogLayer::paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) {
  return parts_.dialog.paint(canvas, window, theme);
}

void SettingsLayer::key(const Event& e, const ui::Rect&) {
  // A key event without a scancode is dropped, since the handler takes the value itself. The tour
  // and the palette do the same.
  if (e.scancode) dialog_.handleKeyDown(host_, *e.scancode, e.mods);
}

void SettingsLayer::text(const Event& e, const ui::Rect&) { dialog_.handleTextInput(host_, e.text); }

// Only a left press is passed on, but the release of any button is: with the left button held,
// letting go of the right one also gives the dialog a mouse-up. Events of other types are ignored.
void SettingsLayer::pointer(const Event& e, const ui::Rect& window) {
  switch (e.type) {
    case EventType::mouse_down:
      if (e.button == MouseButton::left) dialog_.handleMouseDown(host_, window, *canvas_, e.x, e.y, e.keys.shift);
      break;
    case EventType::mouse_up: dialog_.handleMouseUp(); break;
    case EventType::mouse_motion: dialog_.handleMouseMove(host_, window, *canvas_, e.x, e.y); break;
    case EventType::mouse_wheel: dialog_.handleMouseWheel(window, e.x, e.y, e.wheel_y); break;
    default: break;
  }
}

// The settings clip their pages; what paints after them is not clipped.
Result<void> SettingsLayer::paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) {
  MIRVEL_TRY(dialog_.paint(canvas, window, theme));
  return canvas.clearScissor();
}

// Runs last in each of the tour's input handlers, so that it sees what the handler just did to the
// tour. Without it a finished tour's layer would stay on the stack.
void TourLayer::routed() noexcept {
  if (!tour_.active) stack_.pop(*this);
}

void TourLayer::key(const Event& e, const ui::Rect&) {
  if (e.scancode) ui::TourOverlay::handleKeyDown(tour_, *e.scancode);
  routed();
}

// The tour has no use for typed text, but the event still lets routed() remove a tour that is no
// longer active.
void TourLayer::text(const Event&, const ui::Rect&) { routed(); }

void TourLayer::pointer(const Event& e, const ui::Rect& window) {
  if (e.type == EventType::mouse_motion) ui::TourOverlay::handleMouseMove(tour_, window, *canvas_, e.x, e.y);
  // Any button counts, not just the left one, and no position goes along: the handler has only the
  // tour's state to go by.
  if (e.type == EventType::mouse_down) ui::TourOverlay::handleMouseDown(tour_);
  routed();
}

Result<void> TourLayer::paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) {
  return ui::TourOverlay::paint(tour_, canvas, window, theme);
}

// Each key press replaces request_ with the palette's new answer, and so does each mouse press
// below. A request must therefore be taken before the next press, or it is lost.
void PaletteLayer::key(const Event& e, const ui::Rect&) {
  if (e.scancode) request_ = palette_.handleKeyDown(*e.scancode, e.mods, host_->clipboard());
}

void PaletteLayer::text(const Event& e, const ui::Rect&) { palette_.handleTextInput(e.text); }

void PaletteLayer::pointer(const Event& e, const ui::Rect& window) {
  if (e.type == EventType::mouse_motion) palette_.handleMouseMove(window, e.x, e.y);
  if (e.type == EventType::mouse_down) request_ = palette_.handleMouseDown(window, e.x, e.y);
}

Result<void> PaletteLayer::paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) {
  return palette_.paint(canvas, window, theme);
}

}  // namespace layers

// --- settings dialog ---------------------------------------------------------------

std::string_view SettingsBridge::projectRoot() const {
  // Empty when the project has no root. Otherwise the text is not copied, so the view is good only
  // while the root stays as it is.
  return parts_.project.root() ? std::string_view(*parts_.project.root()) : std::string_view();
}

input::KeyBindings& SettingsBridge::bindings() { return input::KeyBindings::global; }

float SettingsBridge::codeFontSize() const { return parts_.code_font_size; }
float SettingsBridge::uiFontSize() const { return parts_.ui_font_size; }
// The two size setters only store the number; the font itself changes through rebuildFontSlot().
void SettingsBridge::setCodeFontSize(float size) { parts_.code_font_size = size; }
void SettingsBridge::setUiFontSize(float size) { parts_.ui_font_size = size; }

// Only a successful rebuild of the code font asks for a rewrap and a new layout. After a failure,
// or for another slot, the editor is left alone, and the caller gets the result in each case.
Result<void> SettingsBridge::rebuildFontSlot(rendering::FontSlot slot, float size) {
  auto rebuilt = ui::rebuildFontSlot(*parts_.canvas, slot, size);
  // Rows change height with the code font.
  if (rebuilt && slot == rendering::FontSlot::code) {
    parts_.editor->requestRewrap();
    layOut();  // the editor's area follows the code font's line height
  }
  return rebuilt;
}

// The panels keep colours of their own, so a new theme shows in them only after this copy. The
// editor's panel takes the editor background but shares the panel border. With no host, just the
// window's clear colour is left out.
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
  // View settings are written back as a whole, so the present ones are read first and a single
  // switch is changed. Starting from a fresh ViewSettings would reset the others;
  // setStickyScroll() works the same way.
  editor::CodeEditor::ViewSettings view = parts_.editor->viewSettings();
  view.minimap = on;
  parts_.editor->setViewSettings(view);
}
void SettingsBridge::setStickyScroll(bool on) {
  editor::CodeEditor::ViewSettings view = parts_.editor->viewSettings();
  view.sticky_scroll = on;
  parts_.editor->setViewSettings(view);
}

// Switching on also loads the keymap. Switching off clears the primary cursor's anchor, so a
// selection begun in a visual mode does not carry over into plain editing; other cursors are not
// touched here.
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

// Checks every path in the file cache, not just the open tabs, and does nothing without a cache.
// The paths are copied into a list first, so the loop over the cache is finished before the check
// starts.
void SettingsBridge::spellCheckChanged() {
  if (!parts_.project.fileCache()) return;
  std::vector<std::string> scripts;
  for (const auto& entry : parts_.project.fileCache()->entries) scripts.push_back(entry.first);
  spellCheck(scripts);
}

// Each side has two widths, the one its panel has now and the remembered one, and each has its own
// setter below. They are stored as whole numbers and handed out as floats.
ui::PanelWidths SettingsBridge::panelWidths() const {
  return {.sidebar_shows = parts_.panels.sidebar().visible,
          .sidebar_width = static_cast<float>(parts_.panels.sidebarPanel().width),
          .sidebar_remembered = static_cast<float>(parts_.panels.sidebar().width),
          .right_shows = parts_.panels.right().visible,
          .right_width = static_cast<float>(parts_.panels.rightPanel().width),
          .right_remembered = static_cast<float>(parts_.panels.right().width)};
}

// The fraction is cut off, not rounded: 260.9 becomes 260. A panel's present width takes part in
// the layout, so it is laid out again at once; the setters for remembered widths only store the
// number.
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

// The kind is recorded before the host is asked, and the host's result is dropped, so
// current_cursor tells which cursor was last requested.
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

// The order of the checks decides when several things are pending. If a delete operator and a
// character are both awaited, the answer is none rather than op_delete, because the next key
// completes the character.
ui::VimPrefix helperPrefixOf(const editor::vim::State& state) noexcept {
  using editor::vim::PendingOperator;
  using ui::VimPrefix;
  // This is the one pending character with a prefix of its own, so it must be tested before the
  // general check, which would turn it into none.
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
  // The payload is a plain number, so it is checked before the cast: if there were 60 actions, 59
  // would pass and 60 would not. A mapping that fails the check, or has another kind of target,
  // carries no action but still gets its label.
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

// The helper tells fewer modes apart than the editor: both visual modes become one, and a mode not
// named here becomes other.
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

// The three lists are members that are emptied and filled again on each call, so the result
// follows the editor's present mode, keymap and typed keys, with nothing left from an earlier
// call.
ui::HelperVimState HelperBridge::vimState() const {
  const editor::CodeEditor& ed = *editor_;
  mappings_.clear();
  for (const editor::vim::KeymapMapping& m : ed.vimKeys().keymap.mappings) mappings_.push_back(helperMappingOf(m));
  buffered_.clear();
  // The count is capped at the size of the key array, so the loop cannot read past its end: with
  // room for 4 keys and a count of 6, it takes 4.
  for (std::size_t i = 0; i < std::min<std::size_t>(ed.vimKeys().typed.count, ed.vimKeys().typed.keys.size()); ++i) {
    buffered_.push_back(ed.vimKeys().typed.keys[i].spec);
  }
  control_chords_.clear();
  for (const editor::vim::ControlChord& row : editor::vim::kControlChords) {
    // Whether Vim keeps a control chord for itself depends on the mode, so every row is asked
    // again here and only the chords it keeps are listed.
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

// While the helper is turned off in the settings it sees no events at all. Presses pass on their
// modifiers and repeat flag; releases need only the scancode.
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
      // A key held while the window loses focus may be released without this window hearing of it,
      // so the helper has to be told. With a modal layer open it is hidden outright; otherwise
      // focusLost() handles it.
      if (bridge.modalOpen()) helper.hide();
      else helper.focusLost();
      break;
    default:
      break;
  }
}

// The helper's Vim step obeys the same setting as the key tracking above, so turning the helper
// off stops both.
void shortcutHelperStep(ui::ShortcutHelper& helper, HelperBridge& bridge) {
  if (config::Settings::program.shortcut_helper_enabled) helper.vimStep(bridge);
}

}  // namespace layers

}  // namespace app
