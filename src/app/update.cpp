// The per-frame update after the layout: the test runner's share of the frame,
// the welcome page, the spelling-ignore request, the pending command, the
// update outcome, the editor's inset and reveal request, the diagnostic peek,
// the periodic file-tree rescan; and what each pending command does.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/app.h"
#include "app/edit_lines.h"
#include "app/file_system.h"
#include "app/story_state.h"
#include "config/files.h"
#include "config/settings.h"
#include "config/theme.h"
#include "core/multi_cursor.h"
#include "core/wrap_map.h"
#include "editor/editor_geometry.h"
#include "editor/vim/ex_commands.h"
#include "editor/vim/search.h"
#include "log/log.h"
#include "utils/atomic_file.h"
#include "utils/file_limits.h"
#include "utils/memory.h"

namespace app {

namespace {

using timing::kTreeRescanMs;

}  // namespace

void App::updateAfterLayout(std::uint64_t nowMs) {
  // 6. Automatic test runs: the view runs its share and finishes itself.
  if (views.test.state == ui::TestView::State::running) views.test.step();
  // A running story's slice of the frame.
  views.story.runSlice();

  // 7. The test view follows the bough at the cursor.
  qorl_playback::followCursorInTestView(views.test, panels, tabs, *code_editor, diagnostics ? &*diagnostics : nullptr);

  // 8. The welcome page's recent projects.
  if (!project.isOpen() && !views.welcome.loaded()) views.welcome.reload();

  // 9. The story view's Save, Save As and Load.
  story_state::handleRequests(story_saving);

  // 10. A word to leave out of the spell check.
  if (auto word = commands.takeSpellIgnore()) {
    if (project.spellReady() && project.isOpen()) ignoreSpelling(*word);
  }

  // 11-12. The background hand-overs: a picked folder, a finished first
  // index, then the first diagnostics and spelling.
  projects.handOverPickedFolder();
  projects.handOverIndex();
  projects.handOverProjectCheck();
  if (documents.takeLoaded()) requestFrame();
  file_actions.takeRevealOutcome();
  views.flow_graph.refreshShown();

  // 13. Dialog answers, then a notice that waited for the dialog to close.
  checkDialogResult();
  overlays.notices.showWaiting();

  // 14. The pending command.
  if (auto pending = commands.takeCommand()) runCommand(pending->command, pending->line);
  // What the parts reported this frame (the command's saves among it).
  drainEvents();
  // Whatever moved a cursor this frame (a command, a dialog's answer, a jump
  // from a panel) left none on a line a fold hides.
  if (tabs.hasActive()) (void)code_editor->revealCursors();

  // 15. The update outcome.
  update_offer.takeOutcome();

  // 16-17. The editor's timers: a find's reveal request, the diagnostic
  // peek and its automatic showing.
  code_editor->setArea(window_layout.editorArea());
  (void)code_editor->tick(nowMs);

  // 18. Scripts changed outside, and the next modified tab to ask about.
  file_changes.poll(nowMs, timing::kExternalPollMs);
  documents.askNextOutsideChange();
  // The session as it stands, for a start after a crash.
  own_files.keepWorkspaceWritten(nowMs);

  // 19. The file tree against the disk.
  if (project.rescanTree(views.file_tree, nowMs, kTreeRescanMs)) requestFrame();

  // 20. The shortcut helper for a half-typed vim command.
  layers::shortcutHelperStep(overlays.shortcut_helper, bridges.helper);

  // 21. Memory the background work freed, back to the system once it settles.
  if (memory_settle_.step(workers.analysisPending() || project.indexing() || workers.project_check.running() || workers.file_loader.busy(),
                          nowMs)) {
    memory_trim_.request();
  }
}

void App::drainEvents() {
  // The program's own writes and outside changes a save found, each
  // followed up once however many reported it.
  file_changes.followUp(events);
  for (const AppEvent& happened : events.take()) {
    switch (happened.kind) {
      case AppEvent::Kind::tab_closed:
        memory_settle_.note(frame_time_ms);  // a large file's text and tables were freed
        break;
      case AppEvent::Kind::files_written:
      case AppEvent::Kind::outside_change_found: break;  // taken above
      case AppEvent::Kind::actors_shown:
        projects.loadActorNames();
        break;
    }
  }
}

void App::ignoreSpelling(std::string word) {
  for (char& ch : word) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  // The checker leaves the word out from now on, and the open file is
  // checked again so that its marks go at once.
  if (spell_check) spell_check->addIgnoreWord(word);
  const auto recheck = [this] {
    if (const ui::TabBar::Tab* tab = tabs.active(); tab && !FileSystem::isBuiltin(tab->id)) {
      const std::string path = tab->id;
      file_changes.spellCheck(std::span<const std::string>(&path, 1), {});
    }
  };
  if (!project.ignoreSpelling(word)) return recheck();
  const std::filesystem::path folder = std::filesystem::path(*project.root()) / ".mirvel";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path file = folder / "spell_ignore.txt";
  // The word goes after the file's current text, written as a whole. A file
  // that is there but cannot be read (too large, not a regular file) is left
  // as it is: the word is skipped for this session only.
  std::string text;
  if (auto read = config::files::readFile(file.string(), utils::file_limits::kSpellIgnoreBytes)) {
    text = std::move(*read);
  } else if (read.error() != Error::FileNotFound) {
    logging::scoped(logging::Scope::app).warn("read ", file.string(), " failed: ", read.error());
    return;
  }
  // One word a line: a file whose last line has no line feed (as this
  // program writes its text files) gets one before the new word.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += word;
  text += '\n';
  if (auto r = utils::writeFileAtomic(file.string(), text); !r) {
    logging::scoped(logging::Scope::app).warn("spell ignore file not written: ", errorName(r.error()));
  }
  recheck();
}

void App::runCommand(input::Command command, std::size_t line) {
  if (command == input::Command::openKeymapFile) return actions::openKeymapFileAt(*this, line);
  actions::perform(command, *this);
}

// The handlers of the commands that only key chords, ex commands and vim keys
// raise; the command table (input/commands.h) names them, and a command that
// needs an active tab reaches its handler only with one.
namespace actions::impl {

namespace {

void switchTabBy(App& app, std::size_t step) {
  const std::size_t n = app.tabs.bar().tabs.size();
  if (n >= 2) app.documents.switchTo((*app.tabs.bar().active + step) % n);
}

// The folds the editor shows `buffer` with, caught up with its edits; none
// when the editor shows another buffer.
const core::WrapMap* foldsOf(App& app, const core::TextBuffer& buffer) {
  if (&app.code_editor->buffer() != &buffer) return nullptr;
  app.code_editor->catchUpWithBuffer();
  return &app.code_editor->wrapMap();
}

void storyStep(App& app, void (ui::StoryView::*step)()) {
  if (app.panels.focused() == PanelId::right && app.panels.rightView() == RightPanelView::story) (app.views.story.*step)();
}

// The editor's own keys, named by the palette or a keymap action.
void editorKey(App& app, input::AppAction action) {
  app.code_editor->runEditorKeyAction(action, false, app.window_layout.editorPageRows());
  app.window_layout.followEditorPageMove();
}

}  // namespace

void closeActiveTab(App& app) { app.documents.close(*app.tabs.bar().active); }

void saveAndCloseTab(App& app) {
  app.documents.saveActive();
  if (app.tabs.hasActive()) app.documents.close(*app.tabs.bar().active);
}

void forceCloseTab(App& app) { app.documents.forceClose(*app.tabs.bar().active); }
// A line number typed on the command line: the cursor has moved already.
void revealCursorLine(App& app) { app.window_layout.revealPrimaryCursor(); }
void nextTab(App& app) { switchTabBy(app, 1); }
void prevTab(App& app) { switchTabBy(app, app.tabs.bar().tabs.size() - 1); }
void closeAllTabs(App& app) { (void)app.documents.closeAll(); }
void commandPalette(App& app) { app.overlays.command_palette.openCommands(); }
void format(App& app) { app.documents.formatActive(); }

void nextDiagnostic(App& app) {
  if (app.code_editor->goToNextDiagnostic()) app.window_layout.centerPrimaryRow();
}

void prevDiagnostic(App& app) {
  if (app.code_editor->goToPrevDiagnostic()) app.window_layout.centerPrimaryRow();
}

void fold(App& app) { app.code_editor->foldAtCursor(); }

void unfold(App& app) {
  editor::CodeEditor& ed = *app.code_editor;
  ed.unfoldAtCursor();
}

void openKeymapFile(App& app) { openKeymapFileAt(app, 0); }
// A closed fold is copied whole, and both it and its copy stay closed.
void duplicateLine(App& app) {
  editor::CodeEditor& ed = *app.code_editor;
  core::TextBuffer& buf = ed.buffer();
  ed.catchUpWithBuffer();
  const std::vector<core::Fold> folds = ed.wrapMap().folds;
  const auto copied = edit_lines::duplicateLines(buf, &ed.wrapMap());
  if (!copied) return;
  ed.catchUpWithBuffer();
  const std::size_t n = copied->size();
  std::vector<core::Fold> copies;
  for (const core::Fold& f : folds) {
    if (f.start >= copied->first && f.end <= copied->last) copies.push_back({f.start + n, f.end + n});
  }
  ed.carryFolds(
      folds, [&](std::size_t line) { return core::lineAfterSplice(line, copied->last + 1, 0, n); },
      copies);
}
void halfPageDown(App& app) { app.window_layout.halfPage(true); }
void halfPageUp(App& app) { app.window_layout.halfPage(false); }
void nextMatch(App& app) { app.code_editor->stepMatch(true); }
void prevMatch(App& app) { app.code_editor->stepMatch(false); }
void playFromCursor(App& app) { app.playback.playFromCursor(); }

void cycleTheme(App& app) {
  const std::size_t count = config::themeList().size();
  if (count == 0) return;
  config::makeThemeActive((config::activeThemeIndex() + 1) % count);
  app.applyThemeColors();
}

void closeAllUnlessModified(App& app) {
  if (std::ranges::any_of(app.tabs.bar().tabs, [](const ui::TabBar::Tab& t) { return t.modified; })) {
    app.code_editor->setStatusMessage("E37: No write since last change (use :qa!)");
    return;
  }
  forceCloseAllTabs(app);
}

void forceCloseAllTabs(App& app) {
  while (!app.tabs.bar().tabs.empty()) app.documents.forceClose(0);
}

void showRegisters(App& app) {
  const auto& registers = app.code_editor->vimState().registers;
  app.overlays.dialog.reset();
  dialogs::RegistersDialog::show(app.overlays.active_dialog, app.overlays.dialog, [&registers](char name) -> std::optional<std::string_view> {
    const editor::vim::RegisterSlot* slot = registers.slot(name);
    if (!slot || slot->text.empty()) return std::nullopt;
    return std::string_view(slot->text);
  });
}

void toggleFilesPanel(App& app) { app.window_layout.switchSidebarView(SidebarView::files); }
void toggleActorsPanel(App& app) { app.window_layout.switchSidebarView(SidebarView::actors); }
void toggleLocationsPanel(App& app) { app.window_layout.switchSidebarView(SidebarView::locations); }
void toggleSearchPanel(App& app) { app.window_layout.switchSidebarView(SidebarView::search); }
void toggleStoryPanel(App& app) { app.panels.showRightPanelView(RightPanelView::story); }
void toggleTestPanel(App& app) { app.panels.showRightPanelView(RightPanelView::test); }
void toggleLocalePanel(App& app) { app.panels.showRightPanelView(RightPanelView::locale); }
void focusFilesPanel(App& app) { app.window_layout.focusSidebarView(SidebarView::files); }
void focusActorsPanel(App& app) { app.window_layout.focusSidebarView(SidebarView::actors); }
void focusLocationsPanel(App& app) { app.window_layout.focusSidebarView(SidebarView::locations); }
void focusSearchPanel(App& app) { app.window_layout.focusSidebarView(SidebarView::search); }
void focusStoryPanel(App& app) { app.window_layout.showRightPanelFocused(RightPanelView::story); }
void focusTestPanel(App& app) { app.window_layout.showRightPanelFocused(RightPanelView::test); }
void focusStatePanel(App& app) { app.window_layout.showRightPanelFocused(RightPanelView::state); }
void focusFlowGraphPanel(App& app) { app.window_layout.showRightPanelFocused(RightPanelView::flow_graph); }
void focusLocalePanel(App& app) { app.window_layout.showRightPanelFocused(RightPanelView::locale); }
void storyRewind(App& app) { storyStep(app, &ui::StoryView::back); }
void storyFastForward(App& app) { storyStep(app, &ui::StoryView::forward); }
void storyRestart(App& app) { storyStep(app, &ui::StoryView::restart); }
// Cursors are added on shown lines only: an occurrence a fold hides is
// passed over, and a closed fold is stepped over.
void addCursorNextOccurrence(App& app) {
  if (core::TextBuffer* buffer = app.tabs.activeBuffer()) {
    core::multi_cursor::addCursorNextOccurrence(*buffer, foldsOf(app, *buffer));
  }
}
void addCursorAbove(App& app) {
  if (core::TextBuffer* buffer = app.tabs.activeBuffer()) core::multi_cursor::addCursorAbove(*buffer, foldsOf(app, *buffer));
}
void addCursorBelow(App& app) {
  if (core::TextBuffer* buffer = app.tabs.activeBuffer()) core::multi_cursor::addCursorBelow(*buffer, foldsOf(app, *buffer));
}
void lineStart(App& app) { editorKey(app, input::AppAction::line_start); }
void lineEnd(App& app) { editorKey(app, input::AppAction::line_end); }
void pageUp(App& app) { editorKey(app, input::AppAction::page_up); }
void pageDown(App& app) { editorKey(app, input::AppAction::page_down); }
void deleteForward(App& app) { editorKey(app, input::AppAction::delete_forward); }
void fileStart(App& app) { editorKey(app, input::AppAction::file_start); }
void fileEnd(App& app) { editorKey(app, input::AppAction::file_end); }

}  // namespace actions::impl


}  // namespace app
