#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "locale/locale.h"
#include "support/test_support.h"

// g++ 12 (not clang) reports a false -Wrestrict overlap in string concatenation at -O3.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using locale::Locale;
using utils::uuid::UUID;

const std::string A = "AAAAAAAA-00000001";
const std::string B = "AAAAAAAA-00000002";
const std::string C = "AAAAAAAA-00000003";
const std::string D = "AAAAAAAA-00000004";
const std::string kHeader = "\"id\",\"speaker\",\"raw\",\"en\"";

std::string u32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

struct Entry {
  std::string id, text;
};

// A compiled locale file written out by hand from the layout.
std::string compiled(const std::vector<Entry>& entries) {
  std::string out = "QRLC";
  out += std::string("\x01\x00", 2);
  out += u32(static_cast<std::uint32_t>(entries.size()));
  std::uint32_t offset = 0;
  for (const auto& e : entries) {
    out += e.id + u32(offset) + u32(static_cast<std::uint32_t>(e.text.size()));
    offset += static_cast<std::uint32_t>(e.text.size());
  }
  for (const auto& e : entries) out += e.text;
  return out;
}

std::vector<std::string> inOrder(const std::vector<UUID>& list) {
  std::vector<std::string> out;
  for (const auto& id : list) out.emplace_back(id.view());
  return out;
}

std::vector<std::string> ids(const std::vector<UUID>& list) {
  std::vector<std::string> out = inOrder(list);
  std::sort(out.begin(), out.end());
  return out;
}

