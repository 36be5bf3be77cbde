// Compiler tests from source text: golden listings of small programs, the
// error and warning tables, the prepass with includes, the pipeline figures
// and the story corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/compile_support.h"
#include "types/builtins.h"

// g++ 12 (not clang) reports a false -Wrestrict overlap in string concatenation at -O3.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using compile_support::compileFiles;
using compile_support::compileSource;
using Severity = frontend::error::Severity;

// The golden programs, the story corpus and the fuzz seeds are all looked up under this directory.
// The macro is not defined in this source, so it has to come from the compiler's command line or a
// header.
const std::string kSource = MIRVEL_SOURCE_DIR;

// Reads in binary mode so that line ends arrive unchanged and a listing can be compared byte for
// byte. A file that cannot be opened gives an empty string rather than an error, so a missing
// golden shows up as a mismatch against an empty text.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each golden program compiles to exactly its recorded listing.
TEST(CompilerGolden, ListingsOfEachStatementForm) {
  // A golden test is a pair of files with one stem, the program as .qorl and its listing as .lst.
  // Adding a pair to this directory is enough to have it tested, as the loop below picks programs
  // by extension.
  const auto dir = std::filesystem::path(kSource) / "tests/backend/golden/compiler";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".qorl") continue;
    ++count;
    auto c = compileSource(readFile(entry.path()));
    // A program that does not compile ends the whole test here, since there is no listing to
    // compare. A listing that differs is only recorded, so one run shows all the changed listings.
    ASSERT_TRUE(c.ok()) << entry.path() << ": " << (c.firstError() ? c.firstError()->message : "");
    auto golden = entry.path();
    golden.replace_extension(".lst");
    EXPECT_EQ(c.listing(), readFile(golden)) << entry.path();
  }
  // The loop passes trivially over a directory without programs, so this lower bound catches
  // goldens that were moved or renamed. It is a minimum, so new programs need no change here.
  EXPECT_GE(count, 6);
}

// One program and the first error it must give. Lines and columns count from 1. The cases fill the
// members by position, so a case that sets a late member such as code has to write std::nullopt
// for the optional ones before it.
struct ErrorCase {
  const char* source;
  std::string message;
  int line;
  int column;
  // When this is left empty the end token is not looked at. That differs from help and note, which
  // are compared either way.
  std::optional<std::string> end = std::nullopt;  // the end token's text
  // Left empty, this demands that the error carries no help at all; note works the same way. A
  // suggestion that starts to appear on a case without one therefore fails it.
  std::optional<std::string> help = std::nullopt;
  std::optional<std::string> note = std::nullopt;
  // The code the whole compile returns, not a part of the diagnostic itself. Most refusals share
  // the default, so a case names a code only where it differs.
  Error code = Error::CompilerError;
};

