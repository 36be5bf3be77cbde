// Saving and reloading tabs, the change-mark gutter_diffs, and bringing the
// project's analysis up to date after files changed on disk.
#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <new>

#include "app/app.h"
#include "app/dialog_answers.h"
#include "app/file_system.h"
#include "config/settings.h"
#include "editor/vim/vim_state.h"
#include "log/log.h"
#include "utils/atomic_file.h"
#include "utils/read_file.h"

namespace app {

namespace {

bool anyModified(const ui::TabBar& bar) {
  return std::ranges::any_of(bar.tabs, [](const ui::TabBar::Tab& t) { return t.modified; });
}

constexpr auto kTabsLog = logging::scoped(logging::Scope::tabs);
// Lines a notice of failed saves lists before "and N more": the dialog grows
// a line per file.
constexpr std::size_t kFailedSavesShown = 12;

// Vim's NORMAL rests on a character, also when a rewrite or a reload
// shortened the cursor's line.
void keepNormalCursorOnACharacter(editor::CodeEditor* editor, core::TextBuffer& buffer) {
  if (config::Settings::program.vim_mode_enabled && editor && editor->vim.mode == editor::vim::Mode::normal) {
    editor::vim::clampColumn(buffer);
  }
}

}  // namespace

bool App::mayWriteOverTabFile(std::size_t index) {
  if (!tabs.changedOnDisk(index)) return true;
  kTabsLog.info("not written over an outside change: ", tabs.bar().tabs[index].id);
  askAboutOutsideChange(index);
  return false;
}

void App::askAboutOutsideChange(std::size_t index) {
  // Asked at the end of this update, or once the dialog now open is answered.
  project.queueExternalChange(tabs.bar().tabs[index].id);
  // The file cache takes the change now, so the poll does not ask again
  // about what has just been asked.
  refreshFileCache();
}

bool App::saveTab(std::size_t index, bool overOutsideChange) {
  switch (tabs.saveStep(index, overOutsideChange)) {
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
  const EditorViewSpot spot = editorViewSpot();
  auto written = tabs.write(index);
  if (!written) return false;
  const std::string& id = tabs.bar().tabs[index].id;
  core::TextBuffer& buffer = *tabs.buffer(index);
  // The typed text is on disk; the formatting (or the stamped IDs) is not.
  if (written->rewrite_failed) {
    showRewriteFailure(tabs.bar().tabs[index].title,
                       config::Settings::program.format_on_save ? "formatting" : "its new line IDs",
                       *written->rewrite_failed);
  }
  if (written->moved && tabs.bar().active == index) {
    keepEditorView(spot, *written->moved);
    keepNormalCursorOnACharacter(code_editor.get(), buffer);
  }
  captureBaseline(id, buffer);
  // The locale panel counts what is on disk now (a new line is unstamped).
  if (locale_view.file == id) locale_view.updateStats();
  return true;
}

void App::showRewriteFailure(std::string_view title, std::string_view what, Error why) {
  showNotice(std::string(title) + " was saved without " + std::string(what) + ": " +
             std::string(utils::describeWriteError(why)));
}

bool App::saveModifiedTabs() {
  // A notice shown on the way would be replaced by the next one.
  tabs.holdFailures();
  bool allSaved = true;
  for (std::size_t i = 0; i < tabs.bar().tabs.size(); ++i) {
    if (tabs.bar().tabs[i].modified && !saveTab(i)) allSaved = false;
  }
  std::vector<std::string> failures = tabs.takeFailures();
  // Our own writes are not changes from outside.
  refreshFileCache();
  project.restartExternalPoll(frame_time_ms);
  if (failures.size() == 1) {
    showNotice("Could not save " + failures.front());
  } else if (!failures.empty()) {
    showNotice("Could not save " + std::to_string(failures.size()) + " files:");
    const std::size_t shown = failures.size() > kFailedSavesShown ? kFailedSavesShown - 1 : failures.size();
    for (std::size_t i = 0; i < shown; ++i) dialog.lines.push_back({std::move(failures[i])});
    if (shown < failures.size()) dialog.lines.push_back({"and " + std::to_string(failures.size() - shown) + " more"});
  }
  return allSaved;
}

void App::captureBaseline(const std::string& path, const core::TextBuffer& buffer) {
  try {
    // Out of memory: the old baseline and marks stay.
    (void)gutter_diffs[path].setBaseline(buffer.lines());
  } catch (const std::bad_alloc&) {
  }
}

void App::reloadTabFromDisk(std::size_t index, bool undoable) {
  core::TextBuffer* buffer = tabs.buffer(index);
  if (!buffer || tabs.loading(index)) return;
  ui::TabBar::Tab& tab = tabs.bar().tabs[index];
  auto text = utils::readWholeFile(AT_FDCWD, tab.id, std::numeric_limits<std::size_t>::max());
  if (!text) return;
  const bool active = tabs.bar().active == index;
  const EditorViewSpot spot = editorViewSpot();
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
  tabs.noteDiskBytes(index, *text);
  // After the replacement, whose change signal has just marked the tab.
  tab.modified = false;
  // The baseline stays, but the marks must match the new text.
  if (auto it = gutter_diffs.find(tab.id); it != gutter_diffs.end()) it->second.stale = true;
  if (active && code_editor) {
    keepEditorView(spot, *moved);
    keepNormalCursorOnACharacter(code_editor.get(), *buffer);
    code_editor->textRewritten(FileSystem::isStorySource(tab.id) || FileSystem::isMarkdown(tab.id),
                               FileSystem::isMarkdown(tab.id));
  }
}

App::EditorViewSpot App::editorViewSpot() {
  if (!code_editor) return {};
  code_editor->catchUpWithBuffer();
  const float height = codeLineHeight();
  const float scroll = std::max(panels.editorPanel().scroll, 0.0f);
  const auto row = static_cast<std::size_t>(scroll / height);
  const core::WrapMap& wrap = code_editor->wrap;
  if (wrap.line_count == 0 || wrap.row_starts.size() != wrap.line_count + 1) {
    return {row, scroll - static_cast<float>(row) * height};
  }
  // The last line whose first row is at or above the top row (a folded
  // line's hidden lines share the row after it).
  const auto after = std::upper_bound(wrap.row_starts.begin(), wrap.row_starts.end() - 1, row);
  const auto line = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - wrap.row_starts.begin() - 1, 0));
  return {line, scroll - static_cast<float>(wrap.row_starts[line]) * height};
}

