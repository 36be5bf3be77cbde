// The application's side of its parts: what a part asks of the window,
// answered from the application's records. Each part is built with (or
// called with) the calls and the other parts it uses; the calls land here.
#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/diagnostics_hover.h"
#include "app/dialog_answers.h"
#include "app/file_actions.h"
#include "app/file_system.h"
#include "utils/atomic_file.h"

namespace app {

// --- location list ------------------------------------------------------------------

// The chosen row's place: its file opened (or its tab shown), the cursor on
// its line and column (both 1-based) and centred; the place left recorded.
AnswerOutcome dialog_answers::locationList(App& app, const DialogResult& answer) {
  const auto* list = app.active_dialog.as<dialogs::LocationListDialog>();
  if (answer.kind != DialogResult::Kind::row || !list || answer.row >= list->locations.size()) {
    return AnswerOutcome::ignored;
  }
  const dialogs::LocationListDialog::Location at = list->locations[answer.row];
  app.active_dialog.deinit();
  const auto from = app.navigation.here();
  if (!app.documents.open(at.path)) return AnswerOutcome::acted;
  if (from) app.navigation.pushCurrent(from->path, from->line, from->column);
  app.code_editor->placeCaret(at.line > 0 ? at.line - 1 : 0, at.column > 0 ? at.column - 1 : 0);
  app.centerPrimaryRow();
  return AnswerOutcome::acted;
}

// --- story and test starts ----------------------------------------------------------

qorl_playback::Starts App::storyStarts() {
  return {.tabs = tabs,
          .editor = *code_editor,
          .panels = panels,
          .diagnostics = diagnostics ? &*diagnostics : nullptr,
          .saves = story_saves,
          .save_active_tab = [this] { documents.saveActive(); }};
}

void App::playFromCursor() {
  if (tabs.hasActive()) qorl_playback::playFromCursor(storyStarts(), story_view);
}
void App::playFromLine(std::size_t line) {
  if (tabs.hasActive()) qorl_playback::playFromLine(storyStarts(), story_view, line);
}
void App::testFromLine(std::size_t line) {
  if (tabs.hasActive()) qorl_playback::testFromLine(storyStarts(), test_view, line);
}

// --- hover popup and diagnostic peek ------------------------------------------------

diagnostics_hover::Context App::hoverContext() {
  return {.editor = *code_editor,
          .canvas = *canvas,
          .text_area = editorContentRectWithTabs(),
          .scroll = panels.editorPanel().scroll,
          .pointer = input_state,
          .popup = hover_popup,
          .project = project,
          .spell_check = spell_check ? &*spell_check : nullptr,
          .now_ms = frame_time_ms};
}

// --- story saves -------------------------------------------------------------------

story_state::Context App::storySaving() {
  return {.saves = story_saves,
          .story = story_view,
          .state = state_view,
          .project = project,
          .dialog = dialog,
          .active_dialog = active_dialog,
          .dialog_result = dialog_result,
          .notices = notices};
}

// --- symbol rename and file actions ------------------------------------------------

SymbolRenameContext App::symbolRenaming() {
  return {.tabs = tabs,
          .project = project,
          .editor = *code_editor,
          .documents = documents,
          .notices = notices,
          .dialog = dialog,
          .file_changes = file_changes};
}

file_actions::Context App::fileActions() {
  return {.record = active_dialog,
          .dialog = dialog,
          .tree = file_tree,
          .project = project,
          .sidebar = panels.sidebarView(),
          .tabs = tabs,
          .locale = locale_view,
          .notice = [this](std::string text) { notices.show(std::move(text)); },
          .open_file = [this](const std::string& path) { (void)documents.open(path); },
          .take_own_file_changes = [this] { file_changes.takeOwn(); },
          .follow_moved_path = [this](const std::string& from, const std::string& to) { followMovedPath(from, to); }};
}

}  // namespace app
