#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontend/formatter.h"
#include "locale/duplicates.h"
#include "locale/locale.h"
#include "module/module.h"
#include "stamp/stamp.h"
#include "support/test_support.h"
#include "utils/random.h"
#include "utils/uuid.h"

// g++ 12 (not clang) reports a false -Wrestrict overlap in string concatenation at -O3.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using locale::Locale;
using stamp::Stamp;
using utils::random::seedThreadGenerator;
using utils::random::Stream;
using utils::uuid::UUID;

constexpr std::uint64_t kSeed = 20261214;

// The IDs the line-ID generator gives after seeding with kSeed.
std::vector<std::string> seededIds(std::size_t n) {
  seedThreadGenerator(Stream::LineIds, kSeed);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(UUID::make().view());
  return out;
}

// `text` with "$0", "$1", ... replaced by the seeded IDs.
std::string expand(std::string text) {
  const auto ids = seededIds(10);
  for (std::size_t i = ids.size(); i-- > 0;) {
    const std::string key = "$" + std::to_string(i);
    for (std::size_t p; (p = text.find(key)) != std::string::npos;) text.replace(p, key.size(), ids[i]);
  }
  return text;
}

struct Parsed {
  std::unique_ptr<module::Module> module;
  module::File* file;
};

Parsed parse(const std::string& text) {
  auto m = module::Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("");
  f->setSource(text);
  EXPECT_TRUE(f->buildTree()) << text;
  return {std::move(m), f};
}

// Save-time stamping with the generator seeded after parsing (the parser
// draws IDs of its own for unstamped statements).
std::string stampSeeded(const std::string& text) {
  Parsed p = parse(text);
  seedThreadGenerator(Stream::LineIds, kSeed);
  auto out = Stamp::stampTree(*p.file->source, p.file->statements);
  EXPECT_TRUE(out) << text;
  return out ? *out : std::string();
}

std::string localizeSeeded(const std::string& text) {
  Parsed p = parse(text);
  seedThreadGenerator(Stream::LineIds, kSeed);
  auto out = Locale::localizeTree(*p.file->source, p.file->statements);
  EXPECT_TRUE(out) << text;
  return out ? *out : std::string();
}

constexpr const char* kBough = "AAAAAAAA-00000001";

struct StampCase {
  const char* name;
  std::string source;
  std::string stamped;  // save-time stamping, "$n" for the n-th new ID
};

