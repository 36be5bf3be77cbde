// Keys as every layer speaks of them: scancodes, the character codes of keys
// without a printable character, the four modifier flags and the key spec a
// binding matches. Nothing here knows the windowing library or any widget.
//
// Scancodes are the USB keyboard usage numbers, the same numbers SDL2
// reports as SDL_Scancode, so the platform layer passes them through as they
// are. Modifiers: on Linux the Ctrl key plays the part of the Command key
// (`gui`), the Super key that of Control (`ctrl`), and Alt that of Option
// (`alt`); modifiersFromKeys is the one place that maps the physical keys.
#pragma once

#include <cstdint>

namespace input {

namespace scancode {
inline constexpr std::uint16_t a = 4;
inline constexpr std::uint16_t z = 29;
inline constexpr std::uint16_t n1 = 30;
inline constexpr std::uint16_t n9 = 38;
inline constexpr std::uint16_t n0 = 39;
inline constexpr std::uint16_t return_ = 40;
inline constexpr std::uint16_t escape = 41;
inline constexpr std::uint16_t backspace = 42;
inline constexpr std::uint16_t tab = 43;
inline constexpr std::uint16_t space = 44;
inline constexpr std::uint16_t minus = 45;
inline constexpr std::uint16_t equals = 46;
inline constexpr std::uint16_t left_bracket = 47;
inline constexpr std::uint16_t right_bracket = 48;
inline constexpr std::uint16_t backslash = 49;
inline constexpr std::uint16_t non_us_hash = 50;
inline constexpr std::uint16_t semicolon = 51;
inline constexpr std::uint16_t apostrophe = 52;
inline constexpr std::uint16_t grave = 53;
inline constexpr std::uint16_t comma = 54;
inline constexpr std::uint16_t period = 55;
inline constexpr std::uint16_t slash = 56;
inline constexpr std::uint16_t f1 = 58;
inline constexpr std::uint16_t f12 = 69;
inline constexpr std::uint16_t home = 74;
inline constexpr std::uint16_t page_up = 75;
inline constexpr std::uint16_t delete_ = 76;
inline constexpr std::uint16_t end = 77;
inline constexpr std::uint16_t page_down = 78;
inline constexpr std::uint16_t right = 79;
inline constexpr std::uint16_t left = 80;
inline constexpr std::uint16_t down = 81;
inline constexpr std::uint16_t up = 82;
inline constexpr std::uint16_t caps_lock = 57;
inline constexpr std::uint16_t left_ctrl = 224;   // then left Shift, Alt, Super,
inline constexpr std::uint16_t right_super = 231;  // right Ctrl, Shift, Alt, Super
inline constexpr std::uint16_t mode_switch = 257;  // AltGr on some layouts
}  // namespace scancode

// A key that only changes what other keys mean (Ctrl, Shift, Alt and Super on
// either side, Caps Lock, the mode switch): pressed alone it is no command.
constexpr bool isModifierKey(std::uint16_t code) noexcept {
  return (code >= scancode::left_ctrl && code <= scancode::right_super) || code == scancode::caps_lock ||
         code == scancode::mode_switch;
}

// The character codes of keys without a printable character.
namespace key_char {
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t return_ = 13;
inline constexpr std::uint8_t escape = 27;
inline constexpr std::uint8_t f1 = 0x81;  // F1 to F12: 0x81 to 0x8C
inline constexpr std::uint8_t f12 = 0x8C;
inline constexpr std::uint8_t up = 0x91;
inline constexpr std::uint8_t down = 0x92;
inline constexpr std::uint8_t left = 0x93;
inline constexpr std::uint8_t right = 0x94;
inline constexpr std::uint8_t home = 0x95;
inline constexpr std::uint8_t end = 0x96;
inline constexpr std::uint8_t page_up = 0x97;
inline constexpr std::uint8_t page_down = 0x98;
inline constexpr std::uint8_t delete_ = 0x7F;  // ASCII DEL
constexpr std::uint8_t f(int n) { return static_cast<std::uint8_t>(0x80 + n); }
}  // namespace key_char

// The four modifier flags every key binding speaks of.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;  // shown to the user as "Super"
  bool alt = false;   // shown as "Alt"
  bool gui = false;   // the command modifier, shown as "Ctrl"

  bool operator==(const Modifiers&) const = default;
};

// The flags for the physical keys held on Linux (either left or right key).
constexpr Modifiers modifiersFromKeys(bool shiftKey, bool ctrlKey, bool altKey, bool superKey) {
  return Modifiers{.shift = shiftKey, .ctrl = superKey, .alt = altKey, .gui = ctrlKey};
}

// One key press as bindings see it; a binding matches a key press when all
// five fields are equal. `ch` is a printable ASCII character, 8 Backspace,
// 9 Tab, 13 Return, 27 Escape, 0x7F Delete, 0x81..0x8C F1..F12, 0x91..0x94
// Up, Down, Left, Right, 0x95..0x98 Home, End, PageUp, PageDown (key_char).
struct KeySpec {
  std::uint8_t ch = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool gui = false;

  bool operator==(const KeySpec&) const = default;
  // No character and no modifier: an unbound row.
  bool unbound() const { return *this == KeySpec{}; }
};

}  // namespace input
