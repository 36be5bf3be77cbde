// What follows a change of the project's scripts on disk, the program's own
// writes and another program's alike: the file cache takes the change, the
// index, the diagnostics and the spell check catch up for the changed and
// removed scripts, the state view and the flow graph follow a changed index,
// the locale panel counts its file again, and the open documents take
// another program's change (app/documents.h: clean tabs reload, each
// modified tab is asked about in turn). Every two seconds it polls for such
// changes; the program's own writes, reported as `files_written` events,
// push that poll back so it never asks about them.
//
// Built from the records it works on; a test builds it without the
// application.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/diagnostics.h"
#include "analysis/file_cache.h"
#include "analysis/project_check.h"
#include "analysis/spell_check.h"
#include "app/app_events.h"
#include "app/documents.h"
#include "app/flow_graph_page.h"
#include "app/project_model.h"
#include "ui/views/file_tree.h"
#include "ui/views/locale_view.h"
#include "ui/views/state_view.h"
#include "utils/write_queue.h"

namespace app {

class FileChanges {
 public:
  // What the follow-up works on; every record outlives the object.
  struct Parts {
    ProjectModel& project;
    Documents& documents;
    FlowGraphPage& flow_graph;
    // An opened project's first diagnostics and spelling, and the store
    // they fill (absent until they arrive).
    ui::LocaleView& locale_view;
    ui::StateView& state_view;
    ui::FileTree& file_tree;
    const std::uint64_t& now_ms;  // the frame's time: the poll counts from it after own writes
    bool& frame_requested;        // raised when a poll found changes to show
    // Where the file cache's hashes are written; none: at once, here.
    utils::WriteQueue* writer = nullptr;
  };
  explicit FileChanges(Parts parts) : parts_(parts) {}
  FileChanges(const FileChanges&) = delete;
  FileChanges& operator=(const FileChanges&) = delete;

  // Re-hashes the project's scripts and brings index, diagnostics and spell
  // check up to date for the changed and removed ones.
  void refresh();
  // After the program itself wrote, moved or removed scripts: the file cache
  // takes the changes at once (with index, diagnostics and spell check), and
  // the next outside-change poll comes 2 seconds later, so it never asks
  // about the program's own work.
  void takeOwn();
  // Takes the file events out of the queue (the rest stay for the frame's
  // drain) and follows them up once, however many there were: own writes
  // as `takeOwn`, an outside change a save found as `refresh`.
  void followUp(AppEvents& events);
  // Every `intervalMs` while a project is open: scripts changed outside the
  // program; clean tabs reload, modified ones are queued and asked about one
  // at a time, the file tree reads its folder again.
  void poll(std::uint64_t nowMs, std::uint64_t intervalMs);
  // The spell check of changed and removed scripts (noted for the first
  // diagnostics while they are built).
  void spellCheck(std::span<const std::string> changed, std::span<const std::string> removed);
  // The state view's rows from the live index (none without one).
  void pointStateViewAtIndex();

 private:
  // Index, diagnostics and spell check for changed and removed scripts.
  void analyse(const analysis::FileCache::Changes& changes);
  // The cache's hashes to its file, on the writer's thread when there is one.
  void saveCache(const analysis::FileCache& cache);

  Parts parts_;
};

}  // namespace app
