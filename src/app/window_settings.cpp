// The application's side of the settings bridge: what a changed setting asks
// of the window.
#include "app/app.h"

namespace app {

void App::WindowSettings::spellCheck(std::span<const std::string> scripts) {
  app_.file_changes.spellCheck(scripts, {});
}

void App::WindowSettings::layOut() { app_.window_layout.update(); }

void App::WindowSettings::persist() { app_.settings_persistence.persist(); }

}  // namespace app
