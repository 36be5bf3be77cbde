// The bodies of the file menu, the tab menu's copy rows, the editor menu's
// actor row and the palette's create commands. Actions that need a name or a
// confirmation ask it in the dialog, with what their answer does. Failures
// end an action quietly.
#include <sys/stat.h>

#include "app/actions_impl.h"
#include "app/dialog_answers.h"
#include "app/documents.h"
#include "app/file_actions.h"
#include "app/file_changes.h"
#include "app/file_ops.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "config/files.h"
#include "platform/host.h"
#include "ui/menu.h"
#include "ui/views/command_palette.h"
#include "ui/views/file_tree.h"

namespace app {

namespace {

void copyToClipboard(const FileCommands& c, std::string_view text) { (void)c.screen.host->clipboard().setText(text); }

// The path relative to the project root, or the path itself without a project.
std::string relativeToRoot(const FileCommands& c, const std::string& path) {
  if (!c.project.root()) return path;
  return file_ops::relativePath(path, *c.project.root()).value_or(path);
}

const ui::TabBar::Tab* contextTab(const FileCommands& c) {
  if (!c.tabs.context_tab || *c.tabs.context_tab >= c.tabs.bar().tabs.size()) return nullptr;
  return &c.tabs.bar().tabs[*c.tabs.context_tab];
}

// What the delete question and "Rename:" are about: the path as the file
// menu named it.
struct DeleteQuestion {
  std::string path;
};
struct RenameQuestion {
  std::string old_path;
};

// The answers to the delete question and "Rename:" (asked by deleteFile and
// renameFile below).
using dialog_answers::isButton;
using dialog_answers::payloadText;
using dialog_answers::typedText;

AnswerOutcome answerDelete(const FileCommands& c, const DialogResult& answer) {
  if (!isButton(answer, ui::DialogButton::yes)) return AnswerOutcome::ignored;
  const auto path = payloadText(c.questions.record(), &DeleteQuestion::path);
  if (!path) return AnswerOutcome::acted;
  if (auto index = c.tabs.bar().findById(*path)) c.documents.forceClose(*index);
  // The path itself: a link goes, never what it points to.
  if (file_ops::removePath(*path)) {
    c.screen.views.file_tree.reloadPreservingState();
    c.file_changes.takeOwn();
  }
  return AnswerOutcome::acted;
}

AnswerOutcome answerRename(const FileCommands& c, const DialogResult& answer) {
  const std::string* text = typedText(answer);
  if (!text) return AnswerOutcome::ignored;
  const auto old = payloadText(c.questions.record(), &RenameQuestion::old_path);
  const auto parent = old ? file_ops::parentOf(*old) : std::nullopt;
  if (!parent) return AnswerOutcome::acted;
  const std::string renamed = file_ops::join(*parent, *text);
  if (!c.file_actions.moveFileWithTranslations(*old, renamed)) return AnswerOutcome::acted;
  c.screen.views.file_tree.reloadPreservingState();
  c.file_changes.takeOwn();
  // A CSV at the new name is asked about next.
  c.file_actions.askOverwriteTranslations();
  return AnswerOutcome::acted;
}

}  // namespace

namespace actions::impl {

void newFileAtContext(FileCommands& c) {
  const std::string& path = c.screen.overlays.context_menu.context_path;
  if (path.empty()) return;
  if (auto folder = file_ops::folderOfContext(path)) c.file_actions.askNewFile(*folder, FileActions::newFileExtension(c.screen.panels.sidebarView()));
}

void newFolderAtContext(FileCommands& c) {
  const std::string& path = c.screen.overlays.context_menu.context_path;
  if (path.empty()) return;
  if (auto folder = file_ops::folderOfContext(path)) c.file_actions.askNewFolder(*folder);
}

void renameFile(FileCommands& c) {
  const std::string path = c.screen.overlays.context_menu.context_path;
  if (path.empty()) return;
  const std::string_view base = file_ops::baseName(path);
  c.questions.ask(dialogs::Question::prompt("Rename:", std::string(base)),
                  [c](const DialogResult& answer) { return answerRename(c, answer); }, RenameQuestion{path});
}

void duplicateFile(FileCommands& c) {
  const std::string& path = c.screen.overlays.context_menu.context_path;
  if (path.empty()) return;
  const auto parent = file_ops::parentOf(path);
  if (!parent) return;
  const std::string target = file_ops::join(*parent, file_ops::duplicateName(file_ops::baseName(path)));
  if (!file_ops::copyToNew(path, target)) return;
  c.screen.views.file_tree.reloadPreservingState();
  // The program's own file: never a change from outside.
  c.file_changes.takeOwn();
}

void deleteFile(FileCommands& c) {
  const std::string path = c.screen.overlays.context_menu.context_path;
  if (path.empty()) return;
  // Unsaved changes in a tab of the file, or of a file in the folder, go
  // with it: the question says so.
  std::size_t unsaved = 0;
  bool itself = false;
  for (const ui::TabBar::Tab& tab : c.tabs.bar().tabs) {
    if (!tab.modified) continue;
    if (tab.id == path) {
      ++unsaved;
      itself = true;
    } else if (tab.id.size() > path.size() && tab.id.starts_with(path) && tab.id[path.size()] == '/') {
      ++unsaved;
    }
  }
  c.questions.ask(dialogs::Question::message(file_ops::deleteQuestion(file_ops::baseName(path), unsaved, itself),
                                             {ui::DialogButton::yes, ui::DialogButton::cancel}),
                  [c](const DialogResult& answer) { return answerDelete(c, answer); }, DeleteQuestion{path});
}

void copyFileRelativePath(FileCommands& c) {
  const std::string& path = c.screen.overlays.context_menu.context_path;
  if (!path.empty()) copyToClipboard(c, relativeToRoot(c, path));
}

void copyFilePath(FileCommands& c) {
  const std::string& path = c.screen.overlays.context_menu.context_path;
  if (!path.empty()) copyToClipboard(c, path);
}

void revealInFileManager(FileCommands& c) {
  const std::string path = c.screen.overlays.context_menu.context_path;
  if (!path.empty()) c.file_actions.revealPath(path);
}

void closeContextTab(FileCommands& c) { c.documents.closeContext(); }
void closeOtherTabs(FileCommands& c) { c.documents.closeOthers(); }
void closeTabsToLeft(FileCommands& c) { c.documents.closeToLeft(); }
void closeTabsToRight(FileCommands& c) { c.documents.closeToRight(); }
void openFile(FileCommands& c) { c.screen.overlays.command_palette.openFiles(); }
void createFileAtRoot(FileCommands& c) { c.file_actions.createFileAtRoot(); }
void createFolderAtRoot(FileCommands& c) { c.file_actions.createFolderAtRoot(); }
void createActor(FileCommands& c) { c.file_actions.createActor(); }
void createLocation(FileCommands& c) { c.file_actions.createLocation(); }

void copyRelativePath(FileCommands& c) {
  if (const ui::TabBar::Tab* tab = contextTab(c)) copyToClipboard(c, relativeToRoot(c, tab->id));
}

void copyPath(FileCommands& c) {
  if (const ui::TabBar::Tab* tab = contextTab(c)) copyToClipboard(c, tab->id);
}

void goToOrCreateActor(FileCommands& c) {
  const std::string actor = c.screen.overlays.context_menu.context;
  if (actor.empty() || !c.project.root()) return;
  const std::string folder = config::files::joinPath({*c.project.root(), ".mirvel", "actors"});
  if (auto found = file_ops::findActorFile(folder, actor)) {
    (void)c.documents.open(*found);
    return;
  }
  (void)config::files::createDirectories(folder);
  const std::string note = file_ops::join(folder, actor + ".md");
  if (file_ops::createExclusive(note)) (void)c.documents.open(note);
}

}  // namespace actions::impl

}  // namespace app
