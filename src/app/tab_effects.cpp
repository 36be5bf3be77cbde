// What the frame does around the open tabs: the change marks and the error
// marks follow each tab's edits, and the texts the file loader finished go
// into their tabs.
#include "app/app.h"
#include "app/file_system.h"
#include "log/log.h"

namespace app {

namespace {

constexpr auto kTabsLog = logging::scoped(logging::Scope::tabs);

}  // namespace

void App::onTabBufferChanged(std::uint64_t serial) {
  const auto index = tabs.indexOfSerial(serial);
  if (!index) return;
  ui::TabBar::Tab& tab = tabs.bar().tabs[*index];
  if (auto it = gutter_diffs.find(tab.id); it != gutter_diffs.end()) it->second.stale = true;
  moveMarksWithEdits(tab);
  if (code_editor && tabs.bar().active == index && Documents::colouringOf(tab.id) != editor::CodeEditor::Colouring::plain) {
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

void App::takeLoadedFiles() {
  while (auto text = file_loader.takeText()) {
    const auto index = tabs.indexOfSerial(text->serial);
    if (!index) continue;
    core::TextBuffer* buffer = tabs.buffer(*index);
    if (!buffer) continue;
    const std::string& path = tabs.bar().tabs[*index].id;
    if (!text->buffer) {
      notices.show(TabManager::couldNotOpen(path, text->buffer.error()));
      documents.forceClose(*index);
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
    if (!ed.retokenizeRequested() && project.index() && ed.path) {
      semantic_worker.post(*ed.path, std::move(colours->semantic_text));
      (void)ed.takeTextEdits();  // the worker follows the text from here
    }
    requestFrame();
  }
}

}  // namespace app
