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

// --- navigation ----------------------------------------------------------------------

std::optional<NavigationStack::Location> App::currentLocation() const {
  return cursorLocation(tabs.active(), code_editor.get());
}

void App::navigateToLocation(const NavigationStack::Location& location) {
  // A location may come from a bookmark or a reference: while a project is
  // open, only its own files are opened.
  std::optional<std::string> path = location.path;
  if (project.root()) path = project.pathInProject(location.path, "history location");
  if (!path || !documents.open(*path) || !code_editor) return;
  placeCursorAt(*code_editor, location);
}

// --- location list ------------------------------------------------------------------

// The chosen row's place: its file opened (or its tab shown), the cursor on
// its line and column (both 1-based) and centred; the place left recorded.
AnswerOutcome dialog_answers::locationList(App& app, const DialogResult& answer) {
  const auto* list = app.overlays.active_dialog.as<dialogs::LocationListDialog>();
  if (answer.kind != DialogResult::Kind::row || !list || answer.row >= list->locations.size()) {
    return AnswerOutcome::ignored;
  }
  const dialogs::LocationListDialog::Location at = list->locations[answer.row];
  app.overlays.active_dialog.deinit();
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
  if (tabs.hasActive()) qorl_playback::playFromCursor(storyStarts(), views.story);
}
void App::playFromLine(std::size_t line) {
  if (tabs.hasActive()) qorl_playback::playFromLine(storyStarts(), views.story, line);
}
void App::testFromLine(std::size_t line) {
  if (tabs.hasActive()) qorl_playback::testFromLine(storyStarts(), views.test, line);
}

// --- hover popup and diagnostic peek ------------------------------------------------

diagnostics_hover::Context App::hoverContext() {
  return {.editor = *code_editor,
          .canvas = *canvas,
          .text_area = editorContentRectWithTabs(),
          .scroll = panels.editorPanel().scroll,
          .pointer = input_state,
          .popup = overlays.hover_popup,
          .project = project,
          .spell_check = spell_check ? &*spell_check : nullptr,
          .now_ms = frame_time_ms};
}

// --- story saves -------------------------------------------------------------------

story_state::Context App::storySaving() {
  return {.saves = story_saves,
          .story = views.story,
          .state = views.state,
          .project = project,
          .dialog = overlays.dialog,
          .active_dialog = overlays.active_dialog,
          .dialog_result = overlays.dialog_result,
          .notices = overlays.notices};
}

// --- symbol rename and file actions ------------------------------------------------

SymbolRenameContext App::symbolRenaming() {
  return {.tabs = tabs,
          .project = project,
          .editor = *code_editor,
          .may_write_over_tab_file = [this](std::size_t index) { return documents.mayWriteOver(index); },
          .capture_baseline = [this](const std::string& path,
                                     const core::TextBuffer& buffer) { documents.captureBaseline(path, buffer); },
          .notice =
              [this](std::string text, std::vector<std::string> lines) {
                overlays.notices.show(std::move(text));
                for (std::string& line : lines) overlays.dialog.lines.push_back({std::move(line)});
              },
          .take_own_file_changes = [this] { takeOwnFileChanges(); }};
}

file_actions::Context App::fileActions() {
  return {.record = overlays.active_dialog,
          .dialog = overlays.dialog,
          .tree = views.file_tree,
          .project = project,
          .sidebar = panels.sidebarView(),
          .tabs = tabs,
          .locale = views.locale,
          .notice = [this](std::string text) { overlays.notices.show(std::move(text)); },
          .open_file = [this](const std::string& path) { (void)documents.open(path); },
          .take_own_file_changes = [this] { takeOwnFileChanges(); },
          .follow_moved_path = [this](const std::string& from, const std::string& to) { followMovedPath(from, to); }};
}

// --- locale commands -----------------------------------------------------------------

bool App::writeTabText(std::size_t index, const std::string& fileText) {
  const std::string path = tabs.bar().tabs[index].id;
  if (!documents.mayWriteOver(index)) return false;
  if (auto r = utils::writeFileAtomic(path, fileText); !r) {
    overlays.notices.show("Could not save " + tabs.bar().tabs[index].title + ": " +
               std::string(utils::describeWriteError(r.error())));
    return false;
  }
  return adoptTabText(index, fileText);
}

bool App::adoptTabText(std::size_t index, const std::string& fileText) {
  const std::string path = tabs.bar().tabs[index].id;
  tabs.noteDiskBytes(index, fileText);
  // Our own write, taken into the file cache at once as after a save: the
  // next poll must not ask about it as a change made outside.
  takeOwnFileChanges();
  core::TextBuffer* buffer = tabs.buffer(index);
  const bool active = tabs.bar().active == index;
  const Documents::ViewSpot spot = documents.viewSpot();
  // One undo step with the cursors on their text. The disk holds what the
  // tab shows now, so the tab is clean (its change signal just marked it).
  auto moved = FileSystem::replaceBufferContents(*buffer, fileText);
  if (!moved) return false;
  if (active) documents.keepView(spot, *moved);
  tabs.bar().tabs[index].modified = false;
  documents.captureBaseline(path, *buffer);
  return true;
}

}  // namespace app
