// Carrying out the modal dialog's answer, once a frame, for whatever the open
// record asked about. The answers themselves sit beside their questions; this
// file only finds them by the record's kind.
#include <array>
#include <utility>

#include "app/app.h"
#include "app/dialog_answers.h"

namespace app {

namespace {

using dialogs::Kind;
using AnswerFn = AnswerOutcome (*)(App& app, const DialogResult& answer);

// The answer of each kind of question; none for the kinds whose dialogs only
// tell something (a message, about, the registers).
constexpr std::size_t kKindCount = static_cast<std::size_t>(Kind::overwrite_translations) + 1;

constexpr std::array<AnswerFn, kKindCount> answerTable() {
  std::array<AnswerFn, kKindCount> table{};
  const auto at = [&table](Kind kind) -> AnswerFn& { return table[static_cast<std::size_t>(kind)]; };
  at(Kind::create_project) = dialog_answers::createProject;
  at(Kind::project_name) = dialog_answers::projectName;
  at(Kind::new_file) = dialog_answers::newFile;
  at(Kind::new_folder) = dialog_answers::newFolder;
  at(Kind::unsaved_changes) = dialog_answers::unsavedChanges;
  at(Kind::go_to_line) = dialog_answers::goToLine;
  at(Kind::location_list) = dialog_answers::locationList;
  at(Kind::load_save) = dialog_answers::loadSave;
  at(Kind::save_state_as) = dialog_answers::saveStateAs;
  at(Kind::confirm_delete) = dialog_answers::confirmDelete;
  at(Kind::rename_file) = dialog_answers::renameFile;
  at(Kind::symbol_rename) = dialog_answers::symbolRename;
  at(Kind::external_change) = dialog_answers::externalChange;
  at(Kind::update_available) = dialog_answers::updateAvailable;
  at(Kind::quit_unsaved) = dialog_answers::quitUnsaved;
  at(Kind::overwrite_save) = dialog_answers::overwriteSave;
  at(Kind::overwrite_translations) = dialog_answers::overwriteTranslations;
  return table;
}

constexpr std::array<AnswerFn, kKindCount> kAnswers = answerTable();

}  // namespace

void App::showNotice(std::string text) {
  active_dialog.deinit();
  dialog.reset();
  dialog.layout = ui::Dialog::Layout::message;
  dialog.title = std::move(text);
  dialog.buttons = {ui::DialogButton::ok};
  dialog.visible = true;
  dialog_result = {};
}

void App::checkDialogResult() {
  // A location list whose highlighted row changed shows that row's lines.
  if (active_dialog.kind() == Kind::location_list && dialog.preview_stale) dialog_answers::refreshLocationPreview(active_dialog, dialog, tabs);
  if (!dialog_result.ready) return;
  const DialogResult answer = std::exchange(dialog_result, DialogResult{});
  const Kind kind = active_dialog.kind();
  const auto index = static_cast<std::size_t>(kind);
  const AnswerFn answerFn = index < kAnswers.size() ? kAnswers[index] : nullptr;
  const AnswerOutcome outcome = answerFn ? answerFn(*this, answer) : AnswerOutcome::ignored;

  if (outcome == AnswerOutcome::keep) return;
  // Release the record, unless carrying out the answer opened another question.
  if (active_dialog.kind() != kind) return;
  if (outcome == AnswerOutcome::acted || !dialog.visible) active_dialog.deinit();
}

}  // namespace app