TEST(CompilerErrors, MessagesSpansAndSuggestions) {
  // Columns pin down which token is blamed. In "var y = coun + 1" the name starts at column 9, so
  // the error stands at the name, while "k = 2" for a constant k reports column 3, which is the
  // '='.
  const ErrorCase cases[] = {
      {"var count = 1\nvar y = coun + 1", "Unknown name 'coun'", 2, 9, std::nullopt, "did you mean 'count'?",
       std::nullopt, Error::SymbolNotFound},
      {"var print = 1", "'print' is a builtin function and cannot be used as a variable name", 1, 1, "print",
       std::nullopt, std::nullopt, Error::IllegalOperation},
      {"var x = 1\nvar x = 2", "'x' is already declared in this scope", 2, 1, "x"},
      {"const k = 1\nk = 2", "Cannot assign to constant variable 'k'", 2, 3},
      {"=== Intro {\n  var Intro = 2\n}", "Cannot assign to constant 'Intro'", 2, 3},
      {"=== Intro {\n}\nvar Intro = 2", "'Intro' is already declared in this scope", 3, 1, "Intro"},
      {"=== Intro {\n}\n=== Intro {\n}", "Bough 'Intro' is already declared", 3, 1, "Intro", std::nullopt,
       "previous declaration at main.qorl:1"},
      {"fn print || { }", "Function 'print' is already declared", 1, 1, "print"},
      {"=== Hall {\n  fn greet || { }\n  fn greet || { }\n}", "Function 'Hall.greet' is already declared", 3, 3,
       "greet", std::nullopt, "previous declaration at main.qorl:2"},
      {"fork {\n  ~ \"a\" { fin }\n}", "fork must be inside a bough", 1, 1, "fork"},
      {"=== Intro {\n  => Intr\n}", "Could not find path 'Intr'", 2, 3, "Intr", "did you mean 'Intro'?"},
      // A bough nested in another, named from outside it without its path.
      {"=== Start {\n  => Inner\n}\n=== Other {\n  === Inner {\n    fin\n  }\n}", "Could not find path 'Inner'", 2, 3,
       "Inner", "did you mean 'Other.Inner'?"},
      {"=== Start {\n  => Inner.Deep\n}\n=== Other {\n  === Inner {\n    === Deep {\n      fin\n    }\n  }\n}",
       "Could not find path 'Inner.Deep'", 2, 3, "Deep", "did you mean 'Other.Inner.Deep'?"},
      {"=== Start {\n  => nner\n}\n=== Other {\n  === Inner {\n    fin\n  }\n}", "Could not find path 'nner'", 2, 3,
       "nner"},
      {"=== A {\n}\nfn f || {\n  => A\n}", "Cannot divert from inside a function", 4, 3, "A",
       "return a value and divert after the call instead"},
      {"break", "'break' can only be used inside a loop", 1, 1},
      {"var i = 0\nwhile i < 1 {\n  fn f || { continue }\n}", "'continue' can only be used inside a loop", 3, 13},
      {"return 1", "'return' can only be used inside a function", 1, 1},
      {"var x = nil", "'nil' cannot be used in an expression here", 1, 9, std::nullopt,
       "nil is only allowed as a class field's default value", std::nullopt, Error::NotYetImplemented},
      {"fn f |a, b| { }\nf(1, 2, 3)", "'f' expects 2 argument(s), but got 3", 2, 1, std::nullopt, std::nullopt,
       "previous declaration at main.qorl:1"},
      {"var xs = List{1}\nxs.push(2)", "Unknown method 'push' on list", 2, 1, "push"},
      {"var xs = List{1}\nxs.ad(2)", "Unknown method 'ad' on list", 2, 1, "ad", "did you mean 'add'?"},
      {"var s = \"hi\"\ns.uper()", "Unknown method 'uper' on string", 2, 1, "uper", "did you mean 'upper'?"},
      {"var n = 1\nvar y = n.size", "Cannot access field 'size' on a number", 2, 9, "size"},
      {"enum Color { Red, Blue }\nvar c = Color.Blu", "Enum 'Color' does not contain a value 'Blu'", 2, 9, "Blu",
       "did you mean 'Blue'?"},
      {"class Hero {\n  hp = 1\n}\nvar h = Hero.hq", "Class 'Hero' does not contain a field 'hq'", 4, 9, "hq",
       "did you mean 'hp'?"},
      {"class Hero {\n  hp = 1\n}\nvar h = new Hero{ hq = 2 }", "Class 'Hero' has no field 'hq'", 4, 19,
       std::nullopt, "did you mean 'hp'?"},
      {"var h = new Nobody{ }", "Unknown class 'Nobody'", 1, 9, "Nobody"},
      {"enum E { A }\nvar h = new E{ }", "'E' is not a class", 2, 9, "E"},
      {"enum E { A }\nE.A = 2", "Cannot reassign field on a enum", 2, 1, "A"},
      {"fn f || { }\nf.x += 2", "Cannot assign to a function member", 2, 1, "x"},
      {"class C {\n  v = 1 / 0\n}", "Division by zero in static expression", 2, 9, std::nullopt, std::nullopt,
       std::nullopt, Error::IllegalOperation},
      {"enum Color { Red }\nclass C {\n  v = Color.Rd\n}", "Cannot resolve this indexer at compile time", 3, 12,
       std::nullopt, "did you mean 'Red'?", "could not resolve 'Color.Rd' at compile time", Error::IllegalOperation},
      {"class C {\n  v = \"a{1}\"\n}", "Interpolated strings are not allowed as static default values", 2, 8,
       std::nullopt, std::nullopt, std::nullopt, Error::IllegalOperation},
      {"class C {\n  v = 1..3\n}", "Only literal values are allowed here", 2, 10, std::nullopt, std::nullopt,
       "got a range; constants must be numbers, strings, bools, nil, or lists/sets/maps of literals",
       Error::IllegalOperation},
      {"fn f |a, a| { }", "'a' is already declared in this scope", 1, 4},
      // A choice registered by a loop in its fork is taken after the loop has
      // ended: its body may not read what the loop declares, and a '~*'
      // choice there would be one choice for every pass.
      {"const xs = List{1}\n=== s {\n  fork {\n    for xs |it| {\n      ~ \"Buy {it}\" { :: \"Buying {it}.\" }\n    }\n  }\n}",
       "Choice \"Buy {it}\" reads 'it' of the loop around it: the choice is taken after the loop has ended, when 'it' "
       "holds its last value",
       5, 34, std::nullopt, "write the choices out, or keep the value in a variable before the fork"},
      {"=== s {\n  fork {\n    var n = 0\n    while n < 2 {\n      var k = n\n      n += 1\n      if n > 0 {\n"
       "        ~ Pick \"Pick\" {\n          var j = k\n          fin\n        }\n      }\n    }\n  }\n}",
       "Choice 'Pick' reads 'k' of the loop around it: the choice is taken after the loop has ended, when 'k' holds "
       "its last value",
       9, 19, std::nullopt, "write the choices out, or keep the value in a variable before the fork"},
      {"const xs = List{1}\n=== s {\n  fork {\n    for xs |it| {\n      ~* \"Buy {it}\" { fin }\n    }\n  }\n}",
       "Choice \"Buy {it}\" is a '~*' choice inside a loop: every pass offers the same choice, so taking one removes "
       "them all",
       5, 7, std::nullopt, "write the choices out, or keep the value in a variable before the fork"},
      // A method read without its call, where the receiver's kind is known.
      {"class Host {\n  fn greet || { return 1 }\n}\nvar h = new Host{}\nvar f = h.greet",
       "'greet' is a method of Host: call it, h.greet()", 5, 9, "greet"},
      {"var xs = List{1}\nvar c = xs.count", "'count' is a method of list: call it, xs.count()", 2, 9, "count"},
      {"var s = \"ab\"\nvar u = s.upper", "'upper' is a method of string: call it, s.upper()", 2, 9, "upper"},
      {"class Coin {\n  fn flip || { return 1 }\n}\nvar f = Coin.flip",
       "'flip' is a method of Coin: call it on an instance of Coin", 4, 9, "flip"},
      {"=== A {\n  extern fn roll |n| { }\n}", "Only global functions can be extern.", 2, 3, std::nullopt,
       std::nullopt, std::nullopt, Error::IllegalOperation},
  };
  for (const auto& c : cases) {
    auto r = compileSource(c.source);
    // The cases share one loop, so the trace adds the program's source to a failure; without it a
    // failed check would not tell which row it belongs to.
    SCOPED_TRACE(c.source);
    // Everything after this reads the error, so a program that compiles after all ends the test
    // here instead of going on to a missing diagnostic.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.code);
    // The first recorded error is the one compared. Errors that follow from it do not affect the
    // case.
    const auto* e = r.firstError();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->message, c.message);
    // The token counts in unsigned 64-bit numbers while the table holds plain int for short rows;
    // the cast keeps the comparison between equal types.
    EXPECT_EQ(e->token.line, static_cast<std::uint64_t>(c.line));
    EXPECT_EQ(e->token.column, static_cast<std::uint64_t>(c.column));
    // The end token is turned back into source text through the result, which checks where the
    // marked span ends without writing a second position into each row. For 'Inner.Deep' the text
    // is "Deep", the last name of the path.
    if (c.end) {
      ASSERT_TRUE(e->end_token.has_value());
      EXPECT_EQ(r.textOf(*e->end_token), *c.end);
    }
    EXPECT_EQ(e->help, c.help);
    EXPECT_EQ(e->note, c.note);
    // A program given as a single source is compiled under the name main.qorl, which is also why
    // the notes in the table say "main.qorl:1".
    EXPECT_EQ(e->file_path, "main.qorl");
  }
}

