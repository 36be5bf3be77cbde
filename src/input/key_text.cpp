/*
 * Builds the text shown for a shortcut from a key spec. displayChar supplies the key's name,
 * either a literal or characters written into the caller's buffer, and chordText puts the modifier
 * names in front of it. A key without a name makes both give nothing.
 */
#include "input/key_text.h"

namespace input {

std::optional<std::string_view> displayChar(std::uint8_t ch, std::span<char> buf) {
  if (buf.size() < 5) return std::nullopt;
  switch (ch) {
    case key_char::backspace:
      return "Bs";
    case key_char::tab:
      return "Tab";
    case key_char::return_:
      return "Enter";
    case key_char::escape:
      return "Esc";
    case ' ':
      return "Space";
    case key_char::up:
      return "Up";
    case key_char::down:
      return "Down";
    case key_char::left:
      return "Left";
    case key_char::right:
      return "Right";
    case key_char::home:
      return "Home";
    case key_char::end:
      return "End";
    case key_char::page_up:
      return "PgUp";
    case key_char::page_down:
      return "PgDn";
    case key_char::delete_:
      return "Del";
    default:
      break;
  }
  if (ch >= 0x80 && ch <= key_char::f12) {
    // The low four bits are the key's number: 0x8C gives 12, written as '1' then '2'.
    const int n = ch & 0x0f;
    std::size_t len = 0;
    buf[len++] = 'F';
    if (n >= 10) buf[len++] = '1';
    buf[len++] = static_cast<char>('0' + n % 10);
    return std::string_view(buf.data(), len);
  }
  if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) {
    buf[0] = static_cast<char>(ch);
    return std::string_view(buf.data(), 1);
  }
  if (ch >= 'a' && ch <= 'z') {
    buf[0] = static_cast<char>(ch - 'a' + 'A');
    return std::string_view(buf.data(), 1);
  }
  switch (ch) {
    case '\'':
    case ',':
    case '-':
    case '.':
    case '/':
    case ';':
    case '=':
    case '[':
    case '\\':
    case ']':
    case '`':
      buf[0] = static_cast<char>(ch);
      return std::string_view(buf.data(), 1);
    // Shifted symbols such as '!' end here, so chordText gives nothing for them.
    default:
      return std::nullopt;
  }
}

std::optional<std::string> chordText(const KeySpec& key) {
  char buf[8];
  // keyText may point into buf, so its characters are copied into out before buf goes away.
  const auto keyText = displayChar(key.ch, buf);
  if (!keyText) return std::nullopt;
  std::string out;
  auto add = [&](std::string_view name) {
    out += name;
    out += '+';
  };
  if (key.gui) add(kGuiName);
  if (key.ctrl) add(kCtrlName);
  if (key.alt) add(kAltName);
  // scancodeToKeySpec gives Shift+A as 'A' with the flag cleared, and displayChar shows 'a' and
  // 'A' alike, so without the range test the chord would read as plain "A".
  if (key.shift || (key.ch >= 'A' && key.ch <= 'Z')) add(kShiftName);
  out += *keyText;
  return out;
}

}  // namespace input
