// The file actions: the name questions and their answers, revealing a
// folder, moving tree entries, and open tabs following files that moved.
#include "app/file_actions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/bookmarks.h"
#include "app/documents.h"
#include "app/file_ops.h"
#include "app/file_system.h"
#include "app/navigation.h"
#include "app/questions.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "config/files.h"
#include "dialogs/active_dialog.h"
#include "editor/code_editor.h"
#include "locale/locale.h"
#include "platform/host.h"
#include "ui/dialog.h"
#include "ui/views/file_tree.h"
#include "ui/views/locale_view.h"
#include "ui/views/story_view.h"
#include "ui/views/test_view.h"
#include "utils/errno_error.h"
#include "utils/read_file.h"

namespace app {

using dialog_answers::isButton;
using dialog_answers::payloadText;
using dialog_answers::typedText;

void FileActions::askNewFile(std::string_view folder, std::string_view extension) {
  parts_.questions.ask(dialogs::Question::prompt("New file name:"),
                       [this](const DialogResult& answer) { return answerNewFile(answer); },
                       NewFileQuestion{std::string(folder), std::string(extension)});
}

void FileActions::askNewFolder(std::string_view folder) {
  parts_.questions.ask(dialogs::Question::prompt("New folder name:"),
                       [this](const DialogResult& answer) { return answerNewFolder(answer); },
                       NewFolderQuestion{std::string(folder)});
}

namespace {

// Whether the tree lists what is inside `folder`: its root or one of its
// folders. A note made from the palette goes to the actors or locations
// folder, which the Files tree does not show.
bool treeShows(const ui::FileTree& tree, std::string_view folder) {
  if (tree.rootPath().empty()) return false;
  if (folder == tree.rootPath()) return true;
  return std::ranges::any_of(tree.entries(), [&](const ui::FileTree::Entry& e) { return e.isDirectory && e.path == folder; });
}

// "Could not move NAME: REASON" for a CSV that stayed where it was.
std::string csvNotMovedText(const std::string& path, Error error) {
  return "Could not move " + std::string(file_ops::baseName(path)) + ": " +
         std::string(utils::describeFileError(error));
}

}  // namespace

std::string_view FileActions::newFileExtension(SidebarView view) noexcept {
  return view == SidebarView::files ? ".qorl" : ".md";
}

void FileActions::createFileAtRoot() {
  if (parts_.screen.views.file_tree.rootPath().empty()) return;
  askNewFile(parts_.screen.views.file_tree.rootPath(), newFileExtension(parts_.screen.panels.sidebarView()));
}

void FileActions::createFolderAtRoot() {
  if (parts_.screen.views.file_tree.rootPath().empty()) return;
  askNewFolder(parts_.screen.views.file_tree.rootPath());
}

void FileActions::createFileInTreeSelection() {
  if (parts_.screen.views.file_tree.rootPath().empty()) return;
  askNewFile(parts_.screen.views.file_tree.selectedParentPath(), newFileExtension(parts_.screen.panels.sidebarView()));
}

void FileActions::createFolderInTreeSelection() {
  if (parts_.screen.views.file_tree.rootPath().empty()) return;
  askNewFolder(parts_.screen.views.file_tree.selectedParentPath());
}

void FileActions::createNoteAt(std::string_view folderName) {
  if (!parts_.project.root()) return;
  const std::string folder = config::files::joinPath({*parts_.project.root(), ".mirvel", folderName});
  (void)config::files::createDirectories(folder);
  askNewFile(folder, ".md");
}

void FileActions::createActor() { createNoteAt("actors"); }
void FileActions::createLocation() { createNoteAt("locations"); }

// Overwrite replaces each target's CSV with the moved story's (one rename);
// any other answer leaves both files as they are.
AnswerOutcome FileActions::answerOverwriteTranslations(const DialogResult& answer) {
  if (!isButton(answer, ui::DialogButton::overwrite)) return AnswerOutcome::ignored;
  const auto* record = parts_.questions.record().as<OverwriteTranslationsQuestion>();
  if (!record) return AnswerOutcome::acted;
  const auto moves = record->moves;
  bool moved = false;
  for (const auto& [from, to] : moves) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      parts_.questions.notice(csvNotMovedText(from, utils::errorFromErrno(errno)));
      continue;
    }
    followMovedPath(from, to);
    moved = true;
  }
  if (moved) {
    if (const ui::TabBar::Tab* active = parts_.docs.tabs.active()) parts_.screen.views.locale.setActiveTab(active->id);
    parts_.screen.views.file_tree.reloadPreservingState();
    parts_.screen.events.post(AppEvent::Kind::files_written);
  }
  return AnswerOutcome::acted;
}

