// Loading the keymap file from the per-user folder.
#include "config/project.h"
#include "editor/vim/keymap.h"

namespace editor::vim {

void loadKeymapFile(Keymap& keymap, State& state) {
  const auto path = config::Project::mirvelConfigPath(Keymap::kFileName);
  if (keymap.load(path) == Keymap::LoadResult::parsed) state.settings = keymap.settings;
}

}  // namespace editor::vim
