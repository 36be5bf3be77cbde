// What the settings dialog and the shortcut helper read and change of the
// application, the window's stack of modal layers with the four layer
// objects that take every event while open (the dialog, the settings dialog,
// the tour, the palette: keys, text, pointer and paint), and the helper's
// tracking of held modifiers.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialog_input.h"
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

// The layers that take every event while open, each an object on the
// window's one stack (ui/modal_stack.h), ranked a modal dialog over the
// settings dialog over the tour over the command palette.
using ui::ModalLayer;
using ui::ModalRank;

class SettingsBridge;

namespace layers {

// The modal dialog: its keys, text and pointer through dialog_input, which
// leaves the answer for the next update.
class DialogLayer final : public ModalLayer {
 public:
  struct Parts {
    ui::Dialog& dialog;
    DialogResult& answer;
    const std::unique_ptr<rendering::Canvas>& canvas;  // the one it was painted on
    const std::unique_ptr<platform::Host>& host;       // the clipboard, links, the mouse cursor
    platform::CursorKind& current_cursor;              // the mouse cursor last set on the host
  };
  explicit DialogLayer(Parts parts) noexcept : ModalLayer(ModalRank::dialog), parts_(parts) {}
  void key(const Event& e, const ui::Rect& window) override { route(e, window); }
  void text(const Event& e, const ui::Rect& window) override { route(e, window); }
  void pointer(const Event& e, const ui::Rect& window) override { route(e, window); }
  Result<void> paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) override;

 private:
  void route(const Event& e, const ui::Rect& window);
  Parts parts_;
};

// The settings dialog, which reads and changes the application through its
// host.
class SettingsLayer final : public ModalLayer {
 public:
  SettingsLayer(ui::SettingsDialog& dialog, SettingsBridge& host, const std::unique_ptr<rendering::Canvas>& canvas) noexcept
      : ModalLayer(ModalRank::settings), dialog_(dialog), host_(host), canvas_(canvas) {}
  void key(const Event& e, const ui::Rect& window) override;
  void text(const Event& e, const ui::Rect& window) override;
  void pointer(const Event& e, const ui::Rect& window) override;
  Result<void> paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) override;

 private:
  ui::SettingsDialog& dialog_;
  SettingsBridge& host_;
  const std::unique_ptr<rendering::Canvas>& canvas_;
};

// The guided tour: a plain record, pushed by ModalLayers::startTour; an
// event that ends the tour pops it.
class TourLayer final : public ModalLayer {
 public:
  TourLayer(ui::TourState& tour, ui::ModalStack& stack, const std::unique_ptr<rendering::Canvas>& canvas) noexcept
      : ModalLayer(ModalRank::tour), tour_(tour), stack_(stack), canvas_(canvas) {}
  void key(const Event& e, const ui::Rect& window) override;
  void text(const Event& e, const ui::Rect& window) override;
  void pointer(const Event& e, const ui::Rect& window) override;
  Result<void> paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) override;

 private:
  // Pops the tour once an event ended it.
  void routed() noexcept;
  ui::TourState& tour_;
  ui::ModalStack& stack_;
  const std::unique_ptr<rendering::Canvas>& canvas_;
};

// The command palette; what a row asked for waits until the router takes it.
class PaletteLayer final : public ModalLayer {
 public:
  PaletteLayer(ui::CommandPalette& palette, const std::unique_ptr<platform::Host>& host) noexcept
      : ModalLayer(ModalRank::palette), palette_(palette), host_(host) {}
  void key(const Event& e, const ui::Rect& window) override;
  void text(const Event& e, const ui::Rect& window) override;
  void pointer(const Event& e, const ui::Rect& window) override;
  Result<void> paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) override;
  // What the last event asked for (a command, a file, a function); then none.
  ui::PaletteRequest takeRequest() noexcept { return std::exchange(request_, {}); }

 private:
  ui::CommandPalette& palette_;
  const std::unique_ptr<platform::Host>& host_;
  ui::PaletteRequest request_;
};

}  // namespace layers

// The window's modal layers on their one stack, and the context menu and the
// menu bar, which with them stop chord lookup while open. Built once beside
// the widgets whose layers it holds and seats: the settings dialog, the
// palette and the dialog push and pop their layer through their seats; the
// tour, a plain record, through `startTour` and its layer.
class ModalLayers {
 public:
  // The widgets.
  struct Parts {
    ui::SettingsDialog& settings;
    ui::TourState& tour;
    ui::CommandPalette& palette;
    ui::Dialog& dialog;
    const ui::ContextMenu& context_menu;
    const ui::MenuBar& menu_bar;
  };
  // What their events reach beyond the widgets.
  struct Hosts {
    SettingsBridge& settings;
    DialogResult& answer;  // the dialog's answer, until the next update takes it
    const std::unique_ptr<rendering::Canvas>& canvas;
    const std::unique_ptr<platform::Host>& host;
    platform::CursorKind& current_cursor;
  };
  ModalLayers(Parts parts, Hosts hosts) noexcept;
  ModalLayers(const ModalLayers&) = delete;
  ModalLayers& operator=(const ModalLayers&) = delete;

  // The top of the stack, which takes the events; none with no modal layer
  // open.
  ModalLayer* top() const noexcept { return stack_.top(); }
  // Whether the context menu or a menu-bar menu is open.
  bool menuOpen() const noexcept;
  // Whether any of them is open.
  bool anyOpen() const noexcept { return top() != nullptr || menuOpen(); }
  const ui::ModalStack& stack() const noexcept { return stack_; }
  // Starts the tour from its first step and pushes it.
  void startTour() noexcept;
  // What a palette row asked for in the last event; then none.
  ui::PaletteRequest takePaletteRequest() noexcept { return palette_.takeRequest(); }

 private:
  ui::ModalStack stack_;
  Parts parts_;
  layers::DialogLayer dialog_;
  layers::SettingsLayer settings_;
  layers::TourLayer tour_;
  layers::PaletteLayer palette_;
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
  // The editor and the window's modal layers are built after the bridge:
  // the editor is reached through its owner, the layers are only named.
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
// The once-a-frame vim step of the helper.
void shortcutHelperStep(ui::ShortcutHelper& helper, HelperBridge& bridge);

}  // namespace layers

}  // namespace app