AnswerOutcome FileActions::answerNewFile(const DialogResult& answer) {
  const std::string* text = typedText(answer);
  if (!text) return AnswerOutcome::ignored;
  const auto* record = parts_.questions.record().as<NewFileQuestion>();
  if (!record) return AnswerOutcome::acted;
  const NewFileQuestion payload = *record;
  const std::string name = file_ops::newFileName(*text, payload.extension);
  const std::string path = file_ops::join(payload.folder, name);
  if (auto made = file_ops::createExclusive(path); !made) {
    parts_.questions.notice(file_ops::notCreatedText(name, made.error()));
    return AnswerOutcome::acted;
  }
  // The program's own file: never a change from outside.
  parts_.screen.events.post(AppEvent::Kind::files_written);
  if (!treeShows(parts_.screen.views.file_tree, payload.folder)) {
    (void)parts_.documents.open(path);
  } else if (auto entry = parts_.screen.views.file_tree.insertEntry(name, payload.folder, false)) {
    const std::string opened(*entry);
    (void)parts_.documents.open(opened);
  }
  return AnswerOutcome::acted;
}

AnswerOutcome FileActions::answerNewFolder(const DialogResult& answer) {
  const std::string* text = typedText(answer);
  if (!text) return AnswerOutcome::ignored;
  const auto folder = payloadText(parts_.questions.record(), &NewFolderQuestion::folder);
  if (!folder) return AnswerOutcome::acted;
  if (::mkdir(file_ops::join(*folder, *text).c_str(), 0777) != 0) {
    parts_.questions.notice(file_ops::notCreatedText(*text, utils::errorFromErrno(errno)));
    return AnswerOutcome::acted;
  }
  if (treeShows(parts_.screen.views.file_tree, *folder)) (void)parts_.screen.views.file_tree.insertEntry(*text, *folder, true);
  return AnswerOutcome::acted;
}


void FileActions::revealPath(const std::string& path) {
  // The file manager is started without waiting for it; what can be known
  // here is whether the opener exists at all.
  if (!file_ops::programInPath("xdg-open")) {
    parts_.questions.notice("Revealing needs xdg-open, which is not installed.");
    return;
  }
  auto folder = file_ops::folderOfContext(path);
  if (!folder) return;
  const std::string shown = folder->empty() ? "/" : *folder;
  if (!parts_.screen.host) return;
  {
    std::lock_guard lock(reveal_outcome_->mutex);
    reveal_outcome_->wake = parts_.screen.host.get();
  }
  parts_.screen.host->revealFolder(shown, [outcome = reveal_outcome_, shown](Result<int> status) {
    if (status && *status == 0) return;
    std::string text = "Could not show " + shown + " in the file manager: ";
    if (!status) {
      text += "xdg-open could not be run: " + std::string(describeError(status.error())) + ".";
    } else {
      text += "xdg-open ended with status " + std::to_string(*status) + ".";
    }
    std::lock_guard lock(outcome->mutex);
    outcome->failure = std::move(text);
    // The frame loop may be waiting for input: the next turn says it.
    if (outcome->wake) outcome->wake->wake();
  });
}

void FileActions::takeRevealOutcome() {
  std::optional<std::string> failure;
  {
    std::lock_guard lock(reveal_outcome_->mutex);
    failure = std::exchange(reveal_outcome_->failure, std::nullopt);
  }
  if (failure) parts_.questions.notice(std::move(*failure));
}

void FileActions::stopWaking() {
  std::lock_guard lock(reveal_outcome_->mutex);
  reveal_outcome_->wake = nullptr;
}

