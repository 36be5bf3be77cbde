/*
 * Runs dialogue sources through the CSV export at three levels: source text against an optional
 * old CSV, one source file with its CSV beside it, and several files whose CSVs supply
 * translations to one another. Most expectations are whole texts compared byte for byte, so column
 * order, quoting, padding and line breaks are all part of the contract. The readers underneath are
 * tested apart: line splitting, field splitting, a one-pass row reader held to the same result,
 * and the search for problems that makes the file step refuse an old CSV. Failing exports are
 * checked for their error and, at file level, for the step reached and the bytes left on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "locale/csv.h"
#include "locale/locale.h"
#include "module/module.h"
#include "support/test_support.h"

// g++ 12 (not clang) reports a false -Wrestrict overlap in string concatenation at -O3.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using locale::Locale;

// The four standard columns, quoted as the export writes them and without a line feed, so that a
// case can append its language columns first. It is 25 bytes long.
constexpr const char* kHeader = "\"id\",\"speaker\",\"raw\",\"en\"";
const std::string A = "AAAAAAAA-00000001";
const std::string B = "AAAAAAAA-00000002";
const std::string C = "AAAAAAAA-00000003";

// Exports `source` (written to a scratch file) against `oldCsv`.
Result<std::string> exportSource(const std::string& source, std::optional<std::string> oldCsv = std::nullopt) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "s.qorl", source);
  std::string out;
  // Keeps "no old CSV" apart from "an old CSV with no text": the first gives a plain export, the
  // second is InvalidCsv. The view points into the parameter `oldCsv`, which is a copy owned by
  // this call and so outlives the export.
  std::optional<std::string_view> old;
  if (oldCsv) old = *oldCsv;
  auto r = Locale::exportFileAtPathWithMerge(dir / "s.qorl", out, old);
  if (!r) return std::unexpected(r.error());
  return out;
}

// A line spoken by Bob and one without a speaker, which exports as NONE. It has to stay below A
// and B: globals of one file are initialised in the order they are defined, and this one reads
// both.
const std::string kTwoLines = "=== a {\n:Bob: \"Hello\" @" + A + "\n:: \"Bye\" @" + B + "\n}\n";

struct ExportCase {
  const char* name;
  std::string source;
  // Absent means a plain export; a value, even an empty one, means a merge.
  std::optional<std::string> old;
  std::string expected;
};

// Merge rules to keep in mind when adding a case: output rows follow the source, while old rows
// only supply the values after the fourth column. A later duplicate replaces the whole earlier
// row, not single cells: "one","eins" followed by a row with just "two" gives "two","". Text after
// a closing quote becomes a field of its own and shifts the rest, so `"en"junk,"fr"` carries
// "junk" and "fr", then one empty value to fill three columns.
TEST(CsvExport, Goldens) {
  const std::vector<ExportCase> cases = {
      {"no lines: header only", "=== a {\n}\n", std::nullopt, std::string(kHeader) + "\n"},
      {"speaker, NONE, CHOICE, walk order",
       "=== a {\nfork {\n~ \"Go\" @" + A + " {\n:Bob: \"Hi\" @" + B + "\n}\n}\n:: \"End\" @" + C + "\n}\n",
       std::nullopt,
       std::string(kHeader) + "\n\"" + A + "\",\"CHOICE\",\"Go\",\"Go\"\n\"" + B + "\",\"Bob\",\"Hi\",\"Hi\"\n\"" + C +
           "\",\"NONE\",\"End\",\"End\"\n"},
      {"escaped quote and a placeholder", ":Bob: \"say \\\"hi\\\" to {name}\" @" + A + "\n", std::nullopt,
       std::string(kHeader) + "\n\"" + A + "\",\"Bob\",\"say \\\"\"hi\\\"\" to {name}\",\"say \\\"\"hi\\\"\" to {0}\"\n"},
      {"bare word content", ":Bob: sure @" + A + "\n", std::nullopt,
       std::string(kHeader) + "\n\"" + A + "\",\"Bob\",\"sure\",\"sure\"\n"},
      {"function bodies are not exported", "fn f || {\n:: \"x\"\n}\n:: \"y\" @" + A + "\n", std::nullopt,
       std::string(kHeader) + "\n\"" + A + "\",\"NONE\",\"y\",\"y\"\n"},
      {"new line merged at its place with empty extras",
       "=== a {\n:Bob: \"Hello\" @" + A + "\n:: \"New\" @" + C + "\n:: \"Bye\" @" + B + "\n}\n",
       std::string(kHeader) + ",\"fr\",\"de\"\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\",\"Bonjour\",\"Hallo\"\n\"" + B +
           "\",\"NONE\",\"Bye\",\"Bye\",\"Salut\",\"Tschuess\"\n",
       std::string(kHeader) + ",\"fr\",\"de\"\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\",\"Bonjour\",\"Hallo\"\n\"" + C +
           "\",\"NONE\",\"New\",\"New\",\"\",\"\"\n\"" + B + "\",\"NONE\",\"Bye\",\"Bye\",\"Salut\",\"Tschuess\"\n"},
      {"four-column old file carries nothing", kTwoLines,
       std::string(kHeader) + "\n\"" + A + "\",\"Bob\",\"old\",\"old\"\n",
       std::string(kHeader) + "\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\"\n\"" + B + "\",\"NONE\",\"Bye\",\"Bye\"\n"},
      {"ID field with trailing text, later duplicate wins, short rows padded, rows ignored", kTwoLines,
       "id,speaker,raw,en,fr,de\n" + A + " (old),x,x,x,one,eins\nshort,x,x,x,no,no\n" + A + ",x,x,x,two\n",
       std::string(kHeader) + ",\"fr\",\"de\"\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\",\"two\",\"\"\n\"" + B +
           "\",\"NONE\",\"Bye\",\"Bye\",\"\",\"\"\n"},
      {"quoted line feed, CR LF and LF CR breaks, BOM", kTwoLines,
       "\xEF\xBB\xBFid,speaker,raw,en,fr\r\n\"" + A + "\",x,x,x,\"deux\nlignes\"\n\r\"" + B + "\",x,x,x,\"\"\"q\"\"\"\r\n",
       std::string(kHeader) + ",\"fr\"\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\",\"deux\nlignes\"\n\"" + B +
           "\",\"NONE\",\"Bye\",\"Bye\",\"\"\"q\"\"\"\n"},
      {"rows with more values than the header keep them", kTwoLines,
       std::string(kHeader) + ",\"fr\"\n\"" + A + "\",x,x,x,\"un\",\"extra\"\n",
       std::string(kHeader) + ",\"fr\"\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\",\"un\",\"extra\"\n\"" + B +
           "\",\"NONE\",\"Bye\",\"Bye\",\"\"\n"},
      {"carried values: quoted ones as they stood, the rest quoted again", kTwoLines,
       std::string(kHeader) + ",\"fr\",\"de\",\"es\"\n\"" + A + "\",x,x,\"en\"junk,\"fr\"\n\"" + B +
           "\",x,x,x,\"un\",deux,\"tr\"\"es\n",
       std::string(kHeader) + ",\"fr\",\"de\",\"es\"\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\",\"junk\",\"fr\",\"\"\n\"" + B +
           "\",\"NONE\",\"Bye\",\"Bye\",\"un\",\"deux\",\"tr\"\"es\n\"\n"},
      {"unquoted names and values get their quotes doubled", kTwoLines,
       "id,speaker,raw,en,f\"r\"x\n" + A + ",x,x,x,a\"b\"c\n",
       std::string(kHeader) + ",\"f\"\"r\"\"x\"\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\",\"a\"\"b\"\"c\"\n\"" + B +
           "\",\"NONE\",\"Bye\",\"Bye\",\"\"\n"},
  };
  for (const auto& c : cases) {
    auto out = exportSource(c.source, c.old);
    // Stops before the dereference below, since reading the value of a failed result is undefined.
    ASSERT_TRUE(out) << c.name << ": " << errorName(out.error());
    EXPECT_EQ(*out, c.expected) << c.name;
    if (c.old) {
      // Exporting against our own output reproduces it exactly.
      auto again = exportSource(c.source, *out);
      ASSERT_TRUE(again) << c.name;
      EXPECT_EQ(*again, *out) << c.name;
    }
  }
}

TEST(CsvExport, Errors) {
  // Empty text has no header row to take columns from; a byte order mark alone, as in the next
  // check, counts as empty too.
  EXPECT_EQ(exportSource(kTwoLines, std::string()).error(), Error::InvalidCsv);
  EXPECT_EQ(exportSource(kTwoLines, std::string("\xEF\xBB\xBF")).error(), Error::InvalidCsv);
  EXPECT_EQ(exportSource("=== a {\n:: \"x\"\n}\n").error(), Error::MissingStamp);
  // A malformed stamp is reported like an absent one, not as a syntax error; only the unclosed
  // string in the next check is a ParserError.
  EXPECT_EQ(exportSource("=== a {\n:: \"x\" @bad\n}\n").error(), Error::MissingStamp);
  EXPECT_EQ(exportSource("=== a {\n:: \"x\n").error(), Error::ParserError);
  std::string out;
  EXPECT_EQ(Locale::exportFileAtPathWithMerge("/nonexistent/s.qorl", out, std::nullopt).error(),
            Error::FileNotFound);
}

// A large old CSV is read on a second thread while the source parses: the
// output is the one the tree export gives, and the errors come in the same
// order (the source's before the old CSV's).
TEST(CsvExport, LargeOldCsvMergesAsTheTreeExportDoes) {
  std::string source = "=== a {\n";
  std::string old = std::string(kHeader) + ",\"fr\",de\n";
  // IDs run from 1, so they are all distinct and in source order. Rows with `i` divisible by 5 are
  // left out of the old CSV, which leaves 2400 old rows and 600 lines that need empty values.
  for (int i = 0; i < 3000; ++i) {
    // Eight characters, a hyphen, eight hexadecimal digits and the terminating zero: 18 bytes
    // exactly. A longer format would be cut short by snprintf.
    char id[18];
    std::snprintf(id, sizeof id, "AAAAAAAA-%08X", i + 1);
    source += ":Bob: \"Line " + std::to_string(i) + "\" @" + id + "\n";
    // Every third row has an unquoted value, every fifth none: both ways of carrying values.
    if (i % 5 != 0) old += std::string("\"") + id + "\",x,x,x,\"Ligne " + std::to_string(i) + "\"," + (i % 3 ? "\"Zeile\"" : "Zeile") + "\n";
  }
  source += "}\n";
  // Guards the premise of the test: the old CSV must be large. 2400 rows of more than 40 bytes
  // each pass the 65,536 needed; fewer or shorter rows would fail here instead of quietly testing
  // the small case.
  ASSERT_GE(old.size(), 64u * 1024);
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "s.qorl", source);
  auto m = module::Module::init(dir / "s.qorl");
  // The order matters: the tree is built from the loaded source, and && stops at the first step
  // that fails.
  ASSERT_TRUE(m && (*m)->main_file->loadSource() && (*m)->main_file->buildTree());
  std::string fromTree;
  // The reference result: the same old CSV merged into a tree that is already built, with no
  // parsing going on beside it.
  ASSERT_TRUE(Locale::exportTree((*m)->main_file->statements, fromTree, old));
  auto merged = exportSource(source, old);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, fromTree);
  // Equality alone would also hold if both exports dropped the translations, so one carried value
  // is looked for. Row 7 is in the old CSV (7 % 5 is 2) and has its second value quoted (7 % 3 is
  // 1).
  EXPECT_NE(merged->find(",\"Ligne 7\",\"Zeile\"\n"), std::string::npos);
  // The old CSV is the one that merged above and just one source line is added, so this error and
  // the next can come only from the source.
  EXPECT_EQ(exportSource(source + ":: \"x\n", old).error(), Error::ParserError);
  EXPECT_EQ(exportSource(source + ":: \"unstamped\"\n", old).error(), Error::MissingStamp);
}

TEST(CsvExport, WriteCsvField) {
  std::string out;
  // The input is plain text, not text already escaped: each quote is doubled, so the single one
  // becomes two and the pair becomes four, and the whole is wrapped in quotes.
  Locale::writeCsvField(out, "a\"b\"\"c");
  EXPECT_EQ(out, "\"a\"\"b\"\"\"\"c\"");
}

// The file step: a failed export never touches the translators' file.
TEST(CsvExport, FailedExportLeavesOldCsvByteIdentical) {
  testsupport::TempDir dir;
  // Bare fields and CR LF breaks differ from what the export writes (quoted fields, plain line
  // feeds), so even a rewrite that kept the same values would show as changed bytes.
  const std::string old = std::string(kHeader) + ",fr\r\n\"" + A + "\",x,x,x,Bonjour\r\n";
  // One source fails for a missing stamp and the other for an unclosed string, so both a complete
  // parse and a broken one are covered.
  for (const std::string& source : {"=== a {\n:Bob: \"Hello\" @" + A + "\n:: \"unstamped\"\n}\n",
                                   "=== a {\n:Bob: \"Hello\" @" + A + "\n:: \"x\n"}) {
    testsupport::writeAll(dir / "s.qorl", source);
    testsupport::writeAll(dir / "s.qorl.csv", old);
    // Starts at a value the test does not expect, so the check below fails if the export never
    // sets the step.
    Locale::CsvExportStep step = Locale::CsvExportStep::write;
    EXPECT_FALSE(Locale::exportCsvFile(dir / "s.qorl", &step));
    EXPECT_EQ(step, Locale::CsvExportStep::export_rows);
    EXPECT_EQ(testsupport::readAll(dir / "s.qorl.csv"), old);
    EXPECT_EQ(dir.entries(), 2u);  // no temporary file left behind
  }
  // A CSV that is a folder can be neither read nor replaced.
  {
    // A separate directory, so the folder named like a CSV does not disturb `dir`, whose source
    // and CSV are used again below.
    testsupport::TempDir other;
    testsupport::writeAll(other / "s.qorl", kTwoLines);
    std::filesystem::create_directory(other / "s.qorl.csv");
    Locale::CsvExportStep step = Locale::CsvExportStep::write;
    EXPECT_FALSE(Locale::exportCsvFile(other / "s.qorl", &step));
    EXPECT_EQ(step, Locale::CsvExportStep::read_old);
  }
  // The old CSV from the last failed run is still in place; only the source is mended. The merge
  // then carries Bonjour over, quotes the header's bare fr and gives the new line an empty value.
  testsupport::writeAll(dir / "s.qorl", kTwoLines);
  ASSERT_TRUE(Locale::exportCsvFile(dir / "s.qorl"));
  EXPECT_EQ(testsupport::readAll(dir / "s.qorl.csv"),
            std::string(kHeader) + ",\"fr\"\n\"" + A + "\",\"Bob\",\"Hello\",\"Hello\",\"Bonjour\"\n\"" + B +
                "\",\"NONE\",\"Bye\",\"Bye\",\"\"\n");
  // Without an old file, a plain export is written.
  std::filesystem::remove(dir / "s.qorl.csv");
  ASSERT_TRUE(Locale::exportCsvFile(dir / "s.qorl"));
  // 26 bytes are the 25 of the header and its line feed. A line feed right after "en" shows that
  // the fr column of the removed CSV did not survive.
  EXPECT_EQ(testsupport::readAll(dir / "s.qorl.csv").substr(0, 26), std::string(kHeader) + "\n");
}

TEST(CsvReader, LinesAndFields) {
  struct Case {
    std::string text;
    std::vector<std::vector<std::string>> rows;  // fields per line
  };
  // A line break is one byte or two different ones: CR LF and LF CR count once, CR CR twice. So
  // `z\r\n\n\rw` is z, one blank line, then w. A blank line gives one empty field, a break at the
  // end of the text starts no further line, and doubled quotes inside a field stay doubled.
  const std::vector<Case> cases = {
      {"a,b\nc", {{"a", "b"}, {"c"}}},
      {"a,\n", {{"a", ""}}},
      {"\"x,y\",z\r\n\n\rw", {{"x,y", "z"}, {""}, {"w"}}},
      {"\"a\"\"b\"", {{"a\"\"b"}}},
      {"\"open\nstill,open", {{"open\nstill,open"}}},
      {"\"a\"b,c", {{"a", "b", "c"}}},
      {"\r\r", {{""}, {""}}},
  };
  for (const auto& c : cases) {
    locale::csv::LineReader reader(c.text);
    std::vector<std::vector<std::string>> got;
    std::string_view line;
    while (reader.next(line)) {
      std::vector<locale::csv::Field> fields;
      locale::csv::splitFields(line, fields);
      auto& row = got.emplace_back();
      // Copied into strings so the rows can be compared with the expected ones by content.
      for (const auto& f : fields) row.emplace_back(f.text);
    }
    EXPECT_EQ(got, c.rows) << c.text;
  }
}

// The one-pass row reader must give exactly the lines and fields of the line
// reader and the field splitter, on every text over the bytes that matter.
TEST(CsvReader, RowReaderMatchesLinesThenFields) {
  using locale::csv::Field;
  // The four bytes with a meaning in the format, plus one letter to stand for ordinary text. The
  // order matters only in that index 0 is where the counting below starts and returns to.
  constexpr std::string_view kBytes = "\",\n\ra";
  // Reads in two passes: cut the text into lines, then split each line. The result holds views
  // into `text`, so it is good only until the text changes; the loop below alters the text after
  // it has finished comparing.
  const auto reference = [](std::string_view text) {
    std::vector<std::pair<std::string_view, std::vector<Field>>> rows;
    locale::csv::LineReader lines(text);
    std::string_view line;
    while (lines.next(line)) {
      std::vector<Field> fields;
      locale::csv::splitFields(line, fields);
      rows.emplace_back(line, std::move(fields));
    }
    return rows;
  };
  // Compares where each field lies, not just what it says: two empty fields at different places in
  // the text are unequal. Passing both end iterators makes a difference in field count unequal as
  // well.
  const auto sameFields = [](const std::vector<Field>& a, const std::vector<Field>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Field& x, const Field& y) {
      return x.text.data() == y.text.data() && x.text.size() == y.text.size() && x.quoted == y.quoted &&
             x.as_written == y.as_written;
    });
  };
  std::string text;
  std::size_t checked = 0;
  // Every text of up to seven of those bytes.
  for (std::size_t length = 1; length <= 7; ++length) {
    // A base-5 number with its lowest digit first; digit i selects the byte at text[i]. Text and
    // digits must be changed together.
    std::vector<std::size_t> digits(length, 0);
    text.assign(length, kBytes[0]);
    for (;;) {
      const auto expected = reference(text);
      locale::csv::RowReader reader(text);
      std::string_view line;
      std::vector<Field> fields;
      std::size_t row = 0;
      bool same = true;
      while (same && reader.next(line, fields)) {
        // The bounds check comes first because the row reader may return more rows than expected,
        // and expected[row] would then be out of range.
        same = row < expected.size() && line.data() == expected[row].first.data() &&
               line.size() == expected[row].first.size() && sameFields(fields, expected[row].second);
        ++row;
      }
      // `same` catches a wrong or surplus row; the count catches a reader that stops early.
      ASSERT_TRUE(same && row == expected.size()) << "text: " << testing::PrintToString(text);
      ++checked;
      std::size_t d = 0;
      // Adds one, carrying while a digit reaches 5. With two bytes and digits {4, 0}, the first
      // wraps to 0 and its byte returns to a quote, then the second becomes 1 and its byte a
      // comma.
      while (d < length && ++digits[d] == kBytes.size()) {
        digits[d] = 0;
        text[d] = kBytes[0];
        ++d;
      }
      // A carry out of the top digit means that this length is used up. The break must come before
      // the next line, which would write past the last digit's byte.
      if (d == length) break;
      text[d] = kBytes[digits[d]];
    }
  }
  // 5 + 25 + 125 + 625 + 3125 + 15625 + 78125 = 97655, so no text was skipped or tried twice by a
  // slip in the counting.
  EXPECT_EQ(checked, 97655u);
}

}  // namespace

// What a merge would read wrongly is found, with the line it starts on;
// what the export writes, and what spreadsheets write, is not.
TEST(CsvReader, Problems) {
  const std::string h = "id,speaker,raw,en,fr\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> problems;  // "LINE: what"
  };
  const std::vector<Case> cases = {
      {"clean, with a quoted line feed, doubled quotes and CR LF",
       h + "\"" + A + "\",x,x,x,\"deux\nlignes\"\r\n\"" + B + "\",x,x,x,\"\"\"q\"\"\"\r\n" + C + ",x,x,x,plain\n", {}},
      {"blank lines, short rows, nil and bad IDs repeated",
       h + "\n" + "00000000-00000000,a\n00000000-00000000,b\nshort\nshort\nnot an id at all,1\nnot an id at all,2\n", {}},
      {"same ID twice, the later row named", h + A + ",x,x,x,bonjour\n" + B + ",x,x,x,b\n" + A + " (old),x,x,x,salut\n",
       {"4: ID " + A + " is also on line 2"}},
      {"unterminated quote swallows the next row",
       h + "\"" + A + "\",x,x,x,\"bonjour\n\"" + B + "\",x,x,x,\"salut\"\n", {"2: unterminated quote"}},
      {"unterminated quote in the last row", h + "\"" + A + "\",x,x,x,\"bonjour\n", {"2: unterminated quote"}},
      {"text after a closing quote", h + "\"" + A + "\",x,x,\"en\"junk,fr\n", {"2: text after the closing quote of a field"}},
      {"a quote in an unquoted field", h + A + ",x,x,x,a\"b\"c\n", {"2: a double quote in a field that does not start with one"}},
      {"lines counted past quoted breaks, lone CRs and a BOM",
       "\xEF\xBB\xBF" + h + "\"" + A + "\",x,x,x,\"a\nb\rc\"\r" + A + ",x,x,x,d\n", {"5: ID " + A + " is also on line 2"}},
      {"the header is checked too", "id,\"speaker\"x,raw\n", {"1: text after the closing quote of a field"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& p : locale::csv::findProblems(c.text)) got.push_back(std::to_string(p.line) + ": " + p.what);
    EXPECT_EQ(got, c.problems) << c.name;
  }
  EXPECT_EQ(locale::csv::describe({"/p/a.qorl.csv", 3, "unterminated quote"}), "/p/a.qorl.csv:3: unterminated quote");
  // The second argument leaves out the folder and keeps only the file name.
  EXPECT_EQ(locale::csv::describe({"/p/a.qorl.csv", 3, "unterminated quote"}, true), "a.qorl.csv:3: unterminated quote");
}

// The file step refuses an old CSV with problems: a merge would drop one of
// two rows with one ID, or write a swallowed row's translation into another.
TEST(CsvExport, OldCsvWithProblemsIsRefusedAndKept) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "s.qorl", kTwoLines);
  // The first text has two rows for B. In the second, A's unclosed quote runs on into the row of
  // B. Each gives exactly one problem.
  for (const std::string& old : {std::string(kHeader) + ",fr\n" + B + ",x,x,x,hello\n" + B + ",x,x,x,salut\n",
                                 std::string(kHeader) + ",fr\n\"" + A + "\",x,x,x,\"bonjour\n\"" + B + "\",x,x,x,\"salut\"\n"}) {
    testsupport::writeAll(dir / "s.qorl.csv", old);
    Locale::CsvExportStep step = Locale::CsvExportStep::write;
    std::vector<locale::csv::Problem> problems;
    const auto r = Locale::exportCsvFile(dir / "s.qorl", &step, &problems);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::InvalidCsv);
    // The refusal is a step of its own, distinct from failing to read the old CSV and from failing
    // to export the rows.
    EXPECT_EQ(step, Locale::CsvExportStep::check_old);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].path, dir / "s.qorl.csv");
    EXPECT_EQ(testsupport::readAll(dir / "s.qorl.csv"), old);
    EXPECT_EQ(dir.entries(), 2u);
  }
}

// Exports with the project's other CSVs in view: where a row's translations
// come from, which columns the CSV gains, and when a row that left its file
// stays. Two files, s.qorl and t.qorl; every CSV checked byte for byte.
TEST(CsvExport, ProjectCsvs) {
  using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;  // absent: no such file
  struct Case {
    const char* name;
    Files before;
    // Only these are exported. The other file's source and CSV are there to be consulted.
    std::vector<std::string> targets;
    // A file is checked only if it is listed here; one without text must not exist.
    Files after;
  };
  const std::string h = kHeader;
  const std::string D = "AAAAAAAA-00000004";  // a line deleted from every source
  // Builds a source with one unspoken line "x" per ID, in the order given. An empty list still
  // gives a complete source, which is how a case says that lines have left a file.
  const auto src = [](const std::string& bough, const std::vector<std::string>& ids) {
    std::string out = "=== " + bough + " {\n";
    for (const auto& id : ids) out += ":: \"x\" @" + id + "\n";
    return out + "}\n";
  };
  // The row that a line from `src` exports to. `cells` is appended as it stands, so it must bring
  // its own leading comma and quotes, as in `,"F"`.
  const auto row = [](const std::string& id, const std::string& cells) {
    return "\"" + id + "\",\"NONE\",\"x\",\"x\"" + cells + "\n";
  };
  // Some traces. Filling by name: t.qorl's D, F and an empty es give s.qorl its fr and a new de,
  // but no es column. Extra values: "extra" already sits where a new de column would go, so none
  // is added. Moved rows: B leaves because its only translation is in t.qorl's CSV too; A stays
  // because its German is not there, and C because the French there differs.
  const std::vector<Case> cases = {
      {"the file's own translation comes first",
       {{"s.qorl", src("s", {A})}, {"s.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"mine\"")},
        {"t.qorl", src("t", {A})}, {"t.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"theirs\"")}},
       {"s.qorl"},
       {{"s.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"mine\"")}}},
      {"an empty cell is filled by name; columns with a translation are added in the other CSV's order",
       {{"s.qorl", src("s", {A, B})}, {"s.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"\"")},
        {"t.qorl", src("t", {})}, {"t.qorl.csv", h + ",\"de\",\"fr\",\"es\"\n" + row(A, ",\"D\",\"F\",\"\"")}},
       {"s.qorl"},
       {{"s.qorl.csv", h + ",\"fr\",\"de\"\n" + row(A, ",\"F\",\"D\"") + row(B, ",\"\",\"\"")},
        {"t.qorl.csv", h + ",\"de\",\"fr\",\"es\"\n" + row(A, ",\"D\",\"F\",\"\"")}}},
      {"a row with more values than columns: no column is added, the moved row stays",
       {{"s.qorl", src("s", {A})}, {"s.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"F\",\"extra\"")},
        {"t.qorl", src("t", {B})}, {"t.qorl.csv", h + ",\"de\"\n" + row(A, ",\"D\"") + row(B, ",\"DB\"")}},
       {"s.qorl", "t.qorl"},
       {{"s.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"F\",\"extra\"")},
        {"t.qorl.csv", h + ",\"de\"\n" + row(B, ",\"DB\"") + row(A, ",\"D\"")}}},
      {"a CSV with problems is not read for others",
       {{"s.qorl", src("s", {A})}, {"t.qorl", src("t", {})},
        {"t.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"F") + row(B, ",\"G\"")}},
       {"s.qorl"},
       {{"s.qorl.csv", h + "\n" + row(A, "")}}},
      {"moved rows stay until their translations are all in the new file's CSV, with the same text",
       {{"s.qorl", src("s", {})},
        {"s.qorl.csv", h + ",\"fr\",\"de\"\n" + row(A, ",\"F\",\"D\"") + row(B, ",\"F\",\"\"") + row(C, ",\"F\",\"D\"")},
        {"t.qorl", src("t", {A, B, C})},
        {"t.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"F\"") + row(B, ",\"F\"") + row(C, ",\"other\"")}},
       {"s.qorl"},
       {{"s.qorl.csv", h + ",\"fr\",\"de\"\n" + row(A, ",\"F\",\"D\"") + row(C, ",\"F\",\"D\"")}}},
      {"a row whose line left every source is held while it has a translation; without one it goes",
       {{"s.qorl", src("s", {A})}, {"s.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"a\"") + row(D, ",\"held\"") + row(C, ",\"\"")},
        {"t.qorl", src("t", {})}},
       {"s.qorl"},
       {{"s.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"a\"") + row(D, ",\"held\"")}}},
      {"a held row's line back in another file: that file's export finds the translation",
       {{"s.qorl", src("s", {})}, {"s.qorl.csv", h + ",\"fr\"\n" + row(D, ",\"held\"")},
        {"t.qorl", src("t", {D})}},
       {"t.qorl"},
       {{"t.qorl.csv", h + ",\"fr\"\n" + row(D, ",\"held\"")}, {"s.qorl.csv", h + ",\"fr\"\n" + row(D, ",\"held\"")}}},
      {"one file named two ways is still one file",
       {{"s.qorl", src("s", {})}, {"s.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"F\"")}, {"t.qorl", src("t", {A})}},
       {"s.qorl"},
       {{"s.qorl.csv", h + ",\"fr\"\n" + row(A, ",\"F\"")}, {"t.qorl.csv", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    for (const auto& [name, text] : c.before) {
      if (text) testsupport::writeAll(dir / name, *text);
    }
    std::vector<std::string> targets;
    for (const auto& t : c.targets) targets.push_back(dir / t);
    // The project lists every source, one of them under a second name.
    const std::vector<std::string> sources = {dir / "./s.qorl", dir / "t.qorl"};
    for (const auto& outcome : Locale::exportCsvFiles(targets, sources)) EXPECT_TRUE(outcome.result);
    for (const auto& [name, text] : c.after) {
      if (text) {
        EXPECT_EQ(testsupport::readAll(dir / name), *text) << name;
      } else {
        EXPECT_FALSE(testsupport::exists(dir / name)) << name;
      }
    }
  }
}

// A row's "raw" against the line's text now: doubled quotes in the cell stand
// for one, nothing else is unescaped.
TEST(CsvExport, ChangedLines) {
  struct Cell {
    std::string_view cell, text;
    // Whether the cell, once its doubled quotes are undone, is the same as the text.
    bool reads;
  };
  // A lone quote stands for itself, so `a "b"` matches itself, but `a ""` reads as `a "` and does
  // not match the text with two quotes. Four quotes read as two.
  const Cell cells[] = {
      {"Hi", "Hi", true},          {"Hi", "Hi!", false},       {"", "", true},
      {"", "x", false},            {"a \"\"b\"\"", "a \"b\"", true}, {"a \"b\"", "a \"b\"", true},
      {"a \"\"", "a \"\"", false}, {"\"\"\"\"", "\"\"", true},     {"Hi\"\"", "Hi", false},
  };
  for (const Cell& c : cells) EXPECT_EQ(Locale::cellReads(c.cell, c.text), c.reads) << c.cell << " | " << c.text;

  const std::string D = "AAAAAAAA-00000004";
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "s.qorl", "=== s {\n:: \"So it ends.\" @" + A + "\n:: \"Say \\\"hi\\\"\" @" + B +
                                            "\n:: \"Same\" @" + C + "\n}\n");
  auto m = module::Module::init(dir / "s.qorl");
  ASSERT_TRUE(m);
  module::File* f = (*m)->main_file;
  ASSERT_TRUE(f->loadSource());
  ASSERT_TRUE(f->buildTree(false));
  // One row per situation: A's "raw" differs from the source, B's agrees once its quotes are
  // undone although its "en" is something else, C is unchanged, and D has no line in the source.
  const std::string csv = std::string(kHeader) + ",\"fr\"\n\"" + A + "\",\"NONE\",\"The end.\",\"The end.\",\"Fin.\"\n\"" + B +
                          "\",\"NONE\",\"Say \\\"\"hi\\\"\"\",\"x\",\"\"\n\"" + C + "\",\"NONE\",\"Same\",\"Same\",\"\"\n\"" + D +
                          "\",\"NONE\",\"Gone\",\"Gone\",\"\"\n";
  const auto changed = Locale::changedLines(f->statements, csv);
  // Only A is named. B shows that "raw" is compared and not "en"; D shows that a row without a
  // line is not a changed line.
  ASSERT_EQ(changed.size(), 1u) << csv;
  EXPECT_EQ(changed[0].id.view(), A);
  EXPECT_EQ(changed[0].was, "The end.");
  EXPECT_EQ(changed[0].now, "So it ends.");
  // A header alone, or nothing: nothing changed.
  EXPECT_TRUE(Locale::changedLines(f->statements, kHeader).empty());
  // Empty text is accepted here, whereas a merge against an empty old CSV is an error.
  EXPECT_TRUE(Locale::changedLines(f->statements, "").empty());
}
