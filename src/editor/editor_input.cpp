// The editor's key and text input: the find bar, the completion popup, the vim
// layer and the plain editing keys, typed text with auto-closing pairs, and
// vertical moves by visual row.
#include <algorithm>
#include <cstdio>

#include "config/settings.h"
#include "core/input_helpers.h"
#include "core/utf8.h"
#include "editor/code_editor.h"
#include "input/key_dispatch.h"
#include "editor/vim/ex_commands.h"
#include "input/key_bindings.h"
#include "editor/vim/mapping.h"
#include "editor/vim/search.h"
#include "editor/vim/vim.h"

namespace editor {

namespace sc = input::scancode;

namespace {

constexpr std::uint16_t kScanJ = 13, kScanK = 14, kScanR = 21, kScanV = 25, kScanX = 27, kScanY = 28, kScanC = 6;
constexpr std::uint16_t kScanPageUp = sc::page_up, kScanPageDown = sc::page_down;

void reportInputError(const char* what, Error e) {
  std::fprintf(stderr, "%s error: error.%.*s\n", what, static_cast<int>(errorName(e).size()), errorName(e).data());
}

std::string indentUnit() { return std::string(config::Settings::program.tab_width, ' '); }

bool isArrow(std::uint16_t k) { return k == sc::left || k == sc::right || k == sc::up || k == sc::down; }

enum class PairKind { none, opening, closing, symmetric };
PairKind pairKind(char c) {
  switch (c) {
    case '(': case '{': case '[': return PairKind::opening;
    case ')': case '}': case ']': return PairKind::closing;
    case '"': case '\'': case '|': return PairKind::symmetric;
    default: return PairKind::none;
  }
}
char closerOf(char c) {
  for (const auto& p : core::input_handler::kAutoClosePairs) {
    if (p[0] == c) return p[1];
  }
  return c;
}

// Runs `edit` with cursor `i` as the primary one, then puts it back.
template <typename Edit>
void withWorkingCursor(core::TextBuffer& buf, std::size_t i, Edit edit) {
  auto& cs = buf.cursors.cursors;
  std::swap(cs[0], cs[i]);
  edit();
  std::swap(cs[0], cs[i]);
}

// Shifts every cursor except `working` for an edit that moved the text behind
// `old_pos` to `new_pos`.
void shiftOthers(core::TextBuffer& buf, std::size_t working, core::Position old_pos, core::Position new_pos) {
  auto& cs = buf.cursors.cursors;
  const core::Cursor keep = cs[working];
  cs.erase(cs.begin() + static_cast<std::ptrdiff_t>(working));
  core::input_handler::adjustUpperCursors(cs, old_pos, new_pos);
  cs.insert(cs.begin() + static_cast<std::ptrdiff_t>(working), keep);
}

// The end of the primary selection, or the cursor.
core::Position editEnd(const core::Cursor& c) {
  if (auto r = c.selectionRange()) return r->end();
  return c.position();
}

// One typed byte at the primary cursor when it has a selection: an opening or
// symmetric character wraps it, anything else replaces it. `grouped`: the
// caller already brackets the edit (a raise in between would split it).
Result<void> typeOverSelection(core::TextBuffer& buf, char byte, bool grouped = false) {
  const PairKind kind = pairKind(byte);
  if (kind == PairKind::opening || kind == PairKind::symmetric) {
    const auto range = *buf.primary().selectionRange();
    std::optional<std::string> text =
        buf.extractTextInternal(range.start_line, range.start_col, range.end_line, range.end_col);
    if (!text) return std::unexpected(Error::OutOfMemory);
    std::string wrapped;
    wrapped.reserve(text->size() + 2);
    wrapped.push_back(byte);
    wrapped.append(*text);
    wrapped.push_back(closerOf(byte));
    std::optional<core::UndoGroup> group;
    if (!grouped) group.emplace(buf);
    buf.deleteSelection();
    return buf.insertText(wrapped);
  }
  std::optional<core::UndoGroup> group;
  if (!grouped) group.emplace(buf);
  buf.deleteSelection();
  return buf.insertText(std::string_view(&byte, 1));
}

// Whether a double quote typed at `col` closes a string: the line holds an
// odd number of double quotes before it that no backslash escapes.
bool closesOpenString(std::string_view line, std::size_t col) {
  bool open = false;
  for (std::size_t i = 0; i < col && i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      open = !open;
    }
  }
  return open;
}

char charAt(const core::TextBuffer& buf, const core::Cursor& c) {
  if (c.line >= buf.lineCount()) return 0;
  const std::string_view l = buf.line(c.line);
  return c.col < l.size() ? l[c.col] : 0;
}

// One word to the right or left at one cursor (several-cursor moves).
void wordMove(const core::TextBuffer& buf, core::Cursor& c, bool right) {
  using core::utf8::isBlank;
  using core::utf8::isWordByte;
  c.goal_col.reset();
  if (c.line >= buf.lineCount()) return;
  const std::string_view l = buf.line(c.line);
  std::size_t col = std::min(c.col, l.size());
  if (right) {
    if (col >= l.size()) {
      if (c.line + 1 < buf.lineCount()) c.line += 1, c.col = 0;
      return;
    }
    if (isWordByte(static_cast<unsigned char>(l[col]))) {
      while (col < l.size() && isWordByte(static_cast<unsigned char>(l[col]))) ++col;
    } else {
      ++col;
    }
    while (col < l.size() && isBlank(static_cast<unsigned char>(l[col]))) ++col;
  } else {
    if (col == 0) {
      if (c.line > 0) c.line -= 1, c.col = buf.line(c.line).size();
      return;
    }
    while (col > 0 && isBlank(static_cast<unsigned char>(l[col - 1]))) --col;
    if (col > 0 && isWordByte(static_cast<unsigned char>(l[col - 1]))) {
      while (col > 0 && isWordByte(static_cast<unsigned char>(l[col - 1]))) --col;
    } else if (col > 0) {
      --col;
    }
  }
  c.col = col;
}

// Whether the primary cursor stands inside a collapsed line ID (start to end
// inclusive).
bool insideCollapsedId(const core::Cursor& c, std::span<const core::CollapsedId> ids) {
  for (const auto& id : ids) {
    if (id.line == c.line && c.col >= id.start && c.col <= id.start + id.length) return true;
  }
  return false;
}

// Line break text for Return at the primary cursor: a line feed, the
// indentation before the cursor (at most 260 bytes) and one more unit after
// a "{".
std::string lineBreakText(const core::TextBuffer& buf, const core::Cursor& c) {
  std::string out = "\n";
  if (c.line >= buf.lineCount()) return out;
  const std::string_view l = buf.line(c.line);
  const std::size_t col = std::min(c.col, l.size());
  std::size_t n = 0;
  while (n < col && n < 260 && (l[n] == ' ' || l[n] == '\t')) ++n;
  out.append(l, 0, n);
  std::size_t back = col;
  while (back > 0 && (l[back - 1] == ' ' || l[back - 1] == '\t')) --back;
  if (back > 0 && l[back - 1] == '{') out.append(indentUnit());
  return out;
}

}  // namespace