// The runtime's table is the one list of builtins: every name in it is
// refused as a variable, at the top level and inside a function, and the
// same name with one more letter is an ordinary variable.
TEST(CompilerErrors, EveryRuntimeBuiltinIsRefusedAsAVariableName) {
  const auto builtins = types::builtins::builtinFunctions();
  // An empty table would let the loop below pass without checking a single name.
  ASSERT_FALSE(builtins.empty());
  for (const auto& record : builtins) {
    const std::string name(record.name);
    SCOPED_TRACE(name);
    // The braces make a list of two strings that lives as long as the loop, so binding each by
    // reference is sound. The first declares a global and the second a local, and both must be
    // refused with the same message and end token.
    for (const std::string& source : {"var " + name + " = 1", "fn f || {\n  var " + name + " = 1\n}"}) {
      auto r = compileSource(source);
      ASSERT_FALSE(r.ok()) << source;
      EXPECT_EQ(r.error(), Error::IllegalOperation);
      const auto* e = r.firstError();
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->message, "'" + name + "' is a builtin function and cannot be used as a variable name");
      ASSERT_TRUE(e->end_token.has_value());
      EXPECT_EQ(r.textOf(*e->end_token), name);
    }
    // The refusal must match whole names and not prefixes. This relies on no builtin being spelled
    // like another one with an 'x' added; such a builtin would make this line fail.
    EXPECT_TRUE(compileSource("var " + name + "x = 1").ok());
  }
}

TEST(CompilerErrors, OperandWidthsAreRefusedAtTheToken) {
  // Each limit is tested with one item more than it allows, so the message shows both the count
  // found and the limit.
  std::string items;
  // Collection literals are bounded by the machine's operand stack.
  for (int i = 0; i < 3841; ++i) items += i == 0 ? "1" : ",1";
  // The list has 3841 items, one above the limit of 3840. The message is checked whole, so
  // changing the limit in the compiler means changing the numbers here.
  auto r = compileSource("var xs = List{" + items + "}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.firstError()->message, "Too many list items: 3841 (at most 3840)");
  // A map entry is a key and a value, so its limit is half that of a list: 1920 entries are 3840
  // values, and the 1921 built here would be 3842. The keys 0 to 1920 are all different, so no
  // repeated key can be the reason for the refusal.
  std::string entries;
  for (int i = 0; i < 1921; ++i) entries += (i == 0 ? "" : ",") + std::to_string(i) + ":1";
  auto m = compileSource("var m = Map{" + entries + "}");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.firstError()->message, "Too many map entries: 1921 (at most 1920)");

  // Tags have a smaller limit of their own, 255, which is the largest number one byte holds. The
  // loop writes #t0 to #t255, which makes 256.
  std::string tags;
  for (int i = 0; i < 256; ++i) tags += " #t" + std::to_string(i);
  auto t = compileSource("=== A {\n  :: \"hi\"" + tags + "\n}");
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.firstError()->message, "Too many tags: 256 (at most 255)");
}

// A program that compiles, with the warnings it must give. The messages are compared as a whole
// list in order, so an empty list demands that there are none.
struct WarningCase {
  const char* source;
  std::vector<std::string> messages;
  // Compared with the note of the first warning only, and only when there is one. A row without
  // warnings has nothing to say about notes.
  std::optional<std::string> note = std::nullopt;
};