// Every file below `root`, relative to it.
std::vector<std::string> listTree(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    out.push_back(std::filesystem::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A two-file story: main.qorl includes part.qorl.
struct Story {
  testsupport::TempDir dir;
  std::string out;
  std::ostringstream errors;

  Story() {
    testsupport::writeAll(dir / "main.qorl", "include \"part.qorl\"\n=== a {\n:Bob: \"Hi\" @" + A +
                                                 "\nfork {\n~ \"Go\" @" + B + " {\n}\n}\n}\n");
    testsupport::writeAll(dir / "part.qorl", "=== b {\n:: \"Bye {x}\" @" + C + "\n}\n");
    out = dir / "main.locales";
    std::filesystem::create_directories(out);
  }
  Result<Locale::GenerateResult> generate() { return Locale::generateFromModuleWithIo(dir / "main.qorl", out, errors); }
  std::string file(const std::string& lang) { return testsupport::readAll(out + "/main." + lang + ".qorll"); }
};

TEST(LocaleGenerate, TwoFileStoryGoldens) {
  Story s;
  testsupport::writeAll(s.dir / "main.qorl.csv",
                        "\xEF\xBB\xBF" + kHeader + ",\"fr\"\n\"" + A + "\",\"Bob\",\"Hi\",\"Hi\",\"Salut \"\"toi\"\"\"\n\"" +
                            B + "\",\"CHOICE\",\"Go\",\"Go\",\"\"\n");
  testsupport::writeAll(s.dir / "part.qorl.csv",
                        kHeader + ",\"fr\"\r\n\"" + C + "\",\"NONE\",\"Bye {x}\",\"Bye {0}\",\"Adieu {0}\"\r\n\"" + C +
                            "\",\"NONE\",\"x\",\"Dup\",\"\"\"\"\r\n");
  auto r = s.generate();
  ASSERT_TRUE(r) << errorName(r.error()) << s.errors.str();
  // English is the story's text, whatever a row says ("Dup" was exported
  // from another line's text).
  EXPECT_EQ(s.file("en"), compiled({{A, "Hi"}, {B, "Go"}, {C, "Bye {0}"}, {C, "Bye {0}"}}));
  // Empty French cell: no entry, listed as empty; "" in a cell is one quote.
  EXPECT_EQ(s.file("fr"), compiled({{A, "Salut \"toi\""}, {C, "Adieu {0}"}, {C, "\""}}));
  EXPECT_TRUE(r->missing.empty());
  EXPECT_TRUE(r->extra.empty());
  EXPECT_TRUE(r->missing_csvs.empty());
  EXPECT_EQ(ids(r->empty), std::vector<std::string>{B});
  EXPECT_EQ(listTree(s.out), (std::vector<std::string>{"main.en.qorll", "main.fr.qorll"}));
  EXPECT_EQ(s.errors.str(), "");
  // The two rows of C give two entries, and are named as a problem of the CSV.
  ASSERT_EQ(r->csv_problems.size(), 1u);
  EXPECT_EQ(locale::csv::describe(r->csv_problems[0]), (s.dir / "part.qorl.csv") + ":3: ID " + C + " is also on line 2");
  EXPECT_EQ(locale::formatLocaleWarningSummary(*r),
            "Generated with warnings: 1 empty translations, 1 CSV errors, 1 lines changed since export");
  // Every kind counted is named, never a summary of zeros.
  r->csv_problems.clear();
  r->changed.clear();
  EXPECT_EQ(locale::formatLocaleWarningSummary(*r), "Generated with warnings: 1 empty translations");
}

TEST(LocaleGenerate, MissingCsvAndDeletedLine) {
  Story s;
  // No CSV for part.qorl; a row whose line was deleted from the source.
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + "\n\"" + A + "\",\"Bob\",\"Hi\",\"Hi\"\n\"" + D +
                                                     "\",\"NONE\",\"Gone\",\"Gone\"\n");
  auto r = s.generate();
  ASSERT_TRUE(r);
  EXPECT_EQ(ids(r->missing), (std::vector<std::string>{B, C}));
  EXPECT_EQ(ids(r->extra), std::vector<std::string>{D});
  EXPECT_EQ(r->missing_csvs, std::vector<std::string>{s.dir / "part.qorl"});
  EXPECT_EQ(s.file("en"), compiled({{A, "Hi"}, {D, "Gone"}}));
  EXPECT_EQ(locale::formatLocaleWarningSummary(*r), "Generated with warnings: 2 missing, 1 extra, 1 missing CSVs");
}

// A line revised after the export, its ID kept: the English file holds the
// story's text, never the row's old one, the French keeps its cell, and the
// result names the line. A row whose "raw" is the line's text (quotes doubled
// as the export writes them) is not named, but its English is the story's too.
TEST(LocaleGenerate, RevisedLinesShipTheStoryTextAndAreNamed) {
  Story s;
  testsupport::writeAll(s.dir / "main.qorl", "include \"part.qorl\"\n=== a {\n:Bob: \"So it ends.\" @" + A +
                                                 "\n:: \"Say \\\"hi\\\"\" @" + B + "\n}\n");
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + ",\"fr\"\n\"" + A +
                                                     "\",\"Bob\",\"The end.\",\"The end.\",\"Fin.\"\n\"" + B +
                                                     "\",\"NONE\",\"Say \\\"\"hi\\\"\"\",\"Say hi (edited)\",\"Dis \\\"\"salut\\\"\"\"\n");
  testsupport::writeAll(s.dir / "part.qorl.csv", kHeader + ",\"fr\"\n\"" + C + "\",\"NONE\",\"Bye {x}\",\"Bye {0}\",\"Adieu\"\n");
  auto r = s.generate();
  ASSERT_TRUE(r) << errorName(r.error()) << s.errors.str();
  EXPECT_EQ(s.file("en"), compiled({{A, "So it ends."}, {B, "Say \\\"hi\\\""}, {C, "Bye {0}"}}));
  EXPECT_EQ(s.file("fr"), compiled({{A, "Fin."}, {B, "Dis \\\"salut\\\""}, {C, "Adieu"}}));
  ASSERT_EQ(r->changed.size(), 1u);
  EXPECT_EQ(r->changed[0].id.view(), A);
  EXPECT_EQ(r->changed[0].was, "The end.");
  EXPECT_EQ(r->changed[0].now, "So it ends.");
  EXPECT_EQ(locale::formatLocaleWarningSummary(*r), "Generated with warnings: 1 lines changed since export");

  // Rows that agree with the story give the cells' own bytes, as before.
  testsupport::writeAll(s.dir / "main.qorl", "include \"part.qorl\"\n=== a {\n:Bob: \"The end.\" @" + A + "\n}\n");
  testsupport::writeAll(s.dir / "main.qorl.csv",
                        kHeader + ",\"fr\"\n\"" + A + "\",\"Bob\",\"The end.\",\"The end.\",\"Fin.\"\n");
  r = s.generate();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->changed.empty());
  EXPECT_EQ(s.file("en"), compiled({{A, "The end."}, {C, "Bye {0}"}}));
}

