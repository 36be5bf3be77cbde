// The handlers of the commands that only key chords, ex commands and vim keys
// raise (the command table, input/commands.h, names them; a command that
// needs an active tab reaches its handler only with one), and opening the vim
// keymap file, created with its commented guide when missing, at a line.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/actions_impl.h"
#include "app/documents.h"
#include "app/layer_hosts.h"
#include "app/panel_layout.h"
#include "app/qorl_playback.h"
#include "app/tab_manager.h"
#include "app/window_layout.h"
#include "config/builtin_docs.h"
#include "config/project.h"
#include "config/theme.h"
#include "core/multi_cursor.h"
#include "core/wrap_map.h"
#include "dialogs/active_dialog.h"
#include "editor/code_editor.h"
#include "editor/vim/keymap.h"
#include "ui/dialog.h"
#include "ui/views/command_palette.h"
#include "ui/views/story_view.h"
#include "utils/atomic_file.h"

namespace app::actions {

void openKeymapFileAt(KeyCommands& c, std::size_t line) {
  const auto path = config::Project::mirvelConfigPath(editor::vim::Keymap::kFileName);
  if (!path) return;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) {
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    // A file that cannot be created opens nothing, silently.
    if (!utils::writeFileAtomic(*path, config::builtin_docs::defaultKeymap())) return;
  }
  if (!c.documents.open(*path) || line == 0) return;
  c.docs.editor->placeCaret(line - 1, 0);
  c.layout.revealPrimaryCursor();
}

