/*
 * Answers come in through ActiveDialog::answer, which runs the continuation stored when the
 * question was asked and then frees the record, keeps it, or leaves it to whatever the
 * continuation opened. What a question shows is moved into the ui::Dialog by showIn, after a
 * reset. The location list's preview is a window of lines around the selected location, copied
 * from an open tab or read from disk in chunks. The registers dialog is built as plain lines, with
 * control bytes made visible and long texts cut.
 */
#include "dialogs/active_dialog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace dialogs {

namespace {

// Reads lines [first, first + count) of a file, splitting at line feeds and
// dropping a carriage return before one; stops reading after the last wanted
// line. False when the file cannot be read.
bool readFileLines(const std::string& path, std::size_t first, std::size_t count,
                   std::array<std::string, ui::Dialog::kPreviewLines>& out, std::size_t& got) {
  // Text is appended to `out`, so its strings must come in empty, and `count` may not exceed the
  // array's size.
  got = 0;
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  std::array<char, 16384> chunk;
  std::size_t line = 0;
  const std::size_t end = first + count;
  while (line < end) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (n == 0) {
      if (std::ferror(file.get())) {
        got = 0;
        return false;
      }
      break;
    }
    std::size_t start = 0;
    while (start < n && line < end) {
      const char* nl = static_cast<const char*>(std::memchr(chunk.data() + start, '\n', n - start));
      const std::size_t stop = nl ? static_cast<std::size_t>(nl - chunk.data()) : n;
      // A line longer than one chunk arrives in pieces: without a line feed the piece is appended
      // and `line` stays, so the next chunk continues the same entry.
      if (line >= first) out[line - first].append(chunk.data() + start, stop - start);
      if (!nl) {
        start = n;
        break;
      }
      if (line >= first) {
        std::string& text = out[line - first];
        // Checked on the gathered text, not the chunk, so a carriage return that ended the
        // previous chunk is found too.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        got = line - first + 1;
      }
      ++line;
      start = stop + 1;
    }
  }
  // The last line has no line feed after it.
  if (line < end && line >= first) {
    std::string& text = out[line - first];
    if (!text.empty() && text.back() == '\r') text.pop_back();
    got = line - first + 1;
  }
  return true;
}

}  // namespace

// --- location list ---------------------------------------------------------------

void LocationListDialog::freePreview(ui::Dialog& dialog) noexcept {
  for (auto& p : dialog.preview) p.clear();
  dialog.preview_first_line = 0;
  dialog.preview_count = 0;
  dialog.preview_highlight.reset();
}

void LocationListDialog::updatePreview(ui::Dialog& dialog, const OpenTabLookup& openTab) const {
  freePreview(dialog);
  // Cleared before the early return, so a selection without a location counts as handled too.
  dialog.preview_stale = false;
  if (!dialog.selected_row || *dialog.selected_row >= locations.size()) return;
  const Location& at = locations[*dialog.selected_row];
  // Signed: a malformed 1-based line 0 gives target -1 and previews from line 0.
  const std::int64_t target = static_cast<std::int64_t>(at.line) - (one_based ? 1 : 0);
  const std::int64_t first = std::max<std::int64_t>(target - 2, 0);
  const auto start = static_cast<std::size_t>(first);
  std::size_t count = 0;
  if (const core::TextBuffer* lines = openTab ? openTab(at.path) : nullptr) {
    const std::size_t total = lines->lineCount();
    for (std::size_t i = start; i < total && count < ui::Dialog::kPreviewLines; ++i, ++count) {
      dialog.preview[count].assign(lines->line(i));
    }
  } else if (!readFileLines(at.path, start, ui::Dialog::kPreviewLines, dialog.preview, count)) {
    // A read that fails midway may have left text in the preview's strings.
    freePreview(dialog);
    return;
  }
  for (std::size_t i = count; i < ui::Dialog::kPreviewLines; ++i) dialog.preview[i].clear();
  dialog.preview_first_line = start;
  dialog.preview_count = count;
  const std::int64_t highlight = target - first;
  // Target -1 gives highlight -1, and a target past the end of the text gives one not below
  // `count`; neither highlights a row.
  if (highlight >= 0 && static_cast<std::size_t>(highlight) < count) {
    dialog.preview_highlight = static_cast<std::size_t>(highlight);
  }
}

