// What the frame does around the tab set's operations: the editor and the
// file-dependent panels follow the active tab, a modified tab is asked about
// before it closes, the change marks and the error marks follow each tab's
// edits, and the texts the file loader finished go into their tabs.
//
// Dialogs about a tab carry its id, not its index, since group closes move
// the tabs under an open question.
#include "app/app.h"
#include "app/dialog_answers.h"
#include "app/file_system.h"
#include "log/log.h"

namespace app {

namespace {

constexpr auto kTabsLog = logging::scoped(logging::Scope::tabs);

editor::CodeEditor::Colouring colouringOf(std::string_view path) {
  using Colouring = editor::CodeEditor::Colouring;
  if (FileSystem::isStorySource(path)) return Colouring::story;
  return FileSystem::isMarkdown(path) ? Colouring::markdown : Colouring::plain;
}

}  // namespace

void App::onTabBufferChanged(std::uint64_t serial) {
  const auto index = tabs.indexOfSerial(serial);
  if (!index) return;
  ui::TabBar::Tab& tab = tabs.bar().tabs[*index];
  if (auto it = gutter_diffs.find(tab.id); it != gutter_diffs.end()) it->second.stale = true;
  moveMarksWithEdits(tab);
  if (code_editor && tabs.bar().active == index && colouringOf(tab.id) != editor::CodeEditor::Colouring::plain) {
    // The re-lexing marks the fold regions stale when the edit could have
    // changed them.
    code_editor->requestRetokenize();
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

TabManager::LoadHints App::loadHints(std::string_view path) const {
  if (!code_editor) return {};
  const rendering::font::Atlas* font = canvas ? canvas->fontAtlas(rendering::FontSlot::code) : nullptr;
  return {FileSystem::isStorySource(path), code_editor->textArea(editorContentRectWithTabs().width, font)};
}

Result<void> App::openFileInTab(const std::string& path) {
  auto opened = tabs.openFile(path, loadHints(path), panels.editorPanel().scroll);
  if (!opened) return std::unexpected(opened.error());
  if (!opened->existing && !opened->loading) {
    if (const core::TextBuffer* buffer = tabs.buffer(opened->index)) captureBaseline(path, *buffer);
  }
  applyTabState();
  // An opened file takes the keyboard: typing goes into it without a click,
  // wherever the opening came from (the file tree, the palette, search
  // results, the flow graph).
  panels.focus(PanelId::editor);
  // A loading story's colours follow from the loader; until then the text
  // is plain.
  if (!opened->existing && code_editor) code_editor->textOpened(colouringOf(path), opened->loading);
  return {};
}

void App::takeLoadedFiles() {
  while (auto text = file_loader.takeText()) {
    const auto index = tabs.indexOfSerial(text->serial);
    if (!index) continue;
    core::TextBuffer* buffer = tabs.buffer(*index);
    if (!buffer) continue;
    const std::string& path = tabs.bar().tabs[*index].id;
    if (!text->buffer) {
      showNotice(TabManager::couldNotOpen(path, text->buffer.error()));
      forceCloseTabAt(*index);
      continue;
    }
    buffer->adoptLines(**text->buffer);
    buffer->read_only = false;
    tabs.noteDiskHash(*index, text->disk_hash);
    (void)buffer->change_spans.take();  // the marks below are of this text
    core::line_diff::FileDiff& diff = gutter_diffs[path];
    diff = std::move(text->diff);
    // The editor takes the text when it shows it. The colours follow from
    // the loader; until then the text is plain.
    if (code_editor) {
      code_editor->adoptLoaded(*buffer, std::move(text->wrap), text->counts, &diff, text->colours_follow);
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
    if (!ed.retokenizeRequested() && project.index() && ed.path()) {
      semantic_worker.post(*ed.path(), std::move(colours->semantic_text));
      (void)ed.takeTextEdits();  // the worker follows the text from here
    }
    requestFrame();
  }
}

Result<void> App::openDocumentTab(std::string_view id, std::string_view title, std::string_view text) {
  auto opened = tabs.openDocument(id, title, text, panels.editorPanel().scroll);
  if (!opened) return std::unexpected(opened.error());
  applyTabState();
  if (!opened->existing && code_editor && FileSystem::isMarkdown(id)) code_editor->retokenize();
  return {};
}

void App::switchToTab(std::size_t index) {
  if (tabs.switchTo(index, panels.editorPanel().scroll)) applyTabState();
}

void App::applyTabState() {
  const ui::TabBar::Tab* tab = tabs.active();
  core::TextBuffer* buffer = tab ? tabs.buffer(*tabs.bar().active) : nullptr;
  if (!code_editor) return;
  editor::CodeEditor& ed = *code_editor;
  // 1-4. The editor shows the tab's file (its colouring, the project's
  // analysis, its change marks and bookmarks) or, without a tab, the
  // scratch buffer; the panel takes the tab's scroll.
  const std::string_view id = buffer ? std::string_view(tab->id) : std::string_view();
  editor::CodeEditor::Document shown;
  shown.diagnostics = diagnostics ? &*diagnostics : nullptr;
  shown.symbol_index = project.index();
  if (buffer) {
    const auto diff = gutter_diffs.find(tab->id);
    shown.colouring = colouringOf(id);
    shown.path = tab->id;
    shown.file_diff = diff == gutter_diffs.end() ? nullptr : &diff->second;
    shown.loading = tabs.loading(*tabs.bar().active);
  }
  ed.bindDocument(buffer ? *buffer : *scratch_buffer, std::move(shown));
  if (buffer) bookmarks.showIn(ed);
  panels.editorPanel().scroll = buffer ? tab->scroll : 0.0f;
  // 5. Locale panel: a story source becomes its file, anything else clears it.
  locale_view.setActiveTab(buffer ? id : std::string_view());
  // 6. A flow graph of the current file follows it.
  if (flow_graph.view.currentFileOnly) flow_graph.rebuild();
}

void App::forceCloseTabAt(std::size_t index) {
  if (index >= tabs.bar().tabs.size()) return;
  // The editor lets go of the buffer before it is freed.
  if (tabs.bar().active == index && code_editor) code_editor->setTextBuffer(*scratch_buffer);
  const auto closed = tabs.forceClose(index, panels.editorPanel().scroll);
  if (closed) gutter_diffs.erase(*closed);
  memory_settle_.note(frame_time_ms);  // a large file's text and tables were freed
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
  switch (tabs.closing(index)) {
    case TabManager::Closing::nothing:
      return;
    case TabManager::Closing::ask:
      askUnsavedChanges(index);
      return;
    case TabManager::Closing::close:
      forceCloseTabAt(index);
      return;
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
