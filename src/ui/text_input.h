// A one-line text field: UTF-8 text with a byte cursor and an optional selection
// anchor, drawn from its state every frame; the owner routes presses and keys to
// it. The cursor and the anchor always stand on UTF-8 sequence boundaries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/keys.h"
#include "platform/clipboard.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui {

class TextInput {
 public:
  // The text's left edge inside the field's box.
  static constexpr float kTextInset = 4.0f;
  struct Colors {
    rendering::Color background, text, border, selection;
  };

  std::string text;
  std::size_t cursor = 0;  // byte offset
  std::size_t anchor = 0;  // the other end of the selection, when has_anchor
  bool has_anchor = false;
  bool mouse_selecting = false;  // set by a press; the owner clears it on release
  std::uint8_t font_slot = static_cast<std::uint8_t>(rendering::FontSlot::ui);

  bool hasSelection() const noexcept { return has_anchor && anchor != cursor; }
  std::size_t selectionStart() const noexcept { return hasSelection() ? std::min(anchor, cursor) : cursor; }
  std::size_t selectionEnd() const noexcept { return hasSelection() ? std::max(anchor, cursor) : cursor; }
  std::string_view selectedText() const noexcept {
    return std::string_view(text).substr(selectionStart(), selectionEnd() - selectionStart());
  }
  // Replaces the text and puts the cursor at its end without a selection.
  void setText(std::string_view value);
  void clear() noexcept;

  // Background (z 1.6), border (z 1.65), selection (z 1.65), text and, when
  // focused, the caret (z 1.7), with a padding of 4.
  Result<void> render(rendering::Canvas& canvas, bool focused, const Colors& colors, const Rect& rect) const;

  // Places the cursor at the character boundary nearest to the point (midpoint
  // rule over whole UTF-8 sequences). With `extend` the selection grows from the
  // anchor (the old cursor when there was none); without it the selection is
  // emptied. Returns false and changes nothing for a point outside the box (the
  // rectangle the field is rendered in).
  bool handleMouseDown(const Rect& box, const rendering::Canvas& canvas, float x, float y, bool extend);

  // Editing and cursor keys (scancodes). Returns false for a key the field does
  // not handle, which the caller then handles itself. The command modifier is
  // `gui` (the Ctrl key on Linux) or `ctrl`: with vim mode on, a Ctrl chord vim
  // binds may arrive as the latter.
  bool handleKeyDown(std::uint16_t scancode, input::Modifiers mods, platform::Clipboard& clipboard);

  // Removes the selected bytes; the cursor goes to the selection's start and the
  // anchor is dropped.
  void deleteSelection();
  void moveCursorRight() noexcept;
  void moveCursorLeft() noexcept;
  // The selected bytes to the clipboard (nothing for an empty selection); a
  // platform failure is logged there and ignored.
  void copyToClipboard(platform::Clipboard& clipboard) const;
  // Replaces the selection with the clipboard's text without its CR and LF bytes.
  void paste(platform::Clipboard& clipboard);
  // Text inserted at the cursor (typing), replacing the selection.
  void insert(std::string_view bytes);

 private:
  void moveTo(std::size_t position, bool extend) noexcept;
};

// The length of the UTF-8 sequence that starts with this lead byte (1 for a
// byte that leads no longer sequence).
constexpr std::size_t utf8SequenceLength(unsigned char lead) noexcept {
  if ((lead & 0xE0u) == 0xC0u) return 2;
  if ((lead & 0xF0u) == 0xE0u) return 3;
  if ((lead & 0xF8u) == 0xF0u) return 4;
  return 1;
}

// The boundary after the sequence at `i`, never past the end.
std::size_t nextBoundary(std::string_view text, std::size_t i) noexcept;
// The start of the sequence before `i` (continuation bytes stepped over).
std::size_t previousBoundary(std::string_view text, std::size_t i) noexcept;

}  // namespace ui