namespace input_handler {

Result<void> handleTextInput(core::TextBuffer& buf, std::string_view text) {
  if (text.empty()) return {};
  auto& cs = buf.cursors.cursors;
  if (cs.size() == 1) {
    core::Cursor& c = buf.primary();
    if (text.size() > 1) {
      if (c.hasSelection()) {
        core::UndoGroup group(buf);
        buf.deleteSelection();
        return buf.insertText(text);
      }
      return buf.insertText(text);
    }
    const char byte = text[0];
    if (c.hasSelection()) return typeOverSelection(buf, byte);
    const PairKind kind = pairKind(byte);
    if ((kind == PairKind::closing || kind == PairKind::symmetric) && charAt(buf, c) == byte) {
      buf.moveCursorRight();
      return {};
    }
    if (kind == PairKind::opening || kind == PairKind::symmetric) {
      const std::string_view l = buf.line(std::min(c.line, buf.lineCount() - 1));
      const std::size_t col = std::min(c.col, l.size());
      // A symmetric character after a word's last character, or a quote
      // that closes the line's open string ("Hi." typed back after
      // erasing the end), goes in alone.
      if (kind == PairKind::symmetric && ((col > 0 && core::utf8::isWordByte(static_cast<unsigned char>(l[col - 1]))) ||
                                          (byte == '"' && closesOpenString(l, col)))) {
        return buf.insertText(text);
      }
      const char pair[2] = {byte, closerOf(byte)};
      core::UndoGroup group(buf);
      auto r = buf.insertText(std::string_view(pair, 2));
      buf.primary().goal_col.reset();
      if (r) buf.moveCursorLeft();
      return r;
    }
    return buf.insertText(text);
  }

  core::UndoGroup group(buf);
  auto saved = buf.saveMultiCursorState();
  Result<void> result;
  if (text.size() > 1) {
    buf.deleteSelectionMulti();
    result = buf.insertTextMulti(text);
  } else {
    const char byte = text[0];
    const PairKind kind = pairKind(byte);
    core::CursorSet::sortDescending(cs);
    for (std::size_t i = 0; i < cs.size() && result; ++i) {
      withWorkingCursor(buf, i, [&] {
        core::Cursor& c = buf.primary();
        buf.clampCursor(c);
        const core::Position old_pos = editEnd(c);
        if (c.hasSelection()) {
          result = typeOverSelection(buf, byte, true);
          shiftOthers(buf, 0, old_pos, buf.primary().position());
          return;
        }
        if ((kind == PairKind::closing || kind == PairKind::symmetric) && charAt(buf, c) == byte) {
          buf.moveCursorRight();
          return;
        }
        if (kind == PairKind::opening) {
          const char pair[2] = {byte, closerOf(byte)};
          result = buf.insertText(std::string_view(pair, 2));
          const core::Position after = buf.primary().position();
          buf.primary().goal_col.reset();
          if (result) buf.moveCursorLeft();
          shiftOthers(buf, 0, old_pos, after);
          return;
        }
        result = buf.insertText(text);
        shiftOthers(buf, 0, old_pos, buf.primary().position());
      });
    }
    buf.cursors.merge();
  }
  buf.patchMultiCursorUndoState(std::move(saved));
  return result;
}

}  // namespace input_handler

// --- text input ---------------------------------------------------------------------------

// Edits at several cursors announce each cursor's change; the wrap map and
// the find bar catch up once, from the tracker's spans, when the edit is done.
template <typename Edit>
auto CodeEditor::withDeferredCatchUp(Edit&& edit) {
  struct Resume {
    CodeEditor& editor;
    bool was;
    ~Resume() {
      editor.defer_catch_up_ = was;
      if (!was) editor.catchUpWithBuffer();
    }
  } resume{*this, defer_catch_up_};
  defer_catch_up_ = true;
  return edit();
}

void CodeEditor::typeText(std::string_view text) {
  const std::string unit = text == "\t" ? indentUnit() : std::string();
  buffer_->endRunIfMoved();
  if (auto r = withDeferredCatchUp(
          [&] { return input_handler::handleTextInput(*buffer_, unit.empty() ? text : std::string_view(unit)); });
      !r) {
    reportInputError("Text input", r.error());
  }
  visual_goal_x.reset();
  resetCaret();
  updateAutocomplete();
}

