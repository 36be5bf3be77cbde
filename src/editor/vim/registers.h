// The vim registers: the unnamed register kept in step with the system
// clipboard, the yank register "0", the delete history "1" to "9", the small
// delete "-", the named registers "a" to "z" (appended to through "A" to
// "Z") and the last search pattern "/".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_buffer.h"
#include "platform/clipboard.h"

namespace editor::vim {

struct RegisterSlot {
  std::string text;  // whole lines joined with line feeds when linewise
  bool linewise = false;
};

// The result of a read: an owned copy (clipboard text) or a view of a slot,
// valid until the next register write. Empty text: the register holds nothing.
struct RegisterText {
  std::string_view text;
  bool linewise = false;
  bool owned = false;
  std::string storage;  // the owned copy `text` points into

  RegisterText() = default;
  RegisterText(const RegisterText&) = delete;
  RegisterText& operator=(const RegisterText&) = delete;
  RegisterText(RegisterText&& other) noexcept { *this = std::move(other); }
  RegisterText& operator=(RegisterText&& other) noexcept {
    linewise = other.linewise;
    owned = other.owned;
    storage = std::move(other.storage);
    // An owned text is a prefix of its storage (a clipboard text without
    // its last line break).
    text = owned ? std::string_view(storage.data(), other.text.size()) : other.text;
    return *this;
  }
  static RegisterText borrowed(const RegisterSlot& slot) {
    RegisterText r;
    r.text = slot.text;
    r.linewise = slot.linewise;
    return r;
  }
  // How the text's line breaks read: the clipboard holds another program's
  // text, where a CR LF pair is one break; a slot's text goes back byte for
  // byte.
  core::LineEnd breaks() const noexcept { return owned ? core::LineEnd::crlf : core::LineEnd::lf; }
  static RegisterText copied(std::string s) {
    RegisterText r;
    r.storage = std::move(s);
    r.text = r.storage;
    r.owned = true;
    return r;
  }
  // Another program's text from the clipboard: one that ends in a line
  // break (LF or CR LF) holds whole lines and pastes linewise, the last
  // break left off as a linewise text keeps it; any other is charwise.
  static RegisterText fromClipboard(std::string s) {
    RegisterText r = copied(std::move(s));
    if (r.text.ends_with('\n')) {
      r.text.remove_suffix(r.text.ends_with("\r\n") ? 2 : 1);
      r.linewise = true;
    }
    return r;
  }
};

// Names a register prefix or Ctrl+R accepts.
constexpr bool isValidRegisterName(char c) noexcept {
  return c == '"' || c == '*' || c == '+' || c == '-' || c == '/' || c == '_' || (c >= '0' && c <= '9') ||
         (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class Registers {
 public:
  // The system clipboard the unnamed register, "*" and "+" reach; none
  // behaves as an empty clipboard that refuses writes.
  platform::Clipboard* clipboard = nullptr;

  RegisterSlot unnamed;
  RegisterSlot yank;                     // "0"
  std::array<RegisterSlot, 9> deletes;   // "1" to "9"
  RegisterSlot small_delete;             // "-"
  std::array<RegisterSlot, 26> named;    // "a" to "z"
  RegisterSlot search;                   // "/"

  // Stores one yanked or deleted text under `name` (none: the unnamed
  // register and the clipboard). "_" stores nothing anywhere.
  void recordWrite(std::optional<char> name, bool is_delete, std::string_view text, bool linewise);
  // The register's text; the unnamed register is reconciled with the
  // clipboard, "*" and "+" read it.
  RegisterText read(std::optional<char> name);
  // The unnamed slot, unless the clipboard changed since the last write that
  // reached it: then the clipboard's text, charwise.
  RegisterText readUnnamedReconciled();
  // A slot's stored text by name, never touching the clipboard (the registers
  // dialog); none for names without a slot ("*", "+", "_").
  const RegisterSlot* slot(char name) const noexcept;

 private:
  RegisterSlot* slotFor(char name) noexcept;
  // The clipboard text as of the last write that reached the unnamed slot.
  std::optional<std::string> clipboard_at_write_;
};

}  // namespace editor::vim
