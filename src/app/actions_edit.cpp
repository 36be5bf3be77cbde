// The Edit commands: undo and redo, the clipboard, select all, find and
// replace, find in files, go to line, moving lines, toggling comments and the
// navigation history's steps, on the parts `EditCommands` names. The
// bookmark actions are in actions_bookmarks.cpp, the application's own
// (projects, saving, settings, help) in actions_application.cpp.
#include <optional>
#include <vector>

#include "app/actions_impl.h"
#include "app/dialog_answers.h"
#include "editor/edit_lines.h"
#include "app/file_ops.h"
#include "app/hover_popup.h"
#include "app/navigation.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "app/window_layout.h"
#include "dialogs/active_dialog.h"
#include "editor/code_editor.h"
#include "platform/host.h"
#include "ui/dialog.h"

namespace app::actions {

namespace {

// The active tab's buffer; none without an active tab.
core::TextBuffer* activeBuffer(const EditCommands& c) noexcept {
  return c.tabs.hasActive() && c.editor ? &c.editor->buffer() : nullptr;
}

// Moves the active tab's selected lines (or the cursor's line) one line down
// or up as one undo step and keeps the cursor in view.
// A closed fold moves, and is passed, whole; the folds go where their lines
// went (the editor's operation).
void moveLines(EditCommands& c, bool down) {
  if (!activeBuffer(c) || !c.editor->moveLines(down)) return;
  c.hover_popup.changed = true;  // what it showed may have moved away
  c.layout.revealPrimaryCursor();
}

}  // namespace

namespace impl {

void undo(EditCommands& c) {
  if (core::TextBuffer* buffer = activeBuffer(c)) buffer->undo();
}

void redo(EditCommands& c) {
  if (core::TextBuffer* buffer = activeBuffer(c)) buffer->redo();
}

void copy(EditCommands& c) {
  const core::TextBuffer* buffer = activeBuffer(c);
  if (!buffer) return;
  if (const auto text = editor::edit_lines::selectedText(*buffer)) (void)c.host->clipboard().setText(*text);
}

void cut(EditCommands& c) {
  core::TextBuffer* buffer = activeBuffer(c);
  if (!buffer) return;
  const auto text = editor::edit_lines::selectedText(*buffer);
  if (!text) return;
  // A clipboard failure is logged by the platform; the text is cut anyway.
  (void)c.host->clipboard().setText(*text);
  (void)editor::edit_lines::deleteSelectionStep(*buffer);
}

void paste(EditCommands& c) {
  core::TextBuffer* buffer = activeBuffer(c);
  if (!buffer) return;
  // An empty clipboard reads as a failure, logged by the platform.
  const auto text = c.host->clipboard().getText();
  if (!text) return;
  (void)editor::edit_lines::pasteText(*buffer, *text);
}

void selectAll(EditCommands& c) {
  if (core::TextBuffer* buffer = activeBuffer(c)) editor::edit_lines::selectAll(*buffer);
}

void find(EditCommands& c) {
  if (activeBuffer(c)) c.editor->openFindBar(false);
}

void replace(EditCommands& c) {
  if (activeBuffer(c)) c.editor->openFindBar(true);
}

void findInFiles(EditCommands& c) {
  // Another page switches to Search, focused and shown; Search itself is
  // shown or hidden.
  if (c.project.isOpen()) c.layout.switchSidebarView(SidebarView::search);
}

void goToLine(EditCommands& c) {
  if (!c.tabs.hasActive()) return;
  // A line number typed goes there (WindowLayout::goToLine).
  c.questions.ask(dialogs::Question::prompt("Go to line:"), [&layout = c.layout](const DialogResult& answer) {
    if (answer.kind != DialogResult::Kind::text) return AnswerOutcome::ignored;
    if (auto n = file_ops::parseLineNumber(answer.text); n && *n >= 1) layout.goToLine(*n);
    return AnswerOutcome::acted;
  });
}

void toggleComment(EditCommands& c) {
  if (activeBuffer(c)) c.editor->toggleComment();
}
void moveLinesUp(EditCommands& c) { moveLines(c, false); }
void moveLinesDown(EditCommands& c) { moveLines(c, true); }
void navigateBack(EditCommands& c) { c.navigation.navigateBack(); }
void navigateForward(EditCommands& c) { c.navigation.navigateForward(); }

}  // namespace impl

}  // namespace app::actions