namespace {
// Whatever an input did, it leaves no cursor on a line a fold hides.
class RevealOnExit {
 public:
  explicit RevealOnExit(CodeEditor& editor) : editor_(editor) {}
  ~RevealOnExit() { (void)editor_.revealCursors(); }
  RevealOnExit(const RevealOnExit&) = delete;
  RevealOnExit& operator=(const RevealOnExit&) = delete;

 private:
  CodeEditor& editor_;
};
}  // namespace

// A key that moved the primary caret and recorded no edit (an arrow, Home,
// a vim motion) ends the run of typing there: what is typed next is a step
// of its own, also once the caret is back. Typed text moves the caret as
// part of the typing (over a closing bracket) and ends nothing. On the way
// out the vim insert session's hold follows the mode the input left.
class CodeEditor::RunWatch {
 public:
  RunWatch(CodeEditor& editor, core::TextBuffer& buffer, bool typing)
      : editor_(editor), buffer_(buffer), at_(buffer.primary().position()), mark_(buffer.history.mark()),
        size_(buffer.history.undo_stack.size()), group_(buffer.history.group), held_(buffer.history.hold_run),
        typing_(typing) {}
  ~RunWatch() {
    editor_.holdTypingRun();
    // A key inside a vim insert session that made a step of its own (Return,
    // Tab, a completion) joins the session's.
    if (held_) buffer_.history.joinHeldRun(size_, group_);
    if (typing_) return;
    const bool edited = buffer_.history.appendedSince(mark_) > 0 || buffer_.history.undo_stack.size() != size_;
    if (!edited && buffer_.primary().position() != at_) buffer_.history.endRun();
  }
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;

 private:
  CodeEditor& editor_;
  core::TextBuffer& buffer_;
  core::Position at_;
  core::UndoMark mark_;
  std::size_t size_;
  std::uint32_t group_;
  bool held_;
  bool typing_;
};

void CodeEditor::handleTextInput(std::string_view text) {
  // A command of the shell may have put a cursor into a fold since the last
  // key: it opens before the text goes in.
  (void)revealCursors();
  const RunWatch run(*this, *buffer_, /*typing=*/true);
  const RevealOnExit reveal(*this);
  // The find bar's fields take typed text while it has focus.
  if (find_bar.open && find_bar.focused) {
    (find_bar.replace_focused ? find_bar.replacement : find_bar.query).insert(text);
    if (!find_bar.replace_focused) find_bar.search(buffer_->lines());
    resetCaret();
    return;
  }
  if (config::Settings::program.vim_mode_enabled && handleVimText(text)) {
    resetCaret();
    counts_dirty = true;
    return;
  }
  typeText(text);
}

namespace {
// The first character (one UTF-8 sequence) of a text input.
std::string_view firstChar(std::string_view text) {
  if (text.empty()) return text;
  return text.substr(0, std::min(text.size(), core::utf8::sequenceLength(static_cast<unsigned char>(text[0]))));
}
}  // namespace

// The vim layer's text input. Returns false only for INSERT typing, which
// continues as plain typing.
bool CodeEditor::handleVimText(std::string_view text) {
  vim.registers.clipboard = clipboard;
  if (vim.swallow_text) {
    vim.swallow_text = false;
    return true;
  }
  core::TextBuffer& buf = *buffer_;
  const auto report = [](const Result<void>& r) {
    if (!r) reportInputError("Text input", r.error());
  };
  switch (vim.mode) {
    case vim::Mode::command:
    case vim::Mode::search:
      vim::command_line::handleText(vimContext(), text);
      return true;
    case vim::Mode::normal:
    case vim::Mode::visual:
    case vim::Mode::visual_line:
      if (text == ":") {
        if (vim.isVisual()) {
          leaveForNormal();
          static constexpr std::string_view kRange = "'<,'>";
          std::copy(kRange.begin(), kRange.end(), vim.command_line.begin());
          vim.command_len = static_cast<std::uint8_t>(kRange.size());
        } else {
          vim.command_len = 0;
        }
        vim.mode = vim::Mode::command;
        return true;
      }
      if (vim.awaitingChar()) {
        const std::string_view ch = firstChar(text);
        switch (vim.pending_char) {
          case vim::PendingChar::find:
          case vim::PendingChar::find_backward:
          case vim::PendingChar::till:
          case vim::PendingChar::till_backward:
            if (ch.empty()) break;
            vim.last_find = vim::LastFind{std::string(ch), vim.pending_char};
            report(vim::motions::applyFindMotion(vimContext(), ch, vim.pending_char));
            break;
          case vim::PendingChar::replace:
            report(vim::edit_operations::replaceCharAtCursor(vim, buf, ch));
            vim.clearPending();
            break;
          case vim::PendingChar::register_:
            if (text.size() == 1 && vim::isValidRegisterName(text[0])) vim.register_ = text[0];
            break;
          case vim::PendingChar::object_inner:
          case vim::PendingChar::object_around: {
            const bool around = vim.pending_char == vim::PendingChar::object_around;
            vim.pending_char = vim::PendingChar::none;
            report(vim::text_objects::apply(vimContext(), ch, around));
            break;
          }
          case vim::PendingChar::none:
            break;
        }
        vim.pending_char = vim::PendingChar::none;
      }
      return true;
    case vim::Mode::insert:
      if (vim.register_paste) {
        vim.register_paste = false;
        if (text.size() == 1 && vim::isValidRegisterName(text[0])) {
          vim::RegisterText reg = vim.registers.read(text[0]);
          if (!reg.text.empty() || reg.linewise) {
            // Whole lines go in with the line break after the last; at the
            // primary cursor, the other cursors staying on their text.
            std::string lines;
            if (reg.linewise) lines.append(reg.text).push_back('\n');
            core::input_handler::OtherCursors others(buf);
            const core::Position at = buf.primary().position();
            report(buf.insertText(reg.linewise ? std::string_view(lines) : reg.text, reg.breaks()));
            others.inserted(at, buf.primary().position());
          }
        }
        return true;
      }
      return false;
    case vim::Mode::replace:
      for (std::size_t i = 0; i < text.size();) {
        const std::string_view ch = firstChar(text.substr(i));
        i += ch.size();
        if (ch == "\r" || ch == "\n") continue;
        report(vim::edit_operations::replaceModeType(vim, buf, ch));
      }
      return true;
  }
  return true;
}

