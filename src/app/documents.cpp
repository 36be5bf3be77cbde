// The open documents' operations over the tab set, and what each does for
// the editor, the change marks and the file-dependent panels.
//
// Dialogs about a tab carry its id, not its index, since group closes move
// the tabs under an open question.
#include "app/documents.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <new>

#include "app/dialog_answers.h"
#include "app/file_system.h"
#include "config/settings.h"
#include "editor/vim/vim_state.h"
#include "log/log.h"
#include "utils/atomic_file.h"
#include "utils/read_file.h"

namespace app {

namespace {

constexpr auto kTabsLog = logging::scoped(logging::Scope::tabs);
// The editor's scroll, which a tab that is left keeps; 0 without an editor.
float scrollOf(const editor::CodeEditor* ed) noexcept { return ed ? ed->scroll() : 0.0f; }
// Lines a notice of failed saves lists before "and N more": the dialog grows
// a line per file.
constexpr std::size_t kFailedSavesShown = 12;

// Vim's NORMAL rests on a character, also when a rewrite or a reload
// shortened the cursor's line.
void keepNormalCursorOnACharacter(editor::CodeEditor* editor, core::TextBuffer& buffer) {
  if (config::Settings::program.vim_mode_enabled && editor && editor->vimState().mode == editor::vim::Mode::normal) {
    editor::vim::clampColumn(buffer);
  }
}

// Where a replacement of the whole text took each line the replacement left
// as it was; none for a line it changed.
core::LineRemap unchangedLines(const core::LineMap& moved) {
  return [&moved](std::size_t old) -> std::optional<std::size_t> {
    if (moved.hunkOf(old)) return std::nullopt;
    return moved.mapLine(old);
  };
}

}  // namespace

editor::CodeEditor::Colouring Documents::colouringOf(std::string_view path) {
  using Colouring = editor::CodeEditor::Colouring;
  if (FileSystem::isStorySource(path)) return Colouring::story;
  return FileSystem::isMarkdown(path) ? Colouring::markdown : Colouring::plain;
}

// --- opening and switching -----------------------------------------------------------

TabManager::LoadHints Documents::loadHints(std::string_view path) const {
  if (!parts_.docs.editor) return {};
  const rendering::font::Atlas* font = parts_.screen.canvas ? parts_.screen.canvas->fontAtlas(rendering::FontSlot::code) : nullptr;
  const ui::Rect text = editorTextRect(parts_.screen.panels.editorPanel(), parts_.docs.editor->findBar().shownHeight());
  return {FileSystem::isStorySource(path), parts_.docs.editor->textArea(text.width, font)};
}

Result<void> Documents::open(const std::string& path) {
  TabManager& tabs = parts_.docs.tabs;
  auto opened = tabs.openFile(path, loadHints(path), scrollOf(parts_.docs.editor.get()));
  if (!opened) return std::unexpected(opened.error());
  if (!opened->existing && !opened->loading) {
    if (const core::TextBuffer* buffer = tabs.buffer(opened->index)) captureBaseline(path, *buffer);
  }
  showActive();
  // An opened file takes the keyboard: typing goes into it without a click,
  // wherever the opening came from (the file tree, the palette, search
  // results, the flow graph).
  parts_.screen.panels.focus(PanelId::editor);
  // A loading story's colours follow from the loader; until then the text
  // is plain.
  if (!opened->existing && parts_.docs.editor) parts_.docs.editor->textOpened(colouringOf(path), opened->loading);
  return {};
}

Result<void> Documents::openDocument(std::string_view id, std::string_view title, std::string_view text) {
  auto opened = parts_.docs.tabs.openDocument(id, title, text, scrollOf(parts_.docs.editor.get()));
  if (!opened) return std::unexpected(opened.error());
  showActive();
  if (!opened->existing && parts_.docs.editor && FileSystem::isMarkdown(id)) {
    parts_.docs.editor->textOpened(editor::CodeEditor::Colouring::markdown, false);
  }
  return {};
}

void Documents::switchTo(std::size_t index) {
  if (parts_.docs.tabs.switchTo(index, scrollOf(parts_.docs.editor.get()))) showActive();
}

void Documents::showActive() {
  TabManager& tabs = parts_.docs.tabs;
  const ui::TabBar::Tab* tab = tabs.active();
  core::TextBuffer* buffer = tab ? tabs.buffer(*tabs.bar().active) : nullptr;
  if (!parts_.docs.editor) return;
  editor::CodeEditor& ed = *parts_.docs.editor;
  // 1-4. The editor shows the tab's file (its colouring, the project's
  // analysis, its change marks and bookmarks) or, without a tab, the
  // scratch buffer; the panel takes the tab's scroll.
  const std::string_view id = buffer ? std::string_view(tab->id) : std::string_view();
  editor::CodeEditor::Document shown;
  shown.diagnostics = parts_.project.diagnostics() ? &*parts_.project.diagnostics() : nullptr;
  shown.symbol_index = parts_.project.index();
  if (buffer) {
    const auto diff = parts_.docs.gutter_diffs.find(tab->id);
    shown.colouring = colouringOf(id);
    shown.path = tab->id;
    shown.file_diff = diff == parts_.docs.gutter_diffs.end() ? nullptr : &diff->second;
    shown.loading = tabs.loading(*tabs.bar().active);
    shown.kept_folds = tabs.keptFolds(*tabs.bar().active);
  }
  ed.bindDocument(buffer ? *buffer : *parts_.docs.scratch, std::move(shown));
  if (buffer) parts_.docs.bookmarks.showIn(ed);
  ed.scrollTo(buffer ? tab->scroll : 0.0f);
  // 5. Locale panel: a story source becomes its file, anything else clears it.
  parts_.screen.views.locale.project_root = parts_.project.root();
  parts_.screen.views.locale.setActiveTab(buffer ? id : std::string_view());
  // 6. A flow graph of the current file follows it.
  if (parts_.screen.views.flow_graph.view.currentFileOnly) parts_.screen.views.flow_graph.rebuild();
}

// --- closing -----------------------------------------------------------------------------

void Documents::forceClose(std::size_t index) {
  TabManager& tabs = parts_.docs.tabs;
  if (index >= tabs.bar().tabs.size()) return;
  // The editor lets go of the buffer before it is freed.
  if (tabs.bar().active == index && parts_.docs.editor) parts_.docs.editor->setTextBuffer(*parts_.docs.scratch);
  const std::uint64_t serial = tabs.bar().tabs[index].data;
  auto closed = tabs.forceClose(index, scrollOf(parts_.docs.editor.get()));
  if (closed) {
    // A close that waited for its save is done; a start that waits for the
    // save goes on when it lands (the file gets the text all the same).
    std::erase_if(save_waits_, [serial](const SaveWait& w) { return w.serial == serial && w.then == nullptr; });
    parts_.docs.gutter_diffs.erase(*closed);
    // A large file's text and tables were freed.
    parts_.screen.events.post(AppEvent::Kind::tab_closed, std::move(*closed));
  }
  showActive();
}

void Documents::askUnsavedChanges(std::size_t index) {
  parts_.questions.ask(dialogs::Question::message("This file has unsaved changes.",
                                                   {ui::DialogButton::save, ui::DialogButton::close_without_saving,
                                                    ui::DialogButton::cancel}),
                       [this](const DialogResult& answer) { return answerUnsavedChanges(answer); },
                       TabQuestion{parts_.docs.tabs.bar().tabs[index].id});
}

void Documents::close(std::size_t index) {
  switch (parts_.docs.tabs.closing(index)) {
    case TabManager::Closing::nothing:
      return;
    case TabManager::Closing::ask:
      askUnsavedChanges(index);
      return;
    case TabManager::Closing::after_save: {
      // Its text is on its way to disk: nothing to ask, the tab closes once
      // the write landed (takeSaved).
      const std::uint64_t serial = parts_.docs.tabs.bar().tabs[index].data;
      const bool waiting = std::ranges::any_of(
          save_waits_, [serial](const SaveWait& w) { return w.serial == serial && w.then == nullptr; });
      if (!waiting) save_waits_.push_back({.serial = serial});
      return;
    }
    case TabManager::Closing::close:
      forceClose(index);
      return;
  }
}

bool Documents::closeAll() {
  // A start waiting for a save does not outlive the tabs (nor the project
  // they belong to): it is dropped rather than carried out while they close.
  dropStartWaits();
  bool allSaved = saveModified();
  // The tabs close only once their texts are on disk: the project closes
  // after this (the window waits for the writes here).
  settleSaves();
  allSaved = allSaved && std::ranges::none_of(parts_.docs.tabs.bar().tabs, [](const auto& t) { return t.modified; });
  // A tab whose save failed stays open and modified: closing it would lose
  // the text.
  TabManager& tabs = parts_.docs.tabs;
  for (std::size_t i = 0; i < tabs.bar().tabs.size();) {
    if (tabs.bar().tabs[i].modified) {
      ++i;
    } else {
      forceClose(i);
    }
  }
  kTabsLog.info("closed all tabs");
  return allSaved;
}

void Documents::closeAllWhenSaved() {
  (void)saveModified();
  TabManager& tabs = parts_.docs.tabs;
  for (std::size_t i = tabs.bar().tabs.size(); i-- > 0;) {
    // Its text neither on disk nor on its way: its save could not be asked
    // (which was said), and closing it would lose the text.
    if (tabs.unsaved(i)) continue;
    close(i);
  }
}

void Documents::closeContext() {
  const auto& target = parts_.docs.tabs.context_tab;
  if (!target || *target >= parts_.docs.tabs.bar().tabs.size()) return;
  close(*target);
}

void Documents::closeToRight() {
  if (!parts_.docs.tabs.context_tab) return;
  const std::size_t target = *parts_.docs.tabs.context_tab;
  for (std::size_t i = parts_.docs.tabs.bar().tabs.size(); i-- > target + 1;) close(i);
}

void Documents::closeToLeft() {
  TabManager& tabs = parts_.docs.tabs;
  if (!tabs.context_tab) return;
  const std::size_t times = *tabs.context_tab;
  for (std::size_t n = 0; n < times && !tabs.bar().tabs.empty(); ++n) {
    const bool modified = tabs.bar().tabs[0].modified;
    close(0);
    if (modified) break;  // everything after it stays, and the question is about it
  }
  tabs.context_tab = 0;
}

void Documents::closeOthers() {
  TabManager& tabs = parts_.docs.tabs;
  if (!tabs.context_tab || *tabs.context_tab >= tabs.bar().tabs.size()) return;
  const std::size_t target = *tabs.context_tab;
  for (std::size_t i = tabs.bar().tabs.size(); i-- > 0;) {
    if (i != target) close(i);
  }
}

// --- saving --------------------------------------------------------------------------------

bool Documents::mayWriteOver(std::size_t index) {
  if (!parts_.docs.tabs.changedOnDisk(index)) return true;
  kTabsLog.info("not written over an outside change: ", parts_.docs.tabs.bar().tabs[index].id);
  askAboutOutsideChange(index);
  return false;
}

void Documents::askAboutOutsideChange(std::size_t index) {
  // Asked at the end of this update, or once the dialog now open is answered.
  parts_.project.queueExternalChange(parts_.docs.tabs.bar().tabs[index].id);
  // The file cache takes the change, so the poll does not ask again about
  // what has just been asked.
  parts_.screen.events.post(AppEvent::Kind::outside_change_found);
}

bool Documents::save(std::size_t index, bool overOutsideChange) {
  TabSaveOptions options;
  options.over_outside_change = overOutsideChange;
  return saveWith(index, std::move(options));
}

bool Documents::saveWith(std::size_t index, TabSaveOptions options) {
  TabManager& tabs = parts_.docs.tabs;
  switch (tabs.saveStep(index, options.over_outside_change)) {
    case TabManager::SaveStep::refused:
      return false;
    case TabManager::SaveStep::loading:
      return true;
    case TabManager::SaveStep::outside_change:
      askAboutOutsideChange(index);
      return false;
    case TabManager::SaveStep::write:
      break;
  }
  const ui::LocaleView& locale = parts_.screen.views.locale;
  // The locale panel counts what is on disk after the save (a new line is
  // unstamped): on the writer's thread, from the text it wrote. A large
  // file's counts wait for the panel to show, as when the tab was opened.
  options.count_locale = locale.file == tabs.bar().tabs[index].id && !locale.stats_deferred;
  options.project_root = locale.project_root;
  const std::uint64_t serial = tabs.bar().tabs[index].data;
  if (!tabs.post(index, std::move(options))) return false;
  if (tabs.writesInBackground()) return true;
  // Without a writer's thread the save is done already: true when the text
  // reached the disk.
  takeSaved();
  const auto at = tabs.indexOfSerial(serial);
  return !at || !tabs.bar().tabs[*at].modified;
}

void Documents::takeSaved() {
  TabManager& tabs = parts_.docs.tabs;
  std::vector<TabManager::Saved> records = tabs.takeSaved();
  bool wrote = false;
  for (TabManager::Saved& saved : records) {
    const auto before = tabs.indexOfSerial(saved.serial);
    // The view stays on the text a rewrite moves, when the tab shows.
    // A tab not shown keeps its folds on the lines the rewrite leaves.
    std::optional<ViewSpot> spot;
    core::KeptFolds* kept = nullptr;
    if (saved.rewritten && before && tabs.bar().active == *before) {
      spot = viewSpot();
    } else if (saved.rewritten && before && (kept = tabs.keptFolds(*before))) {
      kept->settle();
    }
    // The rewrite's text, for the semantic colouring when the editor takes
    // its tokens.
    const std::shared_ptr<const std::string> rewrittenText = saved.rewritten ? saved.rewritten->text : nullptr;
    const Result<TabManager::Written> written = tabs.land(saved);
    const bool reached = written && !written->outside_change;
    if (reached) wrote = true;
    const auto at = tabs.indexOfSerial(saved.serial);
    if (!at) {
      goOnAfterLanding(saved.serial, reached);
      continue;
    }
    const std::string id = tabs.bar().tabs[*at].id;
    if (written && written->outside_change) {
      askAboutOutsideChange(*at);
    } else if (written) {
      core::TextBuffer& buffer = *tabs.buffer(*at);
      if (written->moved && saved.colours && tabs.bar().active == *at) adoptRelexed(buffer, saved, rewrittenText);
      if (written->moved && spot && tabs.bar().active == *at) {
        keepView(*spot, *written->moved);
        keepNormalCursorOnACharacter(parts_.docs.editor.get(), buffer);
      } else if (written->moved && kept && tabs.bar().active != *at) {
        kept->carry(unchangedLines(*written->moved), buffer.lineCount());
      }
      // The change marks count from what is on disk: from the text written
      // when nothing was typed since.
      if (written->clean) {
        if (saved.baseline && saved.baseline->hashes.size() == buffer.lineCount()) {
          // Made on the writer's thread from these very lines: the marks
          // are those of an unchanged text, and nothing is hashed here. The
          // baseline it replaces goes with the record.
          core::line_diff::FileDiff& diff = parts_.docs.gutter_diffs[id];
          core::line_diff::Baseline replaced = std::move(diff.baseline);
          diff.adoptCurrentBaseline(std::move(*saved.baseline), buffer.lineCount());
          saved.baseline = std::move(replaced);
          (void)buffer.change_spans.take();
        } else {
          captureBaseline(id, buffer);
        }
      }
      if (saved.counts && parts_.screen.views.locale.file == id) {
        parts_.screen.views.locale.takeStats(std::move(*saved.counts));
      }
    }
    goOnAfterLanding(saved.serial, reached);
  }
  // What the records still hold goes on the writer's thread.
  tabs.release(std::move(records));
  // Our own writes, for the file cache: once, after they landed.
  if (wrote) parts_.screen.events.post(AppEvent::Kind::files_written);
  // Once every save of a Save All has landed, its failures are said together.
  if (!saving_all_ && tabs.failuresHeld() && tabs.savesInFlight() == 0) showSaveFailures(tabs.takeFailures());
}

void Documents::adoptRelexed(const core::TextBuffer& buffer, TabManager::Saved& saved,
                             const std::shared_ptr<const std::string>& text) {
  if (!parts_.docs.editor || !saved.colours) return;
  editor::CodeEditor& ed = *parts_.docs.editor;
  editor::LineCounts* counts = saved.line_counts ? &*saved.line_counts : nullptr;
  if (!ed.adoptRelexed(buffer, *saved.colours, counts)) return;
  // Semantic colours of the same text, as after a story is opened.
  if (text && !ed.lexed().retokenize_requested && parts_.project.index() && ed.path()) {
    parts_.semantic_worker.post(*ed.path(), text);
    (void)ed.takeTextChanges();
  }
}

void Documents::goOnAfterLanding(std::uint64_t serial, bool written) {
  TabManager& tabs = parts_.docs.tabs;
  for (std::size_t i = 0; i < save_waits_.size();) {
    SaveWait& wait = save_waits_[i];
    if (wait.serial != serial) {
      ++i;
      continue;
    }
    if (wait.then) {
      // Told at the landing of the save it waits for, the last of the
      // tab's saves asked by then; taken off the list first, since what it
      // does may ask again.
      if (wait.landings > 1) {
        --wait.landings;
        ++i;
        continue;
      }
      AfterSave* then = wait.then;
      save_waits_.erase(save_waits_.begin() + static_cast<std::ptrdiff_t>(i));
      then->saveLanded(written);
      continue;
    }
    // A close that waited for this save: done once the text is on disk and
    // the tab holds nothing more; asked about when the writer typed since;
    // kept open with its text when the write failed (which was said).
    const auto at = tabs.indexOfSerial(serial);
    if (at && tabs.sending(*at)) {
      ++i;
      continue;
    }
    save_waits_.erase(save_waits_.begin() + static_cast<std::ptrdiff_t>(i));
    if (at && written) close(*at);
  }
}

void Documents::dropStartWaits() {
  std::vector<AfterSave*> dropped;
  std::erase_if(save_waits_, [&dropped](const SaveWait& w) {
    if (w.then) dropped.push_back(w.then);
    return w.then != nullptr;
  });
  for (AfterSave* then : dropped) then->saveLanded(false);
}

void Documents::saveThen(std::size_t index, AfterSave& then, bool evenIfSaved) {
  std::erase_if(save_waits_, [&then](const SaveWait& w) { return w.then == &then; });
  TabManager& tabs = parts_.docs.tabs;
  if (index >= tabs.bar().tabs.size()) return then.saveLanded(false);
  // Nothing typed that the file lacks: at once, with nothing written.
  if (!evenIfSaved && !tabs.bar().tabs[index].modified) return then.saveLanded(true);
  const std::uint64_t serial = tabs.bar().tabs[index].data;
  // Everything typed is on its way already: that save is the one to wait for.
  if (!tabs.sending(index) && !save(index)) return then.saveLanded(false);
  // The tab's saves asked so far, the one waited for the last. Without a
  // writer's thread it has landed already (save took its record).
  const auto at = tabs.indexOfSerial(serial);
  const std::size_t landings = at ? tabs.savesInFlight(*at) : 0;
  if (landings == 0) return then.saveLanded(true);
  save_waits_.push_back({.serial = serial, .landings = landings, .then = &then});
}

std::optional<std::string> Documents::savingMessage() const {
  const std::size_t n = parts_.docs.tabs.savesInFlight();
  if (n == 0 || (save_waits_.empty() && !waiting_to_quit_)) return std::nullopt;
  return n == 1 ? std::string("Saving 1 file...") : "Saving " + std::to_string(n) + " files...";
}

void Documents::saveActive() {
  if (parts_.docs.tabs.hasActive()) save(*parts_.docs.tabs.bar().active);
}

void Documents::notice(std::string text) {
  parts_.questions.notice(std::move(text));
}

bool Documents::saveModified() {
  TabManager& tabs = parts_.docs.tabs;
  // A notice shown on the way would be replaced by the next one.
  tabs.holdFailures();
  saving_all_ = true;
  bool allSaved = true;
  for (std::size_t i = 0; i < tabs.bar().tabs.size(); ++i) {
    // A tab whose text is on its way already is not written twice.
    if (!tabs.unsaved(i)) continue;
    if (!save(i)) allSaved = false;
  }
  saving_all_ = false;
  // Once every write has landed, the failures are said together (now,
  // when they all landed here).
  if (tabs.savesInFlight() == 0) showSaveFailures(tabs.takeFailures());
  return allSaved;
}

void Documents::showSaveFailures(std::vector<std::string> failures) {
  if (failures.size() == 1) {
    notice("Could not save " + failures.front());
  } else if (!failures.empty()) {
    notice("Could not save " + std::to_string(failures.size()) + " files:");
    ui::Dialog& dialog = parts_.questions.dialog();
    const std::size_t shown = failures.size() > kFailedSavesShown ? kFailedSavesShown - 1 : failures.size();
    for (std::size_t i = 0; i < shown; ++i) dialog.lines.push_back({std::move(failures[i])});
    if (shown < failures.size()) dialog.lines.push_back({"and " + std::to_string(failures.size() - shown) + " more"});
  }
}

void Documents::captureBaseline(const std::string& path, const core::TextBuffer& buffer) {
  try {
    // Out of memory: the old baseline and marks stay.
    (void)parts_.docs.gutter_diffs[path].setBaseline(buffer.lines());
  } catch (const std::bad_alloc&) {
  }
}

// --- reloading -------------------------------------------------------------------------------

void Documents::reload(std::size_t index, bool undoable) {
  TabManager& tabs = parts_.docs.tabs;
  core::TextBuffer* buffer = tabs.buffer(index);
  if (!buffer || tabs.loading(index)) return;
  ui::TabBar::Tab& tab = tabs.bar().tabs[index];
  auto text = utils::readWholeFile(AT_FDCWD, tab.id, std::numeric_limits<std::size_t>::max());
  if (!text) return;
  const bool active = tabs.bar().active == index;
  const ViewSpot spot = viewSpot();
  core::KeptFolds* kept = active ? nullptr : tabs.keptFolds(index);
  if (kept) kept->settle();
  // The file's error and spelling marks are those of its text on disk, which
  // the tab takes now: neither the reload's line changes nor edits made
  // before it move them.
  core::SpanTracker* markSpans = tabs.markSpans(tab.data);
  if (markSpans) buffer->detachTracker(markSpans);
  Result<core::LineMap> moved = std::unexpected(Error::OutOfMemory);
  if (undoable && !buffer->read_only) {
    // The text it replaces is unsaved work: one undo step brings it back.
    buffer->line_end = core::TextBuffer::detectLineEnd(*text);
    moved = FileSystem::replaceBufferContents(*buffer, *text);
  } else {
    moved = FileSystem::reloadBuffer(*buffer, *text);
  }
  if (markSpans) {
    (void)markSpans->takeSpans();
    buffer->attachTracker(markSpans);
  }
  if (!moved) return;
  tabs.noteReplaced(index);
  tabs.noteDiskBytes(index, *text);
  // After the replacement, whose change signal has just marked the tab.
  tab.modified = false;
  // The baseline stays, but the marks must match the new text.
  if (auto it = parts_.docs.gutter_diffs.find(tab.id); it != parts_.docs.gutter_diffs.end()) it->second.stale = true;
  if (kept) kept->carry(unchangedLines(*moved), buffer->lineCount());
  if (active && parts_.docs.editor) {
    keepView(spot, *moved);
    keepNormalCursorOnACharacter(parts_.docs.editor.get(), *buffer);
    parts_.docs.editor->textRewritten(FileSystem::isStorySource(tab.id) || FileSystem::isMarkdown(tab.id),
                                 FileSystem::isMarkdown(tab.id));
  }
}

// --- the tabs' edits and the loader's texts ----------------------------------------------

void Documents::bufferChanged(std::uint64_t serial) {
  TabManager& tabs = parts_.docs.tabs;
  const auto index = tabs.indexOfSerial(serial);
  if (!index) return;
  ui::TabBar::Tab& tab = tabs.bar().tabs[*index];
  if (auto it = parts_.docs.gutter_diffs.find(tab.id); it != parts_.docs.gutter_diffs.end()) it->second.stale = true;
  moveMarks(tab);
  if (parts_.docs.editor && tabs.bar().active == index && colouringOf(tab.id) != editor::CodeEditor::Colouring::plain) {
    // The re-lexing marks the fold regions stale when the edit could have
    // changed them.
    parts_.docs.editor->requestRetokenize();
  }
}

void Documents::moveMarks(const ui::TabBar::Tab& tab) {
  TabManager& tabs = parts_.docs.tabs;
  core::SpanTracker* spans = tabs.markSpans(tab.data);
  if (!spans || !spans->dirty()) return;
  const std::span<const core::ChangeSpan> taken = spans->takeSpans();
  auto& diagnostics = parts_.project.diagnostics();
  if (!diagnostics || !diagnostics->find(tab.id)) return;
  const core::TextBuffer* buffer = tabs.bufferOf(tab.id);
  const auto holdsText = [buffer](std::size_t line) {
    if (!buffer || line >= buffer->lineCount()) return false;
    return buffer->line(line).find_first_not_of(" \t") != std::string_view::npos;
  };
  // Ascending: once the spans above one are applied, the marks stand in
  // the coordinates its `first` is given in (the spans below it do not
  // move it).
  for (const core::ChangeSpan& span : taken) {
    diagnostics->followEdit(tab.id, span.first, span.removed, span.added, holdsText);
  }
}

void Documents::moveAllMarks() {
  for (const ui::TabBar::Tab& tab : parts_.docs.tabs.bar().tabs) moveMarks(tab);
}

bool Documents::takeLoaded() {
  TabManager& tabs = parts_.docs.tabs;
  editor::FileLoader& loader = parts_.loader;
  bool shown = false;
  while (auto text = loader.takeText()) {
    const auto index = tabs.indexOfSerial(text->serial);
    if (!index) continue;
    core::TextBuffer* buffer = tabs.buffer(*index);
    if (!buffer) continue;
    const std::string& path = tabs.bar().tabs[*index].id;
    if (!text->buffer) {
      notice(TabManager::couldNotOpen(path, text->buffer.error()));
      forceClose(*index);
      continue;
    }
    buffer->adoptLines(**text->buffer);
    buffer->read_only = false;
    tabs.noteDiskHash(*index, text->disk_hash);
    (void)buffer->change_spans.take();  // the marks below are of this text
    core::line_diff::FileDiff& diff = parts_.docs.gutter_diffs[path];
    diff = std::move(text->diff);
    // The editor takes the text when it shows it. The colours follow from
    // the loader; until then the text is plain.
    if (parts_.docs.editor) {
      parts_.docs.editor->adoptLoaded(*buffer, std::move(text->wrap), text->counts, &diff, text->colours_follow);
    }
    kTabsLog.info("opened: ", path);
    shown = true;
  }
  while (auto colours = loader.takeColours()) {
    const auto index = tabs.indexOfSerial(colours->serial);
    if (!index || tabs.bar().active != index || !parts_.docs.editor) continue;
    editor::CodeEditor& ed = *parts_.docs.editor;
    if (!ed.adoptColours(*tabs.buffer(*index), std::move(colours->lexed))) continue;
    // Semantic colours of the same text; after edits made meanwhile the next
    // re-lexing posts the text as it is now.
    if (!ed.lexed().retokenize_requested && parts_.project.index() && ed.path()) {
      parts_.semantic_worker.post(*ed.path(), std::move(colours->semantic_text));
      (void)ed.takeTextChanges();  // the worker follows the text from here
    }
    shown = true;
  }
  return shown;
}

// --- outside changes ---------------------------------------------------------------------

void Documents::takeChangedFiles(std::span<const std::string> changed) {
  TabManager& tabs = parts_.docs.tabs;
  const analysis::FileCache* cache = parts_.project.fileCache();
  for (const std::string& path : changed) {
    const auto index = tabs.bar().findById(path);
    if (!index) continue;
    // The bytes the tab last read or wrote (a file just created for it, the
    // program's own save): nothing changed for this tab.
    if (const auto known = tabs.diskHash(*index); known && cache) {
      const auto entry = cache->entries.find(path);
      if (entry != cache->entries.end() &&
          (entry->second.hash == *known || tabs.ownWrite(*index, entry->second.hash))) {
        continue;
      }
    }
    if (!tabs.bar().tabs[*index].modified) {
      reload(*index);
    } else {
      parts_.project.queueExternalChange(path);
    }
  }
}

void Documents::askNextOutsideChange() {
  ProjectModel& project = parts_.project;
  // Never over a dialog, nor while an answer waits to be taken.
  if (!project.externalChangesQueued() || parts_.questions.busy()) return;
  while (std::optional<std::string> next = project.nextExternalChange()) {
    std::string id = std::move(*next);
    // A tab closed, or saved over the outside change or reloaded meanwhile:
    // nothing to ask.
    const auto index = parts_.docs.tabs.bar().findById(id);
    if (!index || !parts_.docs.tabs.changedOnDisk(*index)) continue;
    askOutsideChange(std::move(id));
    return;
  }
}

void Documents::askOutsideChange(std::string id) {
  ProjectModel& project = parts_.project;
  dialogs::Question question = dialogs::Question::message(
      "This file has been modified externally.",
      {ui::DialogButton::reload_from_disk, ui::DialogButton::save_to_disk, ui::DialogButton::cancel});
  // Which file: with several tabs open, "this file" could be any of them.
  question.lines.push_back({project.shownPath(id)});
  // Both other answers lose someone's text; Return loses nothing.
  question.enter_button = ui::DialogButton::cancel;
  parts_.questions.ask(std::move(question), [this](const DialogResult& answer) { return answerOutsideChange(answer); },
                       TabQuestion{std::move(id)});
}

AnswerOutcome Documents::answerOutsideChange(const DialogResult& answer) {
  const bool reloading = dialog_answers::isButton(answer, ui::DialogButton::reload_from_disk);
  if (!reloading && !dialog_answers::isButton(answer, ui::DialogButton::save_to_disk)) return AnswerOutcome::ignored;
  const auto id = dialog_answers::payloadText(parts_.questions.record(), &TabQuestion::tab_id);
  const auto index = id ? parts_.docs.tabs.bar().findById(*id) : std::nullopt;
  if (!index) return AnswerOutcome::acted;
  if (reloading) {
    reload(*index, /*undoable=*/true);
  } else {
    (void)save(*index, /*overOutsideChange=*/true);
  }
  return AnswerOutcome::acted;
}

float Documents::codeLineHeight() const noexcept {
  const auto* atlas = parts_.screen.canvas ? parts_.screen.canvas->fontAtlas(rendering::FontSlot::code) : nullptr;
  return atlas ? atlas->lineHeight() : layout::kFallbackLineHeight;
}

Documents::ViewSpot Documents::viewSpot() {
  if (!parts_.docs.editor) return {};
  editor::CodeEditor& ed = *parts_.docs.editor;
  const float height = codeLineHeight();
  const float scroll = std::max(ed.scroll(), 0.0f);
  const auto row = static_cast<std::size_t>(scroll / height);
  const core::WrapMap& wrap = ed.wrapMap();
  if (wrap.line_count == 0 || wrap.row_starts.size() != wrap.line_count + 1) {
    return {row, scroll - static_cast<float>(row) * height, wrap.folds};
  }
  // The last line whose first row is at or above the top row (a folded
  // line's hidden lines share the row after it).
  const auto after = std::upper_bound(wrap.row_starts.begin(), wrap.row_starts.end() - 1, row);
  const auto line = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - wrap.row_starts.begin() - 1, 0));
  return {line, scroll - static_cast<float>(wrap.row_starts[line]) * height, wrap.folds};
}

