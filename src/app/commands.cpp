// Opening the vim keymap file (created with its commented guide when
// missing) at a line.
#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "app/file_system.h"
#include "config/builtin_docs.h"
#include "config/project.h"
#include "editor/vim/keymap.h"
#include "utils/atomic_file.h"

namespace app {

void actions::openKeymapFileAt(App& app, std::size_t line) {
  const auto path = config::Project::mirvelConfigPath(editor::vim::Keymap::kFileName);
  if (!path) return;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) {
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    // A file that cannot be created opens nothing, silently.
    if (!utils::writeFileAtomic(*path, config::builtin_docs::defaultKeymap())) return;
  }
  if (!app.documents.open(*path) || line == 0) return;
  app.code_editor->placeCaret(line - 1, 0);
  app.window_layout.revealPrimaryCursor();
}

}  // namespace app