TEST(Stamp, InsertionPoints) {
  const std::string b = std::string("=== a @") + kBough + " {\n";
  const std::vector<StampCase> cases = {
      {"two tags", b + ":Bob: \"hi\" #x #y\n}\n", b + ":Bob: \"hi\" #x #y @$0\n}\n"},
      {"no tags, trailing comment", b + ":Bob: \"hi\" // note\n}\n", b + ":Bob: \"hi\" @$0 // note\n}\n"},
      {"choice with escaped quote and interpolation",
       b + "fork @AAAAAAAA-00000002 {\n~ \"say \\\"{x}\\\" now\" {\n:: \"ok\"\n}\n}\n}\n",
       b + "fork @AAAAAAAA-00000002 {\n~ \"say \\\"{x}\\\" now\" @$0 {\n:: \"ok\" @$1\n}\n}\n}\n"},
      {"bough with brace on its line", "=== a {\n}\n", "=== a @$0 {\n}\n"},
      {"bough, fork^ with a name, choice, line in walk order",
       "=== a {\nfork^ Name {\n~ \"go\" {\n:: \"x\"\n}\n}\n}\n",
       "=== a @$0 {\nfork^ Name @$1 {\n~ \"go\" @$2 {\n:: \"x\" @$3\n}\n}\n}\n"},
      {"bare fork", b + "fork {\n~ \"go\" @AAAAAAAA-00000003 {\n}\n}\n}\n",
       b + "fork @$0 {\n~ \"go\" @AAAAAAAA-00000003 {\n}\n}\n}\n"},
      {"tag on the next line", b + ":Bob: \"hi\"\n  #later\n}\n", b + ":Bob: \"hi\"\n  #later @$0\n}\n"},
      {"bare word at the end without a line feed", ":Bob: sure", ":Bob: sure @$0"},
      {"bare word before a comment", ":Bob: sure // c\n", ":Bob: sure @$0 // c\n"},
      {"bare number", ":Bob: 42\n", ":Bob: 42 @$0\n"},
      {"invalid marker kept as written", ":Bob: \"hi\" @bad\n", ":Bob: \"hi\" @bad\n"},
      {"nil marker after a tag kept", ":Bob: \"hi\" #t @00000000-00000000\n", ":Bob: \"hi\" #t @00000000-00000000\n"},
      {"lower-case marker kept", ":Bob: \"hi\" @aaaaaaaa-00000001\n", ":Bob: \"hi\" @aaaaaaaa-00000001\n"},
      {"function body untouched", "fn f || {\n:: \"inside\"\n}\n", "fn f || {\n:: \"inside\"\n}\n"},
      {"loops, conditions and switches are entered",
       "while true {\n:: \"w\"\n}\nif x {\n:: \"t\"\n} else {\n:: \"e\"\n}\nswitch x {\n1: :: \"s\"\n}\n",
       "while true {\n:: \"w\" @$0\n}\nif x {\n:: \"t\" @$1\n} else {\n:: \"e\" @$2\n}\nswitch x {\n1: :: \"s\" @$3\n}\n"},
      {"byte-order mark", "\xEF\xBB\xBF:: \"hi\"\n", "\xEF\xBB\xBF:: \"hi\" @$0\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stampSeeded(c.source), expand(c.stamped)) << c.name;
  }
}

// What a stamped text must be: it parses, and every line outside functions
// (and, for save-time stamping, every bough and fork) has a valid ID.
void expectParsesFullyStamped(const std::string& text, stamp::Leaves leaves, const std::string& what) {
  auto m = module::Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("");
  f->setSource(text);
  ASSERT_TRUE(f->buildTree()) << what << ":\n" << text;
  auto leaf = [&](const frontend::ast::Statement& s) -> Result<void> {
    EXPECT_TRUE(stamp::markerOf(s).valid()) << what << ": line " << s.token.line << "\n" << text;
    return {};
  };
  (void)stamp::walk(f->statements, leaves, leaf);
}

// A new ID is followed by a blank when the line goes on right after it:
// otherwise the marker, which runs to the next blank, swallows the comma, the
// brace or the comment, and the stamped file no longer parses.
TEST(Stamp, IdBeforeEveryWayALineCanEnd) {
  const std::string b = std::string("=== a @") + kBough + " {\n";
  struct Case {
    const char* name;
    std::string source;
    std::string stamped;    // save-time stamping ("$n" the n-th new ID)
    std::string localized;  // locale stamping, when it differs (boughs and forks left alone)
  };
  const std::vector<Case> cases = {
      {"before a comma between switch prongs", b + "switch x {\n1: :: \"Calm.\",\n2: :: \"No.\"\n}\n}\n",
       b + "switch x {\n1: :: \"Calm.\" @$0 ,\n2: :: \"No.\" @$1\n}\n}\n", {}},
      {"before a closing brace", b + "if x { :: \"Yes.\"}\n}\n", b + "if x { :: \"Yes.\" @$0 }\n}\n", {}},
      {"in a braced body after a parenthesised condition", b + "if (x) { :: \"Yes.\"}\n}\n",
       b + "if (x) { :: \"Yes.\" @$0 }\n}\n", {}},
      {"bare word before a brace", b + "if x { :: sure}\n}\n", b + "if x { :: sure @$0 }\n}\n", {}},
      {"before a comment", b + ":: \"hi\"// note\n}\n", b + ":: \"hi\" @$0 // note\n}\n", {}},
      {"after a tag, before a comment", b + ":: \"hi\" #t // note\n}\n", b + ":: \"hi\" #t @$0 // note\n}\n", {}},
      {"after a tag written against the quote", b + ":: \"hi\"#t\n}\n", b + ":: \"hi\"#t @$0\n}\n", {}},
      {"after a tag at the end of the file", ":: \"hi\" #t", ":: \"hi\" #t @$0", {}},
      {"a choice before its brace", b + "fork @AAAAAAAA-00000002 {\n~ \"go\"{\n}\n}\n}\n",
       b + "fork @AAAAAAAA-00000002 {\n~ \"go\" @$0 {\n}\n}\n}\n", {}},
      {"a bough and a fork before their braces", "=== b{\nfork{\n~ \"go\" @AAAAAAAA-00000003 {\n}\n}\n}\n",
       "=== b @$0 {\nfork @$1 {\n~ \"go\" @AAAAAAAA-00000003 {\n}\n}\n}\n",
       "=== b{\nfork{\n~ \"go\" @AAAAAAAA-00000003 {\n}\n}\n}\n"},
      {"at the end of the file", ":: \"hi\"", ":: \"hi\" @$0", {}},
      {"before a tab", ":: \"hi\"\t// c\n", ":: \"hi\" @$0\t// c\n", {}},
      {"before a CR LF", ":: \"hi\"\r\n", ":: \"hi\" @$0\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stamped = stampSeeded(c.source);
    EXPECT_EQ(stamped, expand(c.stamped));
    expectParsesFullyStamped(stamped, stamp::Leaves::stampable, "save-time");
    const std::string localized = localizeSeeded(c.source);
    EXPECT_EQ(localized, expand(c.localized.empty() ? c.stamped : c.localized));
    expectParsesFullyStamped(localized, stamp::Leaves::localizable, "locale");
    // Formatting with new IDs ("qorl fmt --add-ids", Format On Save with
    // Stamp IDs On Save) lays the line out anew: it too parses, stamped.
    Parsed p = parse(c.source);
    frontend::formatter::Options options;
    options.add_missing_ids = true;
    auto formatted = frontend::formatter::formatFile(*p.file->source, p.file->statements, options);
    ASSERT_TRUE(formatted);
    expectParsesFullyStamped(*formatted, stamp::Leaves::stampable, "formatted");
  }
}

// The rule under the table: a marker runs to the next blank or line end, so
// any other byte after a new ID (a closing parenthesis too) gets a blank.
TEST(Stamp, BlankAfterANewIdUnlessABlankOrLineEndFollows) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {",", true}, {"}", true}, {")", true}, {"//", true}, {"#t", true}, {"x", true},
      {" ", false}, {"\t", false}, {"\n", false}, {"\r\n", false}, {"", false},
  };
  for (const auto& [after, blank] : cases) {
    const std::string text = "\"hi\"" + std::string(after);
    EXPECT_EQ(stamp::needsBlankAfter(text, 4), blank) << "before \"" << after << "\"";
  }
}

