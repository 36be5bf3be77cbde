// The user's own files this instance writes: settings.json, and the open
// project's workspace.json (its tabs and panels) and bookmarks.json. Another
// instance may run on the same settings and project, so each is written
// only when this instance changed what it holds: settings.json gets what
// differs from the settings last read or written (merged over the file as
// it is now), the project's files only when this instance's layout or
// bookmarks differ from what it last read or wrote there (the bookmarks,
// too, merged over the file as it is now). A failed write of
// each is shown once ("Could not save your settings: the disk is full"),
// and again only after a write of it succeeded, or as the window closes.
//
// Given a write queue, the files are written on its thread: what each holds
// is taken when the write is asked, the writes land in the order asked, and
// a failure is said once the frame takes the queue's results. The bases the
// writes merge over belong to the queue's side then (each write updates
// them as it lands); the window's side keeps what it last asked for.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bookmarks.h"
#include "app/questions.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "config/project_files.h"
#include "config/settings.h"
#include "utils/result.h"
#include "utils/write_queue.h"

namespace app {

class OwnFiles {
 public:
  // How often the open tabs and panels are compared with the workspace.json
  // last written: a change reaches the disk within this (or the next poll's
  // wake-up), and a burst of changes is written once.
  static constexpr std::uint64_t kWorkspaceCheckMs = 1'000;

  // What the files are written from, and where a failure is told.
  struct Parts {
    const TabManager& tabs;
    const PanelLayout& panels;
    const ProjectModel& project;
    const Bookmarks& bookmarks;
    Questions& questions;
    // Where the files are written; none: at once, on the calling thread.
    utils::WriteQueue* writer = nullptr;
  };
  explicit OwnFiles(Parts parts) : parts_(parts) {}
  OwnFiles(const OwnFiles&) = delete;
  OwnFiles& operator=(const OwnFiles&) = delete;

  // --- settings.json ----------------------------------------------------------------
  // The settings as read at start-up (once the window is made): a save
  // writes only what differs from them.
  void setSettingsBase(config::UserSettings settings);
  // Writes `settings` when they differ from the settings last read or
  // written, or the file is not there (a first start).
  void writeSettings(config::UserSettings settings);

  // --- the project's files -------------------------------------------------------------
  // The tabs (built-in documents left out) and panels as workspace.json
  // holds them.
  config::project_files::Workspace currentWorkspace() const;
  // Writes workspace.json when the tabs or panels differ from what this
  // instance last read or wrote there (`closing`, as the project closes or
  // the program quits: also when that write failed or the file is not
  // there): another instance on the same project that changed nothing never
  // writes its layout over this one's.
  void saveWorkspace(bool closing = true);
  // Writes workspace.json when the tabs or panels differ from what it was
  // last written (or read) with, at most once a kWorkspaceCheckMs: a
  // program killed outright reopens the session it had a moment before.
  void keepWorkspaceWritten(std::uint64_t nowMs);
  // Writes bookmarks.json when the bookmarks differ from what this instance
  // last read or wrote there: its own changes merged over the file as it is
  // now (config::project_files::mergeBookmarks), so that another instance's
  // bookmarks stay.
  void saveBookmarks();
  // A project has just opened at `nowMs` with its workspace applied and its
  // bookmarks read: what it shows now is what it found, so the files are
  // written only once the writer changes something.
  void projectOpened(std::uint64_t nowMs);
  // The project closed: nothing to compare with until the next one opens.
  void projectClosed();

  // The window is about to close: from now on every failed write is said,
  // also one said before (what it held is lost once the program ends).
  void closing() noexcept { closing_ = true; }
  // Whether the last write of any of the files failed (of those whose
  // results were taken).
  bool anyFailing() const noexcept { return failing_[0] || failing_[1] || failing_[2]; }
  // Waits for the writes asked so far and takes their results (quitting).
  void settle();

 private:
  enum class File : std::uint8_t { settings, workspace, bookmarks };
  void noteWrite(File file, const Result<void>& written);
  // Runs `job` on the writer's thread (or now without one), then `done` on
  // this one.
  void write(utils::WriteQueue::Job job, utils::WriteQueue::Done done);

  Parts parts_;
  std::array<bool, 3> failing_{};
  bool closing_ = false;
  // What the files held as this instance last read or wrote them: the
  // writes merge over them. Touched only by the writes (on the writer's
  // thread) once a write queue is given.
  struct Bases {
    std::optional<config::UserSettings> settings;
    std::optional<std::vector<config::project_files::BookmarkRecord>> bookmarks;
  };
  std::shared_ptr<Bases> bases_ = std::make_shared<Bases>();
  // What this instance last asked to be written (or read): an unchanged
  // value is not asked for again.
  std::optional<config::UserSettings> settings_asked_;
  std::optional<std::vector<config::project_files::BookmarkRecord>> bookmarks_asked_;
  // The workspace last written to workspace.json (or read from it); none
  // without a project.
  std::optional<config::project_files::Workspace> workspace_written_;
  std::uint64_t workspace_checked_ms_ = 0;
};

}  // namespace app
