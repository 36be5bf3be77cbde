// Paths read from the open project's files (open tabs, bookmarks, saves) or
// from requests built on them (search matches, flow-graph nodes, a save's
// bough, history locations) are someone else's data: they are opened or
// written only when they resolve inside the project root.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

class App;

// The path to use for `path` (a relative one is taken from the project
// root): resolved ("..", symbolic links) and inside the root, kept in its own
// form when it is absolute and plain so that it names the tab that shows it;
// none, with a warning naming `what` in the log, when it lies outside or no
// project is open.
std::optional<std::string> pathInProject(const App& app, std::string_view path, std::string_view what);

}  // namespace app
