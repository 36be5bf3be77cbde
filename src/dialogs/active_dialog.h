// What the open modal dialog is about: a kind, the data the shell needs when
// the dialog is answered (the folder for a new file, the locations of a list)
// and, for a question, what happens with its answer: the continuation the
// code that asked it gave with the question (`ask`). The record holds it until
// the answer comes, so no list of questions meets their answers elsewhere.
// Kinds are numbered as the shell numbers all of its dialogs; this file builds the
// new-file, new-folder, location-list and registers dialogs, and the shell adds
// the payloads of the others. Opening another dialog frees the old payload
// and continuation first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/text_buffer.h"
#include "ui/dialog.h"

namespace dialogs {

// The answer of the modal dialog, held until the next update takes it.
struct DialogResult {
  enum class Kind : std::uint8_t { cancelled = 0, button = 1, text = 2, row = 3 };
  Kind kind = Kind::cancelled;
  ui::DialogButton button = ui::DialogButton::ok;
  std::string text;  // a copy of the field, so reopening the dialog cannot change it
  std::size_t row = 0;
  bool ready = false;
};

// What carrying out an answer did to the question's record: nothing (the
// record goes only when the dialog has closed), acted on it (the record goes,
// unless the answer opened another question), or keeps it for a later step.
enum class AnswerOutcome : std::uint8_t { ignored, acted, keep };

// What happens with a question's answer: given by the code that asks it,
// held by the record until the answer comes. Move-only, so it may own what
// the question is about.
using OnAnswer = std::move_only_function<AnswerOutcome(const DialogResult&)>;

enum class Kind : std::uint8_t {
  none = 0,
  about = 1,
  create_project = 2,
  project_name = 3,
  new_file = 4,
  new_folder = 5,
  unsaved_changes = 6,
  go_to_line = 7,
  location_list = 8,
  load_save = 9,
  save_state_as = 10,
  confirm_delete = 11,
  rename_file = 12,
  symbol_rename = 13,
  external_change = 14,
  registers = 15,
  update_available = 16,
  quit_unsaved = 17,  // "Some files have unsaved changes." before the program ends
  overwrite_save = 18,  // a story save changed on disk since it was loaded or written
  overwrite_translations = 19,  // a moved story's CSV would replace one at the target
};

struct NewFilePayload {
  std::string folder;
  std::string extension;  // ".qorl" or ".md", added when the name has none
};

struct NewFolderPayload {
  std::string folder;
};

// Finds the text buffer of the tab whose id is the path; none when it is not
// open. The shell passes it, as the tab bar's per-tab data is opaque here.
using OpenTabLookup = std::function<const core::TextBuffer*(std::string_view path)>;

class LocationListDialog {
 public:
  struct Location {
    std::string path;
    std::size_t line = 0;
    std::size_t column = 0;
  };

  std::vector<Location> locations;
  bool one_based = true;  // the locations' line numbers count from 1

  // Fills the dialog's preview with up to five lines around the selected
  // location's line (two before it), from the open tab's text when there is one,
  // else from the file on disk; an unreadable file gives an empty preview.
  void updatePreview(ui::Dialog& dialog, const OpenTabLookup& openTab) const;
  static void freePreview(ui::Dialog& dialog) noexcept;
};

struct RegistersPayload {};

// "This file has unsaved changes." and "This file has been modified
// externally.": the tab's id (its index can change while the question is open).
struct UnsavedChangesPayload {
  std::string tab_id;
};

// "Project name:", then the folder picker: the name once given.
struct ProjectNamePayload {
  std::string name;
  bool awaiting_folder = false;
};

// "No project found. Create a new mirvel?": the path as the user gave it.
struct CreateProjectPayload {
  std::string path;
};

// "Load Save": the save file of each row, in row order; empty for the first
// row, which starts the story as written.
struct LoadSavePayload {
  std::vector<std::string> paths;
};

// "This save changed on disk since it was loaded.": the save to write.
struct OverwriteSavePayload {
  std::string path;
};

// "... already exists.": the moved stories' CSV files (from, to) that would
// replace the ones at the target.
struct OverwriteTranslationsPayload {
  std::vector<std::pair<std::string, std::string>> moves;
};

// "Delete ...?": the path as the file menu named it.
struct ConfirmDeletePayload {
  std::string path;
};

// "Rename:": the path being renamed.
struct RenameFilePayload {
  std::string old_path;
};

// "Rename symbol:": the name being replaced.
struct SymbolRenamePayload {
  std::string old_name;
};

class ActiveDialog {
 public:
  using Payload = std::variant<std::monostate, NewFilePayload, NewFolderPayload, LocationListDialog, RegistersPayload,
                               UnsavedChangesPayload, ProjectNamePayload, CreateProjectPayload, ConfirmDeletePayload,
                               RenameFilePayload, SymbolRenamePayload, LoadSavePayload, OverwriteSavePayload,
                               OverwriteTranslationsPayload>;

