// Writing the user's settings back: settings.json from the running state,
// then the open project's own files.
#pragma once

namespace app {
class App;
namespace settings_persistence {

// settings.json from the current state (window size, 1920 by 1080 when the
// host cannot tell; the active theme's name; overrides only where the key
// bindings or the helper flags differ from the defaults).
void persistSettings(App& app);

}  // namespace settings_persistence
}  // namespace app
