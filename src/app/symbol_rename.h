// Renaming a symbol across the project: every indexed use of the old name,
// in open tabs and in files on disk.
#pragma once

#include <cstddef>
#include <string_view>

namespace app {

class App;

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
SymbolRenameOutcome renameSymbolEverywhere(App& app, std::string_view oldName, std::string_view newName);

}  // namespace app
