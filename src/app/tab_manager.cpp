// Tabs: opening files into tabs, switching, closing with and without asking,
// the tab menu's group closes, and pointing the editor and the file-dependent
// panels at the active tab.
//
// Each tab owns its text buffer (held by the tab set under the tab's serial
// number, the tab bar's per-tab data). Every buffer has its own change
// subscription naming its tab, so a change marks the tab that owns the buffer
// even when it is not the active one (a save-time reformat of a background
// tab). Dialogs about a tab carry its id, not its index, since group closes
// move the tabs under an open question.
#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <new>

#include "app/tab_manager.h"

#include "app/app.h"
#include "app/dialog_answers.h"
#include "app/file_system.h"
#include "log/log.h"
#include "utils/read_file.h"
#include "utils/wyhash.h"

namespace app {

namespace {

constexpr auto kTabsLog = logging::scoped(logging::Scope::tabs);

// The text after the last "/", trailing "/" ignored.
std::string baseName(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

core::TextBuffer* TabManager::buffer(std::size_t index) noexcept {
  if (index >= bar_.tabs.size()) return nullptr;
  const auto it = buffers_.find(bar_.tabs[index].data);
  return it == buffers_.end() ? nullptr : it->second.get();
}

core::TextBuffer* TabManager::bufferOf(std::string_view path) noexcept {
  const auto index = bar_.findById(path);
  return index ? buffer(*index) : nullptr;
}

std::uint64_t TabManager::hashOfFileBytes(std::string_view bytes) noexcept { return utils::wyhash::hash(0, bytes); }

std::optional<std::uint64_t> TabManager::diskHash(std::size_t index) const noexcept {
  if (index >= bar_.tabs.size()) return std::nullopt;
  const auto it = disk_hashes_.find(bar_.tabs[index].data);
  if (it == disk_hashes_.end()) return std::nullopt;
  return it->second;
}

void TabManager::noteDiskBytes(std::size_t index, std::string_view bytes) { noteDiskHash(index, hashOfFileBytes(bytes)); }

void TabManager::noteDiskHash(std::size_t index, std::uint64_t hash) {
  if (index < bar_.tabs.size()) disk_hashes_[bar_.tabs[index].data] = hash;
}

std::optional<std::size_t> TabManager::indexOfSerial(std::uint64_t serial) const noexcept {
  for (std::size_t i = 0; i < bar_.tabs.size(); ++i) {
    if (bar_.tabs[i].data == serial) return i;
  }
  return std::nullopt;
}

Result<std::size_t> TabManager::open(std::string_view id, std::string_view title,
                                     std::unique_ptr<core::TextBuffer> buffer, float scroll) {
  const std::uint64_t serial = next_serial_++;
  core::TextBuffer& held = *buffer;
  try {
    buffers_.emplace(serial, std::move(buffer));
    auto& spans = mark_spans_[serial];
    spans = std::make_unique<core::SpanTracker>();
    held.attachTracker(spans.get());
  } catch (const std::bad_alloc&) {
    dropBuffer(serial);
    return std::unexpected(Error::OutOfMemory);
  }
  auto opened = bar_.openTab(id, title, serial, scroll);
  if (!opened) {
    dropBuffer(serial);
    return std::unexpected(opened.error());
  }
  return *bar_.active;
}

void TabManager::closeContextTab() {
  if (!context_tab || *context_tab >= bar_.tabs.size()) return;
  close(*context_tab);
}

void TabManager::closeTabsToRight() {
  if (!context_tab) return;
  const std::size_t target = *context_tab;
  for (std::size_t i = bar_.tabs.size(); i-- > target + 1;) close(i);
}

void TabManager::closeTabsToLeft() {
  if (!context_tab) return;
  const std::size_t times = *context_tab;
  for (std::size_t n = 0; n < times && !bar_.tabs.empty(); ++n) {
    const bool modified = bar_.tabs[0].modified;
    close(0);
    if (modified) break;  // everything after it stays, and the question is about it
  }
  context_tab = 0;
}

void TabManager::closeOtherTabs() {
  if (!context_tab || *context_tab >= bar_.tabs.size()) return;
  const std::size_t target = *context_tab;
  for (std::size_t i = bar_.tabs.size(); i-- > 0;) {
    if (i != target) close(i);
  }
}

void TabManager::clear() noexcept {
  bar_.tabs.clear();
  bar_.active.reset();
  buffers_.clear();
  mark_spans_.clear();
  disk_hashes_.clear();
  context_tab.reset();
}

core::SpanTracker* TabManager::markSpans(std::uint64_t serial) noexcept {
  const auto it = mark_spans_.find(serial);
  return it == mark_spans_.end() ? nullptr : it->second.get();
}

void App::onTabBufferChanged(std::uint64_t serial) {
  const auto index = tabs.indexOfSerial(serial);
  if (!index) return;
  ui::TabBar::Tab& tab = tabs.bar().tabs[*index];
  tab.modified = true;
  if (auto it = gutter_diffs.find(tab.id); it != gutter_diffs.end()) it->second.stale = true;
  moveMarksWithEdits(tab);
  if (code_editor && tabs.bar().active == index && (FileSystem::isStorySource(tab.id) || FileSystem::isMarkdown(tab.id))) {
    // The re-lexing marks the fold regions stale when the edit could have
    // changed them.
    code_editor->retokenize_requested = true;
  }
}

void App::moveMarksWithEdits(const ui::TabBar::Tab& tab) {
  core::SpanTracker* spans = tabs.markSpans(tab.data);
  if (!spans || !spans->dirty()) return;
  const std::span<const core::ChangeSpan> taken = spans->takeSpans();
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

void App::moveAllMarksWithEdits() {
  for (const ui::TabBar::Tab& tab : tabs.bar().tabs) moveMarksWithEdits(tab);
}

Result<std::size_t> App::addTab(std::string_view id, std::string_view title, std::unique_ptr<core::TextBuffer> buffer) {
  const std::uint64_t serial = tabs.nextSerial();
  core::TextBuffer& b = *buffer;
  auto index = tabs.open(id, title, std::move(buffer), panels.editorPanel().scroll);
  if (!index) return std::unexpected(index.error());
  b.listeners.subscribe(this, [this, serial] { onTabBufferChanged(serial); });
  return *index;
}

Result<void> App::openFileInTab(const std::string& path) {
  // An opened file takes the keyboard: typing goes into it without a click,
  // wherever the opening came from (the file tree, the palette, search
  // results, the flow graph).
  if (const auto found = tabs.bar().findById(path)) {
    switchToTab(*found);
    panels.focus(PanelId::editor);
    return {};
  }
  const auto large = openLargeFileInTab(path);
  if (!large) return std::unexpected(large.error());
  if (*large) return {};
  auto text = utils::readWholeFile(AT_FDCWD, path, std::numeric_limits<std::size_t>::max());
  if (!text) {
    const std::string_view why = utils::describeFileError(text.error());
    showNotice("Could not open " + baseName(path) + ": " +
               (why.empty() ? std::string(errorName(text.error())) : std::string(why)));
    return std::unexpected(text.error());
  }
  std::unique_ptr<core::TextBuffer> buffer(new (std::nothrow) core::TextBuffer());
  if (!buffer) return std::unexpected(Error::OutOfMemory);
  // A load is neither an undo step nor a change.
  if (auto r = buffer->load(*text); !r) return std::unexpected(r.error());
  const core::TextBuffer& b = *buffer;
  auto index = addTab(path, baseName(path), std::move(buffer));
  if (!index) return std::unexpected(index.error());
  tabs.noteDiskBytes(*index, *text);
  captureBaseline(path, b);
  applyTabState();
  panels.focus(PanelId::editor);
  if (code_editor && (FileSystem::isStorySource(path) || FileSystem::isMarkdown(path))) {
    code_editor->retokenize();
    code_editor->fold_regions_dirty = true;
  }
  kTabsLog.info("opened: ", path);
  return {};
}

Result<bool> App::openLargeFileInTab(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) < editor::FileLoader::kBackgroundBytes) {
    return false;
  }
  std::unique_ptr<core::TextBuffer> buffer(new (std::nothrow) core::TextBuffer());
  if (!buffer) return std::unexpected(Error::OutOfMemory);
  // Nothing to edit, save or reload until the text is in.
  buffer->read_only = true;
  const std::uint64_t serial = tabs.nextSerial();
  if (auto r = addTab(path, baseName(path), std::move(buffer)); !r) return std::unexpected(r.error());
  const bool lex = code_editor && FileSystem::isStorySource(path);
  // The widths the editor last drew with: the text mostly arrives wrapped
  // as it will be shown.
  file_loader.post(serial, path, lex, code_editor ? code_editor->wrap.wrap_width : 0.0f,
                   code_editor ? code_editor->wrap.char_width : 0.0f);
  applyTabState();
  panels.focus(PanelId::editor);
  if (code_editor && lex) code_editor->awaitLex();
  kTabsLog.info("opening: ", path);
  return true;
}

bool App::tabLoading(std::size_t index) const {
  return index < tabs.bar().tabs.size() && file_loader.loading(tabs.bar().tabs[index].data);
}

void App::takeLoadedFiles() {
  while (auto text = file_loader.takeText()) {
    const auto index = tabs.indexOfSerial(text->serial);
    if (!index) continue;
    core::TextBuffer* buffer = tabs.buffer(*index);
    if (!buffer) continue;
    const std::string& path = tabs.bar().tabs[*index].id;
    if (!text->buffer) {
      const std::string_view why = utils::describeFileError(text->buffer.error());
      showNotice("Could not open " + baseName(path) + ": " +
                 (why.empty() ? std::string(errorName(text->buffer.error())) : std::string(why)));
      file_loader.forget(text->serial);
      forceCloseTabAt(*index);
      continue;
    }
    buffer->adoptLines(**text->buffer);
    buffer->read_only = false;
    tabs.noteDiskHash(*index, text->disk_hash);
    (void)buffer->change_spans.take();  // the marks below are of this text
    core::line_diff::FileDiff& diff = gutter_diffs[path];
    diff = std::move(text->diff);
    const bool active = tabs.bar().active == index;
    if (code_editor && active && &code_editor->buffer() == buffer) {
      editor::CodeEditor& ed = *code_editor;
      ed.adoptLoaded(std::move(text->wrap), text->counts);
      ed.file_diff = &diff;
      // The colours follow from the loader; until then the text is plain.
      if (text->colours_follow) ed.awaitLex();
      ed.fold_regions_dirty = true;
      ed.counts_dirty = true;
      ed.rewrap_needed = true;
    }
    kTabsLog.info("opened: ", path);
    requestFrame();
  }
  while (auto colours = file_loader.takeColours()) {
    const auto index = tabs.indexOfSerial(colours->serial);
    if (!index || tabs.bar().active != index || !code_editor) continue;
    editor::CodeEditor& ed = *code_editor;
    if (!ed.lexPending() || &ed.buffer() != tabs.buffer(*index)) continue;
    ed.installLexed(std::move(colours->lexed));
    // Semantic colours of the same text; after edits made meanwhile the next
    // re-lexing posts the text as it is now.
    if (!ed.retokenize_requested && project.index() && ed.path) {
      semantic_worker.post(*ed.path, std::move(colours->semantic_text));
      (void)ed.takeTextEdits();  // the worker follows the text from here
    }
    requestFrame();
  }
}

Result<void> App::openDocumentTab(std::string_view id, std::string_view title, std::string_view text) {
  if (const auto found = tabs.bar().findById(id)) {
    switchToTab(*found);
    return {};
  }
  std::unique_ptr<core::TextBuffer> buffer(new (std::nothrow) core::TextBuffer());
  if (!buffer) return std::unexpected(Error::OutOfMemory);
  if (auto r = buffer->load(text); !r) return std::unexpected(r.error());
  buffer->read_only = true;
  if (auto r = addTab(id, title, std::move(buffer)); !r) return std::unexpected(r.error());
  applyTabState();
  if (code_editor && FileSystem::isMarkdown(id)) code_editor->retokenize();
  return {};
}

void App::switchToTab(std::size_t index) {
  if (index >= tabs.bar().tabs.size()) return;
  if (tabs.hasActive()) tabs.bar().tabs[*tabs.bar().active].scroll = panels.editorPanel().scroll;
  tabs.bar().active = index;
  applyTabState();
}

void App::applyTabState() {
  const ui::TabBar::Tab* tab = tabs.active();
  core::TextBuffer* buffer = tab ? tabs.buffer(*tabs.bar().active) : nullptr;
  if (!code_editor) return;
  editor::CodeEditor& ed = *code_editor;
  // 1. Buffer and scroll.
  if (buffer) {
    ed.setTextBuffer(*buffer);
    panels.editorPanel().scroll = tab->scroll;
  } else {
    ed.setTextBuffer(*scratch_buffer);
    panels.editorPanel().scroll = 0.0f;
  }
  // 2. Colouring language; folds rebuilt from the tokens.
  const std::string_view id = buffer ? std::string_view(tab->id) : std::string_view();
  if (buffer && FileSystem::isStorySource(id)) {
    ed.is_markdown = false;
    ed.retokenize_requested = true;
  } else if (buffer && FileSystem::isMarkdown(id)) {
    ed.is_markdown = true;
    ed.retokenize_requested = true;
  } else {
    ed.is_markdown = false;
    ed.retokenize_requested = false;
    ed.tokens.clear();
  }
  ed.fold_regions_dirty = true;
  // 3. Project analysis.
  ed.diagnostics = diagnostics ? &*diagnostics : nullptr;
  ed.symbol_index = project.index();
  // 4. Path, bookmarks and change marks.
  if (buffer) {
    ed.path = tab->id;
    bookmarks.showIn(ed);
    const auto diff = gutter_diffs.find(tab->id);
    ed.file_diff = diff == gutter_diffs.end() ? nullptr : &diff->second;
  } else {
    ed.path.reset();
    ed.bookmark_lines = nullptr;
    ed.file_diff = nullptr;
  }
  ed.rewrap_needed = true;
  // 5. Locale panel: a story source becomes its file, anything else clears it.
  locale_view.setActiveTab(buffer ? id : std::string_view());
  // 6. A flow graph of the current file follows it.
  if (flow_graph.view.currentFileOnly) flow_graph.rebuild();
}

void App::forceCloseTabAt(std::size_t index) {
  if (index >= tabs.bar().tabs.size()) return;
  const bool wasActive = tabs.bar().active == index;
  // 1. The editor lets go of the buffer before it is freed.
  if (wasActive && code_editor) code_editor->setTextBuffer(*scratch_buffer);
  ui::TabBar::Tab& tab = tabs.bar().tabs[index];
  // 2. Log, baseline gone.
  kTabsLog.info("closed: ", tab.id);
  if (code_editor && wasActive) code_editor->file_diff = nullptr;
  gutter_diffs.erase(tab.id);
  // 3. The outgoing scroll, then the record and its buffer.
  if (tabs.hasActive() && !wasActive) tabs.bar().tabs[*tabs.bar().active].scroll = panels.editorPanel().scroll;
  const std::uint64_t serial = tab.data;
  file_loader.forget(serial);
  tabs.bar().tabs.erase(tabs.bar().tabs.begin() + static_cast<std::ptrdiff_t>(index));
  tabs.dropBuffer(serial);
  memory_settle_.note(frame_time_ms);  // a large file's text and tables were freed
  if (tabs.context_tab && *tabs.context_tab >= tabs.bar().tabs.size()) tabs.context_tab.reset();
  // 4. The new active tab.
  if (tabs.bar().tabs.empty()) {
    tabs.bar().active.reset();
  } else if (wasActive) {
    tabs.bar().active = index == 0 ? 0 : index - 1;
  } else if (tabs.bar().active && index < *tabs.bar().active) {
    tabs.bar().active = *tabs.bar().active - 1;
  }
  tabs.bar().pressed.reset();
  tabs.bar().drop_gap.reset();
  // 5. Point everything at it.
  applyTabState();
}

void App::askUnsavedChanges(std::size_t index) {
  active_dialog.set(dialogs::Kind::unsaved_changes, dialogs::UnsavedChangesPayload{tabs.bar().tabs[index].id});
  dialog.reset();
  dialog.title = "This file has unsaved changes.";
  dialog.buttons = {ui::DialogButton::save, ui::DialogButton::close_without_saving, ui::DialogButton::cancel};
  dialog.layout = ui::Dialog::Layout::message;
  dialog.visible = true;
}

namespace dialog_answers {

AnswerOutcome unsavedChanges(App& app, const DialogResult& answer) {
  const bool save = isButton(answer, ui::DialogButton::save);
  if (!save && !isButton(answer, ui::DialogButton::close_without_saving)) return AnswerOutcome::ignored;
  // By id: the index it had when asked may name another tab by now.
  const auto id = payloadText(app.active_dialog, &dialogs::UnsavedChangesPayload::tab_id);
  const auto index = id ? app.tabs.bar().findById(*id) : std::nullopt;
  if (!index) return AnswerOutcome::acted;
  if (save) {
    const bool saved = app.saveTab(*index);
    app.refreshFileCache();
    app.project.restartExternalPoll(app.frame_time_ms);
    // A failed save keeps the tab open with its edits.
    if (!saved || app.tabs.bar().tabs[*index].modified) return AnswerOutcome::acted;
  }
  app.forceCloseTabAt(*index);
  return AnswerOutcome::acted;
}

}  // namespace dialog_answers

void App::closeTabAt(std::size_t index) {
  if (index >= tabs.bar().tabs.size()) return;
  if (tabs.bar().tabs[index].modified) {
    askUnsavedChanges(index);
  } else {
    forceCloseTabAt(index);
  }
}

bool App::closeAllTabs() {
  const bool allSaved = saveModifiedTabs();
  // A tab whose save failed stays open and modified: closing it would lose
  // the text.
  for (std::size_t i = 0; i < tabs.bar().tabs.size();) {
    if (tabs.bar().tabs[i].modified) {
      ++i;
    } else {
      forceCloseTabAt(i);
    }
  }
  kTabsLog.info("closed all tabs");
  return allSaved;
}

void App::saveActiveTab() {
  if (tabs.hasActive()) saveTab(*tabs.bar().active);
  refreshFileCache();
  project.restartExternalPoll(frame_time_ms);
}

}  // namespace app