// --- keys ---------------------------------------------------------------------------------

void CodeEditor::leaveForNormal() { vim.toNormal(*buffer_); }

void CodeEditor::vimRedo() {
  buffer_->redo();
  buffer_->primary().clearAnchor();
  vim::clampColumn(*buffer_);
  vim.clearPending();
}

// Escape in INSERT and REPLACE: the undo group closes and the cursor steps
// back onto the character typed last.
void CodeEditor::leaveTyping() {
  vim::newUndoGroup(*buffer_);
  core::Cursor& c = buffer_->primary();
  if (c.line < buffer_->lineCount() && c.col > 0) c.col = core::utf8::previousBoundary(buffer_->line(c.line), c.col);
  leaveForNormal();
}

// A key of NORMAL or a visual mode that no mapping took: an awaited
// character's key, the key table, or a Ctrl redo. False: the plain keys go on.
bool CodeEditor::normalVisualKey(std::uint16_t key, input::Modifiers mods) {
  if (mods.ctrl || mods.gui) {
    // A chord after the first key of a pair (z, g, Ctrl+W ...) ends it.
    if (vim::handler::pairWaits(vim)) {
      vim::handler::endPair(vimContext(), key, mods);
      return true;
    }
    if (vim::handler::startControlPair(vim, key, mods)) return true;
    if (key != kScanR) return false;
    vimRedo();
    return true;
  }
  if (vim.awaitingChar()) {
    if (key == sc::escape) vim.clearPending();
    return true;  // the awaited character comes as text input
  }
  auto taken = vim::handler::handleNormalVisual(vimContext(), key, mods.shift);
  if (!taken) {
    reportInputError("Input", taken.error());
    return true;
  }
  if (!*taken) return false;
  // The text input of a key taken as a command is dropped.
  vim.swallow_text = vim::handler::producesText(key, mods);
  return true;
}

// The vim layer's keys by mode, the keymap file's mappings first; a key no
// mode takes continues with the plain keys.
bool CodeEditor::handleVimKey(std::uint16_t key, input::Modifiers mods) {
  const bool chord = mods.ctrl || mods.gui;
  core::TextBuffer& buf = *buffer_;
  vim.registers.clipboard = clipboard;
  const auto report = [](const Result<void>& r) {
    if (!r) reportInputError("Input", r.error());
  };
  switch (vim.mode) {
    case vim::Mode::normal:
    case vim::Mode::visual:
    case vim::Mode::visual_line: {
      auto verdict = vim::handler::tryCustomKeymap(vimContext(), key, mods.shift, mods.ctrl, mods.alt, mods.gui);
      if (verdict && verdict->kind == vim::KeymapVerdict::Kind::not_matched) return normalVisualKey(key, mods);
      if (verdict && verdict->kind == vim::KeymapVerdict::Kind::replay) {
        // A sequence that matched nothing: its keys as ordinary keys; the
        // outcome of the last (the key just pressed) decides where it goes.
        bool taken = false;
        for (std::uint8_t i = 0; i < verdict->count; ++i) {
          const vim::PendingKey& k = verdict->keys[i];
          const bool last = i + 1 == verdict->count;
          const bool swallow = vim.swallow_text;
          taken = normalVisualKey(static_cast<std::uint16_t>(k.scancode), k.mods);
          if (!last) vim.swallow_text = swallow;  // their text inputs were dropped already
        }
        return taken;
      }
      if (!verdict) reportInputError("Input", verdict.error());
      // Consumed: the key's own text input is dropped.
      vim.swallow_text = vim::handler::producesText(key, mods);
      return true;
    }
    case vim::Mode::insert:
      if (auto verdict = vim::handler::tryCustomKeymap(vimContext(), key, mods.shift, mods.ctrl, mods.alt, mods.gui);
          !verdict || verdict->kind == vim::KeymapVerdict::Kind::consumed) {
        if (!verdict) reportInputError("Input", verdict.error());
        vim.swallow_text = vim::handler::producesText(key, mods);
        return true;
      }
      if (key == sc::escape) {
        vim.register_paste = false;
        leaveTyping();
        return true;
      }
      if (mods.ctrl && key == kScanR) {
        vim.register_paste = true;
        return true;
      }
      return false;
    case vim::Mode::replace:
      if (key == sc::escape) {
        leaveTyping();
        return true;
      }
      if (chord) return false;
      if (key == sc::return_) {
        vim.replace_backup.clear();
        core::input_handler::OtherCursors others(buf);
        const core::Position at = buf.primary().position();
        report(buf.insertText("\n"));
        others.inserted(at, buf.primary().position());
        return true;
      }
      if (key == sc::backspace) {
        report(vim::edit_operations::replaceModeBackspace(vim, buf));
        return true;
      }
      if (isArrow(key) || key == sc::home || key == sc::end || key == kScanPageUp || key == kScanPageDown) {
        vim.replace_backup.clear();
        return false;
      }
      return true;
    case vim::Mode::command:
    case vim::Mode::search:
      vim::command_line::handleKey(vimContext(), key);
      return true;
  }
  return false;
}

namespace {
// Stands in for a missing clipboard: copy and paste in the find bar's fields do nothing.
class NoClipboard final : public platform::Clipboard {
 public:
  Result<void> setText(std::string_view) override { return std::unexpected(Error::SdlError); }
  Result<std::string> getText() override { return std::unexpected(Error::SdlError); }
};
}  // namespace

