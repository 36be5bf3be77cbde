// Compiled locale files read back into the machine's translation table: the
// translated texts are decoded as the compiler decodes a line's text, and
// bytes that are not such a file are refused with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "locale/locale.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "runtime/transcript.h"
#include "support/test_support.h"

namespace {

using locale::Locale;

const std::string A = "AAAAAAAA-00000001";
const std::string B = "AAAAAAAA-00000002";
const std::string C = "AAAAAAAA-00000003";

// Writes v as four bytes, lowest first, as the file stores its numbers: 0x0102 becomes 02 01 00
// 00.
std::string u32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// One row of the file's entry list. The ID is written bare, with no length before it, so it must
// be 17 characters or the numbers after it shift.
struct Entry {
  std::string id;
  // The offset counts from the first byte after the last entry, not from the start of the file.
  std::uint32_t offset, length;
};

// Builds a compiled file in memory: five bytes of magic and version, a zero byte, the entry count,
// the entries, then the texts. That makes 10 bytes of header and 25 per entry. Nothing is checked,
// so a case can ask for a broken file through head or through false offsets.
std::string file(const std::vector<Entry>& entries, const std::string& texts, std::string_view head = "QRLC\x01") {
  std::string out(head);
  // Appended apart, because a string_view made from a literal ends at the first zero byte.
  out += '\0';
  out += u32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) out += e.id + u32(e.offset) + u32(e.length);
  return out + texts;
}

TEST(LocaleRead, TranslationsPlayWithEscapesDecoded) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "main.qorl", "=== a {\nvar n = 2\n:Bob: \"Hi {n}\" @" + A + "\n:: \"Plain\" @" + B +
                                               "\nfork {\n~ \"Go\" @" + C + " {\nfin\n}\n}\n}\n");
  // French cells as a translator writes them: source escapes, "{0}" for the
  // value, doubled quotes for the CSV.
  testsupport::writeAll(dir / "main.qorl.csv",
                        "\"id\",\"speaker\",\"raw\",\"en\",\"fr\"\n\"" + A +
                            R"(","Bob","Hi {n}","Hi {0}","Salut \""toi\"" {0} \{0}")" + "\n\"" + B +
                            R"(","NONE","Plain","Plain","Tout \{simple} \\ fin")" + "\n\"" + C +
                            R"(","CHOICE","Go","Go","Aller\t{{")" + "\n");
  const std::string out = dir / "main.locales";
  std::filesystem::create_directories(out);
  std::ostringstream errors;
  // Generation succeeds although the last French cell ends in two open braces; reading the file
  // back is what refuses it.
  ASSERT_TRUE(Locale::generateFromModuleWithIo(dir / "main.qorl", out, errors)) << errors.str();

  std::string why;
  auto table = Locale::readCompiled(testsupport::readAll(out + "/main.fr.qorll"), &why);
  ASSERT_FALSE(table) << "a choice text with an unreadable placeholder";
  // The byte is counted from 1 in the text as stored, escapes undecoded: Aller is 5 bytes and \t
  // two more, so the first brace is byte 8.
  EXPECT_EQ(why, "entry 3 (" + C + "): cannot read the placeholder at byte 8 of its text");

  testsupport::writeAll(dir / "main.qorl.csv",
                        "\"id\",\"speaker\",\"raw\",\"en\",\"fr\"\n\"" + A +
                            R"(","Bob","Hi {n}","Hi {0}","Salut \""toi\"" {0} \{0}")" + "\n\"" + B +
                            R"(","NONE","Plain","Plain","Tout \{simple} \\ fin")" + "\n\"" + C +
                            R"(","CHOICE","Go","Go","Aller\t\{")" + "\n");
  ASSERT_TRUE(Locale::generateFromModuleWithIo(dir / "main.qorl", out, errors)) << errors.str();
  table = Locale::readCompiled(testsupport::readAll(out + "/main.fr.qorll"), &why);
  ASSERT_TRUE(table) << why;
  // The table holds the text as the file does; the machine resolves it.
  EXPECT_EQ(table->texts.at(A), R"(Salut \"toi\" {0} \{0})");

  auto mod = module::Module::init(dir / "main.qorl");
  ASSERT_TRUE(mod);
  auto bytecode = backend::pipeline::generateBytecode(**mod);
  ASSERT_TRUE(bytecode);
  runtime::transcript::Hooks hooks;
  hooks.beforeStart = [&](runtime::vm::Vm& m) -> Result<void> {
    // The machine gets a pointer, so the table must outlive the play call.
    m.locale = &*table;
    return {};
  };
  const std::size_t picks[] = {1};
  const auto played = runtime::transcript::play(*bytecode, "a", picks, hooks);
  // Each escape is resolved once: {0} takes n, which is 2, while \{0} prints as {0}.
  EXPECT_EQ(played.out, "Bob: Salut \"toi\" 2 {0}\nTout {simple} \\ fin\n?\n  1) Aller\t{\n> 1\n-- end --\n");
  EXPECT_EQ(played.err, "");
}

TEST(LocaleRead, BytesThatAreNotACompiledFileAreRefused) {
  const std::string nil = "00000000-00000000";
  struct Case {
    const char* name;
    std::string bytes;
    std::string why;
  };
  // The cut file keeps 20 of its 36 bytes: 10 of header and 10 of an entry that needs 25. In the
  // row with text past the end, offset 1 plus length 5 is 6, beyond the 3 bytes of "abc".
  const Case cases[] = {
      {"empty", "", "not a compiled locale file (no \"QRLC\" header)"},
      {"other magic", file({}, "", "QRLX\x01"), "not a compiled locale file (no \"QRLC\" header)"},
      {"other version", file({}, "", "QRLC\x02"), "unknown version 2"},
      {"entries cut", file({{A, 0, 1}}, "x").substr(0, 20), "the file ends inside its 1 entries"},
      {"count past the end", "QRLC\x01" + std::string(1, '\0') + u32(0xFFFFFFFF), "the file ends inside its 4294967295 entries"},
      {"text past the end", file({{A, 0, 1}, {B, 1, 5}}, "abc"), "entry 2: its text lies past the end of the file"},
      {"offset overflow", file({{A, 0xFFFFFFFF, 0xFFFFFFFF}}, "abc"), "entry 1: its text lies past the end of the file"},
      {"malformed ID", file({{"aaaaaaaa-00000001", 0, 1}}, "x"), "entry 1: the line ID is malformed"},
      {"bad placeholder", file({{B, 0, 5}}, "{one}"), "entry 1 (" + B + "): cannot read the placeholder at byte 1 of its text"},
  };
  for (const auto& c : cases) {
    std::string why;
    auto t = Locale::readCompiled(c.bytes, &why);
    ASSERT_FALSE(t) << c.name;
    EXPECT_EQ(t.error(), Error::InvalidFormat) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  // Nil IDs are left out, the first of two entries with one ID is kept, and
  // entries may share text bytes.
  auto t = Locale::readCompiled(file({{nil, 0, 2}, {A, 0, 3}, {A, 1, 2}, {B, 3, 0}}, "ab\\\""));
  ASSERT_TRUE(t);
  // A takes the first three of the four text bytes and keeps its trailing backslash as it stands.
  // B has length 0 and still gets its entry, which makes two.
  EXPECT_EQ(t->texts.size(), 2U);
  EXPECT_EQ(t->texts.at(A), "ab\\");
  EXPECT_EQ(t->texts.at(B), "");
}

}  // namespace