  Kind kind() const noexcept { return kind_; }
  Payload& payload() noexcept { return payload_; }
  const Payload& payload() const noexcept { return payload_; }
  template <typename T>
  T* as() noexcept {
    return std::get_if<T>(&payload_);
  }

  // Frees the payload and the continuation; the record is `none` afterwards.
  void deinit() noexcept {
    payload_.emplace<std::monostate>();
    on_answer_ = nullptr;
    kind_ = Kind::none;
    ++asked_;
  }
  // Frees the old payload and takes the new one (a dialog that only tells
  // something).
  template <typename T>
  T& set(Kind kind, T value) {
    deinit();
    T& stored = payload_.emplace<T>(std::move(value));
    kind_ = kind;
    return stored;
  }
  // A kind without data.
  void setKind(Kind kind) noexcept {
    deinit();
    kind_ = kind;
  }
  // A question: its kind, its data and what happens with its answer.
  template <typename T>
  T& ask(Kind kind, T value, OnAnswer on_answer) {
    T& stored = set(kind, std::move(value));
    on_answer_ = std::move(on_answer);
    return stored;
  }
  void ask(Kind kind, OnAnswer on_answer) {
    setKind(kind);
    on_answer_ = std::move(on_answer);
  }

  // Carries out the dialog's answer with the question's continuation (none:
  // ignored). The record goes when the answer acted on it or the dialog has
  // closed, unless the answer asked another question or keeps the record.
  void answer(const DialogResult& answer, bool dialog_open);

 private:
  Kind kind_ = Kind::none;
  Payload payload_;
  OnAnswer on_answer_;
  std::size_t asked_ = 0;  // counts the questions asked and records freed
};

struct NewFileDialog {
  // The prompt "New file name:" with OK and Cancel, the field emptied; the record
  // keeps copies of the folder and the default extension, and what happens
  // with the name typed.
  static void show(ActiveDialog& active, ui::Dialog& dialog, std::string_view folder, std::string_view extension,
                   OnAnswer on_answer = nullptr);
};

struct NewFolderDialog {
  static void show(ActiveDialog& active, ui::Dialog& dialog, std::string_view folder, OnAnswer on_answer = nullptr);
};

struct RegistersDialog {
  // The names in the order the dialog lists them.
  static constexpr std::string_view kOrder = "\"0123456789-abcdefghijklmnopqrstuvwxyz/";
  static constexpr std::size_t kLineLimit = 84;

  // A register's text, or none when it holds nothing.
  using Lookup = std::function<std::optional<std::string_view>(char name)>;

  // The line shown for one register: a double quote, its name, three spaces and
  // its text with line feeds as "^J" and other control bytes but tab as "^" and
  // the byte + 0x40, stopped once 84 bytes long with "..." when text was left.
  static std::string formatLine(char name, std::string_view content);
  // Opens the lines-only dialog "Registers": the heading, then a line per register
  // holding text, or "(no registers)".
  static void show(ActiveDialog& active, ui::Dialog& dialog, const Lookup& lookup);
};

}  // namespace dialogs
