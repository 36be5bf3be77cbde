// Renaming a symbol across the project: every indexed use of the old name,
// in open tabs and in files on disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class TextBuffer;
}
namespace editor {
class CodeEditor;
}
namespace ui {
struct Dialog;
}

namespace app {

class Documents;
class FileChanges;
class Notices;
class ProjectModel;
class TabManager;

struct SymbolRenameOutcome {
  std::size_t replaced = 0;  // uses rewritten
  std::size_t skipped = 0;   // uses not found where they were said to be (the rename then failed)
  std::size_t files = 0;     // files touched
  bool failed = false;       // nothing was changed: the notice says why
};

// Replaces every use of `oldName` by `newName`, all or nothing. The uses in
// an open tab are found in its text as it stands (unsaved edits included);
// those in a closed file are the index's, found again in the file's text
// when it changed since it was indexed. Each must hold `oldName`, not part of
// a longer name, or the rename stops before anything changes. Every
// touched file's new text (an open tab's: its whole text, unsaved edits
// included, as the tab will show it) is written beside it first, and only when all are written are they put in place together
// (config::FileTransaction, whose journal lets the next opening of the
// project finish or undo a step cut short). Then the open tabs take the
// rename in their buffers (one undo step per file) and are clean. A file
// that cannot be read or written stops the rename before anything changes:
// no file and no buffer is touched, and the notice names every such file
// with the reason. A tab whose file another program changed is not written;
// it takes the rename in its buffer only, modified, and the question about
// the change comes. Every touched file is re-indexed and taken into the file
// cache, so the external-change check does not ask about it; the current
// buffer's cursor stays where it was. Nothing happens when the new name is
// the old one or not an identifier, or without an index or a project.
struct SymbolRenameContext {
  TabManager& tabs;          // open tabs are edited in their buffers
  ProjectModel& project;     // its index finds the uses and re-indexes the files
  editor::CodeEditor& editor;  // colours the current buffer again
  // Whether a tab's file may be written over (false: another program
  // changed it), and a written tab's baseline for the change marks.
  Documents& documents;
  // A notice with lines under it in the dialog (the files that could not be
  // written).
  Notices& notices;
  ui::Dialog& dialog;
  // The program's own writes, taken into the file cache at once.
  FileChanges& file_changes;
};

SymbolRenameOutcome renameSymbolEverywhere(const SymbolRenameContext& ctx, std::string_view oldName,
                                           std::string_view newName);

}  // namespace app
