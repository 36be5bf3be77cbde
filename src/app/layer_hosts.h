// What the settings dialog and the shortcut helper read and change of the
// application, and the routing of events to the layers that take every event
// while open (the settings dialog and the tour) and to the helper's tracking
// of held modifiers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"
#include "ui/views/settings_dialog.h"
#include "ui/views/shortcut_helper.h"

namespace app {

// The window's events, as the platform layer delivers them.
using platform::bindingModifiers;
using platform::Event;
using platform::EventType;
using platform::MouseButton;
using platform::PhysicalKeys;

class App;

class SettingsBridge final : public ui::SettingsHost {
 public:
  explicit SettingsBridge(App& app) : app_(app) {}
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
  App& app_;
};

class HelperBridge final : public ui::HelperHost {
 public:
  explicit HelperBridge(const App& app) : app_(app) {}
  const input::KeyBindings& bindings() const override;
  std::string toggleLabel(input::AppAction action) const override;
  bool editorFocused() const override;
  bool storyFocused() const override;
  bool modalOpen() const override;
  ui::HelperVimState vimState() const override;

 private:
  const App& app_;
  // The keymap's mappings as the helper reads them; refilled on each ask,
  // keeping its capacity.
  mutable std::vector<ui::HelperMapping> mappings_;
  mutable std::vector<input::KeySpec> buffered_;
};

namespace layers {

// Any layer that stops chord lookup: the settings dialog, the tour, the
// command palette, a modal dialog, the context menu or a menu-bar menu.
bool anyModalLayer(const App& app) noexcept;
// The shortcut helper follows held modifiers (key down, key up, focus lost),
// only with the helper switched on; under a modal layer it hides.
void trackShortcutHelper(App& app, const Event& e);
// While the settings dialog is open it takes every event.
bool routeToSettings(App& app, const Event& e);
// While the tour runs it takes every event.
bool routeToTour(App& app, const Event& e);
// The once-a-frame vim step of the helper.
void shortcutHelperStep(App& app);

}  // namespace layers

}  // namespace app
