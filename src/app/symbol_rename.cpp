#include "app/symbol_rename.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>

#include "app/documents.h"
#include "app/file_changes.h"
#include "app/file_ops.h"
#include "config/file_transaction.h"
#include "app/file_system.h"
#include "app/notices.h"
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

// The lines of a file's text, split at every line feed; the text after the
// last one is a line too, so the file's ending survives the join.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    lines.emplace_back(text, start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// An open tab's renamed text, put into its buffer once the files are in place.
struct BufferEdit {
  std::size_t tab = 0;
  std::string path;
  std::string text;      // the lines joined by line feeds
  bool written = false;  // its file now holds it
};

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

  if (!ctx.project.root()) return outcome;
  const auto log = logging::scoped(logging::Scope::actions);
  const std::string what = "the rename of " + std::string(oldName) + " to " + std::string(newName);
  config::FileTransaction step(*ctx.project.root(), what);
  std::vector<BufferEdit> bufferEdits;
  std::vector<std::string> touched;

  // Every new text, beside its file; nothing is changed yet. An open tab's
  // uses are found in its text as it stands: unsaved edits may have moved,
  // added or removed uses since the index read the file from disk. A closed
  // file's are the index's, checked against the text read now; when the file
  // changed since, they are found in that text. Any use that cannot be
  // found where it is said to be stops the rename: renaming the rest would
  // leave the project half renamed.
  const auto couldNotRead = [&](const std::string& path, Error error) {
    const std::string_view why = utils::describeFileError(error);
    step.fail(path, "it could not be read" + (why.empty() ? std::string() : ": " + std::string(why)));
  };
  const std::string unverified = "the uses of " + std::string(oldName) + " found in it do not match its text";
  const auto take = [&](const std::string& path, const FileEdit& edit) {
    touched.push_back(path);
    outcome.replaced += edit.replaced;
  };
  const auto hasIndexedUse = [&](std::string_view path) {
    return std::ranges::binary_search(refs, path, std::less<>{}, &Reference::path);
  };

  for (std::size_t t = 0; t < ctx.tabs.bar().tabs.size(); ++t) {
    const std::string path = ctx.tabs.bar().tabs[t].id;
    if (!ctx.project.index()->ident_uses.contains(path)) continue;  // not a script file of the project
    const core::TextBuffer* buffer = ctx.tabs.buffer(t);
    if (!buffer || buffer->read_only) {
      // Its text is not in yet: where the uses are is not known.
      if (hasIndexedUse(path)) step.fail(path, ctx.tabs.loading(t) ? "it is still being opened" : "its tab may not be edited");
      continue;
    }
    std::vector<std::string> lines = buffer->lines().toVector();
    std::string text = joinLines(lines);
    const auto places = analysis::SymbolIndex::referencesInText(path, text, oldName);
    if (!places) {
      couldNotRead(path, places.error());
      continue;
    }
    if (places->empty()) continue;
    const FileEdit edit = renameInLines(lines, *places, oldName, newName);
    if (edit.skipped > 0) {
      outcome.skipped += edit.skipped;
      step.fail(path, unverified);
      continue;
    }
    BufferEdit& b = bufferEdits.emplace_back(BufferEdit{t, path, joinLines(lines), false});
    // Another program changed the file: the tab takes the rename,
    // modified, and the question about the change comes.
    b.written = ctx.documents.mayWriteOver(t);
    // The rename keeps the lines, so each keeps its line end.
    if (b.written) (void)step.stage(path, buffer->fileTextOf(b.text));
    take(path, edit);
  }

  // One run of uses per closed file (the list is ordered by path).
  for (std::size_t first = 0; first < refs.size();) {
    std::size_t end = first;
    while (end < refs.size() && refs[end].path == refs[first].path) ++end;
    const std::string path = refs[first].path;
    const std::span<const Reference> run(refs.data() + first, end - first);
    first = end;
    if (ctx.tabs.bar().findById(path)) continue;  // done above
    auto text = utils::readWholeFile(AT_FDCWD, path, std::numeric_limits<std::size_t>::max());
    if (!text) {
      couldNotRead(path, text.error());
      continue;
    }
    std::vector<std::string> lines = splitLines(*text);
    FileEdit edit = renameInLines(lines, run, oldName, newName);
    if (edit.skipped > 0) {
      // Changed on disk since it was indexed.
      log.info("rename: ", path, " changed since it was indexed; its uses are found in its text");
      const auto places = analysis::SymbolIndex::referencesInText(path, *text, oldName);
      if (!places) {
        couldNotRead(path, places.error());
        continue;
      }
      lines = splitLines(*text);
      edit = renameInLines(lines, *places, oldName, newName);
      if (edit.skipped > 0) {
        outcome.skipped += edit.skipped;
        step.fail(path, unverified);
        continue;
      }
    }
    if (edit.replaced == 0) continue;
    (void)step.stage(path, joinLines(lines));
    take(path, edit);
  }

  // All in place in one short step, or nothing.
  std::vector<std::pair<std::string, std::string>> failed;
  for (const auto& f : step.failures()) {
    log.err("rename: ", f.path, " could not be written: ", f.why);
    failed.emplace_back(ctx.project.shownPath(f.path), f.why);
  }
  Result<void> committed;
  if (failed.empty()) committed = step.commit();
  if (!failed.empty() || !committed) {
    std::string title = "Could not rename " + std::string(oldName) + " to " + std::string(newName) + ": no file was changed.";
    std::vector<std::string> lines;
    if (!failed.empty()) {
      lines.push_back(failed.size() == 1 ? "This file could not be written:"
                                         : "These " + std::to_string(failed.size()) + " files could not be written:");
      for (std::string& line : file_ops::groupedFileLines(failed)) lines.push_back(std::move(line));
    } else {
      log.err("rename: the files could not be put in place: ", committed.error());
      lines.push_back("The files could not be put in place: " + std::string(utils::describeWriteError(committed.error())));
    }
    ctx.notices.show(std::move(title));
    for (std::string& line : lines) ctx.dialog.lines.push_back({std::move(line)});
    return SymbolRenameOutcome{.replaced = 0, .skipped = outcome.skipped, .files = 0, .failed = true};
  }

  // The open tabs take the rename, as one undo step each, with the cursors
  // on their text.
  for (const BufferEdit& b : bufferEdits) {
    core::TextBuffer* buffer = ctx.tabs.buffer(b.tab);
    if (!buffer || !buffer->replaceWholeText(b.text)) {
      log.err("rename: the tab of ", b.path, " could not take the new text");
      ctx.tabs.bar().tabs[b.tab].modified = true;
      continue;
    }
    ctx.tabs.bar().tabs[b.tab].modified = !b.written;
    if (b.written) {
      ctx.tabs.noteWritten(b.tab);
      ctx.documents.captureBaseline(b.path, *buffer);
    }
  }
  for (const std::string& path : touched) {
    ctx.project.index()->removeFile(path);
    ctx.project.index()->indexFile(path);
  }
  outcome.files = touched.size();

  ctx.editor.requestRetokenize();
  if (outcome.files > 0) {
    // Our own writes, taken into the file cache at once (with diagnostics and
    // the spell check): the next poll must not take them for changes made
    // outside and ask about them.
    ctx.file_changes.takeOwn();
  }
  return outcome;
}

}  // namespace app