void App::keepEditorView(const EditorViewSpot& spot, const core::LineMap& moved) {
  if (!code_editor) return;
  code_editor->catchUpWithBuffer();
  const core::WrapMap& wrap = code_editor->wrap;
  const std::size_t line = moved.mapLine(spot.line);
  const std::size_t row = line < wrap.line_count && wrap.row_starts.size() == wrap.line_count + 1 ? wrap.row_starts[line] : line;
  panels.editorPanel().scroll = std::max(static_cast<float>(row) * codeLineHeight() + spot.into, 0.0f);
}

void App::refreshFileCache() {
  analysis::FileCache* cache = project.fileCache();
  if (!cache) return;
  auto changes = cache->refresh();
  if (!changes) return;
  if (changes->changed.empty() && changes->removed.empty()) return;
  analyseFileChanges(*changes);
  // Besides the program's own writes the walk may meet another program's
  // change before the poll does: its tabs take it as the poll's would.
  takeChangedFilesIntoTabs(changes->changed, std::nullopt);
  cache->save();
}

void App::takeOwnFileChanges() {
  refreshFileCache();
  project.restartExternalPoll(frame_time_ms);
}

void App::analyseFileChanges(const analysis::FileCache::Changes& changes) {
  // The marks the rebuild keeps must stand where the open texts hold them
  // now, or an edit still pending would move them again afterwards.
  moveAllMarksWithEdits();
  if (project.takeIndexChanges(changes.changed, changes.removed)) {
    // The state view's rows and the flow graph were built from the symbol
    // lists just replaced.
    pointStateViewAtIndex();
    flow_graph.rebuild();
  }
  // While the first diagnostics are built they are noted, and done again
  // over them when they arrive.
  project_check.noteChanges(changes.changed, changes.removed, true);
  if (diagnostics) diagnostics->rebuildFromChanges(changes.changed, changes.removed);
  runSpellCheckOnChanges(changes.changed, changes.removed);
  // The locale panel compares the file's lines with its CSV: a saved
  // revision can make the CSV out of date.
  if (locale_view.file && (std::ranges::find(changes.changed, *locale_view.file) != changes.changed.end() ||
                           std::ranges::find(changes.removed, *locale_view.file) != changes.removed.end())) {
    locale_view.updateStats();
  }
}

void App::runSpellCheckOnChanges(std::span<const std::string> changed, std::span<const std::string> removed) {
  project_check.noteChanges(changed, removed, false);
  const std::optional<std::string_view> root =
      project.root() ? std::optional<std::string_view>(*project.root()) : std::nullopt;
  analysis::runSpellCheckOnChanges(spell_check, diagnostics ? &*diagnostics : nullptr, root,
                                 config::Settings::program.spell_check_enabled, changed, removed);
  // The checker is built on first use; from then on suggestions and the
  // ignore list work.
  project.setSpellReady(spell_check.has_value());
}

void App::requestQuit() {
  if (active_dialog.kind() == dialogs::Kind::quit_unsaved && dialog.visible) return;
  if (!anyModified(tabs.bar())) {
    running = false;
    return;
  }
  active_dialog.setKind(dialogs::Kind::quit_unsaved);
  dialog.reset();
  dialog.title = "Some files have unsaved changes.";
  dialog.buttons = {ui::DialogButton::save, ui::DialogButton::close_without_saving, ui::DialogButton::cancel};
  dialog.layout = ui::Dialog::Layout::message;
  dialog.visible = true;
  // An answer still waiting was meant for the question this one replaced.
  dialog_result = {};
}

namespace dialog_answers {

AnswerOutcome quitUnsaved(const ui::TabBar& bar, bool& running, const std::function<void()>& saveModified,
                          const DialogResult& answer) {
  if (isButton(answer, ui::DialogButton::save)) {
    saveModified();
    // A failed save keeps the program running with the edits.
    if (!anyModified(bar)) running = false;
    return AnswerOutcome::acted;
  }
  if (isButton(answer, ui::DialogButton::close_without_saving)) {
    running = false;
    return AnswerOutcome::acted;
  }
  return AnswerOutcome::ignored;
}

}  // namespace dialog_answers

}  // namespace app