void FileActions::followMovedPath(const std::string& from, const std::string& to) {
  parts_.navigation.followMove(from, to);
  TabManager& tabs = parts_.docs.tabs;
  const std::string under = from + "/";
  // The story being played and the story under test go on under the new
  // name: Restart and Run Test load the file from where it now is.
  const auto follow = [&](std::optional<std::string>& path) {
    if (!path) return;
    if (*path == from) {
      path = to;
    } else if (path->starts_with(under)) {
      path = to + path->substr(from.size());
    }
  };
  follow(parts_.screen.views.story.file_path);
  follow(parts_.screen.views.test.file);
  bool activeMoved = false;
  for (std::size_t i = 0; i < tabs.bar().tabs.size(); ++i) {
    ui::TabBar::Tab& tab = tabs.bar().tabs[i];
    std::string moved;
    if (tab.id == from) {
      moved = to;
    } else if (tab.id.starts_with(under)) {
      moved = to + tab.id.substr(from.size());
    } else {
      continue;
    }
    // Bookmarks and change marks follow the file; the nodes keep their
    // addresses, so the editor's pointers into them stay good.
    parts_.docs.bookmarks.followRename(tab.id, moved);
    if (auto node = parts_.docs.gutter_diffs.extract(tab.id); !node.empty()) {
      node.key() = moved;
      parts_.docs.gutter_diffs.insert(std::move(node));
    }
    tab.id = moved;
    if (tab.id == to) tab.title = std::string(file_ops::baseName(to));
    if (tabs.bar().active == i) activeMoved = true;
  }
  if (activeMoved) {
    if (parts_.docs.editor) parts_.docs.editor->setPath(tabs.active()->id);
    // The locale panel counts the file under its new name, with the CSV that
    // name has (or none), as after a change of tab.
    parts_.screen.views.locale.setActiveTab(tabs.active()->id);
  }
}

bool FileActions::moveFileWithTranslations(const std::string& from, const std::string& to) {
  if (!file_ops::renameNoReplace(from, to)) return false;
  const std::string fromCsv = locale::formatCsvPath(from);
  const std::string toCsv = locale::formatCsvPath(to);
  struct stat st{};
  // The CSV moves first, so that the locale panel, following the story's
  // tab, counts the story with it.
  if (FileSystem::isStorySource(from) && FileSystem::isStorySource(to) && ::lstat(fromCsv.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    if (auto moved = file_ops::renameNoReplace(fromCsv, toCsv)) {
      followMovedPath(fromCsv, toCsv);
    } else if (moved.error() == Error::PathAlreadyExists) {
      translations_to_ask_.emplace_back(fromCsv, toCsv);
    } else {
      parts_.questions.notice(csvNotMovedText(fromCsv, moved.error()));
    }
  }
  followMovedPath(from, to);
  return true;
}

void FileActions::askOverwriteTranslations() {
  if (translations_to_ask_.empty()) return;
  OverwriteTranslationsQuestion payload{std::exchange(translations_to_ask_, {})};
  // Return keeps the file at the target: Cancel comes first.
  dialogs::Question question = dialogs::Question::message(
      payload.moves.size() == 1 ? std::string(file_ops::baseName(payload.moves.front().second)) + " already exists."
                                : std::to_string(payload.moves.size()) + " translation files already exist.",
      {ui::DialogButton::cancel, ui::DialogButton::overwrite});
  for (const auto& [from, to] : payload.moves) {
    question.lines.push_back(
        {"Overwrite " + parts_.project.shownPath(to) + " with " + parts_.project.shownPath(from) + "?"});
  }
  parts_.questions.ask(std::move(question),
                       [this](const DialogResult& answer) { return answerOverwriteTranslations(answer); },
                       std::move(payload));
  parts_.questions.dropAnswer();
}

void FileActions::performFileMove(const std::string& folder) {
  ui::FileTree& file_tree = parts_.screen.views.file_tree;
  std::vector<std::string> paths;
  for (const std::size_t index : file_tree.selection()) {
    if (index < file_tree.entries().size()) paths.push_back(file_tree.entries()[index].path);
  }
  bool moved = false;
  for (const std::string& path : paths) {
    const auto parent = file_ops::parentOf(path);
    if (!parent || *parent == folder) continue;
    const std::string target = file_ops::join(folder, file_ops::baseName(path));
    // Never onto an existing name; a folder into itself is refused by the system.
    if (moveFileWithTranslations(path, target)) moved = true;
  }
  if (moved) {
    file_tree.reloadPreservingState();
    parts_.screen.events.post(AppEvent::Kind::files_written);
  }
  askOverwriteTranslations();
}

}  // namespace app
