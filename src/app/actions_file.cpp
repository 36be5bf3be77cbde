// The bodies of the file menu, the tab menu's copy rows, the editor menu's
// actor row and the palette's create commands. Actions that need a name or a
// confirmation open the dialog; its answer is carried out in
// app/dialog_results.cpp. Failures end an action quietly.
#include <sys/stat.h>

#include "app/actions_impl.h"
#include "app/app.h"
#include "app/dialog_answers.h"
#include "app/file_actions.h"
#include "app/file_ops.h"
#include "config/files.h"

namespace app {

namespace {

void copyToClipboard(App& app, std::string_view text) { (void)app.host->clipboard().setText(text); }

// The path relative to the project root, or the path itself without a project.
std::string relativeToRoot(const App& app, const std::string& path) {
  if (!app.project.root()) return path;
  return file_ops::relativePath(path, *app.project.root()).value_or(path);
}

const ui::TabBar::Tab* contextTab(const App& app) {
  if (!app.tabs.context_tab || *app.tabs.context_tab >= app.tabs.bar().tabs.size()) return nullptr;
  return &app.tabs.bar().tabs[*app.tabs.context_tab];
}

}  // namespace

namespace actions::impl {

void newFileAtContext(App& app) {
  const std::string& path = app.overlays.context_menu.context_path;
  if (path.empty()) return;
  if (auto folder = file_ops::folderOfContext(path)) app.file_actions.askNewFile(*folder, FileActions::newFileExtension(app.panels.sidebarView()));
}

void newFolderAtContext(App& app) {
  const std::string& path = app.overlays.context_menu.context_path;
  if (path.empty()) return;
  if (auto folder = file_ops::folderOfContext(path)) app.file_actions.askNewFolder(*folder);
}

void renameFile(App& app) {
  const std::string path = app.overlays.context_menu.context_path;
  if (path.empty()) return;
  const std::string_view base = file_ops::baseName(path);
  app.overlays.active_dialog.set(dialogs::Kind::rename_file, dialogs::RenameFilePayload{path});
  app.overlays.dialog.openPrompt("Rename:");
  app.overlays.dialog.input.setText(base);
}

void duplicateFile(App& app) {
  const std::string& path = app.overlays.context_menu.context_path;
  if (path.empty()) return;
  const auto parent = file_ops::parentOf(path);
  if (!parent) return;
  const std::string target = file_ops::join(*parent, file_ops::duplicateName(file_ops::baseName(path)));
  if (!file_ops::copyToNew(path, target)) return;
  app.views.file_tree.reloadPreservingState();
  // The program's own file: never a change from outside.
  app.file_changes.takeOwn();
}

void deleteFile(App& app) {
  const std::string path = app.overlays.context_menu.context_path;
  if (path.empty()) return;
  app.overlays.active_dialog.set(dialogs::Kind::confirm_delete, dialogs::ConfirmDeletePayload{path});
  app.overlays.dialog.reset();
  // Unsaved changes in a tab of the file, or of a file in the folder, go
  // with it: the question says so.
  std::size_t unsaved = 0;
  bool itself = false;
  for (const ui::TabBar::Tab& tab : app.tabs.bar().tabs) {
    if (!tab.modified) continue;
    if (tab.id == path) {
      ++unsaved;
      itself = true;
    } else if (tab.id.size() > path.size() && tab.id.starts_with(path) && tab.id[path.size()] == '/') {
      ++unsaved;
    }
  }
  app.overlays.dialog.title = file_ops::deleteQuestion(file_ops::baseName(path), unsaved, itself);
  app.overlays.dialog.buttons = {ui::DialogButton::yes, ui::DialogButton::cancel};
  app.overlays.dialog.layout = ui::Dialog::Layout::message;
  app.overlays.dialog.show();
}

void copyFileRelativePath(App& app) {
  const std::string& path = app.overlays.context_menu.context_path;
  if (!path.empty()) copyToClipboard(app, relativeToRoot(app, path));
}

void copyFilePath(App& app) {
  const std::string& path = app.overlays.context_menu.context_path;
  if (!path.empty()) copyToClipboard(app, path);
}

void revealInFileManager(App& app) {
  const std::string path = app.overlays.context_menu.context_path;
  if (!path.empty()) app.file_actions.revealPath(path);
}

void closeContextTab(App& app) { app.documents.closeContext(); }
void closeOtherTabs(App& app) { app.documents.closeOthers(); }
void closeTabsToLeft(App& app) { app.documents.closeToLeft(); }
void closeTabsToRight(App& app) { app.documents.closeToRight(); }
void openFile(App& app) { app.overlays.command_palette.openFiles(); }
void createFileAtRoot(App& app) { app.file_actions.createFileAtRoot(); }
void createFolderAtRoot(App& app) { app.file_actions.createFolderAtRoot(); }
void createActor(App& app) { app.file_actions.createActor(); }
void createLocation(App& app) { app.file_actions.createLocation(); }

void copyRelativePath(App& app) {
  if (const ui::TabBar::Tab* tab = contextTab(app)) copyToClipboard(app, relativeToRoot(app, tab->id));
}

void copyPath(App& app) {
  if (const ui::TabBar::Tab* tab = contextTab(app)) copyToClipboard(app, tab->id);
}

void goToOrCreateActor(App& app) {
  const std::string actor = app.overlays.context_menu.context;
  if (actor.empty() || !app.project.root()) return;
  const std::string folder = config::files::joinPath({*app.project.root(), ".mirvel", "actors"});
  if (auto found = file_ops::findActorFile(folder, actor)) {
    (void)app.documents.open(*found);
    return;
  }
  (void)config::files::createDirectories(folder);
  const std::string note = file_ops::join(folder, actor + ".md");
  if (file_ops::createExclusive(note)) (void)app.documents.open(note);
}

}  // namespace actions::impl

// The answers to "Rename:" and the delete question (asked by renameFile and
// deleteFile above).
namespace dialog_answers {

AnswerOutcome confirmDelete(App& app, const DialogResult& answer) {
  if (!isButton(answer, ui::DialogButton::yes)) return AnswerOutcome::ignored;
  const auto path = payloadText(app.overlays.active_dialog, &dialogs::ConfirmDeletePayload::path);
  if (!path) return AnswerOutcome::acted;
  if (auto index = app.tabs.bar().findById(*path)) app.documents.forceClose(*index);
  // The path itself: a link goes, never what it points to.
  if (file_ops::removePath(*path)) {
    app.views.file_tree.reloadPreservingState();
    app.file_changes.takeOwn();
  }
  return AnswerOutcome::acted;
}

AnswerOutcome renameFile(App& app, const DialogResult& answer) {
  const std::string* text = typedText(answer);
  if (!text) return AnswerOutcome::ignored;
  const auto old = payloadText(app.overlays.active_dialog, &dialogs::RenameFilePayload::old_path);
  const auto parent = old ? file_ops::parentOf(*old) : std::nullopt;
  if (!parent) return AnswerOutcome::acted;
  const std::string renamed = file_ops::join(*parent, *text);
  if (!app.file_actions.moveFileWithTranslations(*old, renamed)) return AnswerOutcome::acted;
  app.views.file_tree.reloadPreservingState();
  app.file_changes.takeOwn();
  // A CSV at the new name is asked about next.
  app.file_actions.askOverwriteTranslations();
  return AnswerOutcome::acted;
}

}  // namespace dialog_answers
}  // namespace app