// Lines inside a function (or a method) are never localised: no stamping
// path gives them an ID, and a marker already there is left as it is.
TEST(Stamp, LinesInFunctionsAreLeftAloneByEveryPath) {
  const std::string text =
      "fn f || {\n    :: \"inside\"\n    if x {\n        :: \"deeper\"\n    }\n}\n\n"
      "class C {\n\n    fn m || {\n        :: \"method\"\n    }\n}\n\n"
      "=== a @AAAAAAAA-00000001 {\n    :: \"outside\" @AAAAAAAA-00000002\n}\n";
  EXPECT_EQ(stampSeeded(text), text);
  EXPECT_EQ(localizeSeeded(text), text);
  Parsed p = parse(text);
  frontend::formatter::Options options;
  options.add_missing_ids = true;
  auto formatted = frontend::formatter::formatFile(*p.file->source, p.file->statements, options);
  ASSERT_TRUE(formatted);
  EXPECT_EQ(*formatted, text);
}

TEST(Stamp, FullyStampedTextIsUnchanged) {
  const std::string text =
      "=== a @AAAAAAAA-00000001 {\n:Bob: \"hi\" #t @AAAAAAAA-00000002\nfork^ F @AAAAAAAA-00000003 {\n"
      "~ \"go\" @AAAAAAAA-00000004 {\n}\n}\n}\n";
  EXPECT_EQ(stampSeeded(text), text);
  EXPECT_EQ(localizeSeeded(text), text);
}

TEST(Stamp, StampTextRefusesSyntaxErrors) {
  auto out = Stamp::stampText("=== a {\n:Bob \"hi\"\n");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), Error::ParserError);
  auto ok = Stamp::stampText("=== a {\n:Bob: \"hi\"\n}\n");
  ASSERT_TRUE(ok);
  // Stamping its own output changes nothing more.
  EXPECT_EQ(*Stamp::stampText(*ok), *ok);
  EXPECT_TRUE(UUID::isValid(ok->substr(ok->find('@') + 1, 17)));
}