TEST(CompilerWarnings, UnreachableCodeShadowingAndSilentChoices) {
  // Rows come in near pairs that mark the edge of a rule. An 'if' whose two branches exit makes
  // the next line unreachable, but one without an 'else' does not. Two dead statements after a
  // 'return' give one warning, and a comment after it gives none.
  const WarningCase cases[] = {
      {"fn f || {\n  return 1\n  var a = 1\n  var b = 2\n}", {"Unreachable code after 'return'"}},
      {"=== A {\n  => B\n  === C {\n  }\n}\n=== B {\n}", {}},
      {"=== A {\n  if true { fin } else { fin }\n  :: \"x\"\n}", {"Unreachable code after 'if'"},
       "all branches of this 'if' exit"},
      {"=== A {\n  if true { fin }\n  :: \"x\"\n}", {}},
      {"=== A {\n  switch 1 {\n    1: fin,\n    else: fin\n  }\n  :: \"x\"\n}", {"Unreachable code after 'switch'"},
       "all prongs of this 'switch' exit"},
      {"=== A {\n  switch 1 {\n    1: fin\n  }\n  :: \"x\"\n}", {}},
      {"var x = 1\n=== A {\n  var x = 2\n}", {"'x' hides a variable from an outer scope"}},
      {"=== A {\n  fork {\n    ~ \"go\" { :: \"hi\" }\n    ~ \"stop\" { fin }\n  }\n}",
       {"choice has no divert or 'fin' -- execution will end silently after this choice"}},
      {"=== A {\n  fork^ {\n    ~ \"go\" { }\n  }\n}", {}},
      {"=== A {\n  fork {\n    ~ \"go\" {\n      if true { => A }\n    }\n  }\n}",
       {"choice has no divert or 'fin' -- execution will end silently after this choice"}},
      {"fn f || {\n  return 1\n  // a note\n}", {}},
      // Choices in a loop inside a fork: the text may show the loop's value,
      // and the body may read names from outside the loop or its own.
      {"const xs = List{1}\n=== A {\n  var keep = 1\n  fork^ {\n    for xs |it| {\n      ~ \"Buy {it}\" {\n"
       "        var own = keep\n        :: \"{own} {keep}\"\n      }\n    }\n  }\n}",
       {}},
      // A fork inside the loop is offered while the loop's value is current.
      {"const xs = List{1}\n=== A {\n  for xs |it| {\n    fork^ {\n      ~* \"Take {it}\" { :: \"{it}\" }\n    }\n  }\n}",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = compileSource(c.source);
    // Warnings do not make a compile fail, so each program here must still succeed. The message is
    // looked up with a guard because a failed compile may have recorded no error.
    ASSERT_TRUE(r.ok()) << (r.firstError() ? r.firstError()->message : "");
    const auto warnings = r.warnings();
    EXPECT_EQ(r.warningMessages(), c.messages);
    // The guard keeps rows with an empty list from reading a first warning that does not exist.
    if (!warnings.empty()) {
      EXPECT_EQ(warnings[0]->note, c.note);
    }
  }
  // The table has no place for help or a position, so the silent choice is compiled once more to
  // check both. The choice stands on the third line of the program, and the warning has to point
  // there and not at the fork.
  auto r = compileSource("=== A {\n  fork {\n    ~ \"go\" { }\n  }\n}");
  ASSERT_EQ(r.warnings().size(), 1u);
  EXPECT_EQ(r.warnings()[0]->help,
            std::optional<std::string>("use 'fork^' to continue after the choice, or add a divert '=>' inside the choice body"));
  EXPECT_EQ(r.warnings()[0]->token.line, 3u);
}

// A member written twice under one name compiles, but lookups only ever find
// the first field, and a field before a method: the later one is named where
// it stands.
TEST(CompilerWarnings, MembersAndEnumValuesWrittenTwice) {
  // Unlike WarningCase this one also holds a position, since the point of these warnings is which
  // of the two members they stand at.
  struct DuplicateCase {
    const char* source;
    std::vector<std::string> messages;
    std::uint64_t line;
    std::uint64_t column;
  };
  // A repeated field or method is reported at the name of the later one: in "  fn heal |n| { }"
  // the name starts at column 6. A repeated enum value is reported at column 6 as well, but there
  // that is the enum's own name, Mood, and not the value.
  const DuplicateCase cases[] = {
      {"class Hero {\n  hp = 10\n  hp = 20\n}", {"'hp' is already a field of class 'Hero'; this one is never used"}, 3, 3},
      {"class Hero {\n  hp = 1\n  fn heal || { }\n  fn heal |n| { }\n}",
       {"'heal' is already a method of class 'Hero'; this method is never called"}, 4, 6},
      {"class Hero {\n  hp = 1\n  fn hp || { }\n}",
       {"'hp' is already a field of class 'Hero'; this method is never called"}, 3, 6},
      {"enum Mood { Calm, Sad, Calm }", {"'Calm' is already a value of enum 'Mood'; the second one is never used"}, 1, 6},
      {"class Hero {\n  hp = 1\n  mp = 2\n  fn heal || { }\n}\nenum Mood { Calm, Sad }", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = compileSource(c.source);
    ASSERT_TRUE(r.ok()) << (r.firstError() ? r.firstError()->message : "");
    const auto warnings = r.warnings();
    EXPECT_EQ(r.warningMessages(), c.messages);
    // The last row gives no warnings, and its line and column of 0 are fillers that are not read
    // because of this check.
    if (!warnings.empty()) {
      EXPECT_EQ(warnings[0]->token.line, c.line);
      EXPECT_EQ(warnings[0]->token.column, c.column);
      // The wording of the help is left open here; it only has to be present.
      EXPECT_TRUE(warnings[0]->help.has_value());
    }
  }
}

TEST(CompilerPrepass, LaterDeclarationsAndIncludedFilesAreKnownEarly) {
  // The main file calls 'twice' above the include that declares it, and 'Start' diverts to a bough
  // written further down. Both work only if declarations of all files are collected before any
  // code is compiled.
  auto r = compileFiles({{"main.qorl",
                          "var n = twice(2)\ninclude \"lib/more.qorl\"\n=== Start {\n  => Later.Inner\n}\n"
                          "=== Later {\n  === Inner {\n    :: \"deep\"\n  }\n}\n"},
                         {"lib/more.qorl", "fn twice |x| {\n  return x * 2\n}\n=== Extra {\n  fin\n}\n"}});
  // The message is built only when the check fails, so the error pointer is not read after a
  // successful compile.
  ASSERT_TRUE(r.ok()) << r.firstError()->message;
  const auto& g = r.bytecode->globals;
  // The names are copied into a plain list so that one comparison covers the number of globals,
  // their names and their order.
  std::vector<std::string> names;
  for (const auto& s : g) names.push_back(s.name);
  // Anchors first, in prepass order (included file at its include), then variables.
  EXPECT_EQ(names, (std::vector<std::string>{"Extra", "Start", "Later", "Later.Inner", "n"}));
  // The included file's bough code comes at the include's place in the bough pass.
  ASSERT_EQ(r.bytecode->debugInfo.size(), 2u);
  // The main file comes first although the included one adds the first anchor: the call of 'twice'
  // at its top is compiled before the include is reached.
  EXPECT_EQ(r.bytecode->debugInfo[0].fileName, "main.qorl");
  EXPECT_EQ(r.bytecode->debugInfo[1].fileName, "lib/more.qorl");
  // Constants: 13 builtins, twice, then the anchors.
  const auto& anchor = r.bytecode->constants[17].asObj()->as<types::value::AnchorObj>();
  // Builtins fill constants 0 to 12 and 'twice' is 13, so Extra, Start, Later and Later.Inner are
  // 14 to 17. A change in the number of builtins shifts all of them.
  EXPECT_EQ(anchor.name, "Later.Inner");
  // The parent is given as an index into the constants, where Later is 16. The next check is an
  // index into the globals instead, where Later.Inner is entry 3, counted from 0.
  EXPECT_EQ(anchor.parent, std::optional<std::uint32_t>(16));
  EXPECT_EQ(anchor.globalIndex, 3u);
}

TEST(CompilerPrepass, RedeclarationInAnIncludedFileNamesBothFiles) {
  auto r = compileFiles({{"main.qorl", "=== Intro {\n}\ninclude \"two.qorl\"\n"},
                         {"two.qorl", "\n\n=== Intro {\n}\n"}});
  ASSERT_FALSE(r.ok());
  const auto* e = r.firstError();
  EXPECT_EQ(e->message, "Bough 'Intro' is already declared");
  // The error belongs to the file with the later declaration, while the note names the earlier one
  // by file and line.
  EXPECT_EQ(e->file_path, "two.qorl");
  EXPECT_EQ(e->token.line, 3u);
  EXPECT_EQ(e->note, std::optional<std::string>("previous declaration at main.qorl:1"));
}

// A global read before its declaration is reached (in a file included above
// it, or a function above it) is named with where it is declared; a name
// declared nowhere, or only as a bough's local, keeps the plain message.
TEST(CompilerPrepass, GlobalUsedBeforeItsDeclarationSaysWhere) {
  // Maps each path to its text, with main.qorl as the starting file. The file and line below are
  // where the name is read; the place of the declaration is part of the message.
  struct Case {
    std::map<std::string, std::string> files;
    std::string file;
    std::uint64_t line;
    std::string message;
    std::optional<std::string> help;
  };
  // The help depends on where the declaration is. If it is in another file than the use, the
  // advice is to declare the name before the include; if both are in one file, it is to declare it
  // before its first use. In the last row 'coins' is local to a bough, so there is no later place
  // to name.
  const Case cases[] = {
      {{{"main.qorl", "include \"shop.qorl\"\nvar coins = 6\n"}, {"shop.qorl", "fn buy || { coins -= 1 }\n"}},
       "shop.qorl", 1, "Unknown name 'coins' here: it is declared later, at main.qorl:2",
       "declare it before the include"},
      {{{"main.qorl", "include \"a.qorl\"\ninclude \"lib/b.qorl\"\n"},
        {"a.qorl", "var twice = coins * 2\n"}, {"lib/b.qorl", "\nconst coins = 3\n"}},
       "a.qorl", 1, "Unknown name 'coins' here: it is declared later, at lib/b.qorl:2", "declare it before the include"},
      {{{"main.qorl", "fn buy || {\n  coins -= 1\n}\nvar coins = 6\n"}},
       "main.qorl", 2, "Unknown name 'coins' here: it is declared later, at main.qorl:4",
       "declare it before its first use"},
      {{{"main.qorl", "=== a {\n  var coins = 1\n}\nfn buy || { coins -= 1 }\n"}},
       "main.qorl", 4, "Unknown name 'coins'", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = compileFiles(c.files);
    ASSERT_FALSE(r.ok());
    const auto* e = r.firstError();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->message, c.message);
    EXPECT_EQ(e->file_path, c.file);
    EXPECT_EQ(e->token.line, c.line);
    // Compared even when empty, so the plain message of the last row must come without any help.
    EXPECT_EQ(e->help, c.help);
  }
}

// A diagnostic expected of a story: severity, message, where it stands
// (file, line, column) and its help.
struct Expected {
  Severity severity;
  std::string message;
  std::string file;
  std::uint64_t line;
  std::uint64_t column;
  std::optional<std::string> help;
};

// The name is a label for the failure trace and plays no part in the compile.
struct DiagnosticCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<Expected> diagnostics;  // in the order they are recorded
};

// Compiles each case and compares everything it recorded, errors and warnings together. An empty
// list of diagnostics thus means a program that compiles without a single remark.
void expectDiagnostics(const std::vector<DiagnosticCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = compileFiles(c.files);
    // An ASSERT in a helper returns from the helper and not from the test that called it. The
    // remaining cases of that call are then skipped, while the test itself goes on.
    ASSERT_NE(r.mod, nullptr);
    const auto& got = r.mod->errors;
    // This has to come before the loop: equal sizes are what keep the index into the expected list
    // in range. On a mismatch the first recorded message is printed as a hint.
    ASSERT_EQ(got.size(), c.diagnostics.size()) << (got.empty() ? "" : got.begin()->message);
    std::size_t i = 0;
    for (const auto& e : got) {
      const Expected& want = c.diagnostics[i++];
      EXPECT_EQ(e.severity, want.severity);
      EXPECT_EQ(e.message, want.message);
      EXPECT_EQ(e.file_path, want.file);
      EXPECT_EQ(e.token.line, want.line);
      EXPECT_EQ(e.token.column, want.column);
      EXPECT_EQ(e.help, want.help);
    }
    // Whether the compile must succeed is worked out from the list: one expected error is enough
    // to refuse the program, while warnings alone leave it compiled.
    const bool refused = std::any_of(c.diagnostics.begin(), c.diagnostics.end(),
                                     [](const Expected& d) { return d.severity == Severity::error; });
    EXPECT_EQ(r.ok(), !refused);
  }
}

