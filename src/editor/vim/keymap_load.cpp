// Loading the keymap file into the code editor.
#include "config/project.h"
#include "editor/code_editor.h"

namespace editor {

void CodeEditor::loadVimKeymap() {
  const auto path = config::Project::mirvelConfigPath(vim::Keymap::kFileName);
  if (keymap.load(path) == vim::Keymap::LoadResult::parsed) vim.settings = keymap.settings;
}

}  // namespace editor