TEST(LocaleStamp, OnlyLinesAndChoicesInvalidMarkerInPlace) {
  const std::vector<StampCase> cases = {
      {"boughs and forks left alone", "=== a {\nfork {\n~ \"go\" {\n:: \"x\"\n}\n}\n}\n",
       "=== a {\nfork {\n~ \"go\" @$0 {\n:: \"x\" @$1\n}\n}\n}\n"},
      {"invalid marker kept as written", ":Bob: \"hi\" #t @bad\n", ":Bob: \"hi\" #t @bad\n"},
      {"nil marker kept", ":Bob: \"hi\" @00000000-00000000\n", ":Bob: \"hi\" @00000000-00000000\n"},
      {"function body untouched", "fn f || {\n:: \"inside\"\n}\n", "fn f || {\n:: \"inside\"\n}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(localizeSeeded(c.source), expand(c.stamped)) << c.name;
}

// Both stampers keep every byte of a marker that is not a line ID (an ID cut
// short, text typed onto it), stamp the lines around it, and name it.
TEST(Stamp, InvalidMarkersAreKeptAndNamed) {
  const std::string text =
      "=== a @AAAAAAAA-00000001 {\n"
      ":Narrator: \"The end.\" @AAAAAAAA-000000!\"\n"
      ":Bob: \"next\"\n"
      "~ \"go\" @AAAAAAAA-00000002xyz {\n"
      ":: \"in\" @\n"
      "}\n}\n";
  Parsed p = parse(text);
  std::vector<stamp::InvalidMarker> saved;
  auto onSave = Stamp::stampTree(*p.file->source, p.file->statements, &saved);
  std::vector<stamp::InvalidMarker> localized;
  auto byLocale = Locale::localizeTree(*p.file->source, p.file->statements, &localized);
  ASSERT_TRUE(onSave);
  ASSERT_TRUE(byLocale);
  for (const std::string* out : {&*onSave, &*byLocale}) {
    for (const char* kept : {":Narrator: \"The end.\" @AAAAAAAA-000000!\"\n", "~ \"go\" @AAAAAAAA-00000002xyz {\n",
                             ":: \"in\" @\n"}) {
      EXPECT_NE(out->find(kept), std::string::npos) << kept << "\n" << *out;
    }
    // The line without a marker got one.
    const std::size_t at = out->find(":Bob: \"next\" @");
    ASSERT_NE(at, std::string::npos) << *out;
    EXPECT_TRUE(UUID::isValid(out->substr(at + 14, 17))) << *out;
  }
  for (const auto* list : {&saved, &localized}) {
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].line, 2u);
    EXPECT_EQ((*list)[0].text, "@AAAAAAAA-000000!\"");
    EXPECT_EQ((*list)[1].line, 4u);
    EXPECT_EQ((*list)[1].text, "@AAAAAAAA-00000002xyz");
    EXPECT_EQ((*list)[2].line, 5u);
    EXPECT_EQ((*list)[2].text, "@");
  }
  EXPECT_EQ(stamp::describeInvalidMarkers(saved, "s.qorl:"),
            "s.qorl:2: @AAAAAAAA-000000!\" is not a line ID\ns.qorl:4: @AAAAAAAA-00000002xyz is not a line ID\n"
            "s.qorl:5: @ is not a line ID");
}

TEST(LocaleStamp, MissingIdCount) {
  Parsed p = parse(
      "=== a {\n:: \"one\"\n:: \"two\" @bad\n:: \"three\" @AAAAAAAA-00000009\nfork {\n~ \"c\" {\n}\n}\n}\n"
      "fn f || {\n:: \"not counted\"\n}\n");
  EXPECT_EQ(Locale::countMissingIds(p.file->statements), 3u);
}

