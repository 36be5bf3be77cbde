// The record of the open modal dialog. A question is asked where it arises:
// the asker builds what it shows (`Question`: title, lines, rows, buttons,
// field) and gives what it is about and what happens with its answer (the
// continuation). The record holds both until the answer comes, so no list of
// questions meets their answers elsewhere, and a new question touches only
// the file that asks it. The dialogs that only tell something (About, the
// registers) keep a kind of their own. Opening another dialog frees the old
// subject and continuation first. This file also builds the location list's
// preview and the registers dialog.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// What the open dialog is: nothing, a question asked with what its answer
// does, or one of the dialogs that only tell something and wait for no
// answer. A question's own kind is never named here: the code that asks it
// builds what it shows and says what its answer does.
enum class Kind : std::uint8_t {
  none = 0,
  question = 1,
  about = 2,
  registers = 3,
};

// What a question shows, built where it is asked. The dialog draws it and
// takes its keys and clicks by its layout alone.
struct Question {
  ui::Dialog::Layout layout = ui::Dialog::Layout::message;
  std::string title;                      // the question, a prompt's label or a list's heading
  std::vector<ui::Dialog::Line> lines;    // what it is about, under the title
  std::vector<ui::Dialog::Row> rows;      // a list's rows
  std::vector<ui::DialogButton> buttons;  // a prompt shows OK and Cancel
  // Return's answer in a message with buttons; none: the first button.
  std::optional<ui::DialogButton> enter_button;
  std::string field;  // the text a prompt's field starts with, the cursor after it

  // A prompt: `title` above the field holding `field`, OK and Cancel.
  static Question prompt(std::string title, std::string field = {});
  // A message: `title` with `buttons`.
  static Question message(std::string title, std::vector<ui::DialogButton> buttons);

  // Fills `dialog`, emptied first, with what the question shows, the first
  // row of a location list highlighted, and shows it.
  void showIn(ui::Dialog& dialog) &&;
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

class ActiveDialog {
 public:
  // Which question the record holds: taken when it is asked, it stays its
  // own until the record is freed or another question replaces it.
  using Ticket = std::size_t;

  Kind kind() const noexcept { return kind_; }
  // What the open question is about, as its asker gave it (the locations of
  // a list, the tab a question is about); none of another type.
  template <typename T>
  T* as() noexcept {
    return std::any_cast<T>(&subject_);
  }
  template <typename T>
  const T* as() const noexcept {
    return std::any_cast<T>(&subject_);
  }
  // Whether the record still holds the question asked with `ticket`.
  bool holds(Ticket ticket) const noexcept { return kind_ != Kind::none && asked_ == ticket; }

  // Frees the subject and the continuation; the record is `none` afterwards.
  void deinit() noexcept {
    subject_.reset();
    on_answer_ = nullptr;
    kind_ = Kind::none;
    ++asked_;
  }
  // A dialog that only tells something, without data.
  void setKind(Kind kind) noexcept {
    deinit();
    kind_ = kind;
  }
  // A question: what it shows goes into `dialog`, which opens; the record
  // holds what it is about (any copyable value, or nothing) and what
  // happens with its answer (nothing: the answer only closes it).
  Ticket ask(ui::Dialog& dialog, Question question, OnAnswer on_answer, std::any subject = {}) {
    deinit();
    std::move(question).showIn(dialog);
    kind_ = Kind::question;
    subject_ = std::move(subject);
    on_answer_ = std::move(on_answer);
    return asked_;
  }

  // Carries out the dialog's answer with the question's continuation (none:
  // ignored). The record goes when the answer acted on it or the dialog has
  // closed, unless the answer asked another question or keeps the record.
  void answer(const DialogResult& answer, bool dialog_open);

 private:
  Kind kind_ = Kind::none;
  std::any subject_;
  OnAnswer on_answer_;
  std::size_t asked_ = 0;  // counts the questions asked and records freed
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
