// Story saves: the story view's Save, Save As and Load buttons and the one
// remembered save that every later start (Play From Cursor, the gutter's play
// and test markers) loads before the story begins.
//
// Saves are the ".json" files directly inside the project's ".mirvel/saves"
// folder. A save is written whole to a temporary file that is renamed over the
// target, so a failed save never damages the one it would have replaced. A
// save file that changed on disk since the program last loaded or wrote it
// (edited in the state view, say) is only overwritten after a question. The
// remembered save is the application's, not the project's: it survives
// closing and opening projects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

class App;

namespace story_state {

// The file name a "Save name:" answer stands for: the text itself when it
// ends with ".json", else the text with ".json" added.
std::string saveFileName(std::string_view text);
// The story header's name of a save: the path's last component (a trailing
// "/" ignored), cut at the last ".json" in it.
std::string saveDisplayName(std::string_view path);

// Remembers the save and shows its name in the story header.
void selectSavePath(App& app, std::string_view path);
// Notes the save's bytes as they are now, as the story loads them: Save
// overwrites a save without a question only while it still holds what the
// program last loaded from it or wrote to it.
void noteSaveLoaded(App& app, const std::string& path);
// Writes the story view's machine state to `path`; nothing without a machine.
// A failure logs "save story state PATH failed: ERROR" (warning, scope qorl).
void saveStoryStateToPath(App& app, const std::string& path);

// The story view's Save, Save As and Load requests, each taken once.
void handleRequests(App& app);

}  // namespace story_state
}  // namespace app