namespace impl {

namespace {

void switchTabBy(KeyCommands& c, std::size_t step) {
  const std::size_t n = c.docs.tabs.bar().tabs.size();
  if (n >= 2) c.documents.switchTo((*c.docs.tabs.bar().active + step) % n);
}

// The folds the editor shows `buffer` with, caught up with its edits; none
// when the editor shows another buffer.
const core::WrapMap* foldsOf(KeyCommands& c, const core::TextBuffer& buffer) {
  if (&c.docs.editor->buffer() != &buffer) return nullptr;
  return &c.docs.editor->wrapMap();
}

void storyStep(KeyCommands& c, void (ui::StoryView::*step)()) {
  if (c.panels.focused() == PanelId::right && c.panels.rightView() == RightPanelView::story) (c.story.*step)();
}

// The editor's own keys, named by the palette or a keymap action.
void editorKey(KeyCommands& c, input::AppAction action) {
  c.docs.editor->runEditorKeyAction(action, false);
  c.layout.followEditorPageMove();
}

}  // namespace

void closeActiveTab(KeyCommands& c) { c.documents.close(*c.docs.tabs.bar().active); }

void saveAndCloseTab(KeyCommands& c) {
  if (!c.docs.tabs.hasActive()) return;
  // The close waits for the save to land (asked about when it failed or the
  // tab was edited meanwhile).
  const std::size_t index = *c.docs.tabs.bar().active;
  const std::string id = c.docs.tabs.bar().tabs[index].id;
  (void)c.documents.save(index);
  if (const auto at = c.docs.tabs.bar().findById(id)) c.documents.close(*at);
}

void forceCloseTab(KeyCommands& c) { c.documents.forceClose(*c.docs.tabs.bar().active); }
// A line number typed on the command line: the cursor has moved already.
void revealCursorLine(KeyCommands& c) { c.layout.revealPrimaryCursor(); }
void nextTab(KeyCommands& c) { switchTabBy(c, 1); }
void prevTab(KeyCommands& c) { switchTabBy(c, c.docs.tabs.bar().tabs.size() - 1); }
void closeAllTabs(KeyCommands& c) { c.documents.closeAllWhenSaved(); }
void commandPalette(KeyCommands& c) { c.palette.openCommands(); }
void format(KeyCommands& c) { c.documents.formatActive(); }

void nextDiagnostic(KeyCommands& c) {
  if (c.docs.editor->goToDiagnostic(true)) c.layout.centerPrimaryRow();
}

void prevDiagnostic(KeyCommands& c) {
  if (c.docs.editor->goToDiagnostic(false)) c.layout.centerPrimaryRow();
}

void fold(KeyCommands& c) { c.docs.editor->foldAtCursor(); }

void unfold(KeyCommands& c) {
  editor::CodeEditor& ed = *c.docs.editor;
  ed.unfoldAtCursor();
}

void openKeymapFile(KeyCommands& c) { openKeymapFileAt(c, 0); }
// A closed fold is copied whole, and both it and its copy stay closed.
void duplicateLine(KeyCommands& c) { (void)c.docs.editor->duplicateLines(); }
void halfPageDown(KeyCommands& c) { c.layout.halfPage(true); }
void halfPageUp(KeyCommands& c) { c.layout.halfPage(false); }
void nextMatch(KeyCommands& c) { c.docs.editor->stepMatch(true); }
void prevMatch(KeyCommands& c) { c.docs.editor->stepMatch(false); }
void playFromCursor(KeyCommands& c) { c.playback.playFromCursor(); }

void cycleTheme(KeyCommands& c) {
  const std::size_t count = config::themeList().size();
  if (count == 0) return;
  config::makeThemeActive((config::activeThemeIndex() + 1) % count);
  c.settings.applyThemeColors();
}

void closeAllUnlessModified(KeyCommands& c) {
  if (std::ranges::any_of(c.docs.tabs.bar().tabs, [](const ui::TabBar::Tab& t) { return t.modified; })) {
    c.docs.editor->setStatusMessage("E37: No write since last change (use :qa!)");
    return;
  }
  forceCloseAllTabs(c);
}

void forceCloseAllTabs(KeyCommands& c) {
  while (!c.docs.tabs.bar().tabs.empty()) c.documents.forceClose(0);
}

void showRegisters(KeyCommands& c) {
  const auto& registers = c.docs.editor->vimState().registers;
  c.questions.dialog().reset();
  dialogs::RegistersDialog::show(c.questions.record(), c.questions.dialog(), [&registers](char name) -> std::optional<std::string_view> {
    const editor::vim::RegisterSlot* slot = registers.slot(name);
    if (!slot || slot->text.empty()) return std::nullopt;
    return std::string_view(slot->text);
  });
}

void toggleFilesPanel(KeyCommands& c) { c.layout.switchSidebarView(SidebarView::files); }
void toggleActorsPanel(KeyCommands& c) { c.layout.switchSidebarView(SidebarView::actors); }
void toggleLocationsPanel(KeyCommands& c) { c.layout.switchSidebarView(SidebarView::locations); }
void toggleSearchPanel(KeyCommands& c) { c.layout.switchSidebarView(SidebarView::search); }
void toggleStoryPanel(KeyCommands& c) { c.panels.showRightPanelView(RightPanelView::story); }
void toggleTestPanel(KeyCommands& c) { c.panels.showRightPanelView(RightPanelView::test); }
void toggleLocalePanel(KeyCommands& c) { c.panels.showRightPanelView(RightPanelView::locale); }
void focusFilesPanel(KeyCommands& c) { c.layout.focusSidebarView(SidebarView::files); }
void focusActorsPanel(KeyCommands& c) { c.layout.focusSidebarView(SidebarView::actors); }
void focusLocationsPanel(KeyCommands& c) { c.layout.focusSidebarView(SidebarView::locations); }
void focusSearchPanel(KeyCommands& c) { c.layout.focusSidebarView(SidebarView::search); }
void focusStoryPanel(KeyCommands& c) { c.layout.showRightPanelFocused(RightPanelView::story); }
void focusTestPanel(KeyCommands& c) { c.layout.showRightPanelFocused(RightPanelView::test); }
void focusStatePanel(KeyCommands& c) { c.layout.showRightPanelFocused(RightPanelView::state); }
void focusFlowGraphPanel(KeyCommands& c) { c.layout.showRightPanelFocused(RightPanelView::flow_graph); }
void focusLocalePanel(KeyCommands& c) { c.layout.showRightPanelFocused(RightPanelView::locale); }
void storyRewind(KeyCommands& c) { storyStep(c, &ui::StoryView::back); }
void storyFastForward(KeyCommands& c) { storyStep(c, &ui::StoryView::forward); }
void storyRestart(KeyCommands& c) { storyStep(c, &ui::StoryView::restart); }
// Cursors are added on shown lines only: an occurrence a fold hides is
// passed over, and a closed fold is stepped over.
void addCursorNextOccurrence(KeyCommands& c) {
  if (core::TextBuffer* buffer = c.docs.tabs.activeBuffer()) {
    core::multi_cursor::addCursorNextOccurrence(*buffer, foldsOf(c, *buffer));
  }
}
void addCursorAbove(KeyCommands& c) {
  if (core::TextBuffer* buffer = c.docs.tabs.activeBuffer()) core::multi_cursor::addCursorAbove(*buffer, foldsOf(c, *buffer));
}
void addCursorBelow(KeyCommands& c) {
  if (core::TextBuffer* buffer = c.docs.tabs.activeBuffer()) core::multi_cursor::addCursorBelow(*buffer, foldsOf(c, *buffer));
}
void lineStart(KeyCommands& c) { editorKey(c, input::AppAction::line_start); }
void lineEnd(KeyCommands& c) { editorKey(c, input::AppAction::line_end); }
void pageUp(KeyCommands& c) { editorKey(c, input::AppAction::page_up); }
void pageDown(KeyCommands& c) { editorKey(c, input::AppAction::page_down); }
void deleteForward(KeyCommands& c) { editorKey(c, input::AppAction::delete_forward); }
void fileStart(KeyCommands& c) { editorKey(c, input::AppAction::file_start); }
void fileEnd(KeyCommands& c) { editorKey(c, input::AppAction::file_end); }

}  // namespace impl
}  // namespace app::actions