void Documents::keepView(const ViewSpot& spot, const core::LineMap& moved) {
  if (!parts_.docs.editor) return;
  editor::CodeEditor& ed = *parts_.docs.editor;
  // A fold stays closed when the lines it starts and ends on are unchanged
  // (an edit of the number of lines opens every fold).
  ed.carryFolds(spot.folds, unchangedLines(moved));
  const core::WrapMap& wrap = ed.wrapMap();
  const std::size_t line = moved.mapLine(spot.line);
  const std::size_t row =
      line < wrap.line_count && wrap.row_starts.size() == wrap.line_count + 1 ? wrap.row_starts[line] : line;
  ed.scrollTo(std::max(static_cast<float>(row) * codeLineHeight() + spot.into, 0.0f));
}

AnswerOutcome Documents::answerUnsavedChanges(const DialogResult& answer) {
  const bool save = dialog_answers::isButton(answer, ui::DialogButton::save);
  if (!save && !dialog_answers::isButton(answer, ui::DialogButton::close_without_saving)) {
    return AnswerOutcome::ignored;
  }
  // By id: the index it had when asked may name another tab by now.
  const auto id = dialog_answers::payloadText(parts_.questions.record(), &TabQuestion::tab_id);
  const auto index = id ? parts_.docs.tabs.bar().findById(*id) : std::nullopt;
  if (!index) return AnswerOutcome::acted;
  if (save) {
    // Closed once its text is on disk: a failed save keeps the tab open
    // with its edits, and typing while it was written is asked about.
    if (this->save(*index)) close(*index);
    return AnswerOutcome::acted;
  }
  forceClose(*index);
  return AnswerOutcome::acted;
}

