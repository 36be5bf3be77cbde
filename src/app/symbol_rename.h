// Renaming a symbol across the project: every indexed use of the old name,
// in open tabs and in files on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_buffer.h"

namespace editor {
class CodeEditor;
}
namespace ui {
struct Dialog;
}

namespace app {

class Documents;
class FileChanges;
class Questions;
class ProjectModel;
class RenameSteps;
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
// touched file's new text is written beside it first, and only when all
// are written are they put in place together (config::FileTransaction,
// whose journal lets the next opening of the project finish or undo a step
// cut short). A tab without unsaved edits is written as it will show the
// rename; a tab with unsaved edits keeps them unsaved: its file takes the
// rename of the text it holds, its buffer the rename of its own text. Then
// the open tabs take the rename in their buffers (one undo step per file)
// and keep their modified state. The step is kept in `steps`, so that an
// undo in any of those tabs takes the rename back everywhere. A file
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
  Questions& questions;
  // The program's own writes, taken into the file cache at once.
  FileChanges& file_changes;
  // Where the rename is kept for its undo and redo (none: the tabs undo
  // their own part only).
  RenameSteps* steps = nullptr;
};

// The renames done in this session, each undone and redone whole: an undo
// (redo) of a rename's step in any tab it changed puts every file it
// changed back (forward) through one file transaction, open tabs and
// closed files alike, with the same journal as the rename. A file open in
// a tab is judged by the tab's text, a closed one by its bytes on disk. It
// is refused, changing nothing, when a file changed since (named, with the
// reason, in the notice): a closed file that no longer holds what the
// rename left, a tab edited since (its newest step is not the rename, or
// it was opened since and its text is not what the rename left), a tab
// whose file another program changed. A tab without unsaved edits takes the undo in its
// buffer and its file alike; one with unsaved edits takes it in its
// buffer, and its file goes along only while it holds what the rename
// wrote there (the writer's own save since stays until the tab is saved).
class RenameSteps final : public core::TextBuffer::LinkedSteps {
 public:
  struct Parts {
    TabManager& tabs;
    ProjectModel& project;
    const std::unique_ptr<editor::CodeEditor>& editor;
    Documents& documents;
    Questions& questions;
    FileChanges& file_changes;
  };
  // One file a rename changed.
  struct File {
    std::string path;
    // Its bytes on disk before and after the rename, when the rename wrote it.
    std::optional<std::string> before, after;
    // The tab whose buffer took the rename, and its undo group.
    std::optional<std::uint64_t> tab;
    std::uint32_t group = 0;
  };
  struct Step {
    std::string old_name, new_name;
    std::vector<File> files;
    bool done = true;  // false once undone
  };

  explicit RenameSteps(Parts parts) : parts_(parts) {}
  RenameSteps(const RenameSteps&) = delete;
  RenameSteps& operator=(const RenameSteps&) = delete;
  // Unlinks the buffers still open.
  ~RenameSteps() override;

  // Keeps a rename just made; its buffers are linked to this.
  void add(Step step);
  // Forgets every step (a project closes).
  void clear();
  // What a rename works with: the records these steps undo and redo over,
  // and these steps, which keep it. Needs the editor.
  SymbolRenameContext renaming();
  bool play(core::TextBuffer& buffer, std::uint32_t group, bool undo) override;

 private:
  // Undoes (redoes) `step` everywhere or refuses it; true when done.
  bool run(Step& step, bool undo);
  core::TextBuffer* openBuffer(const File& file, std::size_t* index = nullptr) const;

  Parts parts_;
  std::vector<Step> steps_;  // oldest first
};

SymbolRenameOutcome renameSymbolEverywhere(const SymbolRenameContext& ctx, std::string_view oldName,
                                           std::string_view newName);

}  // namespace app
