/*
 * Pins down the bytecode format: opcode numbers and lengths, operand byte order, the text listing
 * and the release of a compiled record. Instruction streams are built by hand with the chained
 * Code helper, not by the compiler, then walked with kOpInfo or printed by listing. The golden
 * comparison ties these together: the stream, the length table and the stored text must agree, so
 * a new opcode means updating all three.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backend/bytecode.h"
#include "types/value.h"

namespace {

using namespace backend::bytecode;
using namespace types::instructions;
using types::value::Value;

// Writes instructions byte by byte, the way the compiler lays them out.
struct Code {
  std::vector<std::uint8_t> bytes;
  Code& op(OpCode o) {
    bytes.push_back(o);
    return *this;
  }
  Code& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Code& u16(std::uint16_t v) {
    writeU16(bytes, v);
    return *this;
  }
  Code& u32(std::uint32_t v) {
    writeU32(bytes, v);
    return *this;
  }
};

// Binary mode keeps line endings unchanged for the golden comparison. A file that cannot be opened
// gives an empty string, so the caller has to check for that.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The golden text fixes the order and the operands used here, so an edit needs the matching edit
// there. Operands such as 513 expose swapped bytes: it is stored as 01 02, which would read as 258
// the other way round.
Code everyOpcode() {
  Code c;
  c.op(OP_CONSTANT).u32(12);
  // Relies on this range of opcodes being numbered without gaps and taking no operands; one with
  // operands would swallow the opcodes after it.
  for (int o = OP_POP; o <= OP_GREATER_THAN_EQUAL; ++o) c.op(static_cast<OpCode>(o));
  c.op(OP_JUMP).u32(300);
  c.op(OP_JUMP_IF_FALSE).u32(7);
  c.op(OP_PRONG).u32(1234).u8(3);
  c.op(OP_DECL_GLOBAL).u32(0);
  c.op(OP_GET_GLOBAL).u32(65536);
  c.op(OP_SET_GLOBAL).u32(2);
  c.op(OP_GET_LOCAL).u16(513);
  c.op(OP_SET_LOCAL).u16(65535);
  c.op(OP_SET_PROPERTY);
  c.op(OP_GET_UPVALUE).u8(2).u16(258);
  c.op(OP_SET_UPVALUE).u8(0).u16(7);
  c.op(OP_STRING).u32(44).u8(2);
  c.op(OP_LOC).u32(123456789).u8(9);
  c.op(OP_LIST).u16(3);
  c.op(OP_MAP).u16(0);
  c.op(OP_SET).u16(2);
  c.op(OP_INSTANCE).u8(4);
  c.op(OP_RANGE).op(OP_ITER_START).op(OP_ITER_NEXT).op(OP_ITER_END).op(OP_INDEX);
  c.op(OP_CALL).u8(255);
  c.op(OP_DIALOGUE).u8(1).u8(3);
  c.op(OP_DIALOGUE).u8(0).u8(0);
  c.op(OP_FORK);
  c.op(OP_CHOICE).u32(200).u8(1).u32(17).u8(2);
  c.op(OP_CHOICE).u32(0xFFFFFFFFu).u8(0).u32(0).u8(0);
  c.op(OP_DIVERT).u32(5);
  c.op(OP_BACKUP).u32(140).u8(1);
  c.op(OP_BACKUP).u32(9).u8(0);
  c.op(OP_RETURN_VOID).op(OP_RETURN_VALUE);
  c.op(OP_VISIT).u32(21);
  c.op(OP_END).op(OP_FIN);
  c.op(OP_SKIP).u32(7);
  c.op(OP_INDEX_CALLEE);
  return c;
}

TEST(OpcodeTable, FiftyFourOpcodesWithTheirLengths) {
  ASSERT_EQ(kOpCount, 54u);
  EXPECT_EQ(kOpInfo[OP_CONSTANT].name, "OP_CONSTANT");
  EXPECT_EQ(kOpInfo[OP_FIN].name, "OP_FIN");
  // Fixed numbers catch an opcode inserted in the middle, which would shift the later ones.
  EXPECT_EQ(OP_FIN, 51);
  EXPECT_EQ(OP_CALL, 41);
  EXPECT_EQ(OP_VISIT, 49);
  // Lengths include the opcode byte: 1 + 4 + 1 + 4 + 1 = 11 for a choice.
  EXPECT_EQ(kOpInfo[OP_CHOICE].length, 11);
  EXPECT_EQ(kOpInfo[OP_DIALOGUE].length, 3);
  EXPECT_EQ(kOpInfo[OP_GET_UPVALUE].length, 4);
  EXPECT_EQ(kOpInfo[OP_BACKUP].length, 6);
  EXPECT_EQ(kOpInfo[OP_CALL].length, 2);
  EXPECT_EQ(OP_SKIP, 52);
  EXPECT_EQ(kOpInfo[OP_SKIP].length, 5);
  EXPECT_EQ(OP_INDEX_CALLEE, 53);
  EXPECT_EQ(kOpInfo[OP_INDEX_CALLEE].length, 1);
  EXPECT_EQ(opInfo(54), nullptr);
}

TEST(Listing, EveryOpcodeMatchesGolden) {
  Code c = everyOpcode();
  // Every opcode appears at least once.
  std::set<int> seen;
  // Steps by table length, so a wrong length would land on an operand byte and take it for an
  // opcode.
  for (std::size_t at = 0; at < c.bytes.size(); at += kOpInfo[c.bytes[at]].length) seen.insert(c.bytes[at]);
  EXPECT_EQ(seen.size(), kOpCount);
  const std::string golden = readFile(std::string(MIRVEL_SOURCE_DIR) + "/tests/backend/golden/every_opcode.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(types::instructions::listing(c.bytes), golden);
}

TEST(Listing, EdgeCases) {
  EXPECT_EQ(types::instructions::listing({}), "");
  // Offsets of five digits are written in full.
  Code big;
  for (int i = 0; i < 10001; ++i) big.op(OP_POP);
  std::string text = types::instructions::listing(big.bytes);
  EXPECT_NE(text.find("\n9999 OP_POP           \n10000 OP_POP           \n"), std::string::npos);
  // An array cut inside an instruction's operands stops at its end.
  Code cut;
  // OP_CONSTANT needs five bytes and only three are left, so it is dropped whole.
  cut.op(OP_NIL).op(OP_CONSTANT).u8(1).u8(0);
  EXPECT_EQ(types::instructions::listing(cut.bytes), "0000 OP_NIL           \n");
}

TEST(Operands, LittleEndianRoundTrip) {
  std::vector<std::uint8_t> code;
  writeU32(code, 0x12345678u);
  writeU16(code, 0xABCDu);
  EXPECT_EQ(code, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB}));
  EXPECT_EQ(readU32(code, 0), 0x12345678u);
  EXPECT_EQ(readU16(code, 4), 0xABCDu);
  patchU32(code, 0, kJumpUnpatched);
  EXPECT_EQ(readU32(code, 0), kJumpUnpatched);
}

TEST(BytecodeRecord, FreeReleasesEverythingOnce) {
  // Under AddressSanitizer a leak or double release of the objects fails here.
  Bytecode bc;
  auto& inner = bc.objects.make<types::value::StringObj>(types::value::UUID::nil(), "item");
  auto& list = bc.objects.make<types::value::ListObj>(types::value::UUID::make());
  // With the constants below, inner is referenced three times, so releasing it once per reference
  // would be a double release.
  list.items = {Value::makeObj(&inner), Value::makeObj(&inner)};
  bc.constants = {Value::makeObj(&list), Value::makeObj(&inner), Value::makeConstString("name")};
  bc.globals.push_back({"intro", 0, types::value::UUID::create(1), false});
  bc.instructions = {OP_NIL, OP_FIN};
  bc.debugInfo.push_back({"main.qorl", {{0, 2, 1}}});
  EXPECT_EQ(bc.debugInfo[0].lineAt(1), 1u);
  EXPECT_EQ(bc.debugInfo[0].lineAt(2), std::nullopt);
  // Both records are destroyed when the test ends, so the move must leave bc owning none of the
  // objects.
  Bytecode moved = std::move(bc);
  moved.free();
  EXPECT_TRUE(moved.constants.empty());
  EXPECT_TRUE(moved.globals.empty());
  EXPECT_EQ(moved.objects.size(), 0u);
}

}  // namespace