// --- the program's own rewrites ----------------------------------------------------

bool Documents::writeText(std::size_t index, const std::string& fileText) {
  TabManager& tabs = parts_.docs.tabs;
  const std::string path = tabs.bar().tabs[index].id;
  if (!mayWriteOver(index)) return false;
  if (auto r = utils::writeFileAtomic(path, fileText); !r) {
    parts_.questions.notice("Could not save " + tabs.bar().tabs[index].title + ": " +
               std::string(utils::describeWriteError(r.error())));
    return false;
  }
  return adoptText(index, fileText);
}

bool Documents::adoptText(std::size_t index, const std::string& fileText) {
  TabManager& tabs = parts_.docs.tabs;
  const std::string path = tabs.bar().tabs[index].id;
  tabs.noteDiskBytes(index, fileText);
  // Our own write, taken into the file cache as after a save: the next poll
  // must not ask about it as a change made outside.
  parts_.screen.events.post(AppEvent::Kind::files_written);
  core::TextBuffer* buffer = tabs.buffer(index);
  const bool active = tabs.bar().active == index;
  const ViewSpot spot = viewSpot();
  core::KeptFolds* kept = active ? nullptr : tabs.keptFolds(index);
  if (kept) kept->settle();
  // One undo step with the cursors on their text. The disk holds what the
  // tab shows now, so the tab is clean (its change signal just marked it).
  auto moved = FileSystem::replaceBufferContents(*buffer, fileText);
  if (!moved) return false;
  if (active) keepView(spot, *moved);
  if (kept) kept->carry(unchangedLines(*moved), buffer->lineCount());
  tabs.bar().tabs[index].modified = false;
  captureBaseline(path, *buffer);
  return true;
}

void Documents::formatActive() {
  TabManager& tabs = parts_.docs.tabs;
  if (!tabs.activeIsQorlFile()) return;
  // A save whose rewrite is the formatting: the writer's thread writes,
  // formats and writes again, and the tab takes the formatted text when
  // its record lands, as after Ctrl+S.
  TabSaveOptions options;
  options.format = true;
  (void)saveWith(*tabs.bar().active, std::move(options));
}

}  // namespace app