TEST(LocaleGenerate, NoCsvWritesNothing) {
  Story s;
  auto r = s.generate();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->missing_csvs.size(), 2u);
  // Missing IDs in source order: the main file's, then the included file's.
  EXPECT_EQ(inOrder(r->missing), (std::vector<std::string>{A, B, C}));
  EXPECT_TRUE(listTree(s.out).empty());
}

// Rows out of source order, repeated, extra, or keyed by nil or a bad ID:
// which IDs are missing and extra (in their orders) and the entries written,
// row by row, must not depend on the order of the rows.
TEST(LocaleGenerate, RowOrderDoesNotChangeMatching) {
  const std::string E = "AAAAAAAA-00000005";
  const std::string kNil = "00000000-00000000";
  struct Case {
    const char* name;
    std::vector<std::string> rows;  // IDs of main.qorl.csv's rows; part.qorl has A, B, C
    std::vector<std::string> missing, extra;
  };
  const std::vector<Case> cases = {
      {"source order", {A, B, C}, {}, {}},
      {"reversed", {C, B, A}, {}, {}},
      {"repeated", {A, A, B, B, C}, {}, {}},
      {"extra between", {A, D, B}, {C}, {D}},
      {"extras first, in row order", {E, D, C, A}, {B}, {E, D}},
      {"nil and bad keys", {A, kNil, "AAAAAAAA_00000002", B}, {C}, {}},
      {"only later IDs", {C}, {A, B}, {}},
      {"extra repeated after its own", {D, D, E, A, B, C}, {}, {D, E}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Story s;
    // Each row's French tells the rows apart (English is the story's text).
    std::string csv = kHeader + ",\"fr\"\n";
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const std::string text = "t" + std::to_string(i);
      csv += "\"" + c.rows[i] + "\",\"NONE\",\"x\",\"x\",\"" + text + "\"\n";
      // A row whose key is not an ID is written under the nil ID.
      entries.push_back({UUID::isValid(c.rows[i]) ? c.rows[i] : kNil, text});
    }
    testsupport::writeAll(s.dir / "main.qorl.csv", csv);
    testsupport::writeAll(s.dir / "part.qorl.csv", kHeader + ",\"fr\"\n");
    auto r = s.generate();
    ASSERT_TRUE(r) << errorName(r.error()) << s.errors.str();
    EXPECT_EQ(inOrder(r->missing), c.missing);
    EXPECT_EQ(inOrder(r->extra), c.extra);
    EXPECT_EQ(s.file("fr"), compiled(entries));
  }
}

TEST(LocaleGenerate, HeaderMismatchInIncludedFile) {
  Story s;
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + ",\"fr\"\n\"" + A + "\",\"Bob\",\"Hi\",\"Hi\",\"Salut\"\n");
  testsupport::writeAll(s.dir / "part.qorl.csv", kHeader + ",\"de\"\n\"" + C + "\",\"NONE\",\"x\",\"x\",\"y\"\n");
  auto r = s.generate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::MismatchedLanguageColumns);
  EXPECT_EQ(s.errors.str(), "Error: CSV header mismatch in " + (s.dir / "part.qorl.csv") + "\n");
  EXPECT_TRUE(listTree(s.out).empty());
}

