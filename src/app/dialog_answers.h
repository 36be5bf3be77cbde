// Reading the modal dialog's answer, for the continuations that questions
// are asked with (dialogs::ActiveDialog::ask), and the location list's
// preview.
#pragma once

#include <optional>
#include <string>

#include "app/dialog_input.h"
#include "dialogs/active_dialog.h"

namespace app {

class TabManager;

namespace dialog_answers {

// Reading an answer.
inline bool isButton(const DialogResult& r, ui::DialogButton b) {
  return r.kind == DialogResult::Kind::button && r.button == b;
}
// The typed text, none when the answer is not text or the text is empty.
inline const std::string* typedText(const DialogResult& r) {
  return r.kind == DialogResult::Kind::text && !r.text.empty() ? &r.text : nullptr;
}
// A copy of one text of what the open question is about (its subject); none
// when the record holds a subject of another type.
template <class T>
std::optional<std::string> payloadText(dialogs::ActiveDialog& record, std::string T::*field) {
  const T* payload = record.as<T>();
  return payload ? std::optional<std::string>(payload->*field) : std::nullopt;
}

// The location list's highlighted row changed: its preview in `dialog` shows
// that row's lines, from the open tab's buffer where the file is open
// (app/location_list.cpp).
void refreshLocationPreview(dialogs::ActiveDialog& record, ui::Dialog& dialog, TabManager& tabs);

}  // namespace dialog_answers
}  // namespace app
