#include "app/settings_persistence.h"

#include <algorithm>

#include "app/app.h"
#include "config/key_overrides.h"
#include "config/settings.h"
#include "config/theme.h"
#include "input/key_bindings.h"

namespace app::settings_persistence {

void persistSettings(App& app) {
  config::UserSettings s;
  const platform::Size size = app.windowSizeOrDefault();
  s.window_width = static_cast<std::uint32_t>(std::max(size.width, 0));
  s.window_height = static_cast<std::uint32_t>(std::max(size.height, 0));
  // A chosen theme that could not be loaded stays chosen while its stand-in
  // shows; a theme the writer picks since replaces it.
  s.theme_name = app.unloaded_theme_name && config::activeThemeIndex() == app.unloaded_theme_stand_in
                     ? *app.unloaded_theme_name
                     : config::activeTheme().name;
  // The current width while shown, else the remembered one.
  s.sidebar_width = static_cast<float>(app.panels.sidebar().visible && app.panels.sidebarPanel().width >= 1 ? app.panels.sidebarPanel().width
                                                                                          : app.panels.sidebar().width);
  s.font_size = static_cast<std::uint8_t>(app.code_font_size);
  s.ui_font_size = static_cast<std::uint8_t>(app.ui_font_size);
  if (app.code_editor) {
    s.minimap_enabled = app.code_editor->minimap.visible;
    s.sticky_scroll_enabled = app.code_editor->sticky_scroll;
  }
  config::Settings::gatherFromProgram(s);
  config::gatherKeyOverrides(input::KeyBindings::global, s);
  config::Settings::saveUserSettings(s);
  app.saveWorkspaceSettings();
  app.bookmarks.save(app.project);
}

}  // namespace app::settings_persistence