TEST(LocaleGenerate, LanguageNamesTrimmedEnAndEmptyIncluded) {
  Story s;
  testsupport::writeAll(s.dir / "main.qorl.csv", "\" id \",speaker,raw, en ,, fr \n\"" + A + "\",Bob,Hi,Hi,e,f\n");
  auto r = s.generate();
  ASSERT_TRUE(r);
  EXPECT_EQ(listTree(s.out), (std::vector<std::string>{"main..qorll", "main.en.qorll", "main.fr.qorll"}));
  EXPECT_EQ(s.file(""), compiled({{A, "e"}}));
}

// Language names come from a translator's file: they never reach a path raw.
TEST(LocaleGenerate, UnsafeLanguageNameStopsBeforeAnyWrite) {
  for (const std::string& name : std::vector<std::string>{"../../x", "a/b", std::string("n\0ul", 4), "tab\there"}) {
    Story s;
    std::string header = kHeader + ",\"fr\",\"" + name + "\"";
    testsupport::writeAll(s.dir / "main.qorl.csv", header + "\n\"" + A + "\",\"Bob\",\"Hi\",\"Hi\",\"a\",\"b\"\n");
    const auto before = listTree(s.dir.path());
    auto r = s.generate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::InvalidLanguageName);
    EXPECT_EQ(s.errors.str(),
              "Error: invalid language column \"" + name + "\" in " + (s.dir / "main.qorl.csv") + "\n");
    EXPECT_EQ(listTree(s.dir.path()), before);
    EXPECT_FALSE(testsupport::exists(s.dir / "x.qorll"));
    EXPECT_FALSE(testsupport::exists(std::filesystem::path(s.dir.path()).parent_path().string() + "/x.qorll"));
  }
}

// Two language columns of one name would be one file written from one of
// them: refused before anything is written, naming the column and the CSV.
TEST(LocaleGenerate, RepeatedLanguageColumnStopsBeforeAnyWrite) {
  struct Case {
    std::string extra;     // header fields after the four standard ones
    std::string repeated;  // the name reported
  };
  const std::vector<Case> cases = {
      {",fr,fr", "fr"},
      {",\"fr\",de, fr ", "fr"},     // quoted or padded, still one name
      {",en", "en"},                 // the template's own column again
      {",,de,", ""},                 // two nameless columns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    Story s;
    testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + c.extra + "\n\"" + A + "\",\"Bob\",\"Hi\",\"Hi\",\"a\"\n");
    auto r = s.generate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::RepeatedLanguageColumn);
    EXPECT_EQ(s.errors.str(),
              "Error: repeated language column \"" + c.repeated + "\" in " + (s.dir / "main.qorl.csv") + "\n");
    EXPECT_TRUE(listTree(s.out).empty());
  }
  // Named first even when an included file's CSV then differs from it.
  Story s;
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + ",fr,fr\n");
  testsupport::writeAll(s.dir / "part.qorl.csv", kHeader + ",fr\n");
  auto r = s.generate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::RepeatedLanguageColumn);
  EXPECT_EQ(s.errors.str(), "Error: repeated language column \"fr\" in " + (s.dir / "main.qorl.csv") + "\n");
}

// Each CSV is split on its own: an unclosed quote at the end of the main file's
// CSV does not swallow the included file's rows.
TEST(LocaleGenerate, OpenQuoteInOneCsvKeepsTheOthersRows) {
  Story s;
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + "\n\"" + A + "\",\"Bob\",\"Hi\",\"Hi\"\n\"" + B +
                                                     "\",\"CHOICE\",\"Go\",\"Go unclosed\n");
  testsupport::writeAll(s.dir / "part.qorl.csv", kHeader + "\n\"" + C + "\",\"NONE\",\"x\",\"Bye\"\n");
  auto r = s.generate();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->missing.empty());
  // Three entries: the included file's row is there (English is the story's text).
  EXPECT_EQ(s.file("en"), compiled({{A, "Hi"}, {B, "Go"}, {C, "Bye {0}"}}));
}

