// The open project's workspace.json from the running state.
// The formats and their readers are config::project_files.
#include <algorithm>

#include "app/app.h"
#include "app/file_system.h"
#include "app/panel_table.h"
#include "config/project_files.h"
#include "utils/read_file.h"

namespace app {

namespace {

std::string_view sidebarViewName(SidebarView view) {
  // The Search page reopens as the Files page.
  return panel_table::rowOf(view == SidebarView::search ? SidebarView::files : view).workspace_name;
}

std::string_view rightViewName(RightPanelView view) { return panel_table::rowOf(view).workspace_name; }

}  // namespace

config::project_files::Workspace App::currentWorkspace() const {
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
  w.story_panel_width = panels.right().visible && panels.rightPanel().width >= 1 ? panels.rightPanel().width : panels.right().width;
  w.right_panel_view = rightViewName(panels.rightView());
  return w;
}

void App::saveWorkspaceSettings(bool closing) {
  // The periodic check compares with what the opening read; a root set
  // without opening (tests) has nothing to compare with.
  if (!project.root() || (!closing && !workspace_written)) return;
  config::project_files::Workspace w = currentWorkspace();
  // A failed write (logged, and shown once) is tried again when the
  // workspace changes next, not at every check, and when the project closes
  // or the program quits; so is a file that is not there.
  const bool failed = own_file_failing[static_cast<std::size_t>(OwnFile::workspace)];
  const bool unchanged = workspace_written && *workspace_written == w;
  if (unchanged && !(closing && (failed || !utils::fileExists(config::project_files::workspacePath(*project.root()))))) {
    return;
  }
  noteOwnFileWrite(OwnFile::workspace, config::project_files::writeWorkspace(*project.root(), w));
  workspace_written = std::move(w);
}

void App::keepWorkspaceWritten(std::uint64_t nowMs) {
  if (!project.root()) return;
  // A clock gone back counts as the time for a check.
  if (nowMs >= workspace_checked_ms && nowMs - workspace_checked_ms < timing::kWorkspaceCheckMs) return;
  workspace_checked_ms = nowMs;
  // A tab still loading is written as it is: its path is known.
  saveWorkspaceSettings(false);
}

}  // namespace app