// The sentence is left open at its end on purpose. Each case adds the kind of anchor it is about,
// such as "bough or the variable" or "fork or the variable".
const std::string kVisitCountHelp =
    "inside a bough, the name of a bough, fork or choice it can see means that one's visit count; rename the ";

// A bough, fork or choice read by a name that a variable in scope also has:
// the anchor wins, and the compiler says so where it happens, naming both.
TEST(CompilerWarnings, AnAnchorReadWhereAVariableOfItsNameIsInScope) {
  const std::string person = "class Person {\n  name = \"Mara\"\n}\n";
  expectDiagnostics({
      {"global instance, nested bough",
       {{"main.qorl", person + "var mara = new Person{}\n=== town {\n  :: \"You meet {mara.name}.\"\n"
                               "  === mara {\n    :: \"Mara waves.\"\n  }\n}\n"}},
       {{Severity::warning,
         "'mara' here is the visit count of bough 'town.mara' (main.qorl:7), not the variable 'mara' (main.qorl:4)",
         "main.qorl", 6, 17, kVisitCountHelp + "bough or the variable"}}},
      {"named fork",
       {{"main.qorl", "var guard = 2\n=== gate {\n  :: \"{guard}\"\n  fork guard {\n    ~ \"Pass\" { fin }\n  }\n}\n"}},
       {{Severity::warning,
         "'guard' here is the visit count of fork 'gate.guard' (main.qorl:4), not the variable 'guard' (main.qorl:1)",
         "main.qorl", 3, 8, kVisitCountHelp + "fork or the variable"}}},
      {"parameter of a function in the bough; variable and bough in two files",
       {{"main.qorl", "include \"town.qorl\"\n"},
        {"town.qorl", "=== town {\n  fn greet |mara| {\n    return mara + 1\n  }\n  === mara {\n    fin\n  }\n}\n"}},
       {{Severity::warning,
         "'mara' here is the visit count of bough 'town.mara' (town.qorl:5), not the variable 'mara' (town.qorl:2)",
         "town.qorl", 3, 12, kVisitCountHelp + "bough or the variable"}}},
      {"a dotted path whose first name is a variable",
       {{"main.qorl", "=== hall {\n  === door {\n    fin\n  }\n}\nfn f |hall| {\n  return hall.door\n}\n"}},
       {{Severity::warning,
         "'hall.door' here is the visit count of bough 'hall.door' (main.qorl:2), not the variable 'hall' (main.qorl:6)",
         "main.qorl", 7, 10, kVisitCountHelp + "bough or the variable"}}},
      {"a bough's own name with no variable of it",
       {{"main.qorl", "=== town {\n  :: \"{town} {mara}\"\n  === mara {\n    fin\n  }\n}\n"}}, {}},
      {"the variable where the bough is out of sight",
       {{"main.qorl", person + "var mara = new Person{}\n=== square {\n  :: \"{mara.name}\"\n}\n"
                               "=== town {\n  === mara {\n    fin\n  }\n}\n"}},
       {}},
  });
}