TEST(LocaleGenerate, SyntaxErrorReportIsPlainText) {
  Story s;
  testsupport::writeAll(s.dir / "part.qorl", "=== b {\n:Bob \"x\"\n}\n");
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + "\n");
  auto r = s.generate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::ParserError);
  const std::string report = s.errors.str();
  EXPECT_NE(report.find("error: "), std::string::npos) << report;
  EXPECT_NE(report.find("part.qorl"), std::string::npos) << report;
  EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
  EXPECT_TRUE(listTree(s.out).empty());
}

// The compiled files are written while the story parses, and only put in
// place once it has: a syntax error late in a long story, which the CSV's
// reading easily finishes before, leaves the old files and nothing else.
TEST(LocaleGenerate, ALateSyntaxErrorLeavesTheCompiledFilesAsTheyWere) {
  Story s;
  std::string story = "=== a {\n";
  for (int i = 0; i < 3000; ++i) story += ":Bob: \"Line " + std::to_string(i) + "\" @" + A + "\n";
  testsupport::writeAll(s.dir / "main.qorl", story + ":Bob \"x\"\n}\n");
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + ",\"fr\"\n\"" + A + "\",\"Bob\",\"Hi\",\"Hi\",\"Salut\"\n");
  testsupport::writeAll(s.out + "/main.en.qorll", "old en");
  for (int run = 0; run < 5; ++run) {
    auto r = s.generate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::ParserError);
    EXPECT_EQ(s.file("en"), "old en");
    EXPECT_EQ(listTree(s.out), std::vector<std::string>{"main.en.qorll"}) << "run " << run;
  }
}

TEST(LocaleGenerate, MissingIncludeStopsGeneration) {
  Story s;
  testsupport::writeAll(s.dir / "main.qorl", "include \"nope.qorl\"\n:: \"x\" @" + A + "\n");
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + "\n");
  auto r = s.generate();
  ASSERT_FALSE(r);
  EXPECT_NE(s.errors.str().find("nope.qorl"), std::string::npos);
  EXPECT_TRUE(listTree(s.out).empty());
}

// Files already written for earlier languages stay when a later one fails.
TEST(LocaleGenerate, LaterLanguageFailureKeepsEarlierFiles) {
  Story s;
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + ",\"fr\"\n\"" + A + "\",\"Bob\",\"Hi\",\"Hi\",\"Salut\"\n");
  std::filesystem::create_directories(s.out + "/main.fr.qorll");  // cannot be replaced by a file
  auto r = s.generate();
  ASSERT_FALSE(r);
  EXPECT_EQ(s.file("en"), compiled({{A, "Hi"}}));
  EXPECT_TRUE(std::filesystem::is_directory(s.out + "/main.fr.qorll"));
}

// The files are written side by side: a failure still leaves the files of
// the languages before it written and those after it as they were, with no
// temporary file left. Repeated, as the order the writers finish in varies.
TEST(LocaleGenerate, AFailureInTheMiddleLeavesLaterFilesAsTheyWere) {
  for (int run = 0; run < 20; ++run) {
    Story s;
    testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + ",\"fr\",\"de\",\"es\"\n\"" + A +
                                                       "\",\"Bob\",\"Hi\",\"Hi\",\"Salut\",\"Hallo\",\"Hola\"\n");
    testsupport::writeAll(s.out + "/main.en.qorll", "old en");
    std::filesystem::create_directories(s.out + "/main.de.qorll");  // cannot be replaced by a file
    testsupport::writeAll(s.out + "/main.es.qorll", "old es");
    auto r = s.generate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::IsDir);
    EXPECT_EQ(s.file("en"), compiled({{A, "Hi"}}));
    EXPECT_EQ(s.file("fr"), compiled({{A, "Salut"}}));
    EXPECT_EQ(s.file("es"), "old es") << "run " << run;
    EXPECT_EQ(listTree(s.out), (std::vector<std::string>{"main.de.qorll", "main.en.qorll", "main.es.qorll",
                                                         "main.fr.qorll"}))
        << "run " << run;
  }
}

