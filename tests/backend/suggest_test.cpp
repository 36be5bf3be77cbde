/*
 * Checks the spelling suggestions behind "did you mean" help and the list that collects compiler
 * errors. closest compares a target with candidates and gives the nearest one within a limit that
 * grows with length, or nothing, and formatDidYouMean turns a name into the help sentence. The
 * error list is tested separately, by appending two entries and popping one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/error.h"
#include "backend/suggest.h"

namespace {

using backend::suggest::closest;

// Letter case does not count as an edit, which is why "Name" finds nothing in "name" while
// "SPAEKER" is two edits from "speaker". Two edits are allowed at 7 bytes but too many for "ab".
TEST(Suggest, ClosestTable) {
  struct Case {
    const char* target;
    std::vector<std::string_view> candidates;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"colr", {"count", "color"}, "color"},
      {"Name", {"name"}, std::nullopt},                        // never the name itself
      {"name", {"nme", "names"}, "nme"},                       // tie keeps the earlier
      {"ab", {"abcd"}, std::nullopt},                          // lengths differ past the threshold
      {"speaker", {"SPAEKER"}, "SPAEKER"},                     // no transpositions: 2 edits, allowed
      {"greeting", {"greetings", "GREETNG"}, "greetings"},     // both 1 edit away
      {"", {"a"}, std::nullopt},
      {"abc", {}, std::nullopt},
      {"abcdefghijkl", {"abcdefghixyz"}, "abcdefghixyz"},      // 3 edits at 9+ bytes
      {"abcdefghijkl", {"abcdefgwxyzl"}, std::nullopt},        // 4 edits: too far
      {"a", {""}, "" },                                        // empty candidate costs the target length
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closest(c.target, std::span<const std::string_view>(c.candidates)), c.expected) << c.target;
  }
}

// Swapping two letters costs two edits, so "intor" is 2 away from "intro" and still in reach.
TEST(Suggest, OwnedCandidatesAndHelpText) {
  const std::vector<std::string> names = {"intro.qorl", "outro.qorl"};
  EXPECT_EQ(closest("intor.qorl", std::span<const std::string>(names)), "intro.qorl");
  EXPECT_EQ(backend::suggest::formatDidYouMean("main.qorl"), "did you mean 'main.qorl'?");
}

// add leaves end_token empty and addSpan stores the second token there. Entries keep insertion
// order, so popLast returns "second" and leaves "first".
TEST(CompilerErrors, AddAndAddSpanRecordErrors) {
  backend::error::CompilerErrors errors;
  frontend::token::Token a{0, 7, 1, 1, 0, frontend::token::TokenType::include};
  frontend::token::Token b{8, 9, 1, 9, 0, frontend::token::TokenType::number};
  ASSERT_TRUE(errors.add("main.qorl", a, "first"));
  ASSERT_TRUE(errors.addSpan("main.qorl", a, b, "second"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].message, "first");
  EXPECT_FALSE(errors[0].end_token);
  EXPECT_EQ(errors[0].severity, backend::error::Severity::error);
  EXPECT_EQ(errors[1].end_token, b);
  EXPECT_FALSE(errors[1].note);
  EXPECT_FALSE(errors[1].help);
  EXPECT_EQ(errors.popLast().message, "second");
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
