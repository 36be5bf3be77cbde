#include "app/symbol_rename.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>

#include "app/file_ops.h"
#include "app/file_system.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "editor/code_editor.h"
#include "log/log.h"
#include "utils/atomic_file.h"
#include "utils/read_file.h"

namespace app {

namespace {

using Reference = analysis::SymbolIndex::Reference;

bool identByte(char ch) noexcept {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// Whether `line` holds exactly the name at the 1-based column: the bytes equal
// it and neither neighbour continues an identifier. The index was built from
// the files on disk, so an unsaved edit (or a later change on disk) may have
// moved the text it points at.
bool holdsName(std::string_view line, std::uint64_t column, std::string_view name) noexcept {
  if (column == 0) return false;
  const std::size_t start = static_cast<std::size_t>(column - 1);
  if (start > line.size() || line.size() - start < name.size()) return false;
  if (line.substr(start, name.size()) != name) return false;
  if (start > 0 && identByte(line[start - 1])) return false;
  const std::size_t end = start + name.size();
  return end == line.size() || !identByte(line[end]);
}

struct FileEdit {
  std::size_t replaced = 0;
  std::size_t skipped = 0;
};

// Renames the run's uses in `lines`, last to first.
FileEdit renameInLines(std::vector<std::string>& lines, std::span<const Reference> run, std::string_view oldName,
                       std::string_view newName) {
  FileEdit out;
  for (auto it = run.rbegin(); it != run.rend(); ++it) {
    const std::size_t line = it->line > 0 ? static_cast<std::size_t>(it->line - 1) : lines.size();
    if (line >= lines.size() || !holdsName(lines[line], it->column, oldName)) {
      ++out.skipped;
      continue;
    }
    lines[line].replace(static_cast<std::size_t>(it->column - 1), oldName.size(), newName);
    ++out.replaced;
  }
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

// The run's uses in an open buffer, as one undo step that keeps the cursors
// on their text.
FileEdit editBuffer(core::TextBuffer& buffer, std::span<const Reference> run, std::string_view oldName,
                    std::string_view newName) {
  std::vector<std::string> lines = buffer.lines().toVector();
  FileEdit out = renameInLines(lines, run, oldName, newName);
  // The buffer's own lines, so every line keeps its line end.
  if (out.replaced > 0 && !buffer.replaceWholeText(joinLines(lines))) {
    out.skipped += out.replaced;
    out.replaced = 0;
  }
  return out;
}

// The run's uses in a file on disk, last to first; the file is rewritten
// atomically (keeping its permission bits) when anything changed.
FileEdit editFile(const std::string& path, std::span<const Reference> run, std::string_view oldName,
                  std::string_view newName) {
  FileEdit out;
  auto text = utils::readWholeFile(AT_FDCWD, path, std::numeric_limits<std::size_t>::max());
  if (!text) {
    out.skipped = run.size();
    return out;
  }
  // Split at every line feed; the text after the last one is a line too, so
  // the file's ending survives the join.
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t nl = text->find('\n', start);
    lines.emplace_back(*text, start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  out = renameInLines(lines, run, oldName, newName);
  if (out.replaced == 0) return out;
  if (!utils::writeFileAtomic(path, joinLines(lines))) {
    out.skipped += out.replaced;
    out.replaced = 0;
  }
  return out;
}

}  // namespace

SymbolRenameOutcome renameSymbolEverywhere(const SymbolRenameContext& ctx, std::string_view oldName,
                                           std::string_view newName) {
  SymbolRenameOutcome outcome;
  if (newName == oldName || !file_ops::isIdentifier(newName) || !ctx.project.index()) return outcome;
  std::vector<Reference> refs = ctx.project.index()->findReferencesInternal(oldName, 0);
  if (refs.empty()) return outcome;
  std::ranges::sort(refs, [](const Reference& a, const Reference& b) {
    if (const int c = a.path.compare(b.path); c != 0) return c < 0;
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  refs.erase(std::ranges::unique(refs, [](const Reference& a, const Reference& b) {
               return a.path == b.path && a.line == b.line && a.column == b.column;
             }).begin(),
             refs.end());

  editor::CodeEditor& ed = ctx.editor;
  const auto log = logging::scoped(logging::Scope::actions);

  // One run of uses per file (the list is ordered by path).
  for (std::size_t first = 0; first < refs.size();) {
    std::size_t end = first;
    while (end < refs.size() && refs[end].path == refs[first].path) ++end;
    const std::string path = refs[first].path;
    const std::span<const Reference> run(refs.data() + first, end - first);
    FileEdit edit;
    if (const auto index = ctx.tabs.bar().findById(path)) {
      core::TextBuffer* buffer = ctx.tabs.buffer(*index);
      if (buffer && !buffer->read_only) {
        edit = editBuffer(*buffer, run, oldName, newName);
        if (edit.replaced > 0 && !ctx.may_write_over_tab_file(*index)) {
          // Another program changed the file: the tab keeps the renamed
          // text, modified, and the question about the change comes.
          ctx.tabs.bar().tabs[*index].modified = true;
        } else if (edit.replaced > 0) {
          // Written whole: the file then holds what the tab shows, so the tab
          // is clean; a failed write leaves it modified and says so.
          const auto written = FileSystem::writeTabToDisk(path, *buffer);
          ctx.tabs.bar().tabs[*index].modified = !written;
          if (written) {
            ctx.tabs.noteWritten(*index);
            ctx.capture_baseline(path, *buffer);
          } else {
            ctx.notice("Could not save " + ctx.tabs.bar().tabs[*index].title + ": " +
                           std::string(utils::describeWriteError(written.error())));
          }
        }
      } else {
        edit.skipped = run.size();
      }
    } else {
      edit = editFile(path, run, oldName, newName);
    }
    if (edit.skipped > 0) log.warn("rename: skipped ", edit.skipped, " references in ", path);
    if (edit.replaced > 0) {
      ++outcome.files;
      ctx.project.index()->removeFile(path);
      ctx.project.index()->indexFile(path);
    }
    outcome.replaced += edit.replaced;
    outcome.skipped += edit.skipped;
    first = end;
  }

  ed.requestRetokenize();
  if (outcome.files > 0) {
    // Our own writes, taken into the file cache at once (with diagnostics and
    // the spell check): the next poll must not take them for changes made
    // outside and ask about them.
    ctx.take_own_file_changes();
  }
  return outcome;
}

}  // namespace app
