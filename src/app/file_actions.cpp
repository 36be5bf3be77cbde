// The shell's file steps shared by actions and dialog answers: asking for a
// new name, revealing a folder, moving tree entries, and open tabs following
// files that moved.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/app.h"
#include "app/dialog_answers.h"
#include "app/file_actions.h"
#include "app/file_ops.h"
#include "app/file_system.h"
#include "config/files.h"
#include "locale/locale.h"
#include "utils/errno_error.h"
#include "utils/read_file.h"

namespace app {

void App::askNewFile(const std::string& folder, std::string_view extension) {
  dialogs::NewFileDialog::show(overlays.active_dialog, overlays.dialog, folder, extension);
}

void App::askNewFolder(const std::string& folder) { dialogs::NewFolderDialog::show(overlays.active_dialog, overlays.dialog, folder); }

namespace {

// Whether the tree lists what is inside `folder`: its root or one of its
// folders. A note made from the palette goes to the actors or locations
// folder, which the Files tree does not show.
bool treeShows(const ui::FileTree& tree, std::string_view folder) {
  if (tree.rootPath().empty()) return false;
  if (folder == tree.rootPath()) return true;
  return std::ranges::any_of(tree.entries(), [&](const ui::FileTree::Entry& e) { return e.isDirectory && e.path == folder; });
}

}  // namespace

namespace {

// "Could not move NAME: REASON" for a CSV that stayed where it was.
std::string csvNotMovedText(const std::string& path, Error error) {
  return "Could not move " + std::string(file_ops::baseName(path)) + ": " +
         std::string(utils::describeFileError(error));
}

void createNoteAt(const file_actions::Context& ctx, std::string_view folderName) {
  if (!ctx.project.root()) return;
  const std::string folder = config::files::joinPath({*ctx.project.root(), ".mirvel", folderName});
  (void)config::files::createDirectories(folder);
  dialogs::NewFileDialog::show(ctx.record, ctx.dialog, folder, ".md");
}

}  // namespace

namespace file_actions {

std::string_view newFileExtension(SidebarView view) noexcept { return view == SidebarView::files ? ".qorl" : ".md"; }

void createFileAtRoot(const Context& ctx) {
  if (ctx.tree.rootPath().empty()) return;
  dialogs::NewFileDialog::show(ctx.record, ctx.dialog, ctx.tree.rootPath(), newFileExtension(ctx.sidebar));
}

void createFolderAtRoot(const Context& ctx) {
  if (ctx.tree.rootPath().empty()) return;
  dialogs::NewFolderDialog::show(ctx.record, ctx.dialog, ctx.tree.rootPath());
}

void createFileInTreeSelection(const Context& ctx) {
  if (ctx.tree.rootPath().empty()) return;
  dialogs::NewFileDialog::show(ctx.record, ctx.dialog, ctx.tree.selectedParentPath(), newFileExtension(ctx.sidebar));
}

void createFolderInTreeSelection(const Context& ctx) {
  if (ctx.tree.rootPath().empty()) return;
  dialogs::NewFolderDialog::show(ctx.record, ctx.dialog, ctx.tree.selectedParentPath());
}

void createActor(const Context& ctx) { createNoteAt(ctx, "actors"); }
void createLocation(const Context& ctx) { createNoteAt(ctx, "locations"); }

}  // namespace file_actions

namespace dialog_answers {

// Overwrite replaces each target's CSV with the moved story's (one rename);
// any other answer leaves both files as they are.
AnswerOutcome overwriteTranslations(const file_actions::Context& ctx, const DialogResult& answer) {
  if (!isButton(answer, ui::DialogButton::overwrite)) return AnswerOutcome::ignored;
  const auto* record = ctx.record.as<dialogs::OverwriteTranslationsPayload>();
  if (!record) return AnswerOutcome::acted;
  const auto moves = record->moves;
  bool moved = false;
  for (const auto& [from, to] : moves) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      ctx.notice(csvNotMovedText(from, utils::errorFromErrno(errno)));
      continue;
    }
    ctx.follow_moved_path(from, to);
    moved = true;
  }
  if (moved) {
    if (const ui::TabBar::Tab* active = ctx.tabs.active()) ctx.locale.setActiveTab(active->id);
    ctx.tree.reloadPreservingState();
    ctx.take_own_file_changes();
  }
  return AnswerOutcome::acted;
}

AnswerOutcome newFile(const file_actions::Context& ctx, const DialogResult& answer) {
  const std::string* text = typedText(answer);
  if (!text) return AnswerOutcome::ignored;
  const auto* record = ctx.record.as<dialogs::NewFilePayload>();
  if (!record) return AnswerOutcome::acted;
  const dialogs::NewFilePayload payload = *record;
  const std::string name = file_ops::newFileName(*text, payload.extension);
  const std::string path = file_ops::join(payload.folder, name);
  if (auto made = file_ops::createExclusive(path); !made) {
    ctx.notice(file_ops::notCreatedText(name, made.error()));
    return AnswerOutcome::acted;
  }
  // The program's own file: never a change from outside.
  ctx.take_own_file_changes();
  if (!treeShows(ctx.tree, payload.folder)) {
    ctx.open_file(path);
  } else if (auto entry = ctx.tree.insertEntry(name, payload.folder, false)) {
    const std::string opened(*entry);
    ctx.open_file(opened);
  }
  return AnswerOutcome::acted;
}