TEST(LocaleGenerate, Names) {
  EXPECT_EQ(locale::formatCsvPath("/a/b.qorl"), "/a/b.qorl.csv");
  EXPECT_EQ(locale::localeStem("/a/story.qorl"), "story");
  EXPECT_EQ(locale::localeStem("/a/story.txt"), "story.txt");
  EXPECT_EQ(locale::formatLocalesDir("/a", "story"), "/a/story.locales");
  EXPECT_EQ(locale::formatLocalesDir("", "story"), "./story.locales");
  EXPECT_EQ(locale::unescapeCell("a\"\"b\"\"\"\"c\\n{0}"), "a\"b\"\"c\\n{0}");
}

}  // namespace

namespace {

// Generation still writes what the CSVs hold, and lists what in them is likely
// wrong with each CSV's path and line; the summary counts them.
TEST(LocaleGenerate, CsvProblemsAreListedWithTheirPlaces) {
  Story s;
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + ",\"fr\"\n\"" + A + "\",\"Bob\",\"Hi\",\"Hi\",\"Salut\"\n\"" + A +
                                                     "\",\"Bob\",\"Hi\",\"Hi\",\"Coucou\"\n\"" + B + "\",\"CHOICE\",\"Go\",\"Go\",\"Va\"\n");
  testsupport::writeAll(s.dir / "part.qorl.csv", kHeader + ",\"fr\"\n\"" + C + "\",\"NONE\",\"x\",\"Bye\",\"Adieu\n");
  auto r = s.generate();
  ASSERT_TRUE(r) << errorName(r.error()) << s.errors.str();
  std::vector<std::string> got;
  for (const auto& p : r->csv_problems) got.push_back(locale::csv::describe(p));
  EXPECT_EQ(got, (std::vector<std::string>{(s.dir / "main.qorl.csv") + ":3: ID " + A + " is also on line 2",
                                           (s.dir / "part.qorl.csv") + ":2: unterminated quote"}));
  EXPECT_EQ(locale::formatLocaleWarningSummary(*r),
            "Generated with warnings: 2 CSV errors, 1 lines changed since export");
}

}  // namespace

