// The locale panel's commands, built with the tab set, the panel's view, the
// project, the open documents, the notices and the follow-up of written
// files, and their helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "locale/duplicates.h"
#include "ui/views/locale_view.h"

namespace config {
class FileTransaction;
}

namespace app {

class Documents;
class FileChanges;
class Questions;
class ProjectModel;
class TabManager;

// The six buttons of the locale panel: stamping line IDs, exporting CSV files
// and generating locale files, for the active file or the whole project. Each
// leaves its status and detail in the locale view.
class LocaleCommands {
 public:
  // What the commands work on besides the tabs, the view and the project;
  // every record outlives the object.
  struct Parts {
    // Whether a tab's file may be written over (another program's change is
    // asked about instead), and the view and marks of a tab given new text.
    Documents& documents;
    Questions& questions;  // a failed write of a tab's file
    // The commands' own writes, taken into the file cache at once, so the
    // next poll does not ask about them as changes made outside.
    FileChanges& file_changes;
  };

  LocaleCommands(TabManager& tabs, ui::LocaleView& view, const ProjectModel& project, Parts parts)
      : tabs_(tabs), view_(view), project_(project), parts_(parts) {}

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
  // A story source of the project, with its tab when one is open.
  struct Source {
    std::string path;
    std::optional<std::size_t> tab;
  };
  // The project's story sources (or none without a project), each with its
  // tab when it is open.
  std::vector<Source> projectSources() const;
  // The sources' texts as stamping reads them: an open tab's text, saved or
  // not, else the file on disk.
  std::vector<locale::ProjectText> stampTexts(const std::vector<Source>& sources) const;
  // Writes the stamped text of a tab's own text to its file and puts it into
  // the tab as one undo step, cursors and view kept on their text; the tab is
  // then clean. False when the write or the replacement failed.
  bool stampTabText(std::size_t index, const std::string& stamped);
  // Puts a project-wide command's files in place; when they cannot all be
  // written, changes none and says so in the status ("COMMAND changed
  // nothing"), naming each file with the reason, then `more`. True when
  // they are in place.
  bool commitOrSay(config::FileTransaction& step, std::string_view command, const std::string& more);
  // Writes `fileText` to the tab's file and puts it into the tab as one
  // undo step, cursors and view kept on their text; the tab is then clean.
  // False when the write or the replacement failed (a failed write says so
  // in a notice; a file changed outside is asked about, not written).
  bool writeTab(std::size_t index, const std::string& fileText);
  // Its second half, for files written together: once `fileText` is in the
  // tab's file, the tab takes it as writeTab does.
  bool adoptTab(std::size_t index, const std::string& fileText);

  TabManager& tabs_;
  ui::LocaleView& view_;
  const ProjectModel& project_;
  Parts parts_;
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
