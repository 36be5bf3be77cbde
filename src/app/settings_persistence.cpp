// Writing the user's settings back: settings.json from the running state,
// then the open project's own files. Another instance may run on the same
// settings and project: settings.json gets only what this instance changed
// (merged over the file as it is now), and the project's files are written
// only when this instance's layout or bookmarks changed.
#include <algorithm>
#include <utility>

#include "app/app.h"
#include "config/key_overrides.h"
#include "config/project.h"
#include "config/settings.h"
#include "config/theme.h"
#include "input/key_bindings.h"
#include "utils/atomic_file.h"
#include "utils/read_file.h"

namespace app {

config::UserSettings App::gatherSettings() {
  config::UserSettings s;
  const platform::Size size = windowSizeOrDefault();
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
  config::UserSettings s = gatherSettings();
  const auto path = config::Project::mirvelConfigPath("settings.json");
  // Unchanged settings are not written (another instance may have changed
  // them since); a first start writes the file it did not find.
  const bool missing = path && !utils::fileExists(*path);
  if (!settings_base || s != *settings_base || missing) {
    auto written = config::Settings::saveUserSettings(s, settings_base ? &*settings_base : nullptr);
    noteOwnFileWrite(OwnFile::settings, written);
    if (written) settings_base = std::move(s);
  }
  saveWorkspaceSettings();
  saveBookmarks(true);
}

void App::saveBookmarks(bool onlyChanged) {
  if (!project.root()) return;
  const auto records = bookmarks.records(*project.root());
  std::string text = config::project_files::serializeBookmarks(records);
  if (onlyChanged && bookmarks_written && *bookmarks_written == text &&
      utils::fileExists(config::project_files::bookmarksPath(*project.root()))) {
    return;
  }
  auto written = config::project_files::writeBookmarks(*project.root(), records);
  noteOwnFileWrite(OwnFile::bookmarks, written);
  if (written) bookmarks_written = std::move(text);
}

void App::noteOwnFileWrite(OwnFile file, const Result<void>& written) {
  bool& failing = own_file_failing[static_cast<std::size_t>(file)];
  if (written) {
    failing = false;
    return;
  }
  if (std::exchange(failing, true)) return;  // said already
  std::string_view what = "your settings";
  if (file == OwnFile::workspace) what = "your workspace layout (open tabs and panels)";
  if (file == OwnFile::bookmarks) what = "your bookmarks";
  showNoticeWhenFree("Could not save " + std::string(what) + ": " +
                     std::string(utils::describeWriteError(written.error())));
}

}  // namespace app
