#include "app/symbol_rename.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>

#include "app/documents.h"
#include "app/file_changes.h"
#include "app/file_ops.h"
#include "config/file_transaction.h"
#include "app/file_system.h"
#include "app/questions.h"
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
  std::vector<RenameSteps::File> files;  // what the undo puts back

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
    std::optional<BufferEdit> b;
    if (!places->empty()) {
      const FileEdit edit = renameInLines(lines, *places, oldName, newName);
      if (edit.skipped > 0) {
        outcome.skipped += edit.skipped;
        step.fail(path, unverified);
        continue;
      }
      b = BufferEdit{t, path, joinLines(lines), false};
      take(path, edit);
    }
    // Another program changed the file: the tab takes the rename,
    // modified, and the question about the change comes.
    const bool writable = ctx.documents.mayWriteOver(t);
    if (writable && !ctx.tabs.bar().tabs[t].modified) {
      // The file holds the tab's text: it takes the rename as the tab shows
      // it (the rename keeps the lines, so each keeps its line end).
      if (b) {
        b->written = true;
        RenameSteps::File& f = files.emplace_back(RenameSteps::File{path, buffer->fileText(), buffer->fileTextOf(b->text), {}, 0});
        (void)step.stage(path, *f.after);
      }
    } else if (writable) {
      // Unsaved edits stay unsaved: the file takes the rename of the text it
      // holds.
      auto held = utils::readWholeFile(AT_FDCWD, path, std::numeric_limits<std::size_t>::max());
      if (!held) {
        couldNotRead(path, held.error());
        continue;
      }
      const auto onDisk = analysis::SymbolIndex::referencesInText(path, *held, oldName);
      if (!onDisk) {
        couldNotRead(path, onDisk.error());
        continue;
      }
      if (!onDisk->empty()) {
        std::vector<std::string> diskLines = splitLines(*held);
        const FileEdit edit = renameInLines(diskLines, *onDisk, oldName, newName);
        if (edit.skipped > 0) {
          outcome.skipped += edit.skipped;
          step.fail(path, unverified);
          continue;
        }
        RenameSteps::File& f = files.emplace_back(RenameSteps::File{path, *held, joinLines(diskLines), {}, 0});
        (void)step.stage(path, *f.after);
        if (!b) touched.push_back(path);
      }
    }
    if (b) bufferEdits.push_back(std::move(*b));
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
    RenameSteps::File& f = files.emplace_back(RenameSteps::File{path, std::move(*text), joinLines(lines), {}, 0});
    (void)step.stage(path, *f.after);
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
    std::string title = "Could not rename " + std::string(oldName) + " to " + std::string(newName) + ": No file was changed.";
    std::vector<std::string> lines;
    if (!failed.empty()) {
      lines.push_back(failed.size() == 1 ? "This file could not be written:"
                                         : "These " + std::to_string(failed.size()) + " files could not be written:");
      for (std::string& line : file_ops::groupedFileLines(failed)) lines.push_back(std::move(line));
    } else {
      log.err("rename: the files could not be put in place: ", committed.error());
      lines.push_back("The files could not be put in place: " + std::string(utils::describeWriteError(committed.error())));
    }
    ctx.questions.notice(std::move(title));
    for (std::string& line : lines) ctx.questions.dialog().lines.push_back({std::move(line)});
    return SymbolRenameOutcome{.replaced = 0, .skipped = outcome.skipped, .files = 0, .failed = true};
  }

  // The open tabs take the rename, as one undo step each, with the cursors
  // on their text; each keeps its modified state (a tab whose file another
  // program changed is modified).
  for (const BufferEdit& b : bufferEdits) {
    core::TextBuffer* buffer = ctx.tabs.buffer(b.tab);
    ui::TabBar::Tab& tab = ctx.tabs.bar().tabs[b.tab];
    const bool modified = tab.modified || (!b.written && !ctx.documents.mayWriteOver(b.tab));
    if (!buffer || !buffer->replaceWholeText(b.text)) {
      log.err("rename: the tab of ", b.path, " could not take the new text");
      tab.modified = true;
      continue;
    }
    tab.modified = modified;
    if (b.written) {
      ctx.tabs.noteWritten(b.tab);
      ctx.documents.captureBaseline(b.path, *buffer);
    }
    if (buffer->history.undo_stack.empty()) continue;
    // Its undo step is the rename's.
    auto f = std::ranges::find(files, b.path, &RenameSteps::File::path);
    if (f == files.end()) f = files.insert(files.end(), RenameSteps::File{b.path, {}, {}, {}, 0});
    f->tab = tab.data;
    f->group = buffer->history.undo_stack.back().group;
  }
  // A tab with unsaved edits: its file's new text is the baseline of its
  // change marks and the text its outside-change check knows.
  for (const RenameSteps::File& f : files) {
    const auto t = ctx.tabs.bar().findById(f.path);
    if (!t || !f.after || !ctx.tabs.bar().tabs[*t].modified) continue;
    ctx.tabs.noteDiskBytes(*t, *f.after);
    core::TextBuffer disk;
    if (disk.load(*f.after)) ctx.documents.captureBaseline(f.path, disk);
  }
  if (ctx.steps && !files.empty()) {
    ctx.steps->add(RenameSteps::Step{std::string(oldName), std::string(newName), std::move(files), true});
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

// --- undoing and redoing a rename whole ------------------------------------------------

namespace {
// Steps kept; an older rename is undone in its tabs alone (its files stay).
constexpr std::size_t kKeptSteps = 32;
}  // namespace

RenameSteps::~RenameSteps() { clear(); }

SymbolRenameContext RenameSteps::renaming() {
  return {.tabs = parts_.tabs,
          .project = parts_.project,
          .editor = *parts_.editor,
          .documents = parts_.documents,
          .questions = parts_.questions,
          .file_changes = parts_.file_changes,
          .steps = this};
}

void RenameSteps::clear() {
  for (std::size_t i = 0; i < parts_.tabs.bar().tabs.size(); ++i) {
    core::TextBuffer* buffer = parts_.tabs.buffer(i);
    if (buffer && buffer->linked_steps == this) buffer->linked_steps = nullptr;
  }
  steps_.clear();
}

void RenameSteps::add(Step step) {
  for (const File& f : step.files) {
    if (core::TextBuffer* buffer = openBuffer(f)) buffer->linked_steps = this;
  }
  steps_.push_back(std::move(step));
  if (steps_.size() > kKeptSteps) steps_.erase(steps_.begin());
}

core::TextBuffer* RenameSteps::openBuffer(const File& file, std::size_t* index) const {
  if (!file.tab) return nullptr;
  const auto at = parts_.tabs.indexOfSerial(*file.tab);
  if (!at) return nullptr;
  if (index) *index = *at;
  return parts_.tabs.buffer(*at);
}

bool RenameSteps::play(core::TextBuffer& buffer, std::uint32_t group, bool undo) {
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    const bool mine = std::ranges::any_of(
        it->files, [&](const File& f) { return f.tab && f.group == group && openBuffer(f) == &buffer; });
    if (!mine) continue;
    // An undo of a rename undone already (or a redo of one in place) is
    // not this step's: the buffer plays its own.
    if (it->done != undo) return false;
    if (run(*it, undo)) it->done = !undo;
    return true;
  }
  return false;
}

