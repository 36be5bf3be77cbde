// What the settings dialog and the shortcut helper read and change of the
// application, and the routing of events to the layers that take every event
// while open (the settings dialog and the tour) and to the helper's tracking
// of held modifiers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"
#include "platform/host.h"
#include "ui/dialog.h"
#include "ui/menu.h"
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

// The layers that take every event while open, in their one order, top
// first: the settings dialog over the tour over the command palette over a
// modal dialog. The open ones form a stack whose top takes every event,
// typed text included; a layer that closes uncovers the next. A layer that
// opens under a higher one (a question coming up while the settings are
// open) waits beneath it.
enum class ModalLayer : std::uint8_t { settings, tour, palette, dialog };
inline constexpr std::size_t kModalLayerCount = 4;

// The modal layers, and the context menu and the menu bar, which with them
// stop chord lookup while open.
struct ModalLayers {
  const ui::SettingsDialog& settings;
  const ui::TourState& tour;
  const ui::CommandPalette& palette;
  const ui::Dialog& dialog;
  const ui::ContextMenu& context_menu;
  const ui::MenuBar& menu_bar;

  bool isOpen(ModalLayer layer) const noexcept;
  // The top of the stack; none with no modal layer open.
  std::optional<ModalLayer> top() const noexcept;
  // Whether the context menu or a menu-bar menu is open.
  bool menuOpen() const noexcept;
  // Whether any of them is open.
  bool anyOpen() const noexcept { return top().has_value() || menuOpen(); }
};

class SettingsBridge final : public ui::SettingsHost {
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
  // What the settings ask of the window.
  struct Calls {
    std::function<void()> theme_applied;    // the panels take the active theme's colours
    std::function<void()> load_vim_keymap;  // the keymap file into the editor
    // The spell check runs again over these scripts.
    std::function<void(std::span<const std::string> scripts)> spell_check;
    std::function<void()> lay_out;  // the window cut into the panels again
    std::function<void()> persist;  // settings.json written
  };

  SettingsBridge(Parts parts, Calls calls) : parts_(parts), calls_(std::move(calls)) {}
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

 private:
  Parts parts_;
  Calls calls_;
};

class HelperBridge final : public ui::HelperHost {
 public:
  // The editor is built after the bridge: it is reached through its owner.
  HelperBridge(const PanelLayout& panels, const std::unique_ptr<editor::CodeEditor>& editor, ModalLayers modal)
      : panels_(panels), editor_(editor), modal_(modal) {}
  const input::KeyBindings& bindings() const override;
  std::string toggleLabel(input::AppAction action) const override;
  bool editorFocused() const override;
  bool storyFocused() const override;
  bool modalOpen() const override;
  ui::HelperVimState vimState() const override;
  // The layers the helper hides under.
  const ModalLayers& modalLayers() const noexcept { return modal_; }

 private:
  const PanelLayout& panels_;
  const std::unique_ptr<editor::CodeEditor>& editor_;
  ModalLayers modal_;
  // The keymap's mappings as the helper reads them; refilled on each ask,
  // keeping its capacity.
  mutable std::vector<ui::HelperMapping> mappings_;
  mutable std::vector<input::KeySpec> buffered_;
};

namespace layers {

// The shortcut helper follows held modifiers (key down, key up, focus lost),
// only with the helper switched on; under a modal layer it hides.
void trackShortcutHelper(ui::ShortcutHelper& helper, HelperBridge& bridge, const Event& e);
// While the settings dialog is open it takes every event; `canvas` is the one
// it was painted on and `window` the window's rectangle.
bool routeToSettings(ui::SettingsDialog& dialog, SettingsBridge& bridge, const rendering::Canvas* canvas,
                     const ui::Rect& window, const Event& e);
// While the tour runs it takes every event.
bool routeToTour(ui::TourState& tour, rendering::Canvas* canvas, const ui::Rect& window, const Event& e);
// The once-a-frame vim step of the helper.
void shortcutHelperStep(ui::ShortcutHelper& helper, HelperBridge& bridge);

}  // namespace layers

}  // namespace app
