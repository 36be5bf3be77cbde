// The locale panel's commands, built with the tab set, the panel's view, the
// project and the two calls they ask of the window, and their helpers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/views/locale_view.h"

namespace config {
class FileTransaction;
}

namespace app {

class ProjectModel;
class TabManager;

// The six buttons of the locale panel: stamping line IDs, exporting CSV files
// and generating locale files, for the active file or the whole project. Each
// leaves its status and detail in the locale view.
class LocaleCommands {
 public:
  // What the commands ask of the window beyond the tabs, the view and the
  // project.
  struct Calls {
    // Writes `fileText` to the tab's file and puts it into the tab as one
    // undo step, cursors and view kept on their text; the tab is then clean.
    // False when the write or the replacement failed (a failed write says
    // so in a notice; a file changed outside is asked about, not written).
    std::function<bool(std::size_t index, const std::string& fileText)> write_tab;
    // The two halves of write_tab, for files written together: whether the
    // tab's file may be written over (false: another program changed it,
    // and the question about that comes), and, once `fileText` is in its
    // file, putting it into the tab as write_tab does.
    std::function<bool(std::size_t index)> may_write_tab;
    std::function<bool(std::size_t index, const std::string& fileText)> adopt_tab_text;
    // The commands wrote files themselves: the file cache takes them at
    // once, so the next poll does not ask about them as changes made outside.
    std::function<void()> take_own_writes;
  };

  LocaleCommands(TabManager& tabs, ui::LocaleView& view, const ProjectModel& project, Calls calls)
      : tabs_(tabs), view_(view), project_(project), calls_(std::move(calls)) {}

  void run(ui::LocaleAction action);
  void stampActiveFile();
  void exportCsv();
  void generateFiles();
  void stampAll();
  void exportAll();
  void generateAll();

 private:
  // The active tab's path made absolute; none without a tab or a real path.
  std::optional<std::string> activeTabAbsolutePath() const;
  // Writes the stamped text of a tab's own text to its file and puts it into
  // the tab as one undo step, cursors and view kept on their text; the tab is
  // then clean. False when the write or the replacement failed.
  bool stampTabText(std::size_t index, const std::string& stamped);
  // Puts a project-wide command's files in place; when they cannot all be
  // written, changes none and says so in the status ("COMMAND changed
  // nothing"), naming each file with the reason, then `more`. True when
  // they are in place.
  bool commitOrSay(config::FileTransaction& step, std::string_view command, const std::string& more);

  TabManager& tabs_;
  ui::LocaleView& view_;
  const ProjectModel& project_;
  Calls calls_;
};

}  // namespace app

namespace app::locale_operations {

// Appends every ".qorl" file below `folder`, recursively, in the order the
// listing returns them. Files and folders whose names begin with "." are
// skipped, links are never followed into, and a folder that cannot be opened
// or listed adds nothing.
void collectQorlFiles(const std::string& folder, std::vector<std::string>& out);

// Whether the file loads and parses as a story and has a bough among its
// top-level statements (files that only serve as includes have none).
bool hasTopLevelBough(const std::string& path);

}  // namespace app::locale_operations
