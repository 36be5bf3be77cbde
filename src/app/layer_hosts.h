// What the settings dialog and the shortcut helper read and change of the
// application, the window's stack of modal layers, and the routing of events
// to the layers that take every event while open (the settings dialog and
// the tour) and to the helper's tracking of held modifiers.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/vim/keymap.h"
#include "editor/vim/vim_state.h"
#include "platform/event.h"
#include "platform/host.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/modal_stack.h"
#include "ui/views/command_palette.h"
#include "ui/views/settings_dialog.h"
#include "ui/views/shortcut_helper.h"
#include "ui/views/tour_overlay.h"

namespace editor {
class CodeEditor;
}
namespace ui {
class FileTree;
}

namespace app {

// The window's events, as the platform layer delivers them.
using platform::bindingModifiers;
using platform::Event;
using platform::EventType;
using platform::MouseButton;
using platform::PhysicalKeys;

class PanelLayout;
class ProjectModel;

// The layers that take every event while open, in their one rank
// (ui/modal_stack.h): a modal dialog over the settings dialog over the tour
// over the command palette.
using ui::kModalLayerCount;
using ui::ModalLayer;

// The window's modal layers on their one stack, and the context menu and the
// menu bar, which with them stop chord lookup while open. Built once beside
// the layers it seats: the settings dialog, the palette and the dialog push
// and pop themselves through their seats; the tour, a plain record, through
// `startTour` and its route (layers::routeToTour).
class ModalLayers {
 public:
  struct Parts {
    ui::SettingsDialog& settings;
    ui::TourState& tour;
    ui::CommandPalette& palette;
    ui::Dialog& dialog;
    const ui::ContextMenu& context_menu;
    const ui::MenuBar& menu_bar;
  };
  explicit ModalLayers(Parts parts) noexcept;
  ModalLayers(const ModalLayers&) = delete;
  ModalLayers& operator=(const ModalLayers&) = delete;

  bool isOpen(ModalLayer layer) const noexcept { return stack_.holds(layer); }
  // The top of the stack; none with no modal layer open.
  std::optional<ModalLayer> top() const noexcept { return stack_.top(); }
  // Whether the context menu or a menu-bar menu is open.
  bool menuOpen() const noexcept;
  // Whether any of them is open.
  bool anyOpen() const noexcept { return top().has_value() || menuOpen(); }
  const ui::ModalStack& stack() const noexcept { return stack_; }
  // Starts the tour from its first step and pushes it.
  void startTour() noexcept;
  // After the tour took an event: pops it when the event ended it.
  void tourRouted() noexcept;

 private:
  ui::ModalStack stack_;
  Parts parts_;
};

class SettingsBridge : public ui::SettingsHost {
 public:
  // The records the settings read and change. The canvas, the host and the
  // editor are built after the bridge: it reaches them through their owners.
  struct Parts {
    const ProjectModel& project;
    PanelLayout& panels;
    ui::FileTree& file_tree;
    const std::unique_ptr<rendering::Canvas>& canvas;
    const std::unique_ptr<platform::Host>& host;
    const std::unique_ptr<editor::CodeEditor>& editor;
    float& code_font_size;
    float& ui_font_size;
    platform::CursorKind& current_cursor;  // the mouse cursor last set on the host
  };

  explicit SettingsBridge(Parts parts) : parts_(parts) {}
  // The panels and the window's clear colour take the active theme's
  // colours: at start-up, and whenever a theme is made active (the settings,
  // Cycle Theme).
  void applyThemeColors();
  std::string_view projectRoot() const override;
  input::KeyBindings& bindings() override;
  float codeFontSize() const override;
  float uiFontSize() const override;
  void setCodeFontSize(float size) override;
  void setUiFontSize(float size) override;
  Result<void> rebuildFontSlot(rendering::FontSlot slot, float size) override;
  void themeApplied() override;
  bool minimap() const override;
  bool stickyScroll() const override;
  void setMinimap(bool on) override;
  void setStickyScroll(bool on) override;
  void setVimMode(bool on) override;
  void spellCheckChanged() override;
  ui::PanelWidths panelWidths() const override;
  void setSidebarWidth(float width) override;
  void setRememberedSidebarWidth(float width) override;
  void setStoryPanelWidth(float width) override;
  void setRememberedStoryPanelWidth(float width) override;
  void projectRenamed(std::string_view name) override;
  void persistSettings() override;
  void setHandCursor(bool hand) override;
  platform::Clipboard& clipboard() override;

 protected:
  // What the settings ask of the window, carried out by the application.
  // The spell check runs again over these scripts.
  virtual void spellCheck(std::span<const std::string> scripts) = 0;
  // The window is cut into the panels again.
  virtual void layOut() = 0;
  // settings.json is written.
  virtual void persist() = 0;

 private:
  Parts parts_;
};

// The vim engine's state and keymap in the shortcut helper's terms.
// The prefix of the half-typed command, in this order: a register being
// chosen, a pending "g", ">", "<", then the waiting operator; none while a
// character is awaited (after f, F, t, T or r).
ui::VimPrefix helperPrefixOf(const editor::vim::State& state) noexcept;
// A keymap file's mapping as the helper lists it: its keys, modes, the
// application action it runs (if any) and its label.
ui::HelperMapping helperMappingOf(const editor::vim::KeymapMapping& mapping) noexcept;

class HelperBridge final : public ui::HelperHost {
 public:
  // The editor is built after the bridge: it is reached through its owner.
  // The helper hides under the window's modal layers.
  HelperBridge(const PanelLayout& panels, const std::unique_ptr<editor::CodeEditor>& editor, ModalLayers& modal)
      : panels_(panels), editor_(editor), modal_(modal) {}
  const input::KeyBindings& bindings() const override;
  std::string toggleLabel(input::AppAction action) const override;
  bool editorFocused() const override;
  bool storyFocused() const override;
  bool modalOpen() const override;
  ui::HelperVimState vimState() const override;
  // The layers the helper hides under.
  const ModalLayers& modalLayers() const noexcept { return modal_; }
  ModalLayers& modalLayers() noexcept { return modal_; }

 private:
  const PanelLayout& panels_;
  const std::unique_ptr<editor::CodeEditor>& editor_;
  ModalLayers& modal_;
  // The keymap's mappings as the helper reads them; refilled on each ask,
  // keeping its capacity.
  mutable std::vector<ui::HelperMapping> mappings_;
  mutable std::vector<input::KeySpec> buffered_;
  mutable std::vector<std::uint16_t> control_chords_;
};

namespace layers {

// The shortcut helper follows held modifiers (key down, key up, focus lost),
// only with the helper switched on; under a modal layer it hides.
void trackShortcutHelper(ui::ShortcutHelper& helper, HelperBridge& bridge, const Event& e);
// While the settings dialog is open it takes every event; `canvas` is the one
// it was painted on and `window` the window's rectangle.
bool routeToSettings(ui::SettingsDialog& dialog, SettingsBridge& bridge, const rendering::Canvas* canvas,
                     const ui::Rect& window, const Event& e);
// While the tour runs it takes every event; an event that ends it pops it
// from `modal`.
bool routeToTour(ui::TourState& tour, ModalLayers& modal, rendering::Canvas* canvas, const ui::Rect& window,
                 const Event& e);
// The once-a-frame vim step of the helper.
void shortcutHelperStep(ui::ShortcutHelper& helper, HelperBridge& bridge);

}  // namespace layers

}  // namespace app