TEST(LocaleStamp, ValidateFileAtPath) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "s.qorl", "=== a {\n:Bob: \"hi\"\n}\n");
  auto out = Locale::validateFileAtPath(dir / "s.qorl");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->substr(0, 20), "=== a {\n:Bob: \"hi\" @");
  EXPECT_TRUE(UUID::isValid(out->substr(20, 17)));
  EXPECT_EQ(out->substr(37), "\n}\n");
  // The file itself is not touched.
  EXPECT_EQ(testsupport::readAll(dir / "s.qorl"), "=== a {\n:Bob: \"hi\"\n}\n");

  testsupport::writeAll(dir / "bad.qorl", "=== a {\n:Bob \"hi\"\n");
  EXPECT_EQ(Locale::validateFileAtPath(dir / "bad.qorl").error(), Error::ParserError);
  EXPECT_EQ(Locale::validateFileAtPath(dir / "missing.qorl").error(), Error::FileNotFound);
}

// Only the file's own lines matter: its includes, found or not, are not loaded.
TEST(LocaleStamp, FilesWithIncludesStampAndExport) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "lib.qorl", "var gold = 0\n");
  for (const std::string include : {"lib.qorl", "nope.qorl"}) {
    const std::string source = "include \"" + include + "\"\n=== a {\n:Bob: \"hi\"\n}\n";
    testsupport::writeAll(dir / "s.qorl", source);
    auto out = Locale::validateFileAtPath(dir / "s.qorl");
    ASSERT_TRUE(out) << include;
    EXPECT_EQ(out->size(), source.size() + 19);
    testsupport::writeAll(dir / "s.qorl", *out);
    std::string csv;
    ASSERT_TRUE(Locale::exportFileAtPathWithMerge(dir / "s.qorl", csv, std::nullopt)) << include;
    EXPECT_NE(csv.find("\"Bob\",\"hi\""), std::string::npos);
  }
}

}  // namespace

