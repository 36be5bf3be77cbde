/*
 * Checks the search for the closest name behind "did you mean" hints, and the list that compile
 * errors are recorded in. A table fixes the edge cases of closest, then random names compare it
 * with a plain edit-distance computation written out in the test. The last tests cover the hint's
 * wording and how add, addSpan and popLast fill and empty the error list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "frontend/error.h"
#include "module/suggest.h"

namespace {

using module::suggest::closest;

// The allowed distance grows with the target's length, from 1 edit to at most 3, and letter case
// costs nothing. An empty target gets no suggestion.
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

// The banded search gives what a full edit-distance table gives: random
// names over a small alphabet, so that many are within the threshold.
TEST(Suggest, AgreesWithTheFullTableOnRandomNames) {
  // d[i][j] is the number of edits that turn the first i bytes of a into the first j of b. Swapped
  // neighbours cost two edits, as there is no step for them.
  auto fullDistance = [](std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
      for (std::size_t j = 1; j <= b.size(); ++j)
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                            d[i - 1][j - 1] + (std::tolower(a[i - 1]) == std::tolower(b[j - 1]) ? 0 : 1)});
    return d[a.size()][b.size()];
  };
  // A fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 rng(19);
  auto name = [&](std::size_t len) {
    std::string s;
    // Both cases of each letter occur, so names that differ only in case turn up as well.
    for (std::size_t i = 0; i < len; ++i) s += "abAB"[rng() % 4];
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 1 to 14. The empty target is left to the table, since the threshold of 1
    // computed below would wrongly admit a one-letter name.
    const std::string target = name(1 + rng() % 14);
    std::vector<std::string> candidates;
    for (int i = 0; i < 8; ++i) candidates.push_back(name(1 + rng() % 14));
    // A third of the length, held between 1 and 3: 5 bytes allow 1 edit, 8 allow 2, and 9 or more
    // allow 3.
    const std::size_t threshold = std::min<std::size_t>(std::max<std::size_t>(target.size() / 3, 1), 3);
    std::optional<std::string> expected;
    // One past the threshold, so that d < best admits the threshold itself; the strict comparison
    // keeps the earlier candidate on a tie.
    std::size_t best = threshold + 1;
    for (const auto& c : candidates) {
      // Skips a candidate that equals the target apart from case, which would otherwise win with
      // distance 0.
      if (c.size() == target.size() && fullDistance(c, target) == 0 &&
          std::equal(c.begin(), c.end(), target.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); }))
        continue;
      const std::size_t d = fullDistance(target, c);
      if (d < best) {
        best = d;
        expected = c;
      }
    }
    EXPECT_EQ(closest(target, std::span<const std::string>(candidates)), expected) << target;
  }
}

TEST(Suggest, OwnedCandidatesAndHelpText) {
  const std::vector<std::string> names = {"intro.qorl", "outro.qorl"};
  // "intor" and "intro" differ by two substitutions, within the 3 that ten bytes allow.
  EXPECT_EQ(closest("intor.qorl", std::span<const std::string>(names)), "intro.qorl");
  EXPECT_EQ(module::suggest::formatDidYouMean("main.qorl"), "did you mean 'main.qorl'?");
}

// add leaves the end token unset while addSpan stores it, and neither sets a note or help. popLast
// returns the newest error and removes it.
TEST(CompilerErrors, AddAndAddSpanRecordErrors) {
  frontend::error::CompilerErrors errors;
  frontend::token::Token a{0, 7, 1, 1, 0, frontend::token::TokenType::include};
  frontend::token::Token b{8, 9, 1, 9, 0, frontend::token::TokenType::number};
  ASSERT_TRUE(errors.add("main.qorl", a, "first"));
  ASSERT_TRUE(errors.addSpan("main.qorl", a, b, "second"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].message, "first");
  EXPECT_FALSE(errors[0].end_token);
  EXPECT_EQ(errors[0].severity, frontend::error::Severity::error);
  EXPECT_EQ(errors[1].end_token, b);
  EXPECT_FALSE(errors[1].note);
  EXPECT_FALSE(errors[1].help);
  EXPECT_EQ(errors.popLast().message, "second");
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
