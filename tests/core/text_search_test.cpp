/*
 * Checks the line search in two ways: against matches worked out by hand for case, whole words,
 * overlap and line ranges, then against a slow reference scan on random lines. An expected Match
 * reads as line, byte column and byte length. The random test compares columns only, so the
 * lengths are held by the fixed cases.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text_search.h"

namespace {

using core::text_search::Match;
using core::text_search::SearchOptions;
using core::text_search::searchLines;

std::vector<Match> find(const core::LineStore& lines, std::string_view q, bool match_case = false,
                        bool whole_word = false) {
  SearchOptions o;
  o.match_case = match_case;
  o.whole_word = whole_word;
  return *searchLines(lines, q, o);
}

TEST(TextSearch, Semantics) {
  EXPECT_EQ(find({"aaaa"}, "aa"), (std::vector<Match>{{0, 0, 2}, {0, 2, 2}}));  // no overlap
  EXPECT_EQ(find({"foo FOO Foo"}, "Foo").size(), 3u);
  EXPECT_EQ(find({"foo FOO Foo"}, "Foo", true), (std::vector<Match>{{0, 8, 3}}));
  EXPECT_EQ(find({"foo bar"}, "bar", false, true), (std::vector<Match>{{0, 4, 3}}));
  EXPECT_EQ(find({"bar(x)"}, "bar", false, true).size(), 1u);
  EXPECT_TRUE(find({"bar_x", "foobar"}, "bar", false, true).empty());
  // Each half of "barbar" touches a letter of the other half, so both fail the whole-word test and
  // only column 7 counts.
  EXPECT_EQ(find({"barbar bar"}, "bar", false, true), (std::vector<Match>{{0, 7, 3}}));
  EXPECT_TRUE(find({"ab"}, "abc").empty());
  EXPECT_TRUE(find({"abc"}, "").empty());
  // Columns and lengths count bytes: É takes 2, "COLE" 4 and the space 1, which puts é at 7 with
  // length 2.
  EXPECT_EQ(find({"ÉCOLE école"}, "é"), (std::vector<Match>{{0, 7, 2}}));  // ASCII folding only
}

TEST(TextSearch, LineRangesAndFirstPerLine) {
  const core::LineStore lines{"x x", "x", "x x x", "x"};
  SearchOptions o;
  o.start_line = 1;
  o.end_line = 3;
  EXPECT_EQ(searchLines(lines, "x", o)->size(), 4u);
  o.first_per_line = true;
  EXPECT_EQ(*searchLines(lines, "x", o), (std::vector<Match>{{1, 0, 1}, {2, 0, 1}}));
  o.start_line = 3;
  o.end_line = 99;  // beyond: to the last line
  EXPECT_EQ(searchLines(lines, "x", o)->size(), 1u);
  o.start_line = 4;
  EXPECT_TRUE(searchLines(lines, "x", o)->empty());
}

}  // namespace

namespace {

// The rule written out plainly: leftmost first, no overlap, the whole-word test
// per candidate, ASCII folding.
std::vector<std::size_t> naive(std::string line, std::string query, bool match_case, bool whole_word) {
  const auto fold = [](std::string& s) {
    for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  };
  const std::string original = line;
  if (!match_case) {
    fold(line);
    fold(query);
  }
  const auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::vector<std::size_t> out;
  std::size_t at = 0;
  // The query must not be empty, or a match would leave at where it is and the loop would not end.
  // Adding the sizes, rather than subtracting them, keeps a query longer than the line from
  // wrapping around.
  while (at + query.size() <= line.size()) {
    if (line.compare(at, query.size(), query) != 0) {
      ++at;
      continue;
    }
    const std::size_t end = at + query.size();
    if (whole_word && ((at > 0 && word(original[at - 1])) || (end < line.size() && word(original[end])))) {
      // A rejected candidate moves on by one byte, not by its length, since a good match may begin
      // inside it. Whole-word "a a" in "aa a a" fails at 1, but matches at 3.
      ++at;
      continue;
    }
    out.push_back(at);
    at = end;
  }
  return out;
}

// Random lines over a few bytes (so candidates often fail and the scan falls
// back to memmem) against the plain rule.
TEST(TextSearch, CandidateScanKeepsTheRule) {
  const std::string alphabet = "aAb _x";
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string line(rng() % (round % 10 == 0 ? 3000 : 60), ' ');
    // Mostly one byte, so repetitive lines come up.
    for (char& c : line) c = rng() % 4 ? 'a' : alphabet[rng() % alphabet.size()];
    // One to six bytes, so the query meets naive()'s need for a non-empty one.
    std::string query(1 + rng() % 6, ' ');
    for (char& c : query) c = rng() % 3 ? 'a' : alphabet[rng() % alphabet.size()];
    const bool match_case = rng() % 2, whole_word = rng() % 3 == 0;
    std::vector<std::size_t> got;
    for (const Match& m : find(core::LineStore{line}, query, match_case, whole_word)) got.push_back(m.col);
    ASSERT_EQ(got, naive(line, query, match_case, whole_word))
        << "line \"" << line << "\" query \"" << query << "\" case " << match_case << " word " << whole_word;
  }
}

}  // namespace
