// Carrying out the modal dialog's answer, once a frame, for whatever the open
// record asked about; and the question before the program ends.
#include <sys/stat.h>

#include <algorithm>

#include "app/app.h"
#include "app/file_ops.h"
#include "app/file_system.h"
#include "app/settings_persistence.h"
#include "app/symbol_rename.h"
#include "config/project.h"
#include "config/settings.h"
#include "log/log.h"

namespace app {

namespace {

using dialogs::Kind;
using ui::DialogButton;

// What an answer did to the record.
enum class Outcome : std::uint8_t { ignored, acted, keep };

bool anyModified(const ui::TabBar& bar) {
  return std::ranges::any_of(bar.tabs, [](const ui::TabBar::Tab& t) { return t.modified; });
}

bool isButton(const DialogResult& r, DialogButton b) {
  return r.kind == DialogResult::Kind::button && r.button == b;
}

const std::string* typedText(const DialogResult& r) {
  return r.kind == DialogResult::Kind::text && !r.text.empty() ? &r.text : nullptr;
}

// A copy of one text of the record's payload; none when the record holds
// another payload.
template <class T>
std::optional<std::string> payloadText(dialogs::ActiveDialog& record, std::string T::*field) {
  const T* payload = record.as<T>();
  return payload ? std::optional<std::string>(payload->*field) : std::nullopt;
}

}  // namespace

void App::requestQuit() {
  if (active_dialog.kind() == Kind::quit_unsaved && dialog.visible) return;
  if (!anyModified(tab_bar)) {
    running = false;
    return;
  }
  active_dialog.setKind(Kind::quit_unsaved);
  dialog.reset();
  dialog.title = "Some files have unsaved changes.";
  dialog.buttons = {DialogButton::save, DialogButton::close_without_saving, DialogButton::cancel};
  dialog.layout = ui::Dialog::Layout::message;
  dialog.visible = true;
  // An answer still waiting was meant for the question this one replaced.
  dialog_result = {};
}

void App::showNotice(std::string text) {
  active_dialog.deinit();
  dialog.reset();
  dialog.layout = ui::Dialog::Layout::message;
  dialog.title = std::move(text);
  dialog.buttons = {DialogButton::ok};
  dialog.visible = true;
  dialog_result = {};
}

void App::goToLineNumber(std::uint64_t n) {
  if (n == 0) return;
  editor::CodeEditor& ed = *code_editor;
  core::TextBuffer& buf = ed.buffer();
  const std::size_t lines = buf.lineCount();
  const std::size_t last = lines == 0 ? 0 : lines - 1;
  const std::size_t target = static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, last));
  if (lines > 0) ed.wrap.unfoldLineIfNeeded(target, buf.lines());
  core::Cursor& c = buf.primary();
  c.line = target;
  c.col = 0;
  if (lines > 0) {
    const std::string& text = buf.line(target);
    const std::size_t first = text.find_first_not_of(" \t");
    c.col = first == std::string::npos ? text.size() : first;
  }
  c.clearAnchor();
  c.goal_col.reset();
  ed.visual_goal_x.reset();
  centerPrimaryRow();
}

