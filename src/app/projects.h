// Opening and closing projects: the folder picker and its hand-over, finding
// the project of a path (asking to create one when there is none), the steps
// of opening (file cache, diagnostics, indexing, spell check, file tree,
// recents, actors, state view, workspace, bookmarks) and of closing, and the
// background hand-overs of an opened project (its refreshed file cache, its
// first index, its first diagnostics).
//
// Built from the records it works on; the editor and the host may be absent
// (a test builds it with neither). What the window itself must do (lay out
// its panels again after a workspace set their widths) it asks through the
// small `Window` interface it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/diagnostics.h"
#include "analysis/project_check.h"
#include "analysis/spell_check.h"
#include "analysis/worker_thread.h"
#include "app/app_events.h"
#include "app/bookmarks.h"
#include "app/documents.h"
#include "app/file_changes.h"
#include "app/flow_graph_page.h"
#include "app/questions.h"
#include "app/open_documents.h"
#include "app/screen.h"
#include "app/own_files.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "config/file_transaction.h"
#include "config/project_files.h"
#include "dialogs/active_dialog.h"
#include "editor/code_editor.h"
#include "platform/host.h"
#include "ui/dialog.h"
#include "ui/views/file_tree.h"
#include "ui/views/state_view.h"
#include "ui/views/welcome_view.h"

namespace app {

// What "Project name:" is about: the name once given, which waits with the
// question for the folder the picker hands over.
struct ProjectNameQuestion {
  std::string name;
  bool awaiting_folder = false;
};

// What "No project found. Create a new mirvel?" is about: the path as the
// writer gave it.
struct CreateProjectQuestion {
  std::string path;
};

class Projects {
 public:
  // What the window does for an opening project beyond its parts.
  class Window {
   public:
    // Lays the panels out again: the workspace just set their widths and
    // the tabs it opens are shown in the result.
    virtual void layOut() = 0;

   protected:
    ~Window() = default;
  };

  // What opening and closing work on; every record outlives the object.
  struct Parts {
    // The open tabs, their bookmarks and the editor (absent in a test: it
    // learns of the project and its index).
    OpenDocuments& docs;
    // The panels and their views (file tree, flow graph, state, welcome
    // page); the events, whose closing project's writes are followed up
    // before it goes; the frame's time; the host (absent in a test), which
    // picks folders, wakes the frame loop and tells the wall clock.
    Screen& screen;
    ProjectModel& project;
    OwnFiles& own_files;  // the workspace and bookmarks written on the way out
    Documents& documents;
    FileChanges& file_changes;
    // The questions (create a project, its name) and the notices.
    Questions& questions;
    Window& window;
  };
  explicit Projects(Parts parts) : parts_(parts) {}
  Projects(const Projects&) = delete;
  Projects& operator=(const Projects&) = delete;

  // --- finding and picking -----------------------------------------------------------
  // Open Project: the folder picker.
  void open() { showFolderPicker(); }
  // New Project: asks "Project name:", then for the folder to make it in.
  void create();
  // Opens the project `path` lies in (the nearest folder up from it with a
  // .mirvel folder); without one asks "No project found. Create a new
  // mirvel?".
  void openPath(const std::string& path);
  // The steps of opening the project at `root`, its tree showing `openedFolder`.
  // A project holding a record of a step over many files cut short settles
  // it on a thread of its own first (a large record takes seconds) while the
  // window draws; the project shown so far is closed meanwhile, and the rest
  // of the opening waits for `handOverSettledSteps`, so nothing reads a
  // file the step is still settling.
  void loadFolder(const std::string& openedFolder, const std::string& root);
  // An opening is settling a step cut short.
  bool settling() const noexcept { return settling_.has_value(); }
  // Makes `folder` a project named `name` and opens it. A folder that is
  // gone or cannot be written is not opened: the writer is told.
  void createAndLoad(const std::string& folder, std::string_view name);
  // The folder picker (a message when zenity is missing).
  void showFolderPicker();
  // The picker's answer (any thread).
  void storePickedFolder(std::optional<std::string> chosen);
  // Once a frame: the folder the picker chose (opened, or made the project
  // the name question waits for).
  void handOverPickedFolder();

  // --- closing ---------------------------------------------------------------------
  // Saves the workspace and bookmarks, closes every tab (saving the modified
  // ones), forgets the project and shows the welcome page.
  void close();
  // Quitting: waits for an opening's settling of a step cut short to end
  // (it is never left half done); the opening goes no further.
  void waitForSettling();

  // --- background hand-overs ----------------------------------------------------------
  // Once a frame: the opened project's refreshed file cache (which starts the
  // first index and diagnostics from its scripts), then the finished first
  // index.
  void handOverIndex();
  // Once a frame, before the index: the steps cut short that the opening
  // project settled, which the rest of its opening follows.
  void handOverSettledSteps();
  // Once a frame, after the index: the finished first diagnostics, with the
  // saves and spelling requests made meanwhile done again over them.
  void handOverProjectCheck();

  // --- actors ------------------------------------------------------------------------
  // Reads the project's actor names (the Actors view and completion).
  void loadActorNames();
  const std::vector<std::string>& actorNames() const noexcept { return actor_names_; }

  // Test hook, called on the settling thread before it looks at the
  // project's records of steps cut short.
  void (*before_settling)() = nullptr;

 private:
  // Opening and closing another project, and quitting, first wait for a
  // settling opening; the first two then finish it, notice and all.
  void finishSettling();
  // The steps of opening after the records of steps cut short were settled.
  void openSettled(const std::string& opened, const std::string& root,
                   const std::vector<config::StepRecovery>& recovered);
  // Lets the project shown so far go (after its workspace was saved and its
  // tabs closed): its root, cache, index, bookmarks, tree and state view.
  void forgetProject();
  void handOverFileCache();
  // The live index is in place: the editor, the flow graph and the state view
  // take it.
  void indexInstalled();
  // A project's saved tabs, panels and widths, when it opens.
  void applyWorkspace(const config::project_files::Workspace& workspace);
  // Says on screen which steps over many files, cut short when the program
  // last stopped, the opening of the project finished or undid.
  void reportRecoveredSteps(const std::vector<config::StepRecovery>& recovered);

  Parts parts_;
  std::vector<std::string> actor_names_;
  // The opening that waits for its steps cut short to be settled.
  struct Settling {
    std::string opened;
    std::string root;
  };
  std::optional<Settling> settling_;
  analysis::WorkerJob<std::vector<config::StepRecovery>> settler_;
};

}  // namespace app
