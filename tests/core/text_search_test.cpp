#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_search.h"

namespace {

using editor::text_search::Match;
using editor::text_search::SearchOptions;
using editor::text_search::searchLines;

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
  EXPECT_EQ(find({"barbar bar"}, "bar", false, true), (std::vector<Match>{{0, 7, 3}}));
  EXPECT_TRUE(find({"ab"}, "abc").empty());
  EXPECT_TRUE(find({"abc"}, "").empty());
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
