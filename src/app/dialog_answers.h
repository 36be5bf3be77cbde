// The answers to the modal questions. Each kind of question has its answer
// beside the code that asks it; `App::checkDialogResult`
// (app/dialog_results.cpp) finds the answer by the open record's kind and
// calls it with what it works with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/dialog_input.h"
#include "dialogs/active_dialog.h"

namespace editor {
class CodeEditor;
}
namespace platform {
class Host;
}
namespace ui {
class TabBar;
}
namespace updates {
struct UpdateAvailable;
}

namespace app {

class Documents;
class Quitting;
class NavigationStack;
class TabManager;
class WindowLayout;
struct FileCommands;
struct SymbolRenameContext;

// What carrying out an answer did to the question's record: nothing (the
// record goes only when the dialog has closed), acted on it (the record goes,
// unless the answer opened another question), or keeps it for a later step.
enum class AnswerOutcome : std::uint8_t { ignored, acted, keep };

namespace dialog_answers {

// Reading an answer.
inline bool isButton(const DialogResult& r, ui::DialogButton b) {
  return r.kind == DialogResult::Kind::button && r.button == b;
}
// The typed text, none when the answer is not text or the text is empty.
inline const std::string* typedText(const DialogResult& r) {
  return r.kind == DialogResult::Kind::text && !r.text.empty() ? &r.text : nullptr;
}
// A copy of one text of the record's payload; none when the record holds
// another payload.
template <class T>
std::optional<std::string> payloadText(dialogs::ActiveDialog& record, std::string T::*field) {
  const T* payload = record.as<T>();
  return payload ? std::optional<std::string>(payload->*field) : std::nullopt;
}

// One answer per kind of question, each in the file that asks it, taking
// the records and calls it uses (or the context of the commands that ask
// it, app/command_contexts.h); `App::checkDialogResult` hands them over.
// Closing a tab over unsaved changes is the open documents'
// (app/documents.h), the name and overwrite questions of the file actions
// are the file actions' (app/file_actions.h).
// Yes to "No project found. Create a new mirvel?": `create` is the folder to
// make a project of (named like the folder).
AnswerOutcome createProject(dialogs::ActiveDialog& record, const DialogResult& answer,
                            std::optional<std::string>& create);  // app/project.cpp
// The new project's name: the record keeps it and waits for the folder, and
// the answer is `keep` exactly when the folder picker is to be shown.
AnswerOutcome projectName(dialogs::ActiveDialog& record, const DialogResult& answer);  // app/project.cpp
AnswerOutcome symbolRename(dialogs::ActiveDialog& record, const SymbolRenameContext& rename,
                           const DialogResult& answer);  // app/actions_symbols.cpp
// A line number typed for "Go to line:" (`WindowLayout::goToLine`).
AnswerOutcome goToLine(WindowLayout& layout, const DialogResult& answer);  // app/actions_edit.cpp
// A chosen row of a location list (references, bookmarks): its place in
// `editor`, the place left recorded in `navigation`.
AnswerOutcome locationList(dialogs::ActiveDialog& record, NavigationStack& navigation, Documents& documents,
                           editor::CodeEditor& editor, WindowLayout& layout,
                           const DialogResult& answer);  // app/location_list.cpp
// Yes to the delete question: the file or folder goes, with its tabs.
AnswerOutcome confirmDelete(FileCommands& c, const DialogResult& answer);  // app/actions_file.cpp
// The new name for "Rename:": the file moves with its translations.
AnswerOutcome renameFile(FileCommands& c, const DialogResult& answer);  // app/actions_file.cpp
// Download opens the release's page; Skip This Version records the version
// in the settings and sets `settingsChanged`, for the settings to be written.
AnswerOutcome updateAvailable(const std::optional<updates::UpdateAvailable>& offered, platform::Host& host,
                              const DialogResult& answer, bool& settingsChanged);  // app/update_offer.cpp
// Save writes every modified tab (Documents::saveModified); the window
// closes (Quitting::close) unless one of them stayed modified.
AnswerOutcome quitUnsaved(const ui::TabBar& bar, Quitting& quitting, Documents& documents,
                          const DialogResult& answer);  // app/quitting.cpp

// The location list's highlighted row changed: its preview in `dialog` shows
// that row's lines, from the open tab's buffer where the file is open
// (app/location_list.cpp).
void refreshLocationPreview(dialogs::ActiveDialog& record, ui::Dialog& dialog, TabManager& tabs);

}  // namespace dialog_answers
}  // namespace app