void App::checkDialogResult() {
  // 1. A location list whose highlighted row changed shows that row's lines.
  if (active_dialog.kind() == Kind::location_list && dialog.preview_stale) {
    if (const auto* list = active_dialog.as<dialogs::LocationListDialog>()) {
      list->updatePreview(dialog, [this](std::string_view path) -> const core::TextBuffer* {
        const auto index = tab_bar.findById(path);
        return index ? tabBuffer(*index) : nullptr;
      });
    }
  }
  if (!dialog_result.ready) return;
  const DialogResult answer = std::exchange(dialog_result, DialogResult{});
  const Kind kind = active_dialog.kind();
  Outcome outcome = Outcome::ignored;

  switch (kind) {
    case Kind::create_project:
      if (isButton(answer, DialogButton::yes)) {
        outcome = Outcome::acted;
        const auto path = payloadText(active_dialog, &dialogs::CreateProjectPayload::path);
        if (!path) break;
        active_dialog.deinit();
        config::Project::createProject(*path, file_ops::baseName(*path));
        loadProjectFolder(*path, *path);
      }
      break;
    case Kind::project_name:
      if (const std::string* text = typedText(answer)) {
        auto* pending = active_dialog.as<dialogs::ProjectNamePayload>();
        if (pending && !pending->awaiting_folder) {
          pending->name = *text;
          pending->awaiting_folder = true;
          showFolderPicker();
          outcome = Outcome::keep;
        }
      }
      break;
    case Kind::new_file:
      if (const std::string* text = typedText(answer)) {
        outcome = Outcome::acted;
        const auto* record = active_dialog.as<dialogs::NewFilePayload>();
        if (!record) break;
        const dialogs::NewFilePayload payload = *record;
        const std::string name = file_ops::newFileName(*text, payload.extension);
        const std::string path = file_ops::join(payload.folder, name);
        if (file_ops::createExclusive(path)) {
          if (auto entry = file_tree.insertEntry(name, payload.folder, false)) {
            const std::string opened(*entry);
            (void)openFileInTab(opened);
          }
        }
        outcome = Outcome::acted;
      }
      break;
    case Kind::new_folder:
      if (const std::string* text = typedText(answer)) {
        outcome = Outcome::acted;
        const auto folder = payloadText(active_dialog, &dialogs::NewFolderPayload::folder);
        if (!folder) break;
        if (::mkdir(file_ops::join(*folder, *text).c_str(), 0777) == 0) (void)file_tree.insertEntry(*text, *folder, true);
      }
      break;
    case Kind::unsaved_changes: {
      const bool save = isButton(answer, DialogButton::save);
      if (!save && !isButton(answer, DialogButton::close_without_saving)) break;
      outcome = Outcome::acted;
      // By id: the index it had when asked may name another tab by now.
      const auto id = payloadText(active_dialog, &dialogs::UnsavedChangesPayload::tab_id);
      const auto index = id ? tab_bar.findById(*id) : std::nullopt;
      if (!index) break;
      if (save) {
        const bool saved = saveTab(*index);
        refreshFileCache();
        file_system.last_external_poll_ms = frame_time_ms;
        // A failed save keeps the tab open with its edits.
        if (!saved || tab_bar.tabs[*index].modified) break;
      }
      forceCloseTabAt(*index);
      break;
    }
    case Kind::go_to_line:
      if (answer.kind == DialogResult::Kind::text) {
        if (auto n = file_ops::parseLineNumber(answer.text); n && *n >= 1) goToLineNumber(*n);
        outcome = Outcome::acted;
      }
      break;
    case Kind::location_list: {
      const auto* list = active_dialog.as<dialogs::LocationListDialog>();
      if (answer.kind != DialogResult::Kind::row || !list || answer.row >= list->locations.size()) break;
      outcome = Outcome::acted;
      const dialogs::LocationListDialog::Location at = list->locations[answer.row];
      active_dialog.deinit();
      const auto from = currentLocation();
      if (!openFileInTab(at.path)) break;
      if (from) navigation.pushCurrent(from->path, from->line, from->column);
      core::Cursor& c = code_editor->buffer().primary();
      c.line = at.line > 0 ? at.line - 1 : 0;
      c.col = at.column > 0 ? at.column - 1 : 0;
      c.clearAnchor();
      c.goal_col.reset();
      code_editor->visual_goal_x.reset();
      centerPrimaryRow();
      break;
    }
    case Kind::confirm_delete:
      if (isButton(answer, DialogButton::yes)) {
        outcome = Outcome::acted;
        const auto path = payloadText(active_dialog, &dialogs::ConfirmDeletePayload::path);
        if (!path) break;
        if (auto index = tab_bar.findById(*path)) forceCloseTabAt(*index);
        // The path itself: a link goes, never what it points to.
        if (file_ops::removePath(*path)) {
          file_tree.reloadPreservingState();
          takeOwnFileChanges();
        }
      }
      break;
    case Kind::rename_file:
      if (const std::string* text = typedText(answer)) {
        outcome = Outcome::acted;
        const auto old = payloadText(active_dialog, &dialogs::RenameFilePayload::old_path);
        const auto parent = old ? file_ops::parentOf(*old) : std::nullopt;
        if (!parent) break;
        const std::string renamed = file_ops::join(*parent, *text);
        if (!file_ops::renameNoReplace(*old, renamed)) break;
        followMovedPath(*old, renamed);
        file_tree.reloadPreservingState();
        takeOwnFileChanges();
      }
      break;
    case Kind::symbol_rename:
      if (const std::string* text = typedText(answer)) {
        outcome = Outcome::acted;
        if (const auto old = payloadText(active_dialog, &dialogs::SymbolRenamePayload::old_name)) {
          (void)renameSymbolEverywhere(*this, *old, *text);
        }
      }
      break;
    case Kind::external_change: {
      const bool reload = isButton(answer, DialogButton::reload_from_disk);
      if (!reload && !isButton(answer, DialogButton::save_to_disk)) break;
      outcome = Outcome::acted;
      const auto id = payloadText(active_dialog, &dialogs::UnsavedChangesPayload::tab_id);
      const auto index = id ? tab_bar.findById(*id) : std::nullopt;
      if (!index) break;
      if (reload) {
        reloadTabFromDisk(*index);
      } else {
        (void)saveTab(*index);
        refreshFileCache();
        file_system.last_external_poll_ms = frame_time_ms;
      }
      break;
    }
    case Kind::update_available:
      if (isButton(answer, DialogButton::download)) {
        outcome = Outcome::acted;
        if (!offered_update) break;
        // Only a secure web address, whatever the checker let through.
        const std::string& url = offered_update->url;
        if (!url.starts_with("https://")) {
          logging::scoped(logging::Scope::updates).warn("download address refused: ", url);
        } else if (auto r = host->openUrl(url); !r) {
          logging::scoped(logging::Scope::updates).warn("openURL failed: ", errorName(r.error()));
        }
      } else if (isButton(answer, DialogButton::skip_this_version)) {
        outcome = Outcome::acted;
        if (!offered_update) break;
        config::Settings::program.update_skipped_version = offered_update->version;
        settings_persistence::persistSettings(*this);
      }
      break;
    case Kind::quit_unsaved:
      if (isButton(answer, DialogButton::save)) {
        outcome = Outcome::acted;
        (void)saveModifiedTabs();
        // A failed save keeps the program running with the edits.
        if (!anyModified(tab_bar)) running = false;
      } else if (isButton(answer, DialogButton::close_without_saving)) {
        outcome = Outcome::acted;
        running = false;
      }
      break;
    default:
      // none, about, registers, and the kinds whose answers live elsewhere.
      break;
  }

  if (outcome == Outcome::keep) return;
  // Release the record, unless carrying out the answer opened another question.
  if (active_dialog.kind() != kind) return;
  if (outcome == Outcome::acted || !dialog.visible) active_dialog.deinit();
}

}  // namespace app
