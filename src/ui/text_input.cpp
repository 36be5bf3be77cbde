/*
 * Edits one line of UTF-8 text held as bytes, with a byte cursor and an optional anchor that
 * together define the selection. The key and mouse handlers find a target offset with the boundary
 * and word helpers, then move the cursor or change the bytes around it. The selection is derived
 * from cursor and anchor whenever it is asked for, so an edit that shifts bytes must also settle
 * has_anchor. Rendering reads this state and turns offsets into x positions by measuring prefixes
 * of the text; a mouse press measures the same prefixes to go the other way.
 */
#include "ui/text_input.h"

#include <algorithm>

namespace ui {

namespace {

namespace sc = input::scancode;

// Relies on the letters having consecutive scancodes from sc::a, so 'c' gives sc::a + 2. Being
// constexpr, it can stand in a case label.
constexpr std::uint16_t letter(char c) { return static_cast<std::uint16_t>(sc::a + (c - 'a')); }

bool isContinuation(unsigned char b) noexcept { return (b & 0xC0u) == 0x80u; }

// Bytes from 0x80 up do not count as word bytes, so a non-ASCII letter acts as a gap between
// words. A word jump therefore stops next to an ASCII byte or at an end of the text, not inside a
// sequence.
bool isWordByte(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

// Leaves the current word first and then crosses the gap, landing on the next word's start or the
// end: in "foo  bar", 1 goes to 5.
std::size_t nextWord(std::string_view text, std::size_t i) noexcept {
  while (i < text.size() && isWordByte(text[i])) ++i;
  while (i < text.size() && !isWordByte(text[i])) ++i;
  return i;
}

// Crosses the gap first and then the word, landing on a word's start or on 0: in "foo  bar", 8
// goes to 5 and 5 goes to 0.
std::size_t previousWord(std::string_view text, std::size_t i) noexcept {
  while (i > 0 && !isWordByte(text[i - 1])) --i;
  while (i > 0 && isWordByte(text[i - 1])) --i;
  return i;
}

}  // namespace

std::size_t nextBoundary(std::string_view text, std::size_t i) noexcept {
  if (i >= text.size()) return text.size();
  // A sequence cut off by the end of the text would give an offset past it, hence the min.
  return std::min(text.size(), i + utf8SequenceLength(static_cast<unsigned char>(text[i])));
}

std::size_t previousBoundary(std::string_view text, std::size_t i) noexcept {
  i = std::min(i, text.size());
  if (i == 0) return 0;
  // The nearest lead byte within a sequence's reach whose sequence ends at i;
  // anything else (a stray continuation byte) steps back by one byte, as the
  // forward walk does.
  for (std::size_t k = 1; k <= 4 && k <= i; ++k) {
    const std::size_t j = i - k;
    if (!isContinuation(static_cast<unsigned char>(text[j]))) {
      // In "a" followed by a stray continuation byte, with i = 2, the lead found at 0 ends at 1,
      // so the step is one byte back and not two.
      if (nextBoundary(text, j) == i) return j;
      break;
    }
  }
  return i - 1;
}

void TextInput::setText(std::string_view value) {
  text.assign(value);
  cursor = text.size();
  has_anchor = false;
  anchor = 0;
}

void TextInput::clear() noexcept {
  text.clear();
  cursor = 0;
  anchor = 0;
  has_anchor = false;
  mouse_selecting = false;
}

Result<void> TextInput::render(rendering::Canvas& canvas, bool focused, const Colors& colors, const Rect& rect) const {
  const auto [x, y, width, height] = rect;
  if (auto r = canvas.addInstance(0, rendering::flatSprite(colors.background, x, y, width, height, 1.6f)); !r) return r;
  if (auto r = canvas.drawBorder(colors.border, x, y, width, height, 1.65f, 1.0f); !r) return r;
  const std::string_view view(text);
  if (hasSelection()) {
    // Both edges come from prefixes measured from the start of the text, the same way the caret is
    // placed, so highlight and caret agree.
    const float from = x + kTextInset + canvas.measureText(font_slot, view.substr(0, selectionStart()));
    const float to = x + kTextInset + canvas.measureText(font_slot, view.substr(0, selectionEnd()));
    if (auto r = canvas.addInstance(0, rendering::flatSprite(colors.selection, from, y + 2, to - from, height - 4, 1.65f));
        !r) {
      return r;
    }
  }
  const rendering::font::Atlas* atlas = canvas.fontAtlas(font_slot);
  const float lineHeight = atlas ? atlas->lineHeight() : 0.0f;
  if (!text.empty()) {
    if (auto r = canvas.drawText(font_slot, view, colors.text, x + kTextInset, y + (height - lineHeight) / 2); !r) return r;
  }
  if (focused) {
    const float caretX = x + kTextInset + canvas.measureText(font_slot, view.substr(0, std::min(cursor, text.size())));
    return canvas.addInstance(0, rendering::flatSprite(colors.text, caretX, y + 2, 1.0f, height - 4, 1.7f));
  }
  return {};
}

bool TextInput::handleMouseDown(const Rect& box, const rendering::Canvas& canvas, float x, float y, bool extend) {
  if (!box.contains(x, y)) return false;
  const std::string_view view(text);
  const float local = x - box.x - kTextInset;
  std::size_t position = 0;
  if (local > 0) {
    // The end of the text is the answer when the point lies right of the last character's
    // midpoint.
    position = text.size();
    float before = 0.0f;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t next = nextBoundary(view, i);
      const float after = canvas.measureText(font_slot, view.substr(0, next));
      // With prefix widths 0, 8 and 20 the midpoints are 4 and 14: a local x of 13 passes the
      // first and stops at the second character's start.
      if (local < (before + after) / 2) {
        position = i;
        break;
      }
      before = after;
      i = next;
    }
  }
  if (extend) {
    // Must run before cursor is overwritten below, since the old cursor becomes the fixed end.
    if (!has_anchor) anchor = cursor;
  } else {
    // Anchor and cursor become equal, which is an empty selection, but has_anchor is set so a
    // later call with extend grows from this press.
    anchor = position;
  }
  has_anchor = true;
  cursor = position;
  mouse_selecting = true;
  return true;
}

void TextInput::moveTo(std::size_t position, bool extend) noexcept {
  if (extend) {
    // An anchor already set stays where it is, so repeated extending moves just the cursor end.
    if (!has_anchor) {
      anchor = cursor;
      has_anchor = true;
    }
  } else {
    has_anchor = false;
  }
  cursor = position;
}

// These two leave the anchor alone, so with one set they change the selection as well.
void TextInput::moveCursorRight() noexcept { cursor = nextBoundary(text, cursor); }
void TextInput::moveCursorLeft() noexcept { cursor = previousBoundary(text, cursor); }

void TextInput::deleteSelection() {
  if (hasSelection()) {
    const std::size_t start = selectionStart();
    text.erase(start, selectionEnd() - start);
    cursor = start;
  }
  // Dropped even when nothing was selected. A plain press leaves an anchor at the cursor, and text
  // inserted afterwards would move the cursor away from it and so appear selected.
  has_anchor = false;
}

void TextInput::copyToClipboard(platform::Clipboard& clipboard) const {
  if (!hasSelection()) return;
  (void)clipboard.setText(selectedText());  // a failure is logged by the platform
}

// The cursor must not lie past the end of the text, or std::string::insert throws.
void TextInput::insert(std::string_view bytes) {
  deleteSelection();
  text.insert(cursor, bytes);
  cursor += bytes.size();
}

void TextInput::paste(platform::Clipboard& clipboard) {
  auto pasted = clipboard.getText();
  // Returning here keeps the selection when the clipboard gives nothing. Text made of line breaks
  // alone passes this test and still replaces the selection with nothing.
  if (!pasted || pasted->empty()) return;
  std::erase_if(*pasted, [](char c) { return c == '\r' || c == '\n'; });
  insert(*pasted);
  has_anchor = false;
}

bool TextInput::handleKeyDown(std::uint16_t scancode, input::Modifiers mods, platform::Clipboard& clipboard) {
  const bool command = mods.gui || mods.ctrl;
  // The text and cursor are public fields, so the cursor is brought back into range before the
  // erases and boundary steps use it.
  cursor = std::min(cursor, text.size());
  switch (scancode) {
    case sc::backspace:
      if (hasSelection()) {
        deleteSelection();
      } else if (cursor > 0) {
        const std::size_t start = previousBoundary(text, cursor);
        text.erase(start, cursor - start);
        cursor = start;
        has_anchor = false;
      }
      // The key counts as handled even at the start of the text, so the caller does not act on it.
      return true;
    case sc::delete_:
      if (hasSelection()) {
        deleteSelection();
      } else if (cursor < text.size()) {
        text.erase(cursor, nextBoundary(text, cursor) - cursor);
        has_anchor = false;
      }
      return true;
    case sc::home:
      moveTo(0, mods.shift);
      return true;
    case sc::end:
      moveTo(text.size(), mods.shift);
      return true;
    case sc::left:
      if (command) {
        moveTo(previousWord(text, cursor), mods.shift);
      } else if (mods.shift) {
        moveTo(previousBoundary(text, cursor), true);
      } else if (hasSelection()) {
        // A plain arrow collapses the selection to its near edge instead of stepping: with anchor
        // 2 and cursor 5, left goes to 2 and right to 5.
        moveTo(selectionStart(), false);
      } else {
        moveTo(previousBoundary(text, cursor), false);
      }
      return true;
    case sc::right:
      if (command) {
        moveTo(nextWord(text, cursor), mods.shift);
      } else if (mods.shift) {
        moveTo(nextBoundary(text, cursor), true);
      } else if (hasSelection()) {
        moveTo(selectionEnd(), false);
      } else {
        moveTo(nextBoundary(text, cursor), false);
      }
      return true;
    default:
      break;
  }
  // Without the command modifier a letter key is not consumed here; typed text enters through
  // insert.
  if (!command) return false;
  switch (scancode) {
    case letter('a'):
      if (!text.empty()) {
        anchor = 0;
        has_anchor = true;
        cursor = text.size();
      }
      return true;
    case letter('c'):
      copyToClipboard(clipboard);
      return true;
    case letter('x'):
      // The copy comes first because it reads the bytes that deleteSelection removes.
      copyToClipboard(clipboard);
      deleteSelection();
      return true;
    case letter('v'):
      paste(clipboard);
      return true;
    default:
      return false;
  }
}

}  // namespace ui
