// Writing the user's settings back: settings.json from the running state,
// then the open project's own files (app/own_files.h says when each is
// written).
#include <algorithm>

#include "app/app.h"
#include "config/key_overrides.h"
#include "config/settings.h"
#include "config/theme.h"
#include "input/key_bindings.h"

namespace app {

config::UserSettings App::gatherSettings() {
  config::UserSettings s;
  const platform::Size size = window_layout.windowSizeOrDefault();
  s.window_width = static_cast<std::uint32_t>(std::max(size.width, 0));
  s.window_height = static_cast<std::uint32_t>(std::max(size.height, 0));
  // A chosen theme that could not be loaded stays chosen while its stand-in
  // shows; a theme the writer picks since replaces it.
  s.theme_name = unloaded_theme_name && config::activeThemeIndex() == unloaded_theme_stand_in
                     ? *unloaded_theme_name
                     : config::activeTheme().name;
  // The current width while shown, else the remembered one.
  s.sidebar_width = static_cast<float>(panels.sidebar().visible && panels.sidebarPanel().width >= 1 ? panels.sidebarPanel().width
                                                                                          : panels.sidebar().width);
  s.font_size = static_cast<std::uint8_t>(code_font_size);
  s.ui_font_size = static_cast<std::uint8_t>(ui_font_size);
  if (code_editor) code_editor->saveViewSettings(s);
  config::Settings::gatherFromProgram(s);
  config::gatherKeyOverrides(input::KeyBindings::global, s);
  return s;
}

void App::persistSettings() {
  own_files.writeSettings(gatherSettings());
  own_files.saveWorkspace();
  own_files.saveBookmarks(true);
}

}  // namespace app
