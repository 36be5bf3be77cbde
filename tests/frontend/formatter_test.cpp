// The formatter's layout: golden files for every statement and expression
// form and the comment placements, and tables of the rules that matter most.
//
// Golden files: tests/frontend/format/NAME.qorl is formatted and compared with
// NAME.golden (indent width 4; 2 for names starting "width2_"). Run with
// MIRVEL_UPDATE_GOLDEN=1 to rewrite the golden files after a deliberate change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/formatter.h"
#include "module/format.h"
#include "module/module.h"
#include "utils/uuid.h"

namespace {

namespace fs = std::filesystem;
using module::format::formatText;
using frontend::formatter::Options;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fmt(std::string_view text, Options options = {}) {
  auto out = formatText(text, options);
  if (!out) return "error." + std::string(errorName(out.error()));
  return *out;
}

TEST(Formatter, GoldenFiles) {
  const fs::path dir = fs::path(MIRVEL_SOURCE_DIR) / "tests/frontend/format";
  const bool update = std::getenv("MIRVEL_UPDATE_GOLDEN") != nullptr;
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path input = entry.path();
    if (input.extension() != ".qorl") continue;
    const std::string stem = input.stem().string();
    Options options;
    if (stem.starts_with("width2_")) options.indent_width = 2;
    auto out = module::format::formatPath(input.string(), options);
    ASSERT_TRUE(out.has_value()) << input << ": error." << errorName(out.error());
    fs::path golden = input;
    golden.replace_extension(".golden");
    if (update) {
      std::ofstream(golden, std::ios::binary) << *out;
      continue;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(*out, readFile(golden)) << input;
    // A golden file is itself in canonical layout.
    EXPECT_EQ(module::format::formatPath(golden.string(), options).value_or("error"), *out) << golden;
    ++compared;
  }
  if (!update) {
    EXPECT_GE(compared, 6);
  }
}

TEST(Formatter, LayoutRules) {
  struct Case {
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      // Keywords and spacing are fixed; "bough" is written "===".
      {"bough   A{fin}", "=== A {\n    fin\n}\n"},
      // One simple statement without braces stays on its header's line.
      {"fn f |x| return x", "fn f |x| return x\n"},
      {"fn f |x| { return x }", "fn f |x| {\n    return x\n}\n"},
      {"while a fin", "error.ParserError"},
      {"while a { fin }", "while a {\n    fin\n}\n"},
      // Braced then-part: "} else" on one line; inline then-part: else below.
      {"if a { fin } else if b fin else { fin }",
       "if a {\n    fin\n} else if b fin\nelse {\n    fin\n}\n"},
      {"if a :: \"x\" else { fin }", "if a :: \"x\"\nelse {\n    fin\n}\n"},
      // Dialogue, choices, tags.
      {":Ann:\"Hi\" #a #b", ":Ann: \"Hi\" #a #b\n"},
      {"::\"Hi\"", ":: \"Hi\"\n"},
      {"~* n \"c\" #t => x", "~* n \"c\" #t => x\n"},
      {"~ \"c\" {}", "~ \"c\" {\n}\n"},
      // Text written as a bare token goes in quotes where it can.
      {":: hello", ":: \"hello\"\n"},
      {":: {", ":: {\n"},
      {"~ #\"c\" fin", "~ #\"c\" fin\n"},
      // Numbers and strings exactly as written.
      {"var x = 1.50", "var x = 1.50\n"},
      {"var s = \"a\\n{b}\\\"\"", "var s = \"a\\n{b}\\\"\"\n"},
      // Instances: a space inside the braces, a comma and two spaces between.
      {"x = new P{a=1 b=2}", "x = new P{ a = 1,  b = 2 }\n"},
      // Enums and classes.
      {"enum E {a b}", "enum E {\n    a,\n    b\n}\n"},
      {"class C {a = 1 b = 2}", "class C {\n    a = 1,\n    b = 2,\n}\n"},
      {"class C {}", "class C {\n\n}\n"},
      // Switch prongs: a comma after all but the last.
      {"switch x {1: fin, 2: fin, else: fin}", "switch x {\n    1: fin,\n    2: fin,\n    else: fin\n}\n"},
      // An extern function ends at its parameters and its empty braces are
      // dropped, unless a block follows: that block would be read as the
      // extern's braces, refused if it holds anything, lost if it is empty.
      {"extern fn f |a| {}\nfin", "extern fn f |a|\n\nfin\n"},
      {"extern fn f |a| {}\n{ fin }", "extern fn f |a| {\n}\n\n{\n    fin\n}\n"},
      {"extern fn f || {} {}", "extern fn f || {\n}\n\n{\n}\n"},
      {"extern fn f || {}\n// c\n{ fin }", "extern fn f || {\n}\n\n// c\n{\n    fin\n}\n"},
      {"extern fn f || { // c\n}\n{}", "extern fn f || { // c\n}\n\n{\n}\n"},
      {"=== A {\nextern fn f || {}\n{ fin }\n}", "=== A {\n    extern fn f || {\n    }\n    {\n        fin\n    }\n}\n"},
      // Empty lines around boughs, enums, functions and classes only.
      {"var a = 1\nvar b = 2\n=== A {}\n=== B {}\n// c\nfin",
       "var a = 1\nvar b = 2\n\n=== A {\n}\n\n=== B {\n}\n\n// c\nfin\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.source), c.expected) << c.source;
}

TEST(Formatter, IndentWidth) {
  EXPECT_EQ(fmt("=== A { if a { fin } }", Options{2, false}), "=== A {\n  if a {\n    fin\n  }\n}\n");
  EXPECT_EQ(fmt("=== A { fin }", Options{8, false}), "=== A {\n        fin\n}\n");
}

TEST(Formatter, Parentheses) {
  // Printed exactly where reading back needs them.
  struct Case {
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"x = (a + b) * c", "x = (a + b) * c\n"},
      {"x = a + (b * c)", "x = a + b * c\n"},
      {"x = (a - b) - c", "x = a - b - c\n"},
      {"x = a - (b - c)", "x = a - (b - c)\n"},
      {"x = -(a.b)", "x = -a.b\n"},
      {"x = (-a).b", "x = (-a).b\n"},
      {"x = (a = 1) + 2", "x = (a = 1) + 2\n"},
      {"x = a = (b = 1)", "x = a = b = 1\n"},
      {"x = (1..2)..3", "x = (1..2)..3\n"},
      {"x = 1..(2..3)", "x = 1..2..3\n"},
      {"x = (if a b else c) * 2", "x = (if a b else c) * 2\n"},
      {"x = 2 * (if a b else c)", "x = 2 * (if a b else c)\n"},
      {"x = if a (b) else c", "error.ParserError"},
      {"x = if a b.c else (d)", "x = if a b.c else d\n"},
      {"(if a b else c)", "(if a b else c)\n"},
      // Member access on a number: a space, not parentheses.
      {"x = (1).y", "x = 1 .y\n"},
      {"x = (2.)..3", "x = 2. ..3\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.source), c.expected) << c.source;
}

TEST(Formatter, LineIds) {
  const std::string valid = "ABCDEFGH-12345678";
  // Markers are kept as written, valid or not.
  EXPECT_EQ(fmt(":: \"a\" @" + valid + "\n:: \"b\" @bad\n:: \"c\" @00000000-00000000\n:: \"d\""),
            ":: \"a\" @" + valid + "\n:: \"b\" @bad\n:: \"c\" @00000000-00000000\n:: \"d\"\n");
  // With adding on, every bough, fork, choice and line written without a
  // marker has one afterwards; the written ones are untouched.
  std::string out =
      fmt("=== A @" + valid + " { fork { ~ \"x\" fin } :: \"y\" }\nfn f || return 1", Options{4, true});
  int fresh = 0;
  for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at + 1)) {
    const std::string id = out.substr(at + 1, 17);
    ASSERT_TRUE(utils::uuid::UUID::isValid(id)) << out;
    if (id != valid) {
      out.replace(at + 1, 17, "ID");
      ++fresh;
    }
  }
  EXPECT_EQ(fresh, 3);
  EXPECT_EQ(out, "=== A @" + valid +
                     " {\n    fork @ID {\n        ~ \"x\" @ID fin\n    }\n    :: \"y\" @ID\n}\n\nfn f || return 1\n");
}

// A save formats what the writer typed: a marker that is not a valid line ID
// (an ID cut short by Backspace, text typed onto its end or into it) is the
// writer's text, and every byte of it comes out, with adding IDs on or off.
TEST(Formatter, MarkersKeepEveryByteAsWritten) {
  const std::string id = "K7Q2M9XD-4FH8ZP3G";
  struct Case {
    const char* name;
    std::string line;  // a dialogue line as the writer left it
  };
  const std::vector<Case> cases = {
      {"valid", ":Narrator: \"The end.\" @" + id},
      {"cut short by two", ":Narrator: \"The end.\" @" + id.substr(0, 15)},
      {"cut short, then !\" typed", ":Narrator: \"The end.\" @" + id.substr(0, 15) + "!\""},
      {"letters typed after", ":Narrator: \"The end.\" @" + id + "xyz"},
      {"last byte deleted", ":Narrator: \"The end.\" @" + id.substr(0, 16)},
      {"the @ alone", ":Narrator: \"The end.\" @"},
      {"lower case", ":Narrator: \"The end.\" @" + std::string("k7q2m9xd-4fh8zp3g")},
      {"nil", ":Narrator: \"The end.\" @00000000-00000000"},
      {"after tags", ":Narrator: \"The end.\" #sad #quiet @" + id.substr(0, 9)},
      {"choice", "~ \"Leave\" @" + id + "! fin"},
      {"quotes and braces inside", ":Narrator: \"x\" @{a}\"b\"#c"},
  };
  for (const bool adding : {false, true}) {
    for (const auto& c : cases) {
      const std::string source = "=== A @" + id.substr(0, 8) + "-AAAAAAAA {\n    " + c.line + "\n}\n";
      const std::string out = fmt(source, Options{4, adding});
      EXPECT_NE(out.find(c.line), std::string::npos) << c.name << (adding ? " (adding)" : "") << "\n" << out;
      // Nothing else is added to a line that has a marker.
      EXPECT_EQ(std::count(out.begin(), out.end(), '@'), std::count(source.begin(), source.end(), '@')) << c.name;
    }
  }
  // A space typed inside an ID splits it: the marker's first part and the
  // word after it both stay (the word on a line of its own).
  const std::string split = ":Narrator: \"The end.\" @" + id.substr(0, 15) + " againGH";
  const std::string out = fmt(split);
  EXPECT_EQ(out, ":Narrator: \"The end.\" @" + id.substr(0, 15) + "\nagainGH\n");
}

TEST(Formatter, CommentsStayInTheirBodies) {
  struct Case {
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      // Own-line comments before the statement that followed them, at its depth.
      {"=== A {\n// one\n:: \"x\"\n// two\n}", "=== A {\n    // one\n    :: \"x\"\n    // two\n}\n"},
      // Trailing comments stay at the end of their line.
      {"=== A { // head\n:: \"x\" // line\n} // tail", "=== A { // head\n    :: \"x\" // line\n} // tail\n"},
      // A comment between a header and its single statement keeps braces.
      {"if a\n// why\nfin", "if a {\n    // why\n    fin\n}\n"},
      {"switch x { 1: {\n// why\nfin\n} }", "switch x {\n    1: {\n        // why\n        fin\n    }\n}\n"},
      // A doc comment stays with its declaration across the empty line.
      {"var a = 1\n// Greets.\nfn greet || return 1", "var a = 1\n\n// Greets.\nfn greet || return 1\n"},
      // A comment at the file's start, and one inside an interpolation.
      {"// top\nx = \"a {b // in\n} c\"", "// top\nx = \"a {b // in\n} c\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.source), c.expected) << c.source;
}

// A list, set or map literal, or the fields of a `new` expression, written
// over several lines with comments among its entries stays on several lines,
// one entry a line, each comment at its entry; one without comments is
// joined. A second format changes nothing.
TEST(Formatter, CommentsStayAtTheirEntriesInALiteral) {
  struct Case {
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"var inv = Map{\n  \"rope\": 1, // for the well\n  // oil for later\n  \"lamp\": 2\n}\n",
       "var inv = Map{\n    \"rope\": 1, // for the well\n    // oil for later\n    \"lamp\": 2\n}\n"},
      // After the "{", after the last entry, before the "}"; commas as the
      // formatter writes them.
      {"var xs = List{ // kinds\n1, 2 // two\n// end\n} // tail",
       "var xs = List{ // kinds\n    1,\n    2 // two\n    // end\n} // tail\n"},
      {"var s = Set{\"a\"\n// b next\n\"b\"}", "var s = Set{\n    \"a\",\n    // b next\n    \"b\"\n}\n"},
      // Nested, inside a body and a class; entries that are expressions.
      {"=== A {\nvar m = Map{\"k\": List{1, // one\n2}, \"j\": (1 + 2) * 3 // sum\n}\n}",
       "=== A {\n    var m = Map{\n        \"k\": List{\n            1, // one\n            2\n        },\n"
       "        \"j\": (1 + 2) * 3 // sum\n    }\n}\n"},
      {"class C {\nitems = List{\n// none yet\n}\n}", "class C {\n    items = List{\n        // none yet\n    },\n}\n"},
      // Without comments a literal over several lines is joined.
      {"var m = Map{\n  \"a\": 1,\n  \"b\": 2\n}", "var m = Map{\"a\": 1, \"b\": 2}\n"},
      // The field initialisers of a `new` expression likewise.
      {"var d = new Door{\n  open = true, // ajar\n  // locked later\n  locked = false\n}\nvar e = 1",
       "var d = new Door{\n    open = true, // ajar\n    // locked later\n    locked = false\n}\nvar e = 1\n"},
      {"var d = new Door{ // first\nopen = true\nlock = new Lock{ kind = 1 // brass\n}\n// end\n} // tail",
       "var d = new Door{ // first\n    open = true,\n    lock = new Lock{\n        kind = 1 // brass\n    }\n"
       "    // end\n} // tail\n"},
      {"=== A {\n:: \"{f(new Door{\nopen = true // ajar\n})}\"\nvar d = new Door{ // none\n}\n}",
       "=== A {\n    :: \"{f(new Door{\nopen = true // ajar\n})}\"\n    var d = new Door{ // none\n    }\n}\n"},
      {"var d = new Door{\n  open = true,\n  locked = false\n}", "var d = new Door{ open = true,  locked = false }\n"},
  };
  for (const auto& c : cases) {
    const std::string once = fmt(c.source);
    EXPECT_EQ(once, c.expected) << c.source;
    EXPECT_EQ(fmt(once), once) << c.source;
  }
}

TEST(Formatter, RefusesWhatItCannotKeep) {
  // Syntax errors: the file is left alone.
  EXPECT_EQ(fmt("=== A { fin"), "error.ParserError");
  EXPECT_EQ(fmt("var = 1"), "error.ParserError");
  // A string cut off by the end of the text (after a backslash, too).
  EXPECT_EQ(fmt(":: \"a\\"), "error.ParserError");
  EXPECT_EQ(fmt(":: \"a"), "error.ParserError");
  // An empty tag at the very end cannot take a line ID after it.
  EXPECT_EQ(fmt(":: \"a\" #"), ":: \"a\" #\n");
  EXPECT_EQ(fmt(":: \"a\" #", Options{4, true}), "error.UnfaithfulFormat");
  // An include needs the file's place on disk.
  EXPECT_EQ(fmt("include \"a.qorl\""), "error.ParserError");
  // A missing file is reported as such.
  auto missing = module::format::formatPath("/nonexistent-dir/x.qorl", Options{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error(), Error::UnfaithfulFormat);
}

TEST(Formatter, StatementByStatement) {
  // The single-statement interface prints without a final line feed and
  // without moving comment statements.
  auto m = module::Module::initWithoutRoot();
  auto f = m->addFileAtPath("");
  ASSERT_TRUE(f.has_value());
  (*f)->setSource("=== A { if a fin\n}");
  ASSERT_TRUE((*f)->buildTree().has_value());
  frontend::formatter::Formatter fm(*(*f)->source, Options{2, false});
  ASSERT_TRUE(fm.writeStatement((*f)->statements[0]).has_value());
  EXPECT_EQ(fm.output, "=== A {\n  if a fin\n}");
  fm.output.clear();
  fm.indent_level = 1;
  ASSERT_TRUE(fm.writeStatement((*f)->statements[0]).has_value());
  EXPECT_EQ(fm.output, "  === A {\n    if a fin\n  }");
}

}  // namespace
