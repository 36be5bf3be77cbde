/*
 * Turns bytecode into a readable listing, one instruction a line: offset, name, then operands. The
 * printer looks each opcode up in the shared table, which gives the operand form to print and the
 * length to step by.
 */
#include "types/instructions.h"

#include <charconv>

namespace types::instructions {

namespace {

// The returned view points into `buf`, which must outlive it. The largest 64-bit value has 20
// digits, so 24 characters always suffice.
std::string_view digits(char (&buf)[24], std::uint64_t v) noexcept {
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return {buf, static_cast<std::size_t>(r.ptr - buf)};
}

// Text right-aligned in `width` characters (wider text is written in full).
void right(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}
void right8(std::string& out, std::uint64_t v) {
  char buf[24];
  right(out, digits(buf, v), 8);
}
void plain(std::string& out, std::uint64_t v) {
  char buf[24];
  out.append(digits(buf, v));
}
// The offset filled with zeros to four digits, then the name filled to 16.
void lineStart(std::string& out, std::size_t at, std::string_view name) {
  char buf[24];
  std::string_view d = digits(buf, at);
  // Offset 7 is written as 0007, while 12345 keeps all its five digits.
  if (d.size() < 4) out.append(4 - d.size(), '0');
  out.append(d);
  out.push_back(' ');
  out.append(name);
  if (name.size() < 16) out.append(16 - name.size(), ' ');
  out.push_back(' ');
}

}  // namespace

void printInstructions(std::string& out, std::span<const std::uint8_t> code) {
  std::size_t at = 0;
  while (at < code.size()) {
    const OpInfo* info = opInfo(code[at]);
    if (info == nullptr) {
      // Not an opcode: compiler output never holds one; show the byte and go on.
      lineStart(out, at, "UNKNOWN");
      right8(out, code[at]);
      out.push_back('\n');
      // Steps one byte only, since an unknown byte has no known length.
      at += 1;
      continue;
    }
    // Checked before anything is written, so a cut-off instruction leaves no partial line and the
    // operand reads below stay inside the array.
    if (at + info->length > code.size()) return;  // truncated instruction
    const std::size_t o = at + 1;
    lineStart(out, at, info->name);
    switch (info->form) {
      case OperandForm::none:
        break;
      case OperandForm::u32:
      // Only the constant index is listed for a template; its value count is skipped.
      case OperandForm::template_:
        right8(out, readU32(code, o));
        break;
      case OperandForm::u32_space:
        right8(out, readU32(code, o));
        out.push_back(' ');
        break;
      case OperandForm::u16:
        right8(out, readU16(code, o));
        break;
      case OperandForm::u8:
        right8(out, code[o]);
        break;
      case OperandForm::upvalue:
        right8(out, code[o]);
        out.push_back(' ');
        plain(out, readU16(code, o + 1));
        break;
      case OperandForm::backup:
        right8(out, readU32(code, o));
        out.append(code[o + 4] == 1 ? " fork" : " divert");
        break;
      case OperandForm::dialogue:
        // The tag count at o + 1 is not listed.
        right(out, code[o] == 1 ? "true" : "false", 8);
        break;
      case OperandForm::prong:
        right8(out, readU32(code, o));
        out.append("   = ");
        plain(out, code[o + 4]);
        break;
      case OperandForm::choice:
        // Operands from o: target at 0 to 3, unique flag at 4, anchor constant at 5 to 8, tag
        // count at 9. With the opcode byte that makes the length of 11.
        right8(out, readU32(code, o));
        out.append(" unique: ");
        out.append(code[o + 4] == 1 ? "true" : "false");
        out.append(", anchor: ");
        plain(out, readU32(code, o + 5));
        out.append(", tags: ");
        plain(out, code[o + 9]);
        break;
    }
    out.push_back('\n');
    // The length is at least 1, so the loop always moves on.
    at += info->length;
  }
}

std::string listing(std::span<const std::uint8_t> code) {
  std::string out;
  printInstructions(out, code);
  return out;
}

}  // namespace types::instructions
