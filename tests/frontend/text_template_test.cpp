/*
 * Checks how written text is decoded: backslash escapes are resolved, and braces are treated
 * according to the mode. Without values a brace is plain text; with numbered placeholders an
 * escaped "{" is doubled and a malformed slot is refused with its offset.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/text_template.h"

namespace {

using frontend::text_template::decode;
using frontend::text_template::Placeholders;

TEST(TextTemplate, EscapesAndBraces) {
  struct Case {
    const char* written;
    Placeholders mode;
    const char* decoded;
  };
  // The highest slot accepted is {255}; the next table refuses {256}.
  const Case cases[] = {
      {R"(She said \"hi\")", Placeholders::none, "She said \"hi\""},
      {R"(a\tb\rc\nd)", Placeholders::none, "a\tb\rc\nd"},
      {R"(back\\slash \q)", Placeholders::none, "back\\slash q"},
      {"ends in \\", Placeholders::none, "ends in \\"},
      // Without values every brace is text, escaped or not.
      {R"(\{0} {x})", Placeholders::none, "{0} {x}"},
      // With values an escaped brace is doubled so it is never a placeholder.
      {R"({0} and \{x})", Placeholders::numbered, "{0} and {{x}"},
      {R"(\{0} {1}\})", Placeholders::numbered, "{{0} {1}}"},
      {R"({255}{0}\"{12})", Placeholders::numbered, "{255}{0}\"{12}"},
      {"", Placeholders::numbered, ""},
  };
  for (const auto& c : cases) {
    auto d = decode(c.written, c.mode);
    ASSERT_TRUE(d) << c.written;
    EXPECT_EQ(*d, c.decoded) << c.written;
  }
}

TEST(TextTemplate, UnreadablePlaceholdersAreRefusedWithTheirOffset) {
  struct Case {
    const char* written;
    std::size_t at;
  };
  const Case cases[] = {
      {"{x}", 0},       {"ab {}", 3},    {"{0} {256}", 4}, {"{1234}", 0},
      {"tail {1", 5},   {"{ 1}", 0},     {"\\{{-1}", 2},   {"{0}{", 3},
  };
  for (const auto& c : cases) {
    // 99 is no expected offset, so a call that leaves it unset fails. Offsets count from zero: in
    // \{{-1} the escape takes 0 and 1, and the bad brace is 2.
    std::size_t at = 99;
    auto d = decode(c.written, Placeholders::numbered, &at);
    ASSERT_FALSE(d) << c.written;
    EXPECT_EQ(d.error(), Error::InvalidFormat) << c.written;
    EXPECT_EQ(at, c.at) << c.written;
  }
}

}  // namespace