// A class used above its declaration, or an enum or class that a field
// default names above its declaration, is named with where it is declared,
// as a global is; a method may make an instance of its own class.
TEST(CompilerPrepass, ClassOrEnumUsedBeforeItsDeclarationSaysWhere) {
  // Positions differ by kind of use. For the default "Mood.Wary" the error stands at the dot,
  // column 14, and for a 'new' at the word itself, column 9 in "var s = new Suspect". The enum
  // case keeps its general message and puts the place of the declaration into the help.
  expectDiagnostics({
      {"an enum below the class whose default names it",
       {{"main.qorl", "class Suspect {\n  mood = Mood.Wary\n}\nenum Mood { Calm, Wary }\n"}},
       {{Severity::error, "Cannot resolve this indexer at compile time", "main.qorl", 2, 14,
         "'Mood' is declared later, at main.qorl:4: declare it above this class"}}},
      {"top level above the class",
       {{"main.qorl", "var s = new Suspect{ name = \"Ann\" }\nclass Suspect {\n  name = \"x\"\n}\n"}},
       {{Severity::error, "Unknown class 'Suspect' here: it is declared later, at main.qorl:2", "main.qorl", 1, 9,
         "declare the class before its first use"}}},
      {"included file above the class in the main file",
       {{"main.qorl", "include \"parts/cast.qorl\"\nclass Suspect {\n  name = \"x\"\n}\n"},
        {"parts/cast.qorl", "\nfn make || {\n  return new Suspect{}\n}\n"}},
       {{Severity::error, "Unknown class 'Suspect' here: it is declared later, at main.qorl:2", "parts/cast.qorl", 3,
         10, "move the class, or the include that brings it, above its first use"}}},
      {"an enum is still not a class", {{"main.qorl", "var m = new Mood{}\nenum Mood { Calm }\n"}},
       {{Severity::error, "'Mood' is not a class", "main.qorl", 1, 9, std::nullopt}}},
      {"a method makes its own class",
       {{"main.qorl", "class Node {\n  v = 1\n  fn next || {\n    return new Node{ v = self.v + 1 }\n  }\n}\n"}}, {}},
  });
}

// `if coins = 3` stores 3 and always holds: every condition warns at the '='.
TEST(CompilerWarnings, AssignmentUsedAsACondition) {
  const std::string message = "assignment used as a condition; did you mean '=='?";
  const std::string coins = "var coins = 1\n";
  // The column is that of the '=' and not of the condition's start: in "  if coins = 3" the name
  // starts at 6 and the '=' is at 12. The last case shows what stays quiet: comparisons, an
  // assignment used as a value, and '+=' even in a condition.
  expectDiagnostics({
      {"if", {{"main.qorl", coins + "=== a {\n  if coins = 3 {\n    :: \"three\"\n  }\n}\n"}},
       {{Severity::warning, message, "main.qorl", 3, 12, std::nullopt}}},
      {"else if", {{"main.qorl", coins + "=== a {\n  if coins == 1 { fin } else if coins = 2 { fin }\n}\n"}},
       {{Severity::warning, message, "main.qorl", 3, 39, std::nullopt}}},
      {"while", {{"main.qorl", coins + "=== a {\n  while coins = 0 { fin }\n}\n"}},
       {{Severity::warning, message, "main.qorl", 3, 15, std::nullopt}}},
      {"inline if", {{"main.qorl", coins + "=== a {\n  :: \"{if coins = 2 \"a\" else \"b\"}\"\n}\n"}},
       {{Severity::warning, message, "main.qorl", 3, 17, std::nullopt}}},
      {"comparisons and assignments elsewhere",
       {{"main.qorl", coins + "=== a {\n  if coins == 3 { fin }\n  while coins >= 3 { fin }\n  var b = coins = 2\n"
                              "  if coins += 1 { fin }\n}\n"}},
       {}},
  });
}

// A text written inside another text's "{...}" is read whole: its braces are
// printed as written. The checker says so at that text, once per text.
TEST(CompilerWarnings, BracesInATextWrittenInsideAnotherTextsBraces) {
  // The doubled backslash is C++ spelling; the help itself shows a single one before the brace.
  const std::string help =
      "keep the text in a variable first, or build it in a function; write \\{ for a brace that is part of the text";
  // Takes the inner text without its quotes and builds the full message around it, so a case
  // writes only the words that differ. The view is copied into a string first because the pieces
  // are joined with operator+ on strings.
  const auto message = [](std::string_view text) {
    return "The braces in \"" + std::string(text) +
           "\" are printed as written, not filled in: a text inside the '{...}' of another text takes no values";
  };
  const std::string coin = "var coin = 6\n";
  // The column is the first character inside the inner quotes: in the first case the quote is at
  // 20 and the warning at 21. The last case holds the forms that must stay quiet, namely an
  // escaped brace, a text without braces, and a value of the outer text.
  expectDiagnostics({
      {"an inline if in a line",
       {{"main.qorl", coin + "=== a {\n  :: \"{if coin > 5 \"You have {coin} coin.\" else \"You are broke.\"}\"\n}\n"}},
       {{Severity::warning, message("You have {coin} coin."), "main.qorl", 3, 21, help}}},
      {"a list given to cycle, in a choice",
       {{"main.qorl", coin + "=== a {\n  fork {\n    ~ \"{cycle(List{\"a\", \"{coin} b\"})}\" { fin }\n  }\n}\n"}},
       {{Severity::warning, message("{coin} b"), "main.qorl", 4, 26, help}}},
      {"in a string value", {{"main.qorl", coin + "var s = \"x {\"{coin}\"}\"\n"}},
       {{Severity::warning, message("{coin}"), "main.qorl", 2, 14, help}}},
      {"escaped braces, texts without braces, braces of the outer text",
       {{"main.qorl", coin + "=== a {\n  :: \"{if coin > 5 \"\\{coin\\}\" else \"none\"} {coin}\"\n"
                             "  var t = \"You have {coin} coin.\"\n  :: \"{if coin > 5 t else \"broke\"}\"\n}\n"}},
       {}},
  });
}

