// Renaming a symbol across the project: every indexed use of the old name,
// in open tabs and in files on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace core {
class TextBuffer;
}
namespace editor {
class CodeEditor;
}

namespace app {

class ProjectModel;
class TabManager;

struct SymbolRenameOutcome {
  std::size_t replaced = 0;  // uses rewritten
  std::size_t skipped = 0;   // uses whose bytes no longer held the old name
  std::size_t files = 0;     // files touched
};

// Replaces each indexed use of `oldName` by `newName` where the bytes at its
// position still are `oldName` and not part of a longer name: open tabs are
// edited in their buffers (one undo step per file) and written, which leaves
// them clean; other files are edited on disk right to left and written
// atomically. Every touched file is re-indexed and taken into the file cache,
// so the external-change check does not ask about it; the current buffer's
// cursor stays where it was. Nothing
// happens when the new name is the old one or not an identifier, or without
// an index.
struct SymbolRenameContext {
  TabManager& tabs;          // open tabs are edited in their buffers
  ProjectModel& project;     // its index finds the uses and re-indexes the files
  editor::CodeEditor& editor;  // colours the current buffer again
  // Whether a tab's file may be written over (false: another program changed it).
  std::function<bool(std::size_t)> may_write_over_tab_file;
  // A written tab's baseline for the change marks.
  std::function<void(const std::string&, const core::TextBuffer&)> capture_baseline;
  std::function<void(std::string)> notice;  // "Could not save NAME: REASON"
  // The program's own writes, taken into the file cache at once.
  std::function<void()> take_own_file_changes;
};

SymbolRenameOutcome renameSymbolEverywhere(const SymbolRenameContext& ctx, std::string_view oldName,
                                           std::string_view newName);

}  // namespace app
