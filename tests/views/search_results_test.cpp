/*
 * Checks text search over script files at three levels: finding a query in one line, turning a
 * file's contents into a group of matches, and walking a directory tree. The walk and the direct
 * scans fill the same list of groups, and a file without a match adds none. Results pile up from
 * call to call, so a test that reuses its object calls clear first.
 */
#include "ui/views/search_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "views/view_fixture.h"

namespace {

using ui::SearchOptions;
using ui::SearchResults;

// What findInLine answers when nothing matches; the walk test borrows it for a path that is not in
// the list.
constexpr std::size_t npos = std::string_view::npos;

// One row of the table below. The expected value is a byte offset into the line, not a count of
// characters, and it names the first occurrence that satisfies the options.
struct MatchCase {
  std::string_view line;
  std::string_view query;
  SearchOptions options;
  std::size_t expected;
};

// A candidate that fails the options must not end the search: in "afoo Foo foo" with both options
// on, offset 1 fails the word test, offset 5 fails the case test, and 9 is the answer. The rows
// with é and with "_{" hold bytes that differ only in the bit separating ASCII upper from lower
// case, so folding by that bit alone would match them wrongly.
TEST(SearchMatching, Table) {
  const SearchOptions ignoreCase{};
  const SearchOptions exact{.matchCase = true};
  const SearchOptions word{.wholeWord = true};
  const SearchOptions exactWord{.matchCase = true, .wholeWord = true};
  const std::vector<MatchCase> cases = {
      {"AB", "ab", ignoreCase, 0},
      {"xaB", "ab", ignoreCase, 1},
      {"AB", "ab", exact, npos},
      {"ab AB", "AB", exact, 3},
      {"\xC3\xA9", "\xC3\x89", ignoreCase, npos},  // é and É never meet
      {"[\xC3\xA9]", "\xC3\xA9", ignoreCase, 1},
      {"x = foo.bar", "foo", word, 4},
      {"(foo)", "foo", word, 1},
      {"foo", "foo", word, 0},
      {"a foo", "FOO", word, 2},
      {"foo_bar", "foo", word, npos},
      {"foo1", "foo", word, npos},
      {"afoo", "foo", word, npos},
      {"afoo foo", "foo", word, 5},
      {"afoo Foo foo", "foo", exactWord, 9},
      {"foo foo foo", "foo", exact, 0},
      {"fo", "foo", ignoreCase, npos},
      {"", "a", ignoreCase, npos},
      {"abc", "", ignoreCase, npos},
      {"a@b", "@B", ignoreCase, 1},
      {"[Z]", "z", ignoreCase, 1},
      {"_{", "[", ignoreCase, npos},  // folding touches letters only
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(SearchResults::findInLine(c.line, c.query, c.options), c.expected)
        << "line '" << c.line << "' query '" << c.query << "' case " << c.options.matchCase << " word "
        << c.options.wholeWord;
  }
}

// Each match has two offsets: start counts bytes in the file's own line, column counts them in the
// text shown without its indentation. Line numbers begin at 1.
TEST(SearchScan, MatchesCarryTextColumnAndStart) {
  SearchResults results;
  const std::string contents =
      "first line\n"
      "    indented foo here\n"
      "\tfoo\r\n"
      "no match\n"
      "foo foo";
  results.scanFile(contents, "/p/s.qorl", "/p", "foo", {});
  ASSERT_EQ(results.groups().size(), 1u);
  const auto& g = results.groups()[0];
  EXPECT_EQ(g.displayPath, "s.qorl");
  EXPECT_FALSE(g.collapsed);
  // The contents hold four occurrences, but the two on the last line count once.
  ASSERT_EQ(g.matches.size(), 3u);
  EXPECT_EQ(results.total(), 3u);
  EXPECT_EQ(g.matches[0].line, 2u);
  EXPECT_EQ(g.matches[0].text, "indented foo here");
  EXPECT_EQ(g.matches[0].column, 9u);  // 13 in the file's line, less four spaces
  EXPECT_EQ(g.matches[0].start, 13u);
  EXPECT_EQ(g.matches[0].length, 3u);
  EXPECT_EQ(g.matches[1].line, 3u);
  EXPECT_EQ(g.matches[1].text, "foo\r");  // the carriage return stays
  EXPECT_EQ(g.matches[1].column, 0u);
  EXPECT_EQ(g.matches[1].start, 1u);
  EXPECT_EQ(g.matches[2].line, 5u);  // after the last line feed, one match per line
  EXPECT_EQ(g.matches[2].start, 0u);
}

TEST(SearchScan, QueryInsideTheIndentationStartsAtColumnZero) {
  SearchResults results;
  results.scanFile("a\n      x = 1\n", "/p/a.qorl", "/p", "  x", SearchOptions{.matchCase = true});
  ASSERT_EQ(results.groups().size(), 1u);
  const auto& m = results.groups()[0].matches.at(0);
  EXPECT_EQ(m.start, 4u);
  // The query begins at offset 4 while the shown text begins at 6, so the difference would be
  // negative; column stops at 0 instead.
  EXPECT_EQ(m.column, 0u);
  EXPECT_EQ(m.text, "x = 1");
  // No match, no group; an empty query finds nothing.
  results.clear();
  results.scanFile("nothing", "/p/b.qorl", "/p", "zzz", {});
  results.scanFile("nothing", "/p/b.qorl", "/p", "", {});
  EXPECT_TRUE(results.groups().empty());
  EXPECT_EQ(results.total(), 0u);
}

// The root has to end at a path separator to count as a prefix, which is why "/px" is not inside
// "/p". A path outside the root comes back whole.
TEST(SearchPaths, RelativeToTheRoot) {
  EXPECT_EQ(SearchResults::relativePath("/p/scenes/intro.qorl", "/p"), "scenes/intro.qorl");
  EXPECT_EQ(SearchResults::relativePath("/p/scenes/intro.qorl", "/p/"), "scenes/intro.qorl");
  EXPECT_EQ(SearchResults::relativePath("/px/a.qorl", "/p"), "/px/a.qorl");
  EXPECT_EQ(SearchResults::relativePath("/other/a.qorl", "/p"), "/other/a.qorl");
  EXPECT_EQ(SearchResults::relativePath("/a.qorl", "/"), "a.qorl");
}

TEST(SearchWalk, ReadsOnlyVisibleScriptFiles) {
  testsupport::TempDir dir;
  viewtest::makeTree(dir.path(), {"main.qorl", "scenes/intro.qorl", "scenes/deep/end.qorl", ".hidden.qorl",
                                  ".git/x.qorl", "notes.txt", "scenes/.cache/y.qorl", "a.QORL", "qorl"},
                     "line with needle\n");
  // A name that is nothing but the extension begins with a dot, so it counts as hidden.
  testsupport::writeAll(dir / ".qorl", "needle\n");
  // A link to a folder is not entered, and this one leads back to the root. A link to a file is
  // read and listed under the link's own name.
  std::filesystem::create_directory_symlink(dir.path(), dir / "scenes/loop");
  std::filesystem::create_symlink(dir / "main.qorl", dir / "linked.qorl");
  // One byte over 10 MiB: skipped.
  testsupport::writeAll(dir / "big.qorl", std::string(SearchResults::kMaxFileSize, 'x') + "needle");
  // Exactly 10 MiB: read.
  testsupport::writeAll(dir / "edge.qorl", std::string(SearchResults::kMaxFileSize - 6, 'x') + "needle");

  SearchResults results;
  results.searchDir(dir.path(), dir.path(), "needle", {});
  std::vector<std::string> shown;
  for (const auto& g : results.groups()) {
    shown.push_back(g.displayPath);
    EXPECT_EQ(g.path, dir.path() + "/" + g.displayPath);
  }
  std::sort(shown.begin(), shown.end());  // the listing order is the file system's
  EXPECT_EQ(shown, (std::vector<std::string>{"edge.qorl", "linked.qorl", "main.qorl", "scenes/deep/end.qorl",
                                             "scenes/intro.qorl"}));
  EXPECT_EQ(results.total(), 5u);

  // Depth first: a folder's files stay together after its parent's position.
  const auto at = [&](std::string_view name) {
    for (std::size_t i = 0; i < results.groups().size(); ++i) {
      if (results.groups()[i].displayPath == name) return i;
    }
    return npos;
  };
  // Their order is up to the file system, so only the distance is checked: neighbours are 1 apart.
  EXPECT_LT(std::max(at("scenes/intro.qorl"), at("scenes/deep/end.qorl")) -
                std::min(at("scenes/intro.qorl"), at("scenes/deep/end.qorl")),
            2u);

  // The walk from a subfolder keeps display paths relative to the root.
  results.clear();
  results.searchDir(dir / "scenes", dir.path(), "needle", {});
  ASSERT_EQ(results.groups().size(), 2u);
  // A missing folder finds nothing and reports nothing.
  results.clear();
  results.searchDir(dir / "missing", dir.path(), "needle", {});
  EXPECT_TRUE(results.groups().empty());
}

}  // namespace
