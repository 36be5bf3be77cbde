// The file actions: asking for a new file's or folder's name (the command
// palette's create commands, the tree toolbar's buttons, the context menu)
// and carrying out the answers, revealing a folder in the file manager,
// moving tree entries and a story with its translations, and what follows a
// moved file: the open tabs, their bookmarks and change marks, the navigation
// history, the story being played and the story under test follow it.
//
// Built from the records it works on; the editor and the host may be absent
// (a test builds it with neither). The program's own file changes are
// posted to the frame's event queue (app/app_events.h) as `files_written`.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/path_map.h"
#include "app/action_context.h"
#include "app/app_events.h"
#include "app/dialog_answers.h"
#include "app/dialog_input.h"
#include "core/line_diff.h"

namespace dialogs {
class ActiveDialog;
}
namespace editor {
class CodeEditor;
}
namespace platform {
class Host;
}
namespace ui {
struct Dialog;
class FileTree;
class LocaleView;
class StoryView;
class TestView;
}  // namespace ui

namespace app {

// What "New file name:" is about: the folder, and the extension added to a
// name given without one (".qorl" or ".md").
struct NewFileQuestion {
  std::string folder;
  std::string extension;
};

// What "New folder name:" is about: the folder it goes in.
struct NewFolderQuestion {
  std::string folder;
};

// What "... already exists." is about: the moved stories' CSV files (from,
// to) that would replace the ones at the target.
struct OverwriteTranslationsQuestion {
  std::vector<std::pair<std::string, std::string>> moves;
};

class Bookmarks;
class Documents;
class NavigationStack;
struct OpenDocuments;
struct Screen;
class Questions;
class PanelLayout;
class ProjectModel;
class TabManager;

class FileActions {
 public:
  // What the file actions work on; every record outlives the object.
  struct Parts {
    // The open tabs with their bookmarks and change marks, which follow a
    // moved file, and the editor (absent in a test).
    OpenDocuments& docs;
    // The file tree and the sidebar's view (Files makes ".qorl" stories, the
    // notes' views ".md" notes); the program's own file changes are posted
    // to its events; the locale page, the story being played and the story
    // under test follow a moved file; the host opens the file manager
    // (absent in a test).
    Screen& screen;
    // The questions asked (a new file's name, an overwrite) and what could
    // not be done.
    Questions& questions;
    const ProjectModel& project;  // whose root the tree shows
    Documents& documents;   // a new file opens in a tab
    NavigationStack& navigation;  // follows a moved file too
  };
  explicit FileActions(Parts parts) : parts_(parts) {}
  ~FileActions() { stopWaking(); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // What a new file is named with in a side panel's view: ".qorl" in Files,
  // ".md" in the notes' views.
  static std::string_view newFileExtension(SidebarView view) noexcept;

  // "New file name:" / "New folder name:" for a folder.
  void askNewFile(std::string_view folder, std::string_view extension);
  void askNewFolder(std::string_view folder);
  // The same for the file tree's root folder.
  void createFileAtRoot();
  void createFolderAtRoot();
  // The tree toolbar's buttons: the name dialogs for the folder of the tree's
  // anchor or selected entry (a folder itself, a file's parent), else the root.
  void createFileInTreeSelection();
  void createFolderInTreeSelection();
  // Makes root/.mirvel/actors (or locations) and asks for a ".md" note's name.
  void createActor();
  void createLocation();

  // The answers to the name and overwrite questions, which carry them:
  // a new file is made (never over an existing one) and opened, a new folder
  // made; Overwrite replaces each target's CSV with the moved story's.
  AnswerOutcome answerNewFile(const DialogResult& answer);
  AnswerOutcome answerNewFolder(const DialogResult& answer);
  AnswerOutcome answerOverwriteTranslations(const DialogResult& answer);

  // Shows the path's folder (a file's parent) in the file manager; when the
  // opener is missing, cannot start or ends with a failure, a message says so.
  // The opener's waiting thread wakes the frame loop with its failure, so the
  // message shows at once, not with the next key.
  void revealPath(const std::string& path);
  // Once a frame: the message of a reveal that failed since the last frame.
  void takeRevealOutcome();
  // A reveal still waiting for its opener no longer wakes the host (it is
  // about to go).
  void stopWaking();

  // Moves the file tree's selected entries into `folder` (never replacing
  // anything there); open tabs follow.
  void performFileMove(const std::string& folder);
  // Moves or renames a file as the tree does (never replacing anything), a
  // story with its translations: its NAME.qorl.csv goes along when there is
  // one, and one already at the target is kept until the writer answers
  // whether to overwrite it. Tabs follow both. False when the file stayed.
  bool moveFileWithTranslations(const std::string& from, const std::string& to);
  // Asks about the CSV files moveFileWithTranslations left for the question.
  void askOverwriteTranslations();
  // Open tabs on `from` (or on files under it, when it was a folder) now name
  // the same files under `to`.
  void followMovedPath(const std::string& from, const std::string& to);

  // Moved stories' CSV files (from, to) whose target already had one: kept
  // for the question that asks whether to overwrite them.
  const std::vector<std::pair<std::string, std::string>>& translationsToAsk() const noexcept {
    return translations_to_ask_;
  }

 private:
  void createNoteAt(std::string_view folderName);

  Parts parts_;
  std::vector<std::pair<std::string, std::string>> translations_to_ask_;
  // A failed reveal, told by the opener's waiting thread, which may outlive
  // the application: it holds the slot by a shared pointer.
  struct RevealOutcome {
    std::mutex mutex;
    std::optional<std::string> failure;
    platform::Host* wake = nullptr;  // woken with a failure; none once the host goes
  };
  std::shared_ptr<RevealOutcome> reveal_outcome_ = std::make_shared<RevealOutcome>();
};

}  // namespace app