// A tag (or line ID) runs up to a blank, so one written straight before the
// comma that ends a switch prong takes the comma. The mistake is named on
// its own line, once.
TEST(ParserErrors, ATagThatTookTheCommaOfASwitchProng) {
  // When another prong follows, the lost comma leaves the two unseparated, which is an error.
  // After the last prong no comma is needed, so the program compiles with a warning and the tag
  // keeps the comma. The column of a tag is just after its '#', 23 in the first case, while that
  // of a line ID is at its '@'.
  expectDiagnostics({
      {"a prong before the last",
       {{"main.qorl", "=== a {\n  switch 0 {\n    0: :Ann: \"Zero.\" #calm,\n    1: :Bob: \"One.\",\n"
                      "    else: :Cy: \"Other.\"\n  }\n}\n"}},
       {{Severity::error, "The tag '#calm,' took the ',' that ends this prong", "main.qorl", 3, 23,
         "put a blank before the comma: #calm ,"}}},
      {"a line ID",
       {{"main.qorl", "=== a {\n  switch 0 {\n    0: :: \"Zero.\" @AAAAAAAA-BBBBBBBB,\n    1: :: \"One.\"\n  }\n}\n"}},
       {{Severity::error, "The line ID '@AAAAAAAA-BBBBBBBB,' took the ',' that ends this prong", "main.qorl", 3, 19,
         "put a blank before the comma: @AAAAAAAA-BBBBBBBB ,"}}},
      {"the last prong keeps the comma in its tag",
       {{"main.qorl", "=== a {\n  switch 0 {\n    0: :: \"Zero.\",\n    else: :: \"Other.\" #sad,\n  }\n}\n"}},
       {{Severity::warning, "The tag '#sad,' took the ',' that ends this prong; the tag keeps it", "main.qorl", 4,
         24, "put a blank before the comma: #sad ,"}}},
      {"a blank before the comma",
       {{"main.qorl", "=== a {\n  switch 0 {\n    0: :: \"Zero.\" #calm ,\n    else: :: \"Other.\" #sad ,\n  }\n}\n"}},
       {}},
      {"a comma inside a tag outside a switch", {{"main.qorl", "=== a {\n  :: \"Hi.\" #a,b\n}\n"}}, {}},
  });
}

// A divert names the closest anchor: start.intro before intro.
TEST(CompilerPrepass, DivertsPreferTheEnclosingBough) {
  // Two boughs are called intro, one at the top level and one inside start. The divert is written
  // above the nested one, so the nearer name must be known before its declaration is reached.
  auto r = compileSource("=== intro {\n}\n=== start {\n  => intro\n  === intro {\n  }\n}\n");
  ASSERT_TRUE(r.ok()) << r.firstError()->message;
  // The text searched for ends in a blank after 15, so that a longer number starting with 15 does
  // not match. It also depends on the column width of the listing.
  const std::string listing = r.listing();
  // Anchors: intro 13, start 14, start.intro 15.
  EXPECT_NE(listing.find("OP_DIVERT              15 "), std::string::npos) << listing;
}

// Member names, tags and speakers are pushed as texts of their own: they never
// resolve to a builtin, an anchor or a later variable's name.
TEST(CompilerPrepass, IdentifierTextsAreNotNamedConstants) {
  // Each identifier is chosen to clash with something else: the speaker Intro with a bough, the
  // tag print with a builtin, the member random with a builtin, and the member count with a
  // variable declared after it.
  auto r = compileSource(
      "=== Intro {\n  :Intro: \"hi\" #print\n}\nfn f |o| {\n  return o.random\n}\n"
      "var bag = Map{}\nvar c = bag.count\nvar count = 3\n");
  ASSERT_TRUE(r.ok()) << r.firstError()->message;
  int texts = 0;
  for (const auto& k : r.bytecode->constants) {
    // Texts of identifiers are constants with a tag of their own, unlike string literals, which
    // are objects. Everything else in the table is skipped.
    if (!k.is(types::value::Tag::const_string)) continue;
    const auto t = k.asConstString();
    EXPECT_TRUE(t == "Intro" || t == "print" || t == "random" || t == "count") << t;
    ++texts;
  }
  // The loop only checks that each text found is an expected one, so the total is needed to notice
  // one that is missing or stored twice.
  EXPECT_EQ(texts, 4);
}

TEST(CompilerPipeline, FiguresAndFailures) {
  // An empty program is valid. It still counts as one file and still gets the 13 builtin
  // constants, which is the base that the fixed constant indices in these tests start from.
  auto empty = compileSource("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.mod->file_count, 1u);
  EXPECT_EQ(empty.mod->source_bytes, 0u);
  EXPECT_TRUE(empty.bytecode->instructions.empty());
  EXPECT_EQ(empty.bytecode->constants.size(), 13u);

  auto two = compileFiles({{"main.qorl", "include \"b.qorl\"\nvar a = 1\n"}, {"b.qorl", "var b = 2\n"}});
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two.mod->file_count, 2u);
  // Bytes are summed over both files. The include line has 17 bytes and "var a = 1" has 10, each
  // with its line end, which makes 27; the included file adds 10 more.
  EXPECT_EQ(two.mod->source_bytes, 27u + 10u);
  EXPECT_GT(two.mod->total_time_ns, 0u);
  // The total covers the compile step, so it can be equal at the least. Only this order and a
  // total above zero are checked, since real times differ from run to run.
  EXPECT_GE(two.mod->total_time_ns, two.mod->compile_time_ns);
  // Includes compile in place: b before a.
  EXPECT_EQ(two.bytecode->globals[0].name, "b");

  auto broken = compileFiles({{"main.qorl", "include \"b.qorl\"\nvar a = 1\n"}, {"b.qorl", "var = \n"}});
  // A syntax error in an included file fails the whole compile with the parser's code, and the
  // diagnostic keeps the path of the file it is in.
  EXPECT_EQ(broken.error(), Error::ParserError);
  ASSERT_NE(broken.firstError(), nullptr);
  EXPECT_EQ(broken.firstError()->file_path, "b.qorl");

  // Including the same file twice compiles it once.
  auto twice = compileFiles({{"main.qorl", "include \"b.qorl\"\ninclude \"b.qorl\"\n"}, {"b.qorl", "var b = 2\n"}});
  ASSERT_TRUE(twice.ok());
  // A second compile of the file would declare 'b' again, so a single global shows that the second
  // include added nothing.
  EXPECT_EQ(twice.bytecode->globals.size(), 1u);
}

