// The answers to the modal questions. Each kind of question has its answer
// beside the code that asks it (a part's question, beside the part's other
// calls in app/wiring.cpp); `App::checkDialogResult`
// (app/dialog_results.cpp) finds the answer by the open record's kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/dialog_input.h"
#include "dialogs/active_dialog.h"

namespace app {

class App;
class TabManager;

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

// One answer per kind of question, each in the file that asks it.
AnswerOutcome createProject(App& app, const DialogResult& answer);  // app/project.cpp
AnswerOutcome projectName(App& app, const DialogResult& answer);    // app/project.cpp
AnswerOutcome newFile(App& app, const DialogResult& answer);        // app/file_actions.cpp
AnswerOutcome newFolder(App& app, const DialogResult& answer);      // app/file_actions.cpp
AnswerOutcome unsavedChanges(App& app, const DialogResult& answer);  // app/tab_effects.cpp
AnswerOutcome goToLine(App& app, const DialogResult& answer);       // app/actions_edit.cpp
AnswerOutcome locationList(App& app, const DialogResult& answer);   // app/wiring.cpp
AnswerOutcome loadSave(App& app, const DialogResult& answer);       // app/wiring.cpp (app/story_state.h)
AnswerOutcome saveStateAs(App& app, const DialogResult& answer);    // app/wiring.cpp (app/story_state.h)
AnswerOutcome overwriteSave(App& app, const DialogResult& answer);  // app/wiring.cpp (app/story_state.h)
AnswerOutcome confirmDelete(App& app, const DialogResult& answer);  // app/actions_file.cpp
AnswerOutcome renameFile(App& app, const DialogResult& answer);     // app/actions_file.cpp
AnswerOutcome overwriteTranslations(App& app, const DialogResult& answer);  // app/file_actions.cpp
AnswerOutcome symbolRename(App& app, const DialogResult& answer);   // app/actions_symbols.cpp
AnswerOutcome externalChange(App& app, const DialogResult& answer);  // app/external_changes.cpp
AnswerOutcome updateAvailable(App& app, const DialogResult& answer);  // app/update_offer.cpp
AnswerOutcome quitUnsaved(App& app, const DialogResult& answer);    // app/saving.cpp

// The location list's highlighted row changed: its preview in `dialog` shows
// that row's lines, from the open tab's buffer where the file is open
// (app/location_list.cpp).
void refreshLocationPreview(dialogs::ActiveDialog& record, ui::Dialog& dialog, TabManager& tabs);

}  // namespace dialog_answers
}  // namespace app