void CodeEditor::handleFindBarKey(std::uint16_t key, input::Modifiers mods) {
  core::TextBuffer& buf = *buffer_;
  if (key == sc::return_) {
    if (find_bar.replace_focused) {
      find_bar.replaceCurrentMatch(buf, wrap);
    } else if (mods.shift) {
      find_bar.previousMatch(buf, wrap);
    } else {
      find_bar.nextMatch(buf, wrap);
    }
    return;
  }
  if (key == sc::tab) {
    if (find_bar.replace_row) find_bar.replace_focused = !find_bar.replace_focused;
    return;
  }
  ui::TextInput& field = find_bar.replace_focused ? find_bar.replacement : find_bar.query;
  const std::string before = find_bar.replace_focused ? std::string() : field.text;
  NoClipboard none;
  field.handleKeyDown(key, mods, clipboard ? *clipboard : static_cast<platform::Clipboard&>(none));
  if (!find_bar.replace_focused && field.text != before) find_bar.search(buf.lines());
}

void CodeEditor::handleKeyDown(std::uint16_t key, input::Modifiers mods, std::size_t page_rows) {
  page_rows_ = page_rows > 0 || !has_area_ ? page_rows : pageRows();
  // Shift or Ctrl pressed on the way to the next key: nothing waiting (an
  // operator, g, >, r, a register prefix, a mapping's keys) ends, and the
  // completion popup stays open.
  if (input::isModifierKey(key)) return;
  catchUpWithBuffer();
  const RunWatch run(*this, *buffer_, /*typing=*/false);
  const RevealOnExit reveal(*this);
  // A key whose text input never came (a function key, a dead key) must not
  // leave the next character to be dropped.
  vim.swallow_text = false;
  // 1. The find bar.
  if (find_bar.open) {
    if (key == sc::escape) {
      find_bar.close();
      resetCaret();
      return;
    }
    if (find_bar.focused) {
      handleFindBarKey(key, mods);
      resetCaret();
      return;
    }
  }
  // 2. The completion popup.
  if (completion_open && !completion_items.empty()) {
    const std::size_t n = completion_items.size();
    if (key == sc::tab || key == sc::down || key == sc::up) {
      completion_selected = key == sc::up ? (completion_selected == 0 ? n - 1 : completion_selected - 1)
                                          : (completion_selected + 1 >= n ? 0 : completion_selected + 1);
      if (completion_selected < completion_scroll) completion_scroll = completion_selected;
      if (completion_selected >= completion_scroll + autocomplete::kVisibleRows) {
        completion_scroll = completion_selected - (autocomplete::kVisibleRows - 1);
      }
      resetCaret();
      return;
    }
    if (key == sc::return_) {
      acceptCompletion();
      return;
    }
    if (key == sc::escape) {
      closeCompletion();
      resetCaret();
      return;
    }
  }
  // 3. The vim layer (vim mode off never enters it).
  if (config::Settings::program.vim_mode_enabled && handleVimKey(key, mods)) {
    resetCaret();
    counts_dirty = true;
    if (key != kScanJ && key != kScanK && key != sc::down && key != sc::up) visual_goal_x.reset();
    return;
  }
  // 4. The plain keys, 5. the tail.
  withDeferredCatchUp([&] { return handlePlainKey(key, mods); });
  if (key != sc::down && key != sc::up) visual_goal_x.reset();
  resetCaret();
  if (key == sc::backspace || key == sc::delete_) {
    updateAutocomplete();
  } else {
    closeCompletion();
  }
}