namespace {

const std::string kCopied = "AAAAAAAA-0000000C";

// An ID on more than one line: found in project order (files by path, then
// by position), the first use keeps it, each later copy gets a fresh one in
// its place, and nothing else changes.
TEST(DuplicateIds, FoundInProjectOrderAndRenewedAfterTheFirst) {
  const std::string a = "=== a {\n:: \"first\" @" + kCopied + "\n:: \"again\" @" + kCopied +
                        " // kept\n:: \"own\" @AAAAAAAA-0000000D\n}\n";
  const std::string b = "=== b @AAAAAAAA-0000000E {\n:: \"elsewhere\" @" + kCopied +
                        "\n}\n=== c @AAAAAAAA-0000000E {\n}\n";
  // Given in another order: the project's order is the paths'.
  const auto found = locale::findDuplicateIds({{"p/b.qorl", b}, {"p/a.qorl", a}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(locale::describeDuplicate(found[0]),
            "@" + kCopied + " used 3 times: a.qorl:2, a.qorl:3, b.qorl:2");
  EXPECT_EQ(locale::describeDuplicate(found[1]), "@AAAAAAAA-0000000E used twice: b.qorl:1, b.qorl:4");

  const auto inA = locale::copiesToRenewIn(found, "p/a.qorl");
  ASSERT_EQ(inA.size(), 1u);
  EXPECT_EQ(inA[0], a.find("@" + kCopied, a.find("again")));
  auto renewedA = Locale::validateText(a, nullptr, inA);
  ASSERT_TRUE(renewedA);
  ASSERT_EQ(renewedA->size(), a.size());
  const std::size_t at = renewedA->find("again\" @") + 8;
  const std::string fresh = renewedA->substr(at, 17);
  EXPECT_TRUE(UUID::isValid(fresh));
  EXPECT_NE(fresh, kCopied);
  EXPECT_EQ(renewedA->substr(0, at) + kCopied + renewedA->substr(at + 17), a) << "only the copy's ID changed";

  // A bough copied with its header's ID is renewed too; the locale stamper
  // still gives no ID to a bough without one.
  const auto inB = locale::copiesToRenewIn(found, "p/b.qorl");
  ASSERT_EQ(inB.size(), 2u);
  auto renewedB = Locale::validateText(b + "=== d {\n}\n", nullptr, inB);
  ASSERT_TRUE(renewedB);
  EXPECT_EQ(renewedB->substr(0, 30), b.substr(0, 30));
  EXPECT_EQ(renewedB->find(kCopied), std::string::npos);
  EXPECT_EQ(renewedB->find("AAAAAAAA-0000000E"), renewedB->rfind("AAAAAAAA-0000000E"));
  EXPECT_TRUE(renewedB->ends_with("=== d {\n}\n"));
  EXPECT_TRUE(locale::findDuplicateIds({{"p/a.qorl", *renewedA}, {"p/b.qorl", *renewedB}}).empty());
}

// Export never writes one ID on two rows: not in one file, and not in two.
TEST(DuplicateIds, ExportRefusesALaterCopy) {
  testsupport::TempDir dir;
  const std::string twice = "=== a {\n:: \"one\" @" + kCopied + "\n:: \"two\" @" + kCopied + "\n}\n";
  testsupport::writeAll(dir / "twice.qorl", twice);
  std::string csv;
  auto r = Locale::exportFileAtPathWithMerge(dir / "twice.qorl", csv, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::DuplicateLineId);

  std::filesystem::remove(dir / "twice.qorl");
  testsupport::writeAll(dir / "a.qorl", "=== a {\n:: \"first\" @" + kCopied + "\n}\n");
  testsupport::writeAll(dir / "b.qorl", "=== b {\n:: \"copy\" @" + kCopied + "\n}\n");
  const std::vector<std::string> both = {dir / "a.qorl", dir / "b.qorl"};
  auto outcomes = Locale::exportCsvFiles({dir / "b.qorl", dir / "a.qorl"}, both);
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_FALSE(outcomes[0].result);
  EXPECT_EQ(outcomes[0].result.error(), Error::DuplicateLineId);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.qorl.csv"));
  EXPECT_TRUE(outcomes[1].result) << "the first use exports";
  EXPECT_NE(testsupport::readAll(dir / "a.qorl.csv").find(kCopied), std::string::npos);
}

}  // namespace

namespace {

// Which line keeps a copied ID: the one whose words read as the ID's CSV
// row (its own file's CSV first, then that of another file holding the ID);
// only where none or several do, the first in project order. Every other
// copy gets a fresh ID in place, and the project has the ID once after.
TEST(DuplicateIds, TheLineItsCsvRowWasMadeForKeepsTheId) {
  const std::string id = "AAAAAAAA-0000000C";
  const auto said = [&](const std::string& words) { return "    :Vendor: \"" + words + "\" @" + id + "\n"; };
  const auto story = [](const std::string& lines) { return "=== shop {\n" + lines + "}\n"; };
  const std::string header = "\"id\",\"speaker\",\"raw\",\"en\",\"fr\"\n";
  const auto csv = [&](const std::string& raw) {
    return header + "\"" + id + "\",\"Vendor\",\"" + raw + "\",\"" + raw + "\",\"FR " + raw + "\"\n";
  };
  const std::string market = "p/market.qorl";
  const std::string garden = "p/garden.qorl";  // sorts before market.qorl
  const std::string zoo = "p/zoo.qorl";        // sorts after it
  const std::string kElse = "Anything else?";
  const std::string kMore = "Anything more?";
  using Texts = std::map<std::string, std::string>;  // source path -> its text, or its CSV
  struct Case {
    const char* name;
    Texts files;
    Texts csvs;
    std::string keeper;  // the file and 1-based line that keep the ID
    std::uint32_t line;
  };
  const std::vector<Case> cases = {
      {"pasted above, edited", {{market, story(said(kMore) + said(kElse))}}, {{market, csv(kElse)}}, market, 3},
      {"pasted below, edited", {{market, story(said(kElse) + said(kMore))}}, {{market, csv(kElse)}}, market, 2},
      {"pasted above and below, both edited",
       {{market, story(said(kMore) + said(kElse) + said("Anything at all?"))}}, {{market, csv(kElse)}}, market, 3},
      {"pasted above, not edited: the first", {{market, story(said(kElse) + said(kElse))}}, {{market, csv(kElse)}},
       market, 2},
      {"pasted above, edited, no CSV row: the first", {{market, story(said(kMore) + said(kElse))}},
       {{market, header}}, market, 2},
      {"pasted above, edited, the row edited too: the first", {{market, story(said(kMore) + said(kElse))}},
       {{market, csv("Anything further?")}}, market, 2},
      {"a choice pasted above, edited",
       {{market, "=== shop {\n    fork {\n        ~ \"" + kMore + "\" @" + id + " {\n        }\n        ~ \"" + kElse +
                     "\" @" + id + " {\n        }\n    }\n}\n"}},
       {{market, header + "\"" + id + "\",\"CHOICE\",\"" + kElse + "\",\"" + kElse + "\",\"FR\"\n"}}, market, 5},
      {"quotes and escapes, as export writes them",
       {{market, story(said(R"(Say \"more\"?)") + said(R"(Say \"else\" {1}?)"))}},
       {{market, csv(R"(Say \""else\"" {1}?)")}}, market, 3},
      {"in a file sorting first, not edited", {{garden, story(said(kElse))}, {market, story(said(kElse))}},
       {{market, csv(kElse)}}, market, 2},
      {"in a file sorting first, edited", {{garden, story(said(kMore))}, {market, story(said(kElse))}},
       {{market, csv(kElse)}}, market, 2},
      {"in a file sorting later, edited", {{market, story(said(kElse))}, {zoo, story(said(kMore))}},
       {{market, csv(kElse)}}, market, 2},
      {"in a file sorting first, no CSV: the first", {{garden, story(said(kElse))}, {market, story(said(kElse))}},
       {}, garden, 2},
      // The line was moved out of garden.qorl, whose CSV still holds its
      // row, and a copy edited there afterwards.
      {"the row in the other file's CSV",
       {{garden, story(said(kMore))}, {market, story(said(kElse))}}, {{garden, csv(kElse)}}, market, 2},
  };
  for (const Case& c : cases) {
    std::vector<locale::ProjectText> texts;
    for (const auto& [path, text] : c.files) texts.push_back({path, text});
    std::vector<std::string> asked;
    const auto csvOf = [&](const std::string& path) -> std::optional<std::string> {
      asked.push_back(path);
      const auto it = c.csvs.find(path);
      if (it == c.csvs.end()) return std::nullopt;
      return it->second;
    };
    const auto found = locale::findDuplicateIds(texts, csvOf);
    ASSERT_EQ(found.size(), 1u) << c.name;
    const locale::IdUse& keeper = found[0].uses.at(found[0].keeper);
    EXPECT_EQ(keeper.path + ":" + std::to_string(keeper.line), c.keeper + ":" + std::to_string(c.line)) << c.name;
    EXPECT_EQ(asked.size(), c.files.size()) << c.name << ": each file's CSV is read once";

    // Stamped file by file as the commands do: the ID stays on its keeper only.
    std::vector<locale::ProjectText> stamped;
    std::vector<std::string> holders;  // "path:line" of each line with the ID
    for (const auto& [path, text] : c.files) {
      auto renewed = Locale::validateText(text, nullptr, locale::copiesToRenewIn(found, path));
      ASSERT_TRUE(renewed) << c.name;
      EXPECT_EQ(renewed->size(), text.size()) << c.name;
      for (std::size_t at = 0; (at = renewed->find(id, at)) != std::string::npos; at += id.size()) {
        const auto line = 1 + std::count(renewed->begin(), renewed->begin() + static_cast<std::ptrdiff_t>(at), '\n');
        holders.push_back(path + ":" + std::to_string(line));
      }
      stamped.push_back({path, std::move(*renewed)});
    }
    EXPECT_EQ(holders, std::vector<std::string>{c.keeper + ":" + std::to_string(c.line)}) << c.name;
    EXPECT_TRUE(locale::findDuplicateIds(stamped, csvOf).empty()) << c.name;
  }
}

}  // namespace

namespace {

// The CSV that decides which copy keeps an ID is the translators' file, as
// they leave it: read by the same rules as a merge, and where no row can be
// read for the ID, the first line keeps it, as without a CSV.
TEST(DuplicateIds, TheKeepersCsvIsReadAsTranslatorsLeaveIt) {
  const std::string id = "AAAAAAAA-0000000C";
  const std::string copied = "=== shop {\n    :Vendor: \"Anything more?\" @" + id +
                             "\n    :Vendor: \"Anything else?\" @" + id + "\n}\n";
  const std::string header = "\"id\",\"speaker\",\"raw\",\"en\",\"fr\"\n";
  const std::string row = "\"" + id + "\",\"Vendor\",\"Anything else?\",\"Anything else?\",\"FR\"\n";
  struct Case {
    const char* name;
    std::string csv;
    std::uint32_t keeper;  // line
  };
  const std::vector<Case> cases = {
      {"byte-order mark and CR LF", "\xEF\xBB\xBF\"id\",\"speaker\",\"raw\",\"en\",\"fr\"\r\n\"" + id +
                                        "\",\"Vendor\",\"Anything else?\",\"Anything else?\",\"FR\"\r\n",
       3},
      {"unquoted fields", "id,speaker,raw,en,fr\n" + id + ",Vendor,Anything else?,Anything else?,FR\n", 3},
      {"the raw column moved", "\"id\",\"raw\",\"speaker\",\"en\"\n\"" + id + "\",\"Anything else?\",\"Vendor\",\"x\"\n",
       3},
      {"text after the ID", header + "\"" + id + " (old)\",\"Vendor\",\"Anything else?\",\"\",\"\"\n", 3},
      {"two rows of the ID: the later counts",
       header + "\"" + id + "\",\"Vendor\",\"Anything more?\",\"\",\"\"\n" + row, 3},
      {"empty file", "", 2},
      {"only a byte-order mark", "\xEF\xBB\xBF", 2},
      {"header only", header, 2},
      {"row without a raw field", header + "\"" + id + "\",\"Vendor\"\n", 2},
      {"row swallowed by an unterminated quote", header + "\"BBBBBBBB-00000001\",\"Vendor\",\"open\n" + row, 2},
      {"an ID too short", header + "\"AAAAAAAA-0000000\",\"Vendor\",\"Anything else?\",\"\",\"\"\n", 2},
  };
  for (const Case& c : cases) {
    const auto csvOf = [&](const std::string&) -> std::optional<std::string> { return c.csv; };
    const auto found = locale::findDuplicateIds({{"p/market.qorl", copied}}, csvOf);
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].uses.at(found[0].keeper).line, c.keeper) << c.name;
  }
  // A CSV that cannot be read is as none.
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "market.qorl", copied);
  std::filesystem::create_directory(dir / "market.qorl.csv");
  const auto found = locale::findDuplicateIds({{dir / "market.qorl", copied}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].keeper, 0u);
  std::filesystem::remove(dir / "market.qorl.csv");
  testsupport::writeAll(dir / "market.qorl.csv", header + row);
  EXPECT_EQ(locale::findDuplicateIds({{dir / "market.qorl", copied}})[0].keeper, 1u) << "read beside the story";
}

}  // namespace

namespace {

// Export refuses the copy, not the line the ID's row was made for: a copy
// pasted into a file that sorts first leaves the original's CSV to export,
// with its translation, and gets no row of its own.
TEST(DuplicateIds, ExportRefusesTheCopyNotTheLineOfTheRow) {
  const std::string id = "AAAAAAAA-0000000C";
  const std::string row = "\"" + id + "\",\"Vendor\",\"Anything else?\",\"Anything else?\",\"FR Anything else?\"\n";
  const std::string header = "\"id\",\"speaker\",\"raw\",\"en\",\"fr\"\n";
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "market.qorl", "=== market {\n    :Vendor: \"Anything else?\" @" + id + "\n}\n");
  testsupport::writeAll(dir / "market.qorl.csv", header + row);
  testsupport::writeAll(dir / "garden.qorl", "=== garden {\n    :Vendor: \"Anything else?\" @" + id + "\n}\n");
  const std::vector<std::string> both = {dir / "garden.qorl", dir / "market.qorl"};
  auto outcomes = Locale::exportCsvFiles(both, both);
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_FALSE(outcomes[0].result);
  EXPECT_EQ(outcomes[0].result.error(), Error::DuplicateLineId);
  EXPECT_FALSE(std::filesystem::exists(dir / "garden.qorl.csv"));
  EXPECT_TRUE(outcomes[1].result);
  EXPECT_EQ(testsupport::readAll(dir / "market.qorl.csv"), header + row);
}

}  // namespace
