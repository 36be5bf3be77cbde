#include "app/own_files.h"

#include <utility>

#include "app/file_system.h"
#include "app/panel_rows.h"
#include "config/project.h"
#include "utils/atomic_file.h"
#include "utils/read_file.h"

namespace app {

namespace {

std::string_view sidebarViewName(SidebarView view) {
  // The Search page reopens as the Files page.
  return panel_table::rowOf(view == SidebarView::search ? SidebarView::files : view).workspace_name;
}

std::string_view rightViewName(RightPanelView view) { return panel_table::rowOf(view).workspace_name; }

}  // namespace

// --- settings.json --------------------------------------------------------------------

void OwnFiles::setSettingsBase(config::UserSettings settings) {
  settings_asked_ = settings;
  write(
      [bases = bases_, settings = std::move(settings)]() -> Result<void> {
        bases->settings = settings;
        return {};
      },
      {});
}

void OwnFiles::writeSettings(config::UserSettings settings) {
  const auto path = config::Project::mirvelConfigPath("settings.json");
  // Unchanged settings are not written (another instance may have changed
  // them since); a first start writes the file it did not find.
  const bool missing = path && !utils::fileExists(*path);
  if (settings_asked_ && settings == *settings_asked_ && !missing) return;
  settings_asked_ = settings;
  auto unmerged = std::make_shared<bool>(false);
  write(
      [bases = bases_, settings = std::move(settings), unmerged]() -> Result<void> {
        auto written =
            config::Settings::saveUserSettings(settings, bases->settings ? &*bases->settings : nullptr, unmerged.get());
        if (written) bases->settings = settings;
        return written;
      },
      [this, unmerged](const Result<void>& written) {
        noteWrite(File::settings, written);
        // Not written: asked again at the next save even if unchanged.
        if (!written) settings_asked_.reset();
        if (written && *unmerged) {
          parts_.questions.noticeWhenFree(
              "Another window of the program kept your settings file locked for over " +
              std::to_string(config::Settings::lock_wait.count() / 1000) +
              " seconds: your settings were saved as this window has them, without taking in that window's changes.");
        }
      });
}

// --- workspace.json --------------------------------------------------------------------

config::project_files::Workspace OwnFiles::currentWorkspace() const {
  const TabManager& tabs = parts_.tabs;
  const PanelLayout& panels = parts_.panels;
  config::project_files::Workspace w;
  for (std::size_t i = 0; i < tabs.bar().tabs.size(); ++i) {
    const std::string& id = tabs.bar().tabs[i].id;
    if (FileSystem::isBuiltin(id)) continue;
    // The position among the tabs written, so that reopening activates the
    // same file whatever built-in documents were open before it.
    if (tabs.bar().active == i) w.active_tab_index = w.open_tabs.size();
    w.open_tabs.push_back(id);
  }
  w.sidebar_open = panels.sidebar().visible;
  w.sidebar_view = sidebarViewName(panels.sidebarView());
  w.story_panel_open = panels.right().visible;
  w.story_panel_width =
      panels.right().visible && panels.rightPanel().width >= 1 ? panels.rightPanel().width : panels.right().width;
  w.right_panel_view = rightViewName(panels.rightView());
  return w;
}

void OwnFiles::saveWorkspace(bool closing) {
  const auto& root = parts_.project.root();
  // The periodic check compares with what the opening read; a root set
  // without opening (tests) has nothing to compare with.
  if (!root || (!closing && !workspace_written_)) return;
  config::project_files::Workspace w = currentWorkspace();
  // A failed write (logged, and shown once) is tried again when the
  // workspace changes next, not at every check, and when the project closes
  // or the program quits; so is a file that is not there.
  const bool failed = failing_[static_cast<std::size_t>(File::workspace)];
  const bool unchanged = workspace_written_ && *workspace_written_ == w;
  if (unchanged && !(closing && (failed || !utils::fileExists(config::project_files::workspacePath(*root))))) {
    return;
  }
  write([root = *root, w]() { return config::project_files::writeWorkspace(root, w); },
        [this](const Result<void>& written) { noteWrite(File::workspace, written); });
  workspace_written_ = std::move(w);
}

void OwnFiles::keepWorkspaceWritten(std::uint64_t nowMs) {
  if (!parts_.project.root()) return;
  // A clock gone back counts as the time for a check.
  if (nowMs >= workspace_checked_ms_ && nowMs - workspace_checked_ms_ < kWorkspaceCheckMs) return;
  workspace_checked_ms_ = nowMs;
  // A tab still loading is written as it is: its path is known.
  saveWorkspace(false);
}

// --- bookmarks.json ----------------------------------------------------------------------

void OwnFiles::saveBookmarks() {
  const auto& root = parts_.project.root();
  if (!root) return;
  auto records = parts_.bookmarks.records(*root);
  // Unchanged bookmarks are not written (another instance may have changed
  // the file since). A failed write leaves the base as it was: the change
  // is tried again at the next save and at quit.
  if (bookmarks_asked_ && *bookmarks_asked_ == records) return;
  bookmarks_asked_ = records;
  write(
      [bases = bases_, root = *root, records = std::move(records)]() -> Result<void> {
        static const std::vector<config::project_files::BookmarkRecord> kNone;
        const auto& base = bases->bookmarks ? *bases->bookmarks : kNone;
        auto written = config::project_files::mergeBookmarks(root, base, records);
        if (written) bases->bookmarks = records;
        return written;
      },
      [this](const Result<void>& written) {
        noteWrite(File::bookmarks, written);
        if (!written) bookmarks_asked_.reset();
      });
}

// --- the project opening and closing ----------------------------------------------------

void OwnFiles::projectOpened(std::uint64_t nowMs) {
  const auto& root = parts_.project.root();
  if (root) {
    bookmarks_asked_ = parts_.bookmarks.records(*root);
    write(
        [bases = bases_, records = *bookmarks_asked_]() -> Result<void> {
          bases->bookmarks = records;
          return {};
        },
        {});
  }
  workspace_written_ = currentWorkspace();
  workspace_checked_ms_ = nowMs;
}

void OwnFiles::projectClosed() {
  workspace_written_.reset();
  bookmarks_asked_.reset();
  write(
      [bases = bases_]() -> Result<void> {
        bases->bookmarks.reset();
        return {};
      },
      {});
}

void OwnFiles::write(utils::WriteQueue::Job job, utils::WriteQueue::Done done) {
  if (parts_.writer) {
    // A write that lands changes nothing on screen; a failure is said.
    parts_.writer->post(std::move(job), std::move(done), utils::WriteQueue::Wake::on_failure);
    return;
  }
  const Result<void> written = job();
  if (done) done(written);
}

void OwnFiles::settle() {
  if (parts_.writer) parts_.writer->settle();
}

void OwnFiles::noteWrite(File file, const Result<void>& written) {
  bool& failing = failing_[static_cast<std::size_t>(file)];
  if (written) {
    failing = false;
    return;
  }
  if (std::exchange(failing, true) && !closing_) return;  // said already
  std::string_view what = "your settings";
  if (file == File::workspace) what = "your workspace layout (open tabs and panels)";
  if (file == File::bookmarks) what = "your bookmarks";
  parts_.questions.noticeWhenFree("Could not save " + std::string(what) + ": " +
                              std::string(utils::describeWriteError(written.error())));
}

}  // namespace app