bool CodeEditor::handlePlainKey(std::uint16_t key, input::Modifiers mods) {
  core::TextBuffer& buf = *buffer_;
  auto& cs = buf.cursors.cursors;
  const bool multi = cs.size() > 1;
  const auto report = [](const Result<void>& r) {
    if (!r) reportInputError("Input", r.error());
  };

  // The bindable keys first: a key the user bound to one of them wins over
  // the fixed table below.
  if (auto bound = boundEditorKey(key, mods)) {
    runEditorKeyAction(bound->action, bound->extend, page_rows_);
    return true;
  }

  if (key == sc::backspace && (mods.alt || mods.ctrl)) {
    core::Cursor& c = buf.primary();
    // The word goes at the primary cursor; the other cursors stay on their
    // text.
    core::input_handler::OtherCursors others(buf);
    if (c.hasSelection()) {
      core::UndoGroup group(buf);
      (void)others.deletePrimarySelection();
      return true;
    }
    if (buf.read_only) return true;
    c.goal_col.reset();
    buf.clampCursor(c);
    if (c.col == 0) {
      if (c.line == 0) return true;
      const core::Position joined{c.line - 1, buf.line(c.line - 1).size()};
      buf.deleteCharBefore();
      others.deleted(joined, {joined.line + 1, 0});
      return true;
    }
    const std::string_view l = buf.line(c.line);
    std::size_t start = c.col;
    while (start > 0 && core::utf8::isBlank(static_cast<unsigned char>(l[start - 1]))) --start;
    if (start > 0 && core::utf8::isWordByte(static_cast<unsigned char>(l[start - 1]))) {
      while (start > 0 && core::utf8::isWordByte(static_cast<unsigned char>(l[start - 1]))) --start;
    } else if (start > 0) {
      start = core::utf8::previousBoundary(l, start);
    }
    c.setAnchor(c.line, start);
    core::UndoGroup group(buf);
    (void)others.deletePrimarySelection();
    return true;
  }
  if (key == sc::escape && multi) {
    buf.cursors.collapse();
    buf.primary().clearAnchor();
    return true;
  }
  const bool basic = key == sc::return_ || key == sc::backspace || key == sc::tab || isArrow(key);
  if (!basic && !mods.gui) return false;

  switch (key) {
    case sc::return_: {
      core::UndoGroup group(buf);
      if (!multi) {
        buf.deleteSelection();
        report(buf.insertText(lineBreakText(buf, buf.primary())));
        return true;
      }
      auto saved = buf.saveMultiCursorState();
      buf.deleteSelectionMulti();
      core::CursorSet::sortDescending(cs);
      for (std::size_t i = 0; i < cs.size(); ++i) {
        withWorkingCursor(buf, i, [&] {
          buf.clampCursor(buf.primary());
          const core::Position old_pos = buf.primary().position();
          report(buf.insertText(lineBreakText(buf, buf.primary())));
          shiftOthers(buf, 0, old_pos, buf.primary().position());
        });
      }
      buf.cursors.merge();
      buf.patchMultiCursorUndoState(std::move(saved));
      return true;
    }
    case sc::backspace: {
      if (multi) {
        core::UndoGroup group(buf);
        const bool any = std::any_of(cs.begin(), cs.end(), [](const core::Cursor& c) { return c.hasSelection(); });
        any ? (void)buf.deleteSelectionMulti() : buf.deleteCharBeforeMulti();
        return true;
      }
      if (buf.primary().hasSelection()) {
        core::UndoGroup group(buf);
        buf.deleteSelection();
      } else if (core::input_handler::autocloseBackspace(buf)) {
        core::UndoGroup group(buf);
        buf.deleteCharBefore();
        buf.moveCursorRight();
        buf.deleteCharBefore();
      } else if (auto n = core::input_handler::smartBackspace(buf, config::Settings::program.tab_width)) {
        core::UndoGroup group(buf);
        for (std::size_t i = 0; i < *n; ++i) buf.deleteCharBefore();
      } else {
        buf.deleteCharBefore();
      }
      return true;
    }
    case sc::tab: {
      core::UndoGroup group(buf);
      if (multi) {
        auto saved = buf.saveMultiCursorState();
        buf.deleteSelectionMulti();
        report(buf.insertTextMulti(indentUnit()));
        buf.patchMultiCursorUndoState(std::move(saved));
      } else {
        buf.deleteSelection();
        report(buf.insertText(indentUnit()));
      }
      return true;
    }
    case sc::left:
    case sc::right:
    case sc::up:
    case sc::down: {
      for (core::Cursor& c : cs) {
        if (!mods.shift) {
          c.clearAnchor();
        } else if (!c.hasSelection()) {
          c.setAnchor(c.line, c.col);
        }
      }
      const bool horizontal = key == sc::left || key == sc::right;
      if (multi) {
        if (horizontal && !mods.alt) {
          key == sc::left ? buf.moveCursorsLeft() : buf.moveCursorsRight();
          return true;
        }
        for (core::Cursor& c : cs) {
          if (horizontal) {
            wordMove(buf, c, key == sc::right);
            continue;
          }
          const std::size_t goal = c.goal_col.value_or(c.col);
          c.goal_col = goal;
          // To the next shown line: a closed fold is one row, as for one cursor.
          const bool up = key == sc::up;
          std::size_t to = c.line;
          do {
            if (up ? to == 0 : to + 1 >= buf.lineCount()) {
              to = c.line;
              break;
            }
            to = up ? to - 1 : to + 1;
          } while (wrap.isHidden(to));
          if (to == c.line) continue;
          c.line = to;
          c.col = buf.snapColumn(c.line, std::min(goal, buf.line(c.line).size()));
        }
        buf.cursors.merge();
        return true;
      }
      const bool started_inside = insideCollapsedId(buf.primary(), collapsed_ids);
      if (key == sc::left) {
        mods.alt ? buf.moveCursorWordLeft() : buf.moveCursorLeft();
      } else if (key == sc::right) {
        mods.alt ? buf.moveCursorWordRight() : buf.moveCursorRight();
      } else if (key == sc::up) {
        moveCursorVisual(wrap.char_width, false);
      } else {
        moveCursorVisual(wrap.char_width, true);
      }
      if (!started_inside) core::snapCursorToIdStart(buf, collapsed_ids, config::Settings::program.skip_collapsed_ids);
      return true;
    }
    default:
      break;
  }

  // Ctrl chords (the command modifier).
  core::Cursor& c = buf.primary();
  switch (key) {
    case sc::a:
      core::input_handler::selectAll(buf);
      return true;
    case kScanC:
    case kScanX: {
      if (clipboard) {
        (void)core::input_handler::copySelection(buf, [this](std::string_view t) { return clipboard->setText(t); });
      }
      if (key == kScanX) {
        // The other cursors stay on their text.
        core::input_handler::OtherCursors others(buf);
        core::UndoGroup group(buf);
        (void)others.deletePrimarySelection();
      }
      return true;
    }
    case kScanV: {
      if (!clipboard) return true;
      auto text = clipboard->getText();
      if (!text || text->empty()) return true;
      // The text goes in at the primary cursor; the other cursors stay on
      // their text.
      core::input_handler::OtherCursors others(buf);
      core::UndoGroup group(buf);
      (void)others.deletePrimarySelection();
      std::optional<std::string> adjusted;
      if (text->find('\n') != std::string::npos) adjusted = core::input_handler::adjustPasteIndent(*text, buf, config::Settings::program.tab_width);
      const core::Position at = buf.primary().position();
      // Another program's line ends: a CR LF pair is one break.
      report(buf.insertText(adjusted ? *adjusted : *text, core::LineEnd::crlf));
      others.inserted(at, buf.primary().position());
      return true;
    }
    case sc::z:
      mods.shift ? buf.redo() : buf.undo();
      return true;
    case kScanY:
      buf.redo();
      return true;
    case sc::left_bracket:
      foldAtCursor();
      return true;
    case sc::right_bracket:
      core::unfoldAtCursor(wrap, c.line, buf.lines());
      return true;
    default:
      return false;
  }
}

