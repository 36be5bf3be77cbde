#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/spell_ignore.h"

namespace {

using Words = std::vector<std::string>;

TEST(SpellIgnore, ReadsOneWordALine) {
  struct Case {
    std::string text;
    Words words;
  };
  const Case cases[] = {
      {"", {}},
      {"Qorl", {"qorl"}},
      {"qorl\nMirvel\n", {"qorl", "mirvel"}},
      {"  qorl \t\r\n\r\n\n\t\n", {"qorl"}},        // blanks around, blank lines, CRLF
      {"two words\n", {"two words"}},               // inner blanks stay
      {"VÄLKOMMEN\n", {"vÄlkommen"}},               // only ASCII letters lowered
      {std::string("a\0b\n\xff\n", 6), {std::string("a\0b", 3), "\xff"}},  // other bytes kept
      {"dup\nDUP\n", {"dup", "dup"}},
  };
  for (const auto& c : cases) EXPECT_EQ(config::spell_ignore::parse(c.text), c.words) << c.text;
}

}  // namespace