// String literals resolve their escapes; dialogue and choice texts keep their
// template and carry the line's ID.
TEST(CompilerPipeline, StringConstants) {
  // Without the C++ escapes the literal reads a\nb\"c\\d\q. The first three escapes are known
  // ones; \q is not, and it resolves to the plain letter q with the backslash dropped.
  auto r = compileSource("var s = \"a\\nb\\\"c\\\\d\\q\"\n=== A @ABCDEFGH-12345678 {\n  :: \"Hi {s}\" @0000AAAA-0000BBBB\n}\n");
  ASSERT_TRUE(r.ok()) << r.firstError()->message;
  // The pointers refer to objects held by the compiled result, so they may be used only while r is
  // alive.
  std::vector<const types::value::StringObj*> strings;
  for (const auto& k : r.bytecode->constants)
    if (k.isObj(types::value::ObjKind::string)) strings.push_back(&k.asObj()->as<types::value::StringObj>());
  ASSERT_EQ(strings.size(), 2u);
  EXPECT_EQ(strings[0]->bytes, "a\nb\"c\\dq");
  // A string written in an expression has no line ID, unlike the dialogue text checked next.
  EXPECT_TRUE(strings[0]->id.isNil());
  // The expression in braces is replaced by its position, so {s}, the first and only one, becomes
  // {0}. The text stays a template, to be filled in when the line is shown.
  EXPECT_EQ(strings[1]->bytes, "Hi {0}");
  EXPECT_EQ(strings[1]->id.view(), "0000AAAA-0000BBBB");
  // The bough is global 0 although the variable is written above it, because anchors are entered
  // before variables. Its ID is the one written in its header.
  EXPECT_EQ(r.bytecode->globals[0].id.view(), "ABCDEFGH-12345678");
}

TEST(CompilerPipeline, EnumIdsAreStableAcrossCompilesAndClassIdsAreNot) {
  // The same text is compiled twice, so a difference between the two results cannot come from the
  // source.
  const char* src = "enum Mood { Calm }\nclass C {\n  v = 1\n}\n";
  auto a = compileSource(src);
  auto b = compileSource(src);
  ASSERT_TRUE(a.ok() && b.ok());
  // After the 13 builtins at 0 to 12, the enum is constant 13 and the class is constant 14, in the
  // order they are written.
  EXPECT_EQ(a.bytecode->constants[13].asObj()->id, b.bytecode->constants[13].asObj()->id);
  EXPECT_NE(a.bytecode->constants[14].asObj()->id, b.bytecode->constants[14].asObj()->id);
}

// Every story of the corpus compiles without errors or warnings.
TEST(StoryCorpus, EveryStoryCompilesCleanly) {
  // The iterator does not go into subdirectories, so only the stories lying directly in this
  // directory are compiled as programs of their own.
  const auto dir = std::filesystem::path(kSource) / "tests/stories";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".qorl") continue;
    ++count;
    // Stories are opened by their real path and run through the pipeline, unlike the tests above
    // that hand over their sources as strings.
    auto m = module::Module::init(entry.path().string());
    ASSERT_TRUE(m.has_value());
    auto bc = backend::pipeline::generateBytecode(**m);
    // The messages are joined into one text up front, so that both checks below can print all of
    // them and not just the first.
    std::string diags;
    for (const auto& e : (*m)->errors) diags += e.message + "\n";
    EXPECT_TRUE(bc.has_value()) << entry.path() << "\n" << diags;
    // The list holds warnings as well as errors. A story can pass the check above and still fail
    // here because of a warning.
    EXPECT_TRUE((*m)->errors.empty()) << entry.path() << "\n" << diags;
  }
  EXPECT_GE(count, 5);
}

}  // namespace

namespace {

// Every prefix of the seed programs (cut every few bytes) that parses also
// compiles or fails with a diagnostic; none may crash.
TEST(CompilerRobustness, PrefixesOfTheCorpusNeverCrash) {
  // There is no filter on the extension here: each entry of the directory is read as a seed
  // program.
  const auto dir = std::filesystem::path(kSource) / "fuzz/corpus/compile";
  int compiled = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string text = readFile(entry.path());
    // Starts with the empty prefix and goes up in steps of 11 bytes, so cuts fall inside words,
    // strings and blocks. A seed of 25 bytes is tried at 0, 11 and 22; the full text is reached
    // only when its length is a multiple of 11.
    for (std::size_t cut = 0; cut <= text.size(); cut += 11) {
      // Each prefix gets a new module, so that diagnostics of an earlier cut cannot satisfy the
      // check for a recorded error below.
      auto m = module::Module::initWithoutRoot();
      auto* f = *m->addFileAtPath("main.qorl");
      // The prefix is a view into text, which is declared outside this loop and so outlives the
      // module that receives it.
      f->setSource(std::string_view(text).substr(0, cut));
      // A prefix that does not parse is left out and not counted, as this test is about what the
      // compiler does with a finished tree.
      if (!f->buildTree()) continue;
      auto bc = backend::compiler::compileModule(*m, cut);
      // Being refused is a fine result, but it has to leave a diagnostic behind. An error code
      // alone would give the writer of a story nothing to act on.
      if (!bc) {
        EXPECT_FALSE(m->errors.empty()) << entry.path() << " cut at " << cut << ": " << errorName(bc.error());
      }
      // Counts the prefixes that got past the parser, whether they then compiled or were refused.
      ++compiled;
    }
  }
  // Guards against a run that proves little, for instance when the seeds are gone or nearly all
  // cuts stop at the parser.
  EXPECT_GT(compiled, 100);
}

}  // namespace