// --- the bindable editor keys ------------------------------------------------------------------

bool CodeEditor::VimKeys::bindsControlChord(std::uint16_t scancode, input::Modifiers held) const {
  std::array<input::KeySpec, vim::Keymap::kMaxKeys> pending{};
  const std::size_t n = std::min<std::size_t>(typed.count, vim::Keymap::kMaxKeys - 1);
  for (std::size_t i = 0; i < n; ++i) pending[i] = typed.keys[i].spec;
  return vim::bindsControlChord(keymap, mode, std::span<const input::KeySpec>(pending.data(), n), scancode, held);
}

std::optional<CodeEditor::BoundKey> CodeEditor::boundEditorKey(std::uint16_t scancode, input::Modifiers mods) {
  const auto spec = input::scancodeToKeySpec(scancode, mods);
  if (!spec) return std::nullopt;
  const auto find = [](const input::KeySpec& k) -> std::optional<vim::AppAction> {
    for (const input::KeyBinding& row : input::KeyBindings::global.rows) {
      if (vim::Keymap::isEditorKeyAction(row.action) && !row.key.unbound() && row.key == k) return row.action;
    }
    return std::nullopt;
  };
  if (auto action = find(*spec)) return BoundKey{*action, false};
  // Shift on top of a binding without it extends the selection.
  if (spec->shift) {
    input::KeySpec plain = *spec;
    plain.shift = false;
    if (auto action = find(plain)) return BoundKey{*action, true};
  }
  return std::nullopt;
}

namespace {

// The first byte of a line that is not a space or a tab (the length when none).
std::size_t firstNonBlank(std::string_view l) {
  std::size_t i = 0;
  while (i < l.size() && core::utf8::isBlank(static_cast<unsigned char>(l[i]))) ++i;
  return i;
}

// Before a move: with `extend` a cursor without a selection starts one where
// it stands; without, every selection is dropped.
void anchorForMove(core::Cursor& c, bool extend) {
  if (!extend) {
    c.clearAnchor();
  } else if (!c.hasSelection()) {
    c.setAnchor(c.line, c.col);
  }
}

}  // namespace

void CodeEditor::runEditorKeyAction(vim::AppAction action, bool extend, std::size_t page_rows) {
  page_rows_ = page_rows > 0 || !has_area_ ? page_rows : pageRows();
  using A = vim::AppAction;
  core::TextBuffer& buf = *buffer_;
  if (buf.lineCount() == 0) return;
  // NORMAL and the visual modes keep vim's meaning of these keys.
  if (config::Settings::program.vim_mode_enabled && (vim.mode == vim::Mode::normal || vim.isVisual())) {
    Result<void> r;
    if (action == A::file_start || action == A::file_end) {
      r = vim::motions::handleMotion(vimContext(), action == A::file_start ? vim::Motion::file_start
                                                                               : vim::Motion::file_end);
    } else {
      const std::uint16_t key = action == A::line_start ? sc::home
                                : action == A::line_end ? sc::end
                                : action == A::page_up  ? kScanPageUp
                                : action == A::page_down ? kScanPageDown
                                                         : sc::delete_;
      if (auto taken = vim::handler::handleNormalVisual(vimContext(), key, false); !taken) r = std::unexpected(taken.error());
    }
    if (!r) reportInputError("Input", r.error());
    return;
  }
  auto& cs = buf.cursors.cursors;
  const bool multi = cs.size() > 1;
  switch (action) {
    case A::line_start:
    case A::line_end: {
      const bool started_inside = insideCollapsedId(buf.primary(), collapsed_ids);
      for (core::Cursor& c : cs) {
        buf.clampCursor(c);
        anchorForMove(c, extend);
        const std::string_view l = buf.line(c.line);
        if (action == A::line_end) {
          c.col = l.size();
        } else {
          const std::size_t first = firstNonBlank(l);
          c.col = c.col != first && first < l.size() ? first : 0;
        }
        c.goal_col.reset();
      }
      if (multi) {
        buf.cursors.merge();
      } else if (!started_inside) {
        core::snapCursorToIdStart(buf, collapsed_ids, config::Settings::program.skip_collapsed_ids);
      }
      return;
    }
    case A::file_start:
    case A::file_end:
      for (core::Cursor& c : cs) {
        anchorForMove(c, extend);
        c.line = action == A::file_start ? 0 : buf.lineCount() - 1;
        c.col = action == A::file_start ? 0 : buf.line(c.line).size();
        c.goal_col.reset();
      }
      buf.cursors.merge();
      return;
    case A::page_up:
    case A::page_down: {
      const bool down = action == A::page_down;
      const std::size_t page = page_rows_ > 0 ? page_rows_ : kDefaultPageRows;
      for (core::Cursor& c : cs) anchorForMove(c, extend);
      std::size_t moved = 0;
      if (multi) {
        // Every cursor moves as many lines, keeping its goal column.
        for (core::Cursor& c : cs) {
          buf.clampCursor(c);
          const std::size_t goal = c.goal_col.value_or(c.col);
          c.goal_col = goal;
          // A line a fold hides stands for its fold's shown line.
          const std::size_t to =
              wrap.blockOf(down ? std::min(c.line + page, buf.lineCount() - 1) : c.line - std::min(c.line, page)).first;
          if (to == c.line) {
            c.col = down ? buf.line(c.line).size() : 0;
            continue;
          }
          moved = std::max(moved, down ? to - c.line : c.line - to);
          c.line = to;
          c.col = buf.snapColumn(c.line, std::min(goal, buf.line(c.line).size()));
        }
        buf.cursors.merge();
      } else {
        core::Cursor& c = buf.primary();
        for (; moved < page; ++moved) {
          const core::Position before = c.position();
          moveCursorVisual(wrap.char_width, down);
          if (c.position() == before) break;
        }
        // Within the first or last page the move ends at the buffer's edge.
        if (moved < page) {
          if (down) {
            c.line = buf.lineCount() - 1;
            c.col = buf.line(c.line).size();
          } else {
            c.line = 0;
            c.col = 0;
          }
          c.goal_col.reset();
        }
      }
      page_scroll_rows_ = down ? static_cast<std::ptrdiff_t>(moved) : -static_cast<std::ptrdiff_t>(moved);
      return;
    }
    case A::delete_forward: {
      if (buf.read_only) return;
      const bool any = std::any_of(cs.begin(), cs.end(), [](const core::Cursor& c) { return c.hasSelection(); });
      if (any) {
        core::UndoGroup group(buf);
        multi ? (void)buf.deleteSelectionMulti() : (void)buf.deleteSelection();
        return;
      }
      // Each cursor steps over the character (or line break) after it and
      // deletes it as Backspace does; undo brings the cursors back where
      // they stood.
      std::optional<core::UndoGroup> group;
      if (multi) group.emplace(buf);
      auto saved = buf.saveMultiCursorState();
      const auto nextPosition = [&](const core::Cursor& c) -> std::optional<core::Position> {
        const std::string_view l = buf.line(c.line);
        if (c.col < l.size()) return core::Position{c.line, core::utf8::nextBoundary(l, c.col)};
        if (c.line + 1 < buf.lineCount()) return core::Position{c.line + 1, 0};
        return std::nullopt;
      };
      if (!multi) {
        core::Cursor& c = buf.primary();
        buf.clampCursor(c);
        c.goal_col.reset();
        const auto next = nextPosition(c);
        if (!next) return;
        c.line = next->line;
        c.col = next->col;
        buf.deleteCharBefore();
      } else {
        core::CursorSet::sortDescending(cs);
        for (std::size_t i = 0; i < cs.size(); ++i) {
          withWorkingCursor(buf, i, [&] {
            core::Cursor& c = buf.primary();
            buf.clampCursor(c);
            c.goal_col.reset();
            const auto next = nextPosition(c);
            if (!next) return;
            const core::Position at = c.position();
            c.line = next->line;
            c.col = next->col;
            buf.deleteCharBefore();
            shiftOthers(buf, 0, *next, at);
          });
        }
        buf.cursors.merge();
      }
      buf.patchMultiCursorUndoState(std::move(saved));
      return;
    }
    default:
      return;
  }
}

