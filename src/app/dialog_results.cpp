// Carrying out the modal dialog's answer, once a frame, for whatever the open
// record asked about. The answers themselves sit beside their questions; this
// file only finds them by the record's kind and hands each what it uses.
#include <utility>

#include "app/app.h"
#include "app/dialog_answers.h"
#include "app/file_actions.h"
#include "app/file_ops.h"

namespace app {

using dialogs::Kind;

AnswerOutcome App::carryOutAnswer(dialogs::Kind kind, const DialogResult& answer) {
  namespace answers = dialog_answers;
  // Whatever a story save's answer is, its record goes (unless the answer
  // opened the next question: Save As onto a changed file).
  const auto storySave = [](auto&& carryOut) {
    carryOut();
    return AnswerOutcome::acted;
  };
  switch (kind) {
    case Kind::create_project: {
      std::optional<std::string> folder;
      const AnswerOutcome outcome = answers::createProject(overlays.active_dialog, answer, folder);
      if (folder) projects.createAndLoad(*folder, file_ops::baseName(*folder));
      return outcome;
    }
    case Kind::project_name: {
      const AnswerOutcome outcome = answers::projectName(overlays.active_dialog, answer);
      if (outcome == AnswerOutcome::keep) projects.showFolderPicker();
      return outcome;
    }
    case Kind::new_file: return file_actions.answerNewFile(answer);
    case Kind::new_folder: return file_actions.answerNewFolder(answer);
    case Kind::overwrite_translations: return file_actions.answerOverwriteTranslations(answer);
    case Kind::unsaved_changes: return documents.answerUnsavedChanges(answer);
    case Kind::go_to_line: return answers::goToLine(window_layout, answer);
    case Kind::location_list:
      return answers::locationList(overlays.active_dialog, navigation, documents, *code_editor, window_layout, answer);
    case Kind::load_save: return storySave([&] { story_state::answerLoadSave(story_saving, answer); });
    case Kind::save_state_as: return storySave([&] { story_state::answerSaveStateAs(story_saving, answer); });
    case Kind::overwrite_save: return storySave([&] { story_state::answerOverwriteSave(story_saving, answer); });
    case Kind::confirm_delete: return answers::confirmDelete(file_commands, answer);
    case Kind::rename_file: return answers::renameFile(file_commands, answer);
    case Kind::symbol_rename:
      return answers::symbolRename(overlays.active_dialog, symbolRenaming(symbol_commands), answer);
    case Kind::external_change:
      return documents.answerOutsideChange(answer);
    case Kind::update_available: {
      bool settingsChanged = false;
      const AnswerOutcome outcome = answers::updateAvailable(update_offer.offered(), *host, answer, settingsChanged);
      if (settingsChanged) settings_persistence.persist();
      return outcome;
    }
    case Kind::quit_unsaved: return answers::quitUnsaved(tabs.bar(), quitting, documents, answer);
    // The kinds whose dialogs only tell something (a message, about, the
    // registers) have no answer to carry out.
    default: return AnswerOutcome::ignored;
  }
}

void App::checkDialogResult() {
  // A location list whose highlighted row changed shows that row's lines.
  if (overlays.active_dialog.kind() == Kind::location_list && overlays.dialog.preview_stale) dialog_answers::refreshLocationPreview(overlays.active_dialog, overlays.dialog, tabs);
  if (!overlays.dialog_result.ready) return;
  const DialogResult answer = std::exchange(overlays.dialog_result, DialogResult{});
  const Kind kind = overlays.active_dialog.kind();
  const AnswerOutcome outcome = carryOutAnswer(kind, answer);

  if (outcome == AnswerOutcome::keep) return;
  // Release the record, unless carrying out the answer opened another question.
  if (overlays.active_dialog.kind() != kind) return;
  if (outcome == AnswerOutcome::acted || !overlays.dialog.visible) overlays.active_dialog.deinit();
}

}  // namespace app
