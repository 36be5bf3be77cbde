// The instruction set: an instruction is one opcode byte followed by its
// operands, packed without padding; u16 and u32 operands are little-endian;
// jump targets are absolute offsets into the same instruction array.
// Compiler, machine, listing and save states all read this one layout, and a
// function value prints its code with the listing here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace types::instructions {

// How an instruction's operands are laid out and listed.
enum class OperandForm : std::uint8_t {
  none,       // no operands
  u32,        // u32
  u32_space,  // u32, listed with a trailing space
  u16,        // u16
  u8,         // u8
  template_,  // u32 constant index, u8 value count
  upvalue,    // u8 depth, u16 slot
  backup,     // u32 target, u8 flag
  dialogue,   // u8 has speaker, u8 tag count
  prong,      // u32 target, u8 value count
  choice,     // u32 target, u8 unique, u32 anchor constant, u8 tag count
};

// The instruction set, in opcode order: X(name, operand form).
//
// OP_SKIP (u32 target) jumps like OP_JUMP; the compiler emits it, and only it,
// for the jump at the start of a bough that passes over the bough's body and
// for the jump after OP_CHOICE that passes over the choice's body. While a
// divert walks the code towards its target, the machine steers OP_SKIP alone:
// it enters the body it would pass over when the target lies inside it. Every
// other jump (if, while, for, ternary, switch, break, continue, and all jumps
// inside functions) is OP_JUMP and always goes where it says.
//
// OP_INDEX_CALLEE reads an element or member to call it: the compiler emits
// it, in place of OP_INDEX, for a callee written with brackets (`table[k](x)`),
// whose call counts one argument more than written, as every call of an
// indexed callee does. A method found this way is left with its receiver, as
// OP_INDEX leaves it; any other value (a function kept in a list or map) is
// left behind a mark that takes the receiver's place, and OP_CALL drops the
// mark and calls the value with the arguments as written.
#define MIRVEL_OPCODES(X)                       \
  X(OP_CONSTANT, u32_space)                     \
  X(OP_POP, none)                               \
  X(OP_DUP, none)                               \
  X(OP_ADD, none)                               \
  X(OP_SUBTRACT, none)                          \
  X(OP_MULTIPLY, none)                          \
  X(OP_DIVIDE, none)                            \
  X(OP_MODULUS, none)                           \
  X(OP_NEGATE, none)                            \
  X(OP_NOT, none)                               \
  X(OP_OR, none)                                \
  X(OP_AND, none)                               \
  X(OP_TRUE, none)                              \
  X(OP_FALSE, none)                             \
  X(OP_NIL, none)                               \
  X(OP_EQUAL, none)                             \
  X(OP_NOT_EQUAL, none)                         \
  X(OP_GREATER_THAN, none)                      \
  X(OP_GREATER_THAN_EQUAL, none)                \
  X(OP_JUMP, u32)                               \
  X(OP_JUMP_IF_FALSE, u32)                      \
  X(OP_PRONG, prong)                            \
  X(OP_DECL_GLOBAL, u32)                        \
  X(OP_GET_GLOBAL, u32)                         \
  X(OP_SET_GLOBAL, u32)                         \
  X(OP_GET_LOCAL, u16)                          \
  X(OP_SET_LOCAL, u16)                          \
  X(OP_SET_PROPERTY, none)                      \
  X(OP_GET_UPVALUE, upvalue)                    \
  X(OP_SET_UPVALUE, upvalue)                    \
  X(OP_STRING, template_)                       \
  X(OP_LOC, template_)                          \
  X(OP_LIST, u16)                               \
  X(OP_MAP, u16)                                \
  X(OP_SET, u16)                                \
  X(OP_INSTANCE, u8)                            \
  X(OP_RANGE, none)                             \
  X(OP_ITER_START, none)                        \
  X(OP_ITER_NEXT, none)                         \
  X(OP_ITER_END, none)                          \
  X(OP_INDEX, none)                             \
  X(OP_CALL, u8)                                \
  X(OP_DIALOGUE, dialogue)                      \
  X(OP_FORK, none)                              \
  X(OP_CHOICE, choice)                          \
  X(OP_DIVERT, u32_space)                       \
  X(OP_BACKUP, backup)                          \
  X(OP_RETURN_VOID, none)                       \
  X(OP_RETURN_VALUE, none)                      \
  X(OP_VISIT, u32)                              \
  X(OP_END, none)                               \
  X(OP_FIN, none)                               \
  X(OP_SKIP, u32)                               \
  X(OP_INDEX_CALLEE, none)

enum OpCode : std::uint8_t {
#define MIRVEL_OPCODE_ENUM(name, form) name,
  MIRVEL_OPCODES(MIRVEL_OPCODE_ENUM)
#undef MIRVEL_OPCODE_ENUM
};

struct OpInfo {
  std::string_view name;
  OperandForm form;
  std::uint8_t length;  // opcode byte plus operands
};

constexpr std::uint8_t formLength(OperandForm form) noexcept {
  switch (form) {
    case OperandForm::none: return 1;
    case OperandForm::u32: return 5;
    case OperandForm::u32_space: return 5;
    case OperandForm::u16: return 3;
    case OperandForm::u8: return 2;
    case OperandForm::template_: return 6;
    case OperandForm::upvalue: return 4;
    case OperandForm::backup: return 6;
    case OperandForm::dialogue: return 3;
    case OperandForm::prong: return 6;
    case OperandForm::choice: return 11;
  }
  return 1;
}

inline constexpr std::array kOpInfo = {
#define MIRVEL_OPCODE_INFO(name, form) OpInfo{#name, OperandForm::form, formLength(OperandForm::form)},
    MIRVEL_OPCODES(MIRVEL_OPCODE_INFO)
#undef MIRVEL_OPCODE_INFO
};

inline constexpr std::size_t kOpCount = kOpInfo.size();

// Information of an opcode byte, or null for a byte that is no opcode.
constexpr const OpInfo* opInfo(std::uint8_t op) noexcept { return op < kOpCount ? &kOpInfo[op] : nullptr; }

// Unaligned little-endian operand access.
inline std::uint16_t readU16(std::span<const std::uint8_t> code, std::size_t at) noexcept {
  return static_cast<std::uint16_t>(code[at] | (code[at + 1] << 8));
}
inline std::uint32_t readU32(std::span<const std::uint8_t> code, std::size_t at) noexcept {
  return static_cast<std::uint32_t>(code[at]) | (static_cast<std::uint32_t>(code[at + 1]) << 8) |
         (static_cast<std::uint32_t>(code[at + 2]) << 16) | (static_cast<std::uint32_t>(code[at + 3]) << 24);
}
inline void writeU16(std::vector<std::uint8_t>& code, std::uint16_t v) {
  code.push_back(static_cast<std::uint8_t>(v));
  code.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void writeU32(std::vector<std::uint8_t>& code, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) code.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void patchU32(std::span<std::uint8_t> code, std::size_t at, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) code[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Appends the listing of one instruction array, one line per instruction.
// It reads only the bytes (no constants, names or targets are resolved) and
// stops at the end of the array, even inside an instruction's operands.
void printInstructions(std::string& out, std::span<const std::uint8_t> code);
std::string listing(std::span<const std::uint8_t> code);

}  // namespace types::instructions