// --- vertical moves by visual row ------------------------------------------------------------

void CodeEditor::moveCursorVisual(float char_width, bool down) {
  core::TextBuffer& buf = *buffer_;
  core::Cursor& c = buf.primary();
  buf.clampCursor(c);
  const std::size_t rows = wrap.totalRows();
  const std::size_t row = wrap.visualRowOf(c.line, c.col);
  if (down ? row + 1 >= rows : row == 0) return;
  const auto sliceOf = [&](std::size_t line, std::size_t row_in_line) {
    return geometry::rowSegment(wrap, line, row_in_line, buf.line(line).size());
  };
  const auto relHidden = [&](std::size_t line, const geometry::RowPlace& s) {
    return geometry::relativeTo(collapsedSpan(line), s.start);
  };
  if (!visual_goal_x) {
    const geometry::RowPlace s = sliceOf(c.line, row - row_map::firstRowOf(wrap, c.line));
    const std::string_view text = std::string_view(buf.line(c.line)).substr(s.start, c.col - std::min(c.col, s.start));
    visual_goal_x = spanWidth(text, relHidden(c.line, s), char_width);
  }
  const std::size_t target = down ? row + 1 : row - 1;
  std::size_t line = std::min(row_map::lineOfRow(wrap, target), buf.lineCount() - 1);
  while (line + 1 < buf.lineCount() && wrap.isHidden(line)) ++line;
  const std::size_t in_line = target >= row_map::firstRowOf(wrap, line) ? target - row_map::firstRowOf(wrap, line) : 0;
  const geometry::RowPlace s = sliceOf(line, in_line);
  const std::string_view text = std::string_view(buf.line(line)).substr(s.start, s.end - s.start);
  c.line = line;
  c.col = s.start + core::TextBuffer::colFromVisualXWithCollapse(text, relHidden(line, s), *visual_goal_x, char_width,
                                                                  config::Settings::program.tab_width);
  c.goal_col.reset();
}

void CodeEditor::stepMatch(bool forward) {
  if (config::Settings::program.vim_mode_enabled) {
    vim::search::stepMatch(vimContext(), forward);
    return;
  }
  catchUpWithBuffer();
  if (find_bar.matches.empty()) return;
  const std::size_t n = find_bar.matches.size();
  find_bar.current_match =
      forward ? (find_bar.current_match + 1) % n : (find_bar.current_match == 0 ? n - 1 : find_bar.current_match - 1);
  find_bar.selectCurrentMatch(*buffer_, wrap);
}

void CodeEditor::moveVisualRow(bool down) { moveCursorVisual(wrap.char_width, down); }

std::optional<vim::BracketPair> CodeEditor::bracketPairAtCursor() {
  updateBracketMatch();
  if (!bracket_match) return std::nullopt;
  const BracketMatch& m = *bracket_match;
  return vim::BracketPair{{m.line, m.col}, {m.partner_line, m.partner_col}};
}

vim::Context CodeEditor::vimContext() {
  return vim::Context{.buffer = *buffer_,
                      .state = vim,
                      .keymap = keymap,
                      .typed = typed_keys,
                      .wrap = wrap,
                      .collapsed_ids = collapsed_ids,
                      .find = find_bar,
                      .status_message = status_message_,
                      .outbox = outbox_,
                      .view = *this};
}

}  // namespace editor