namespace {

// Why an undo (redo) of a rename is refused for a file.
enum class Refusal { edited, outside, changed, unreadable };

// The line that names the files refused for one reason, one sentence for
// one file or for several: "This file changed since the rename".
std::string refusalText(Refusal why, std::string_view detail, std::size_t files, bool undo) {
  const std::string since = undo ? "since the rename" : "since the undo";
  const bool one = files == 1;
  const std::string these = one ? "this file" : "these " + std::to_string(files) + " files";
  const std::string These = one ? "This file" : "These " + std::to_string(files) + " files";
  switch (why) {
    case Refusal::edited: return These + (one ? " was" : " were") + " edited " + since;
    case Refusal::outside: return "Another program changed " + these;
    case Refusal::changed: return These + " changed " + since;
    case Refusal::unreadable:
      return These + " could not be read" + (detail.empty() ? std::string() : " (" + std::string(detail) + ")");
  }
  return These;
}

}  // namespace

bool RenameSteps::run(Step& step, bool undo) {
  const auto log = logging::scoped(logging::Scope::actions);
  const std::string what = (undo ? "the undo of the rename of " : "the redo of the rename of ") + step.old_name +
                           " to " + step.new_name;
  struct Refused {
    std::string path;  // as shown
    Refusal why;
    std::string detail;
  };
  std::vector<Refused> refused;
  const auto refuse = [&](const File& f, Refusal why, std::string detail = {}) {
    refused.push_back({parts_.project.shownPath(f.path), why, std::move(detail)});
  };
  // The files whose bytes on disk go back (forward) with the step: every
  // closed file, and the file of a tab with unsaved edits while it still
  // holds what the rename (its undo) wrote there.
  std::vector<bool> writes(step.files.size(), false);
  // Whether each file is as the rename (or its undo) left it. A file open in
  // a tab is judged by the tab's text: when its newest step is the rename's,
  // the tab shows what the rename made, whatever the writer saved in between
  // (an edit saved and then undone); only another program's change to its
  // file refuses it. A closed file is judged by its bytes on disk.
  for (std::size_t i = 0; i < step.files.size(); ++i) {
    const File& f = step.files[i];
    std::size_t index = 0;
    core::TextBuffer* buffer = openBuffer(f, &index);
    // What the step left on disk (when it wrote the file).
    const std::string* expected = f.before && f.after ? &(undo ? *f.after : *f.before) : nullptr;
    if (buffer) {
      const core::EditStack& stack = undo ? buffer->history.undo_stack : buffer->history.redo_stack;
      if (buffer->read_only || stack.empty() || stack.back().group != f.group) {
        refuse(f, Refusal::edited);
        continue;
      }
      if (parts_.tabs.changedOnDisk(index)) {
        refuse(f, Refusal::outside);
        continue;
      }
      // A tab without unsaved edits: its file follows its buffer. One with
      // unsaved edits: its file goes along while it holds what the step
      // left there; otherwise it holds the writer's own save, and the tab,
      // modified, writes over it when saved.
      if (parts_.tabs.bar().tabs[index].modified && expected) {
        auto held = utils::readWholeFile(AT_FDCWD, f.path, std::numeric_limits<std::size_t>::max());
        writes[i] = held && *held == *expected;
      }
      continue;
    }
    if (!expected) continue;
    // Opened in a tab since the rename: judged by that tab's text, which
    // must be what the step left (edits there would keep the other name out
    // of sight, and the tab's save would bring it back). The tab then takes
    // the file's new text.
    if (const auto t = parts_.tabs.bar().findById(f.path); t && !parts_.tabs.loading(*t)) {
      const core::TextBuffer* other = parts_.tabs.buffer(*t);
      if (other && other->fileText() != *expected) {
        refuse(f, Refusal::edited);
        continue;
      }
    }
    auto held = utils::readWholeFile(AT_FDCWD, f.path, std::numeric_limits<std::size_t>::max());
    if (!held) {
      refuse(f, Refusal::unreadable, std::string(utils::describeFileError(held.error())));
    } else if (*held != *expected) {
      refuse(f, Refusal::changed);
    } else {
      writes[i] = true;
    }
  }
  const auto tell = [&](std::string title, std::vector<std::string> lines) {
    parts_.questions.notice(std::move(title));
    for (std::string& line : lines) parts_.questions.dialog().lines.push_back({std::move(line)});
  };
  const std::string cannot = std::string(undo ? "Could not undo" : "Could not redo") + " the rename of " +
                             step.old_name + " to " + step.new_name + ": No file was changed.";
  if (!refused.empty() || !parts_.project.root()) {
    // Each reason, then the files it holds for.
    std::vector<std::pair<std::string, std::string>> named;
    for (const Refused& r : refused) {
      const std::size_t alike = static_cast<std::size_t>(std::ranges::count_if(
          refused, [&](const Refused& o) { return o.why == r.why && o.detail == r.detail; }));
      named.emplace_back(r.path, refusalText(r.why, r.detail, alike, undo));
      log.info("rename ", undo ? "undo" : "redo", " refused: ", r.path, ": ", named.back().second);
    }
    tell(cannot, file_ops::groupedFileLines(named));
    return false;
  }

  // The open tabs take their part first (their files follow the buffers of
  // tabs without unsaved edits); should the files not go in place, they
  // take it back.
  struct Played {
    std::size_t index;
    core::TextBuffer* buffer;
    bool modified;
  };
  std::vector<Played> played;
  config::FileTransaction files(*parts_.project.root(), what);
  for (std::size_t i = 0; i < step.files.size(); ++i) {
    const File& f = step.files[i];
    std::size_t index = 0;
    if (core::TextBuffer* buffer = openBuffer(f, &index)) {
      const bool modified = parts_.tabs.bar().tabs[index].modified;
      buffer->replay(undo);
      played.push_back({index, buffer, modified});
      if (!modified) {
        (void)files.stage(f.path, buffer->fileText());
        continue;
      }
    }
    if (writes[i]) (void)files.stage(f.path, undo ? *f.before : *f.after);
  }
  Result<void> committed;
  if (files.failures().empty()) committed = files.commit();
  if (!files.failures().empty() || !committed) {
    for (const Played& p : played) {
      p.buffer->replay(!undo);
      parts_.tabs.bar().tabs[p.index].modified = p.modified;
    }
    std::vector<std::pair<std::string, std::string>> failed;
    for (const auto& f : files.failures()) failed.emplace_back(parts_.project.shownPath(f.path), f.why);
    std::vector<std::string> lines;
    if (!failed.empty()) {
      lines.push_back(failed.size() == 1 ? "This file could not be written:" : "These files could not be written:");
      for (std::string& line : file_ops::groupedFileLines(failed)) lines.push_back(std::move(line));
    } else {
      log.err("rename ", undo ? "undo" : "redo", ": the files could not be put in place: ", committed.error());
      lines.push_back("The files could not be put in place: " + std::string(utils::describeWriteError(committed.error())));
    }
    tell(cannot, std::move(lines));
    return false;
  }

  // Each tab keeps its modified state; its file's text is known again.
  for (const Played& p : played) {
    parts_.tabs.bar().tabs[p.index].modified = p.modified;
    if (!p.modified) {
      parts_.tabs.noteWritten(p.index);
      parts_.documents.captureBaseline(parts_.tabs.bar().tabs[p.index].id, *p.buffer);
    }
  }
  for (std::size_t i = 0; i < step.files.size(); ++i) {
    const File& f = step.files[i];
    const auto t = parts_.tabs.bar().findById(f.path);
    if (t && writes[i] && !openBuffer(f)) {
      // A tab opened since the rename shows the file as it now is (over
      // unsaved typing that came back to the same text, as an undo step).
      parts_.documents.reload(*t, parts_.tabs.bar().tabs[*t].modified);
    } else if (t && parts_.tabs.bar().tabs[*t].modified && writes[i]) {
      const std::string& now = undo ? *f.before : *f.after;
      parts_.tabs.noteDiskBytes(*t, now);
      core::TextBuffer disk;
      if (disk.load(now)) parts_.documents.captureBaseline(f.path, disk);
    }
    if (parts_.project.index()) {
      parts_.project.index()->removeFile(f.path);
      parts_.project.index()->indexFile(f.path);
    }
  }
  if (parts_.editor) parts_.editor->requestRetokenize();
  parts_.file_changes.takeOwn();
  log.info("rename ", undo ? "undone" : "redone", ": ", step.old_name, " to ", step.new_name, " in ",
           step.files.size(), " file(s)");
  return true;
}

}  // namespace app
