// The compiled form of a story: constant pool, global symbols, instruction
// bytes (types/instructions.h holds the instruction set) and line information.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "types/debug.h"
#include "types/instructions.h"
#include "types/value.h"
#include "utils/uuid.h"

namespace backend::bytecode {

// Placeholders in jump operands while code is generated.
inline constexpr std::uint32_t kJumpUnpatched = 0xFFFFFFFCu;
inline constexpr std::uint32_t kJumpBreak = 0xFFFFFFFFu;
inline constexpr std::uint32_t kJumpContinue = 0xFFFFFFFEu;
inline constexpr std::uint32_t kJumpProngEnd = 0xFFFFFFFDu;

// One global variable slot.
struct GlobalSymbol {
  std::string name;  // for anchors the qualified dotted name
  std::uint32_t index = 0;  // the slot; equal to its position in the table
  utils::uuid::UUID id = utils::uuid::UUID::nil();  // the anchor's line ID, else nil
  bool isMutable = false;
  // Set when the anchor's line ID was written in the source. An ID made up by
  // the parser changes on every parse, so save states key such an anchor's
  // visit count by its name instead.
  bool idWritten = false;
  // For an unnamed choice, and an anchor inside one: the key a save keeps
  // its visit count under when its ID was not written, and looks for after
  // the ID. The choice is named by its text ("pier.fork-1.\"Ask\"", and
  // "pier.fork-1.\"Ask\".2" for the second choice of that text there)
  // instead of its place ("pier.fork-1.choice-2"), so a choice inserted above
  // it does not take its count. Empty when the name is the key.
  std::string saveKey{};
};

// The result of compiling one module. Move-only; it owns everything it holds
// except the text of const_string constants, which lives in the compiled
// module (the module must outlive the bytecode). Every compile-time object
// (constants and what they hold) is owned by `objects`.
struct Bytecode {
  std::uint64_t localsCount = 0;
  std::vector<types::value::Value> constants;
  std::vector<GlobalSymbol> globals;
  std::vector<std::uint8_t> instructions;
  std::vector<types::debug::DebugInfo> debugInfo;
  // The right operands of `and` and `or` in the top-level code.
  std::vector<types::debug::CodeSpan> bothSides;
  // Names of the values the top-level OP_INDEX instructions read from.
  std::vector<types::debug::ReceiverText> receivers;
  types::value::Heap objects;

  Bytecode() = default;
  Bytecode(Bytecode&&) noexcept = default;
  Bytecode& operator=(Bytecode&&) noexcept = default;
  Bytecode(const Bytecode&) = delete;
  Bytecode& operator=(const Bytecode&) = delete;
  ~Bytecode() = default;

  // Releases everything the record holds; it can be reused afterwards.
  void free() noexcept;
};

}  // namespace backend::bytecode
