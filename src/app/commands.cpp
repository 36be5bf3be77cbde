// Pending commands with more than a call: formatting the active story source
// and opening the vim keymap file (created with its commented guide when
// missing).
#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "app/file_system.h"
#include "config/builtin_docs.h"
#include "config/project.h"
#include "editor/vim/keymap.h"
#include "utils/atomic_file.h"

namespace app {

void App::formatActiveTab() {
  const std::size_t index = *tabs.bar().active;
  const std::string id = tabs.bar().tabs[index].id;
  core::TextBuffer* buffer = tabs.buffer(index);
  if (!buffer || !id.ends_with(".qorl") || FileSystem::isBuiltin(id)) return;
  if (!documents.mayWriteOver(index)) return;
  if (auto written = FileSystem::writeTabToDisk(id, *buffer); !written) {
    overlays.notices.show("Could not save " + tabs.bar().tabs[index].title + ": " +
               std::string(utils::describeWriteError(written.error())));
    return;
  }
  const Documents::ViewSpot spot = documents.viewSpot();
  std::optional<Error> rewriteFailed;
  if (auto moved = FileSystem::formatAndResave(id, *buffer, false, &rewriteFailed)) documents.keepView(spot, *moved);
  if (rewriteFailed) documents.showRewriteFailure(tabs.bar().tabs[index].title, "formatting", *rewriteFailed);
  // What the editor shows is now on disk.
  tabs.bar().tabs[index].modified = false;
  tabs.noteWritten(index);
  documents.captureBaseline(id, *buffer);
  events.post(AppEvent::Kind::files_written);
}

void App::openKeymapFile(std::size_t line) {
  const auto path = config::Project::mirvelConfigPath(editor::vim::Keymap::kFileName);
  if (!path) return;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) {
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    // A file that cannot be created opens nothing, silently.
    if (!utils::writeFileAtomic(*path, config::builtin_docs::defaultKeymap())) return;
  }
  if (!documents.open(*path) || line == 0) return;
  code_editor->placeCaret(line - 1, 0);
  revealPrimaryCursor();
}

}  // namespace app