// --- the answer ---------------------------------------------------------------------

void ActiveDialog::answer(const DialogResult& answer, bool dialog_open) {
  // The continuation is taken out of the record while it runs: it may ask
  // the next question, which replaces it.
  OnAnswer on_answer = std::move(on_answer_);
  // A moved-from function is in an unspecified state, so it is emptied explicitly.
  on_answer_ = nullptr;
  const std::size_t asked = asked_;
  const AnswerOutcome outcome = on_answer ? on_answer(answer) : AnswerOutcome::ignored;
  // ask, setKind and deinit all raise asked_, so a changed count means the record is no longer
  // this question's and must not be freed or refilled here.
  if (asked_ != asked) return;  // the answer asked another question (or freed the record)
  if (outcome == AnswerOutcome::acted || (outcome == AnswerOutcome::ignored && !dialog_open)) {
    deinit();
    return;
  }
  // Kept, or ignored with the dialog still open: the continuation goes back for the next answer.
  on_answer_ = std::move(on_answer);
}

// --- questions -----------------------------------------------------------------------

Question Question::prompt(std::string title, std::string field) {
  Question q;
  q.layout = ui::Dialog::Layout::prompt;
  q.title = std::move(title);
  q.buttons = {ui::DialogButton::ok, ui::DialogButton::cancel};
  q.field = std::move(field);
  return q;
}

Question Question::message(std::string title, std::vector<ui::DialogButton> buttons) {
  Question q;
  q.title = std::move(title);
  q.buttons = std::move(buttons);
  return q;
}

void Question::showIn(ui::Dialog& dialog) && {
  dialog.reset();
  dialog.layout = layout;
  dialog.title = std::move(title);
  dialog.lines = std::move(lines);
  dialog.rows = std::move(rows);
  dialog.buttons = std::move(buttons);
  dialog.enter_button = enter_button;
  if (!field.empty()) dialog.input.setText(field);
  if (layout == ui::Dialog::Layout::location_list) dialog.selected_row = 0;
  dialog.show();
}

// --- registers -------------------------------------------------------------------------

std::string RegistersDialog::formatLine(char name, std::string_view content) {
  std::string line;
  // The loop's last pass starts at 83 bytes at most and adds up to two, then "..." makes 88, which
  // is kLineLimit + 4.
  line.reserve(kLineLimit + 4);
  line.push_back('"');
  line.push_back(name);
  line.append("   ");
  std::size_t i = 0;
  for (; i < content.size() && line.size() < kLineLimit; ++i) {
    // Unsigned, since bytes from 0x80 up would be negative where char is signed and pass for
    // control bytes.
    const auto b = static_cast<unsigned char>(content[i]);
    if (b == '\n') {
      line.append("^J");
    } else if (b < 0x20 && b != '\t') {
      line.push_back('^');
      // Escape, 0x1B, becomes 0x5B and shows as "^[".
      line.push_back(static_cast<char>(b + 0x40));
    } else {
      line.push_back(static_cast<char>(b));
    }
  }
  if (i < content.size()) line.append("...");
  return line;
}

void RegistersDialog::show(ActiveDialog& active, ui::Dialog& dialog, const Lookup& lookup) {
  // Frees any earlier question first, so its continuation can't receive this dialog's answer.
  active.setKind(Kind::registers);
  dialog.reset();
  dialog.title = "Registers";
  dialog.lines.push_back({"Registers", 0, true});
  for (const char name : kOrder) {
    const auto content = lookup ? lookup(name) : std::nullopt;
    if (!content || content->empty()) continue;
    dialog.lines.push_back({formatLine(name, *content), 0, false});
  }
  // Only the heading is there: every register was empty or there was no lookup.
  if (dialog.lines.size() == 1) dialog.lines.push_back({"(no registers)", 0, false});
  dialog.layout = ui::Dialog::Layout::lines;
  dialog.show();
}

}  // namespace dialogs