AnswerOutcome newFolder(const file_actions::Context& ctx, const DialogResult& answer) {
  const std::string* text = typedText(answer);
  if (!text) return AnswerOutcome::ignored;
  const auto folder = payloadText(ctx.record, &dialogs::NewFolderPayload::folder);
  if (!folder) return AnswerOutcome::acted;
  if (::mkdir(file_ops::join(*folder, *text).c_str(), 0777) != 0) {
    ctx.notice(file_ops::notCreatedText(*text, utils::errorFromErrno(errno)));
    return AnswerOutcome::acted;
  }
  if (treeShows(ctx.tree, *folder)) (void)ctx.tree.insertEntry(*text, *folder, true);
  return AnswerOutcome::acted;
}

}  // namespace dialog_answers

void App::revealPath(const std::string& path) {
  // The file manager is started without waiting for it; what can be known
  // here is whether the opener exists at all.
  if (!programInPath("xdg-open")) {
    overlays.notices.show("Revealing needs xdg-open, which is not installed.");
    return;
  }
  auto folder = file_ops::folderOfContext(path);
  if (!folder) return;
  const std::string shown = folder->empty() ? "/" : *folder;
  host->revealFolder(shown, [outcome = reveal_outcome, shown](Result<int> status) {
    if (status && *status == 0) return;
    std::string text = "Could not show " + shown + " in the file manager: ";
    if (!status) {
      text += "xdg-open could not be run: " + std::string(describeError(status.error())) + ".";
    } else {
      text += "xdg-open ended with status " + std::to_string(*status) + ".";
    }
    std::lock_guard lock(outcome->mutex);
    outcome->failure = std::move(text);
  });
}

void App::takeRevealOutcome() {
  std::optional<std::string> failure;
  {
    std::lock_guard lock(reveal_outcome->mutex);
    failure = std::exchange(reveal_outcome->failure, std::nullopt);
  }
  if (failure) overlays.notices.show(std::move(*failure));
}

void App::followMovedPath(const std::string& from, const std::string& to) {
  navigation.followMove(from, to);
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
  follow(views.story.file_path);
  follow(views.test.file);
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
    bookmarks.followRename(tab.id, moved);
    if (auto node = gutter_diffs.extract(tab.id); !node.empty()) {
      node.key() = moved;
      gutter_diffs.insert(std::move(node));
    }
    tab.id = moved;
    if (tab.id == to) tab.title = std::string(file_ops::baseName(to));
    if (tabs.bar().active == i) activeMoved = true;
  }
  if (activeMoved) {
    if (code_editor) code_editor->setPath(tabs.active()->id);
    // The locale panel counts the file under its new name, with the CSV that
    // name has (or none), as after a change of tab.
    views.locale.setActiveTab(tabs.active()->id);
  }
}

bool App::moveFileWithTranslations(const std::string& from, const std::string& to) {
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
      translations_to_ask.emplace_back(fromCsv, toCsv);
    } else {
      overlays.notices.show(csvNotMovedText(fromCsv, moved.error()));
    }
  }
  followMovedPath(from, to);
  return true;
}

void App::askOverwriteTranslations() {
  if (translations_to_ask.empty()) return;
  dialogs::OverwriteTranslationsPayload payload{std::exchange(translations_to_ask, {})};
  overlays.dialog.reset();
  overlays.dialog.layout = ui::Dialog::Layout::message;
  overlays.dialog.title = payload.moves.size() == 1
                     ? std::string(file_ops::baseName(payload.moves.front().second)) + " already exists."
                     : std::to_string(payload.moves.size()) + " translation files already exist.";
  for (const auto& [from, to] : payload.moves) {
    overlays.dialog.lines.push_back({"Overwrite " + project.shownPath(to) + " with " + project.shownPath(from) + "?"});
  }
  // Return keeps the file at the target: Cancel comes first.
  overlays.dialog.buttons = {ui::DialogButton::cancel, ui::DialogButton::overwrite};
  overlays.dialog.visible = true;
  overlays.active_dialog.set(dialogs::Kind::overwrite_translations, std::move(payload));
  overlays.dialog_result = {};
}

void App::performFileMove(const std::string& folder) {
  std::vector<std::string> paths;
  for (const std::size_t index : views.file_tree.selection()) {
    if (index < views.file_tree.entries().size()) paths.push_back(views.file_tree.entries()[index].path);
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
    views.file_tree.reloadPreservingState();
    takeOwnFileChanges();
  }
  askOverwriteTranslations();
}

}  // namespace app
