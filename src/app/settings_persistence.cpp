// Writing the user's settings back (app/settings_persistence.h).
#include "app/settings_persistence.h"

#include <algorithm>

#include "config/key_overrides.h"
#include "config/theme.h"
#include "input/key_bindings.h"

namespace app {

platform::Size windowSizeOrDefault(platform::Host* host) {
  if (host) {
    if (auto s = host->windowSize()) return *s;
  }
  return {1920, 1080};
}

config::UserSettings SettingsPersistence::gather() {
  config::UserSettings s;
  const platform::Size size = windowSizeOrDefault(parts_.host.get());
  s.window_width = static_cast<std::uint32_t>(std::max(size.width, 0));
  s.window_height = static_cast<std::uint32_t>(std::max(size.height, 0));
  // A chosen theme that could not be loaded stays chosen while its stand-in
  // shows; a theme the writer picks since replaces it.
  s.theme_name = parts_.unloaded_theme_name && config::activeThemeIndex() == parts_.unloaded_theme_stand_in
                     ? *parts_.unloaded_theme_name
                     : config::activeTheme().name;
  // The current width while shown, else the remembered one.
  const PanelLayout& panels = parts_.panels;
  s.sidebar_width = static_cast<float>(panels.sidebar().visible && panels.sidebarPanel().width >= 1
                                           ? panels.sidebarPanel().width
                                           : panels.sidebar().width);
  s.font_size = static_cast<std::uint8_t>(parts_.code_font_size);
  s.ui_font_size = static_cast<std::uint8_t>(parts_.ui_font_size);
  if (parts_.editor) {
    const editor::CodeEditor::ViewSettings view = parts_.editor->viewSettings();
    s.minimap_enabled = view.minimap;
    s.sticky_scroll_enabled = view.sticky_scroll;
  }
  config::Settings::gatherFromProgram(s);
  config::gatherKeyOverrides(input::KeyBindings::global, s);
  return s;
}

void SettingsPersistence::persist() {
  parts_.own_files.writeSettings(gather());
  parts_.own_files.saveWorkspace();
  parts_.own_files.saveBookmarks();
}

}  // namespace app
