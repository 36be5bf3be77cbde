/*
 * Turns a scancode and the modifier flags into the key spec that bindings are compared with. The
 * scancode is first mapped to its unshifted character; shift is then either folded into that
 * character or left as a flag, depending on the key and the other modifiers. Nothing is stored
 * between calls, so the same press gives the same spec every time.
 */
#include "input/key_dispatch.h"

namespace input {

namespace {

// The unshifted character of a scancode; 0 for keys outside the table.
std::uint8_t baseChar(std::uint16_t sc) {
  // Letters have consecutive scancodes, so an offset is enough: 22 is 18 past a and gives 's'.
  if (sc >= scancode::a && sc <= scancode::z) return static_cast<std::uint8_t>('a' + (sc - scancode::a));
  // The digit scancodes run from 1 to 9 and then 0, so 0 falls outside this arithmetic and has its
  // own case below.
  if (sc >= scancode::n1 && sc <= scancode::n9) return static_cast<std::uint8_t>('1' + (sc - scancode::n1));
  if (sc >= scancode::f1 && sc <= scancode::f12) return static_cast<std::uint8_t>(key_char::f1 + (sc - scancode::f1));
  switch (sc) {
    case scancode::n0:
      return '0';
    case scancode::return_:
      return key_char::return_;
    case scancode::escape:
      return key_char::escape;
    case scancode::backspace:
      return key_char::backspace;
    case scancode::tab:
      return key_char::tab;
    case scancode::space:
      return ' ';
    case scancode::minus:
      return '-';
    case scancode::equals:
      return '=';
    case scancode::left_bracket:
      return '[';
    case scancode::right_bracket:
      return ']';
    case scancode::backslash:
      return '\\';
    case scancode::semicolon:
      return ';';
    case scancode::apostrophe:
      return '\'';
    case scancode::grave:
      return '`';
    case scancode::comma:
      return ',';
    case scancode::period:
      return '.';
    case scancode::slash:
      return '/';
    case scancode::right:
      return key_char::right;
    case scancode::left:
      return key_char::left;
    case scancode::down:
      return key_char::down;
    case scancode::up:
      return key_char::up;
    case scancode::home:
      return key_char::home;
    case scancode::end:
      return key_char::end;
    case scancode::page_up:
      return key_char::page_up;
    case scancode::page_down:
      return key_char::page_down;
    case scancode::delete_:
      return key_char::delete_;
    default:
      return 0;
  }
}

// Keys whose character never changes with shift.
bool isSpecialKey(std::uint8_t ch) {
  // Codes from 0x80 up cover the function, arrow and paging keys; Delete is 0x7F, just below, so
  // it has to be named.
  return ch == key_char::return_ || ch == key_char::escape || ch == key_char::backspace || ch == key_char::tab ||
         ch == key_char::delete_ || ch >= 0x80;
}

// The character shift gives on a US layout.
std::uint8_t shifted(std::uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<std::uint8_t>(ch - 'a' + 'A');
  switch (ch) {
    case '1':
      return '!';
    case '2':
      return '@';
    case '3':
      return '#';
    case '4':
      return '$';
    case '5':
      return '%';
    case '6':
      return '^';
    case '7':
      return '&';
    case '8':
      return '*';
    case '9':
      return '(';
    case '0':
      return ')';
    case '\'':
      return '"';
    case ',':
      return '<';
    case '-':
      return '_';
    case '.':
      return '>';
    case '/':
      return '?';
    case ';':
      return ':';
    case '=':
      return '+';
    case '[':
      return '{';
    case '\\':
      return '|';
    case ']':
      return '}';
    case '`':
      return '~';
    default:
      return ch;  // space stays a space
  }
}

}  // namespace

std::optional<KeySpec> scancodeToKeySpec(std::uint16_t scancode, bool shift, bool ctrl, bool alt, bool gui) {
  const std::uint8_t base = baseChar(scancode);
  if (base == 0) return std::nullopt;
  KeySpec key{.ch = base, .ctrl = ctrl, .shift = shift, .alt = alt, .gui = gui};
  // With ctrl or gui the base character and the flag both stay: Ctrl+Shift+S is 's' with shift and
  // gui. Otherwise shift is folded in, so Shift+1 becomes '!' with the flag cleared. Shift+F3
  // keeps its flag, which is all that tells it from plain F3.
  if (!isSpecialKey(base) && shift && !ctrl && !gui) {
    key.ch = shifted(base);
    key.shift = false;
  }
  return key;
}

std::optional<KeySpec> scancodeToKeySpec(std::uint16_t scancode, Modifiers mods) {
  // The flags go by position and are all bool, so a swapped pair would still compile.
  return scancodeToKeySpec(scancode, mods.shift, mods.ctrl, mods.alt, mods.gui);
}

}  // namespace input
