// Writing the user's settings back: settings.json from the running state
// (window size, theme, panel widths, font sizes, the editor's view settings,
// the program's settings and the key-binding overrides), then the open
// project's own files (app/own_files.h says when each is written).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/own_files.h"
#include "app/panel_layout.h"
#include "config/settings.h"
#include "editor/code_editor.h"
#include "platform/host.h"

namespace app {

// The window's size, or 1920 by 1080 when there is no host or it cannot tell.
platform::Size windowSizeOrDefault(platform::Host* host);

class SettingsPersistence {
 public:
  // What the settings are gathered from; every record outlives the object.
  struct Parts {
    std::unique_ptr<platform::Host>& host;  // absent in a test: the default size
    PanelLayout& panels;
    std::unique_ptr<editor::CodeEditor>& editor;  // absent in a test: no view settings
    const float& code_font_size;
    const float& ui_font_size;
    // The theme settings.json names when it could not be loaded, and the
    // theme shown instead: while that one stays active the setting is
    // written back as it was, so the writer's choice outlives a broken file.
    const std::optional<std::string>& unloaded_theme_name;
    const std::size_t& unloaded_theme_stand_in;
    OwnFiles& own_files;
  };
  explicit SettingsPersistence(Parts parts) : parts_(parts) {}
  SettingsPersistence(const SettingsPersistence&) = delete;
  SettingsPersistence& operator=(const SettingsPersistence&) = delete;

  // The settings of the running state, as settings.json holds them.
  config::UserSettings gather();
  // Writes settings.json from the running state (overrides only where the
  // key bindings or the helper flags differ from the defaults), then the
  // open project's workspace and bookmarks.
  void persist();

 private:
  Parts parts_;
};

}  // namespace app
