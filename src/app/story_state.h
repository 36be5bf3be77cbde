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

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/dialog_input.h"
#include "app/questions.h"
#include "dialogs/active_dialog.h"

namespace ui {
class StateView;
class StoryView;
}

namespace app {

class ProjectModel;

// The story saves as the program knows them: the one "Save" writes to, and
// per save file the hash of the bytes the program last loaded from it or
// wrote to it (Save overwrites without a question only while they are still
// there).
class StorySaves {
 public:
  // Where "Save" writes without asking; none until a save is chosen.
  std::optional<std::string> remembered_path;

  // Whether `hash` (none: the file cannot be read) is what the program last
  // saw at `path`.
  bool holdsKnown(const std::string& path, std::optional<std::uint64_t> hash) const {
    const auto known = known_.find(path);
    return known != known_.end() && hash == known->second;
  }
  // Notes the save's bytes as they are on disk now, as the story loads them:
  // Save overwrites a save without a question only while it still holds
  // what the program last loaded from it or wrote to it.
  void noteLoaded(const std::string& path);
  // The bytes now at `path`; none forgets the path.
  void note(const std::string& path, std::optional<std::uint64_t> hash) {
    if (hash) {
      known_.insert_or_assign(path, *hash);
    } else {
      known_.erase(path);
    }
  }

 private:
  std::unordered_map<std::string, std::uint64_t> known_;
};

namespace story_state {

// The file name a "Save name:" answer stands for: the text itself when it
// ends with ".json", else the text with ".json" added.
std::string saveFileName(std::string_view text);
// The story header's name of a save: the path's last component (a trailing
// "/" ignored), cut at the last ".json" in it.
std::string saveDisplayName(std::string_view path);

// Forgets the remembered save: the next start plays the story as written.
void forgetSave(StorySaves& saves, ui::StoryView& story);
// Remembers the save and shows its name in the story header.
void selectSavePath(StorySaves& saves, ui::StoryView& story, std::string_view path);
// What the saves work with: the saves, the story view whose machine they
// hold, the state view that lists them, the project they belong to, the modal
// dialog that asks about them, and the window's notice and path naming.
struct Context {
  StorySaves& saves;
  ui::StoryView& story;
  ui::StateView& state;
  const ProjectModel& project;
  // The save questions, and the notices of what could not be done.
  Questions& questions;
};

// Writes the story view's machine state to `path` and says whether it did:
// nothing is written without a machine. A failed write logs "save story state
// PATH failed: ERROR" (warning, scope qorl); `why`, when given, receives a
// line for the writer in every failed case.
bool saveStoryStateToPath(const Context& ctx, const std::string& path, std::string* why = nullptr);

// The story view's Save, Save As and Load requests, each taken once.
void handleRequests(const Context& ctx);

}  // namespace story_state
}  // namespace app