namespace {

// A translation whose placeholders its line cannot fill ("{you}" written for
// "{0}", "{1}" on a line with one value, a stray brace) stops a story that
// plays it: generation names each one with its CSV, ID and column, and the
// summary counts them. The compiled file keeps the cell as it is. An escaped
// brace is text, and the English cell of a line the story has is never
// shipped (the story's own text is), so neither is named.
TEST(LocaleGenerate, TranslationsWithPlaceholdersTheirLineCannotFillAreNamed) {
  struct Case {
    const char* name;
    std::string line;  // the dialogue line, in the story "=== a { var you = 1 ... }"
    std::string en;    // the row's "en" cell
    std::string fr;    // its "fr" cell as the CSV holds it
    std::string what;  // the warning, or "" for none
  };
  const std::vector<Case> cases = {
      {"a name for the number", "Welcome aboard, {you}.", "Welcome aboard, {0}.", "Bienvenue \xC3\xA0 bord, {you}.",
       R"("{you}" at byte 20 is not a placeholder (write \{ for a brace))"},
      {"past the values", "Welcome aboard, {you}.", "Welcome aboard, {0}.", "Bienvenue {1}.",
       "{1} has no value: the line has 1"},
      {"a stray brace", "Welcome aboard, {you}.", "Welcome aboard, {0}.", "Bienvenue {0} {",
       R"("{" at byte 15 is not a placeholder (write \{ for a brace))"},
      {"a value on a line without", "Welcome aboard.", "Welcome aboard.", "Bienvenue {0}.",
       "{0} has no value: the line has 0"},
      {"a placeholder past 255", "Hi {you}", "Hi {0}", "Salut {256}",
       R"("{256}" at byte 7 is not a placeholder (write \{ for a brace))"},
      {"escaped braces are text", "Welcome aboard, {you}.", "Welcome aboard, {0}.", R"(\{you\} \""{0}\"")", ""},
      {"values reordered", "{you} and {you}", "{0} and {1}", "{1} et {0}", ""},
      {"a broken English cell is not shipped", "Welcome aboard, {you}.", "Welcome {you}.", "Bienvenue {0}.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    testsupport::writeAll(dir / "main.qorl", "=== a {\nvar you = 1\n:: \"" + c.line + "\" @" + A + "\n}\n");
    testsupport::writeAll(dir / "main.qorl.csv", kHeader + ",\"fr\"\n\"" + A + "\",\"NONE\",\"" + c.line + "\",\"" +
                                                     c.en + "\",\"" + c.fr + "\"\n");
    const std::string out = dir / "main.locales";
    std::filesystem::create_directories(out);
    std::ostringstream errors;
    auto r = Locale::generateFromModuleWithIo(dir / "main.qorl", out, errors);
    ASSERT_TRUE(r) << errorName(r.error()) << errors.str();
    std::string shipped = c.fr;
    for (std::size_t q; (q = shipped.find("\"\"")) != std::string::npos;) shipped.erase(q, 1);
    EXPECT_EQ(testsupport::readAll(out + "/main.fr.qorll"), compiled({{A, shipped}}));
    if (c.what.empty()) {
      EXPECT_TRUE(r->placeholders.empty()) << r->placeholders.front().what;
      continue;
    }
    ASSERT_EQ(r->placeholders.size(), 1u);
    const auto& p = r->placeholders.front();
    EXPECT_EQ(p.csv_path, dir / "main.qorl.csv");
    EXPECT_EQ(p.id.view(), A);
    EXPECT_EQ(p.language, "fr");
    EXPECT_EQ(p.what, c.what);
    EXPECT_EQ(locale::formatLocaleWarningSummary(*r), "Generated with warnings: 1 broken placeholders");
  }
}

// Rows are checked in every CSV of the story, each against its own line; a
// row whose line is gone has no count of values, so only braces that open
// no placeholder are named there.
TEST(LocaleGenerate, PlaceholderWarningsNameEachCsvAndColumn) {
  Story s;  // main.qorl: A "Hi", B "Go"; part.qorl: C "Bye {x}"
  testsupport::writeAll(s.dir / "main.qorl.csv", kHeader + ",\"fr\",\"de\"\n\"" + A +
                                                     "\",\"Bob\",\"Hi\",\"Hi\",\"Salut {0}\",\"Hallo\"\n\"" + D +
                                                     "\",\"NONE\",\"Gone\",\"Gone {0}\",\"Parti {3}\",\"Weg {x}\"\n");
  testsupport::writeAll(s.dir / "part.qorl.csv", kHeader + ",\"fr\",\"de\"\n\"" + C +
                                                     "\",\"NONE\",\"Bye {x}\",\"Bye {0}\",\"{x}\",\"{0} {1}\"\n");
  auto r = s.generate();
  ASSERT_TRUE(r) << errorName(r.error()) << s.errors.str();
  std::vector<std::string> got;
  for (const auto& p : r->placeholders) {
    got.push_back(std::filesystem::path(p.csv_path).filename().string() + " " + std::string(p.id.view()) + " " +
                  p.language + ": " + p.what);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "main.qorl.csv " + A + " fr: {0} has no value: the line has 0",
                     "main.qorl.csv " + D + " de: \"{x}\" at byte 5 is not a placeholder (write \\{ for a brace)",
                     "part.qorl.csv " + C + " fr: \"{x}\" at byte 1 is not a placeholder (write \\{ for a brace)",
                     "part.qorl.csv " + C + " de: {1} has no value: the line has 1",
                 }));
  EXPECT_EQ(locale::formatLocaleWarningSummary(*r),
            "Generated with warnings: 1 missing, 1 extra, 4 broken placeholders");
}

}  // namespace
