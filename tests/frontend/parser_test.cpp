/*
 * Runs story source text through the parser and checks the printed tree, the recorded errors and
 * the fields of single nodes. parse() builds a one-file module, calls buildTree() and flattens
 * statements and errors into strings; expectTrees() compares tables of valid input, only() picks
 * out a lone statement, and the tests for broken input carry tables of their own. Further tests
 * fix the limits on nesting, operator chains, else-if chains and tags. Two tests set up the module
 * by hand, for a file with an empty path and for one with no source. Lines and columns count from
 * one, while a token's start counts from zero.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frontend/parser.h"
#include "module/module.h"
#include "support/tree_printer.h"

namespace {

using namespace frontend::ast;
using frontend::token::TokenType;

// The outcome of one build. The file is reached through the heap-allocated module, so the raw
// pointer stays good when a Parsed is moved. References that a test takes into the statements or
// errors last only as long as this object.
struct Parsed {
  std::unique_ptr<module::Module> module;
  module::File* file = nullptr;
  Result<void> result;
  std::string tree;
  std::vector<std::string> errors;  // "line:column message"
};

// Prints the tree and copies the errors whether or not the build succeeded. The recovery tests
// depend on that: they look at the statements kept around an error.
Parsed parse(std::string_view src) {
  Parsed p;
  p.module = module::Module::initWithoutRoot();
  // The path is only a label here: the text comes from setSource(), which has to run before
  // buildTree(), since a file without a source builds an empty tree.
  p.file = *p.module->addFileAtPath("main.qorl");
  p.file->setSource(src);
  p.result = p.file->buildTree();
  p.tree = testing_support::print(p.file->statements);
  for (const auto& e : p.module->errors) {
    // Position and message become one string so that a test can compare the whole error list at
    // once, its order included.
    p.errors.push_back(std::to_string(e.token.line) + ":" + std::to_string(e.token.column) + " " + e.message);
  }
  return p;
}

struct Case {
  std::string_view src;
  std::string_view tree;
};

// The result and the error list are checked separately, so an error recorded by a build that still
// reports success is caught too. EXPECT rather than ASSERT lets the remaining rows run after a
// failing one, and the source is added to tell them apart.
void expectTrees(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    const auto p = parse(c.src);
    EXPECT_TRUE(p.result) << c.src;
    EXPECT_TRUE(p.errors.empty()) << c.src << "\n first error: " << (p.errors.empty() ? "" : p.errors[0]);
    EXPECT_EQ(p.tree, c.tree) << c.src;
  }
}

// In the printed form " | " stands between statements at the top level and "_" for an absent
// speaker. A body gets braces even where the source has none: ~ "Go" => next prints as (choice
// "Go" {(=> next)}). A string with placeholders becomes (str ...) with numbered slots followed by
// the values. An id that cannot be read, such as @abc, is no error and prints as zeros.
TEST(Parser, StatementForms) {
  expectTrees({
      {"=== A {}", "(bough A {})"},
      {"bough A @AB12CD34-EF56GH78 {fin}", "(bough A @AB12CD34-EF56GH78 {fin})"},
      {"=== A @abc {}", "(bough A @00000000-00000000 {})"},
      {":: \"Hello\"", "(: _ \"Hello\")"},
      {":Bob: \"Hi\" #sad #tired", "(: Bob \"Hi\" #sad #tired)"},
      {":Bob: \"Hi {name}!\" @AB12CD34-EF56GH78", "(: Bob (str \"Hi {0}!\" name) @AB12CD34-EF56GH78)"},
      {":Bob: plain", "(: Bob \"plain\")"},
      {"~ \"Go\" => next", "(choice \"Go\" {(=> next)})"},
      {"~* pick \"Take it\" #loot {fin}", "(choice* pick \"Take it\" #loot {fin})"},
      {"fork^ @AB12CD34-EF56GH78 {~ \"a\" fin}", "(fork^ @AB12CD34-EF56GH78 {(choice \"a\" {fin})})"},
      {"fork road {}", "(fork road {})"},
      {"var x = 1\nconst y = \"s\"", "(var x 1) | (const y \"s\")"},
      {"enum E {A B, C,}\nenumseq S {X}", "(enum E A B C) | (enumseq S X)"},
      {"fn f |a, b| { return a + b }", "(fn f |a b| {(return (+ a b))})"},
      {"fn g || return void", "(fn g || {(return void)})"},
      {"extern fn h |x| {}", "(extern fn h |x| {})"},
      {"extern fn h |x|\nvar y = 1", "(extern fn h |x| {}) | (var y 1)"},
      {"for items |i| { i }", "(for items |i| {i})"},
      {"for 1..3 |i| {}", "(for (.. 1 3) |i| {})"},
      {"if a fin else fin", "(if a {fin} else {fin})"},
      {"if a {} else if b {} else {}", "(if a {} else {(if b {} else {})})"},
      {"if a {}", "(if a {})"},
      {"=>^ a.b.c", "(=>^ a.b.c)"},
      {"=> A.5", "(=> A.5)"},
      {"while x < 3 { x += 1 }", "(while (< x 3) {(+= x 1)})"},
      {"switch x { 1, 2: fin, else: {break} }", "(switch x (1 2: {fin}) (else: {break}))"},
      {"switch x { 1: fin, }", "(switch x (1: {fin}))"},
      {"class C { a = 1, b = 2 fn m || return void }", "(class C a=1 b=2 (method m || {(return void)}))"},
      {"{ continue }", "{continue}"},
      {"return 1", "(return 1)"},
  });
}

// Comments are entries in the statement list. The one written inside the bough does not stay in
// its body: it comes out behind the whole bough and before the var that follows, so code that
// walks a body should not expect to meet it there.
TEST(Parser, CommentsArePlacedAfterTheirStatement) {
  expectTrees({
      {"// a\n// b\nx", "// a | // b | x"},
      {"// a\nx\n// b\ny", "// a | x | // b | y"},
      {"var a = 1\n// between\nvar b = 2", "(var a 1) | // between | (var b 2)"},
      {"=== A {\n// inside\nfin\n}\nvar z = 0", "(bough A {fin}) | // inside | (var z 0)"},
      {"x // trailing", "x | // trailing"},
  });
}

// The rows pin down precedence and grouping. Operators of one level group to the left, so 10 - 4 -
// 3 is (10 - 4) - 3, while assignment groups to the right. A range binds looser than "+" and
// tighter than "=", which makes 1..n + 1 end at n + 1. An "if" in statement position wraps its
// branch in a block; as a value it keeps the bare expressions and needs an else.
TEST(Parser, ExpressionForms) {
  expectTrees({
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"10 - 4 - 3", "(- (- 10 4) 3)"},
      {"a = b = 1", "(= a (= b 1))"},
      {"-a.b", "(- (. a b))"},
      {"-a * b", "(* (- a) b)"},
      {"!a and b", "(and (! a) b)"},
      {"a < b == c", "(== (< a b) c)"},
      {"x and y or z", "(or (and x y) z)"},
      {"a != b >= c", "(!= a (>= b c))"},
      {"a % b / c", "(/ (% a b) c)"},
      {"1..n + 1", "(.. 1 (+ n 1))"},
      {"x = 1..5", "(= x (.. 1 5))"},
      {"f(a, b)(c)", "(call (call f a b) c)"},
      {"f()", "(call f)"},
      {"obj.items[0]", "([ (. obj items) 0)"},
      {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
      {"List{}", "(List)"},
      {"List{1, 2}", "(List 1 2)"},
      {"Set{1 2,}", "(Set 1 2)"},
      {"Map{\"a\": 1, \"b\": 2}", "(Map (: \"a\" 1) (: \"b\" 2))"},
      {"{ x = Set{1} }", "{(= x (Set 1))}"},
      {"new C{a = 1, b = \"x\"}", "(new C a=1 b=\"x\")"},
      {"new C{}", "(new C)"},
      {"y = if x 1 else 2", "(= y (if x 1 2))"},
      {"if x 1", "(if x {1})"},
      {"\"a{x}b{y}c\"", "(str \"a{0}b{1}c\" x y)"},
      {"\"x {\"y {z}\"} w\"", "(str \"x {0} w\" \"y {z}\")"},
      {"\"{f(Map{k: 1})}\"", "(str \"{0}\" (call f (Map (: k 1))))"},
      {"true", "true"},
      {"false", "false"},
      {"nil", "nil"},
      {"2.", "2"},
      {"1.5", "1.5"},
      {"a[0] -= 2", "(-= ([ a 0) 2)"},
      {"a.b *= 2", "(*= (. a b) 2)"},
  });
}

// The reference points into the tree reached through p, so callers keep the Parsed in a local;
// passing a temporary would leave the reference dangling after the full expression.
const Statement& only(const Parsed& p) {
  EXPECT_TRUE(p.result);
  EXPECT_EQ(p.file->statements.size(), 1u);
  return p.file->statements[0];
}

TEST(Parser, NodeTokensAndFields) {
  {
    const auto p = parse("f(x)");
    const auto& call = only(p).as<ExpressionStatement>().expression;
    EXPECT_EQ(call.kind(), ExpressionKind::function_call_expression);
    // A call carries the token of its callee, not of the parenthesis, which is why the error for
    // f() = 3 in the table below stands at 1:1 and names 'f'.
    EXPECT_EQ(call.token.type, TokenType::identifier);
  }
  {
    const auto p = parse("1..n+1");
    const auto& range = only(p).as<ExpressionStatement>().expression;
    // A range takes the token of its upper bound. In 1..n+1 offset 0 is the 1, offsets 1 and 2 are
    // the dots, and 3 is where the bound begins.
    EXPECT_EQ(range.token.start, 3u);  // the n
    EXPECT_EQ(testing_support::print(*range.as<RangeExpression>().high), "(+ n 1)");
  }
  {
    const auto p = parse("a.b");
    const auto& dot = only(p).as<ExpressionStatement>().expression;
    EXPECT_EQ(dot.token.type, TokenType::dot);
    // The name behind the dot is held as a variable expression, not as plain text; the dot token
    // on the indexer is what marks it as a member name.
    EXPECT_EQ(dot.as<IndexerExpression>().index->kind(), ExpressionKind::variable_expression);
  }
  {
    const auto p = parse("a[b]");
    // The bracket form carries the opening bracket as its token, which tells it from the dot form
    // above.
    EXPECT_EQ(only(p).as<ExpressionStatement>().expression.token.type, TokenType::left_bracket);
  }
  {
    const auto p = parse("(1 + 2) * 3");
    const auto& product = only(p).as<ExpressionStatement>().expression;
    EXPECT_EQ(product.token.type, TokenType::star);
    // Parentheses leave no node behind: the left operand is the addition itself, with the plus as
    // its token, and the grouping survives only in the shape of the tree.
    EXPECT_EQ(product.as<BinaryExpression>().left->token.type, TokenType::plus);
  }
  {
    const auto p = parse("\"a{x}b{y}c\"");
    const auto& stmt = only(p);
    const auto& str = stmt.as<ExpressionStatement>().expression.as<StringLiteralExpression>();
    EXPECT_EQ(str.raw_text, "a{x}b{y}c");
    // The slots are numbered in order of appearance, {x} as 0 and {y} as 1, while raw_text keeps
    // the names as written.
    EXPECT_EQ(str.template_text, "a{0}b{1}c");
    EXPECT_EQ(str.interpolations.size(), 2u);
    // A string with placeholders begins with a string_start token; a plain one is a single string
    // token, as the span test for "Bob" shows.
    EXPECT_EQ(stmt.token.type, TokenType::string_start);
  }
  {
    const auto p = parse("fork^ @AB12CD34-EF56GH78 {}");
    const auto& fork = only(p).as<ForkStatement>();
    EXPECT_TRUE(fork.backup);
    EXPECT_FALSE(fork.name);
    // Without a name the header token is the "@" of the id. The next block has a name and no id,
    // and there it is the name.
    EXPECT_EQ(fork.header_token.type, TokenType::at);
    EXPECT_EQ(fork.line_id.view(), "AB12CD34-EF56GH78");
  }
  {
    const auto p = parse("fork^ road {}");
    EXPECT_EQ(only(p).as<ForkStatement>().header_token.type, TokenType::identifier);
  }
  {
    const auto p = parse("=> A.b");
    const auto& divert = only(p).as<DivertStatement>();
    // The path keeps the names but not the dot, so A.b gives two tokens. ASSERT leaves the test if
    // the count differs, because the next line reads index 1.
    ASSERT_EQ(divert.path_tokens.size(), 2u);
    EXPECT_EQ(divert.last_token, divert.path_tokens[1]);
  }
  {
    const auto p = parse("if a {}");
    EXPECT_EQ(only(p).token.type, TokenType::if_);
    EXPECT_FALSE(only(p).as<IfStatement>().else_branch);
  }
  {
    const auto p = parse("class C { a = 1 fn m || fin }");
    const auto& cls = only(p).as<ClassStatement>();
    ASSERT_EQ(cls.field_tokens.size(), 1u);
    // Counted from zero: "class" fills 0 to 4, C is at 6, the brace at 8 and the field name at 10.
    EXPECT_EQ(cls.field_tokens[0].start, 10u);
    EXPECT_TRUE(cls.methods[0].as<FunctionStatement>().method);
  }
}

// Covers an id that is absent, written and unreadable. id_token tells whether the source wrote
// one; line_id is the value the statement ends up with.
TEST(Parser, LineIdsWrittenOrFresh) {
  const auto p = parse("=== A {}\n=== B {}\n:: \"x\"\n=== C @AB12CD34-EF56GH78 {}\n=== D @abc {}");
  ASSERT_TRUE(p.result);
  const auto& s = p.file->statements;
  const auto& a = s[0].as<BoughStatement>();
  const auto& b = s[1].as<BoughStatement>();
  EXPECT_FALSE(a.id_token);
  // Statements without a written id get generated ones, which must differ from each other and must
  // not be nil.
  EXPECT_NE(a.line_id, b.line_id);
  EXPECT_FALSE(a.line_id.isNil());
  EXPECT_FALSE(s[2].as<DialogueStatement>().id_token);
  EXPECT_TRUE(s[3].as<BoughStatement>().id_token);
  EXPECT_TRUE(s[4].as<BoughStatement>().id_token);
  // @abc counts as written, so its token is set, yet it gives a nil id. A nil id therefore does
  // not mean that the source left it out.
  EXPECT_TRUE(s[4].as<BoughStatement>().line_id.isNil());
}

// The error list is compared as a whole, so a row also fails when an extra follow-on error
// appears.
struct ErrorCase {
  std::string_view src;
  std::vector<std::string> errors;
  std::string_view tree;  // what parsed around the errors
};

TEST(Parser, SyntaxErrorsAndRecovery) {
  // Errors at the end of the input stand one column past the last character: a[1 has three, so its
  // error is at 1:4. Rows with a NUL byte give their length, because a view made from the bare
  // literal would stop at the first NUL; "var a = 1", the NUL and "var b = 2" make 9 + 1 + 9 = 19.
  // A new row of that kind needs its length counted the same way.
  const ErrorCase cases[] = {
      {"=>\n:Bob: \"hi\"", {"2:1 Expected next token to be '[identifier]', found ':'"}, "(: Bob \"hi\")"},
      {"var x\nvar y = 2", {"2:1 Expected current token to be '=', found 'var'"}, "(var y 2)"},
      {"fn f |a b| {}", {"1:9 Expected current token to be '|', found '[identifier]'"}, "{}"},
      {"for List{1} |i| {}", {"1:5 Expected list, set, map, or range in for loop, found 'List'"}, "{}"},
      {"switch x {}", {"1:11 Unexpected token in expression: '}'"}, ""},
      {"class C { a = 1", {"1:1 Unterminated class body"}, ""},
      {"~ \"go\" }", {"1:8 Unexpected token in expression: '}'"}, ""},
      {":Bob \"hi\"", {"1:7 Expected current token to be ':', found '[string]'"}, ""},
      // The string is skipped and the second ":" starts another dialogue line.
      {":\"Bob\": \"hi\"", {"1:1 Strings are not permitted as Speakers", "1:7 Strings are not permitted as Speakers"}, ""},
      {"include Foo", {"1:1 'include' must be followed by a file path string"}, ""},
      {"List{1, 2,}", {"1:11 Unexpected token in expression: '}'"}, ""},
      {"Set{1: 2}", {"1:5 Set items cannot use 'key: value' syntax"}, ""},
      {"Map{1}", {"1:5 Map entries must use 'key: value' syntax"}, ""},
      {"Map{\"a\": 1, 2}", {"1:13 Map entries must use 'key: value' syntax"}, ""},
      {"5 = 3", {"1:1 Cannot assign to '5'"}, ""},
      {"f() = 3", {"1:1 Cannot assign to 'f'"}, ""},
      {"a == b = c", {"1:3 Cannot assign to '=='"}, ""},
      {"a.5", {"1:2 Expected identifier after index '.', found '5'"}, ""},
      {"a.\"s\"", {"1:2 Expected identifier after index '.', found 's'"}, ""},
      {"a.", {"1:2 Expected identifier after index '.', found 'end of file'"}, ""},
      {"\"a {} b\"", {"1:6 Unexpected token in expression: '[string_end]'"}, ""},
      {"y = if x 1", {"1:11 Expected next token to be 'else', found '[eof]'"}, ""},
      // Resynchronising keeps the "extern", which then starts a declaration.
      {"x = extern", {"1:5 Unexpected token in expression: 'extern'", "1:11 Expected current token to be '[identifier]', found '[eof]'"}, ""},
      {"return", {"1:7 Unexpected token in expression: 'end of file'"}, ""},
      {"=== A {", {"1:8 Missing closing brace"}, ""},
      {"f(1, 2", {"1:7 Expected next token to be ')', found '[eof]'"}, ""},
      {"a[1", {"1:4 Expected next token to be ']', found '[eof]'"}, ""},
      {"while x fin", {"1:9 Expected next token to be '{', found 'fin'"}, "fin"},
      {"enum E { 1 }", {"1:10 Expected current token to be '[identifier]', found '[number]'"}, ""},
      {"new C{a 1}", {"1:9 Expected current token to be '=', found '[number]'"}, ""},
      {"List{1 2}", {"1:8 Expected current token to be '}', found '[number]'"}, ""},
      // The quote after x opens a string inside the placeholder that the line ends.
      {"var a = \"{x\" \nvar b = 1",
       {"1:12 Unterminated string: the closing '\"' is missing", "1:13 expected string continuation or end"},
       "(var b 1)"},
      // A string the line ends is reported at its opening quote; a NUL byte
      // ends the text and says so; a stray byte is named.
      {"var a = \"open\nvar b = 1", {"1:9 Unterminated string: the closing '\"' is missing"},
       "(var a \"open\") | (var b 1)"},
      {std::string_view("var a = 1\0var b = 2", 19),
       {"1:10 A NUL byte (0x00) at line 1, column 10 ends the text here: a story file holds text only"},
       "(var a 1)"},
      // A NUL inside a string, a comment, a name or a block gets the same
      // error at its place, without the errors of the early end; every later
      // NUL gets one too.
      {std::string_view("var a = 1\n:: \"ab\0cd\"", 20),
       {"2:7 A NUL byte (0x00) at line 2, column 7 ends the text here: a story file holds text only"},
       "(var a 1) | (: _ \"ab\")"},
      {std::string_view("=== a {\n  // com\0ment\n  :: \"x\"\n}", 32),
       {"2:9 A NUL byte (0x00) at line 2, column 9 ends the text here: a story file holds text only"}, "// com"},
      {std::string_view("=== a {\n  var ab\0cd = 1\n}", 25),
       {"2:9 A NUL byte (0x00) at line 2, column 9 ends the text here: a story file holds text only"}, ""},
      {std::string_view(":: \"{x\0}\"\n#t\0\n\0", 15),
       {"1:7 A NUL byte (0x00) at line 1, column 7 ends the text here: a story file holds text only",
        "2:3 A NUL byte (0x00) at line 2, column 3: a story file holds text only",
        "3:1 A NUL byte (0x00) at line 3, column 1: a story file holds text only"},
       ""},
      {"var a = 1 $ 2", {"1:11 Unexpected token in expression: '$ (byte 0x24)'"}, "(var a 1)"},
      // A speaker name with a letter outside ASCII: one error, no follow-ons.
      {":Zo\xC3\xAB: \"hi\"\n:Bob: \"ok\"",
       {"1:2 A speaker name may use only ASCII letters, digits and '_'; found byte 0xC3"},
       "(: Zo\xC3\xAB \"hi\") | (: Bob \"ok\")"},
      {":\xC3\x89lodie: \"hi\"", {"1:2 A speaker name may use only ASCII letters, digits and '_'; found byte 0xC3"},
       "(: \xC3\x89lodie \"hi\")"},
      {"var a = \x07", {"1:9 Unexpected token in expression: 'byte 0x07'"}, ""},
      // Prongs without a comma: the rest of the switch resynchronises
      // statement by statement.
      {"switch x { 1: fin 2: fin }",
       {"1:19 Expected next token to be '}', found '[number]'",
        "1:22 Expected current token to be '[identifier]', found 'fin'",
        "1:26 Unexpected token in expression: '}'"},
       "fin | 2 | fin"},
      // A number that does not convert is a diagnostic, and parsing goes on.
      {"x = 1.2.3\nvar y = 1", {"1:5 Invalid number '1.2.3'"}, "(var y 1)"},
      // Several errors in one pass, with the statements between them kept.
      {"var a = 1\nvar b\nvar c = 3\n:Bob \"x\"\nvar d = 4",
       {"3:1 Expected current token to be '=', found 'var'", "4:7 Expected current token to be ':', found '[string]'"},
       "(var a 1) | (var c 3) | (var d 4)"},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.src);
    EXPECT_FALSE(p.result) << c.src;
    // error() is read only once the build is known to have failed. The check is an if and not an
    // ASSERT, so errors and tree are still compared when a row parses by surprise.
    if (!p.result) {
      EXPECT_EQ(p.result.error(), Error::ParserError) << c.src;
    }
    EXPECT_EQ(p.errors, c.errors) << c.src;
    EXPECT_EQ(p.tree, c.tree) << c.src;
    // A failed build marks the file as built as well, so the partial tree is the final one;
    // SecondBuildDoesNothing shows that it is not built again.
    EXPECT_TRUE(p.file->tree_built) << c.src;
  }
}

// A placeholder left open swallows the quote that was meant to close the
// text: the unterminated string's help names the "{" to close. A string that
// is simply left open, or one that opens inside a closed placeholder, has no
// such help.
TEST(Parser, UnclosedPlaceholderNamesItsBrace) {
  // std::nullopt asks for no help at all, which is a different expectation from an empty help
  // text.
  struct HelpCase {
    std::string_view src;
    std::optional<std::string> help;
  };
  // The help names the brace that is still open, not the first one in the text. In :: "a {x} then
  // {y" the quote is column 4 and {x} fills 7 to 9, already closed, so the brace named is the one
  // at column 16.
  const HelpCase cases[] = {
      {":: \"Hello {name\"\n:: \"next\"",
       "the '{' at line 1, column 11 is not closed: add '}' before the closing quote, or write \\{ for a brace in "
       "the text"},
      {":: \"a {x} then {y\"",
       "the '{' at line 1, column 16 is not closed: add '}' before the closing quote, or write \\{ for a brace in "
       "the text"},
      {"var a = \"{x\" \nvar b = 1",
       "the '{' at line 1, column 10 is not closed: add '}' before the closing quote, or write \\{ for a brace in "
       "the text"},
      {"var a = \"open\nvar b = 1", std::nullopt},
      {":: \"{a} and {b}\"\nvar s = \"open", std::nullopt},
      // A placeholder left open at the end of a line runs on until a '}' on
      // a later line ends it, there in a text that the line leaves open.
      {"fork {\n  ~ \"Go north {\n    :: \"north\"\n  }\n}",
       "the '{' at line 2, column 15 is not closed: add '}' before the closing quote, or write \\{ for a brace in "
       "the text"},
      {"fork {\n  ~ \"Go {  \r\n    fin\n  }\n}",
       "the '{' at line 2, column 9 is not closed: add '}' before the closing quote, or write \\{ for a brace in "
       "the text"},
      // A placeholder that spans lines on purpose names no brace.
      {":: \"a {max(1,\n  2)} b", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.src);
    const frontend::error::CompilerErr* found = nullptr;
    // There is no break, so the last matching error is the one checked. Other errors of the row
    // are not looked at here.
    for (const auto& e : p.module->errors) {
      if (e.message.starts_with("Unterminated string")) found = &e;
    }
    // Must be an ASSERT: the next line dereferences the pointer.
    ASSERT_NE(found, nullptr) << c.src;
    EXPECT_EQ(found->help, c.help) << c.src;
  }
  // The errors inside a runaway placeholder, on the lines after the '{',
  // carry the same help; the ones after the placeholder ended do not.
  const auto p = parse("fork {\n  ~ \"Go north {\n    :: \"north\"\n  }\n}");
  // Only the presence of a help is noted, as a suffix, because the table above already compares
  // its wording.
  std::vector<std::string> seen;
  for (const auto& e : p.module->errors) {
    seen.push_back(std::to_string(e.token.line) + " " + e.message + (e.help ? " [help]" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"3 Unexpected token in expression: ':' [help]",
                                            "4 Unterminated string: the closing '\"' is missing [help]",
                                            "4 Unexpected token in expression: '[string_end]'"}));
}

// A byte outside ASCII inside a name ends the name there; whatever error
// follows says which byte it was. A stray byte away from a name gets no such
// help.
TEST(Parser, NameWithByteOutsideAsciiSaysWhy) {
  // position and help belong to the first error of the row; later ones are left unchecked.
  struct ByteCase {
    std::string_view src;
    std::string position;
    std::optional<std::string> help;
  };
  // The error stands on the offending byte, not on the name before it: in "var caf\xC3\xA9 = 1"
  // the letters caf fill columns 5 to 7 and the byte is at 8. In the last two rows a space
  // precedes the stray byte, so there is no name to explain.
  const ByteCase cases[] = {
      {"var caf\xC3\xA9 = 1", "1:8",
       "a name may use only ASCII letters, digits and '_'; the byte 0xC3 after it is not one of them"},
      {":: \"{caf\xC3\xA9}\"", "1:9",
       "a name may use only ASCII letters, digits and '_'; the byte 0xC3 after it is not one of them"},
      {"fn na\xC3\xAFve || { }", "1:6",
       "a name may use only ASCII letters, digits and '_'; the byte 0xC3 after it is not one of them"},
      {"var x = \xC3\xA9", "1:9", std::nullopt},
      {"var x = 1 $ 2", "1:11", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.src);
    ASSERT_FALSE(p.module->errors.empty()) << c.src;
    const auto& first = p.module->errors[0];
    EXPECT_EQ(std::to_string(first.token.line) + ":" + std::to_string(first.token.column), c.position) << c.src;
    EXPECT_EQ(first.help, c.help) << c.src;
  }
}

// Mistakes in a placeholder that the parser reads other than the writer
// meant: the error stands where the mistake is and says what to write.
TEST(Parser, MistakesInAPlaceholderPointAtTheirCause) {
  // The tree is listed as well because some of these mistakes must leave it intact, while the
  // ternary rows lose their statement.
  struct MistakeCase {
    std::string_view src;
    std::vector<std::string> errors;  // "line:column message"
    std::optional<std::string> help;  // of the first error
    std::string_view tree;            // as the writer meant it
  };
  // Kept apart from the table so that a row adds only the position in front of the shared message.
  const std::string brace =
      "The '}' in this text inside '{...}' is taken for a brace, so the text runs on past its closing quote";
  const std::string braceHelp = "write \\} for a brace in a text inside '{...}'";
  const std::string call =
      "the '(' after '2' is read as a call of '2', which takes the value into the condition: write the value "
      "without the parentheses, or keep it in a variable";
  // Positions can be counted from the source: in :: "{f("a}b")} ok" the outer quote is column 4,
  // the inner one 8 and the stray brace 10. In "if n > 2(n - 2) else 0" the call 2(n - 2) ends up
  // in the condition, so the parser still wants a value when it meets else. The rows give the call
  // help for a number before the "(" or a name with a space before it, but not for ready() or
  // f(n).
  const MistakeCase cases[] = {
      // A "}" in a text inside '{...}': one error, at that brace, and the
      // lines after it read as written.
      {"=== start {\n  var sad = true\n  fork {\n    ~ \"Smile\" {\n      :Ann: \"I am {if sad \"}:-(\" else \":-)\"} "
       "today.\"\n      :Bob: \"Fine.\"\n    }\n  }\n}",
       {"5:28 " + brace},
       braceHelp,
       "(bough start {(var sad true); (fork {(choice \"Smile\" {(: Ann (str \"I am {0} today.\" (if sad \"}:-(\" "
       "\":-)\"))); (: Bob \"Fine.\")})})})"},
      {":: \"{f(\"a}b\")} ok\"\n:: \"next {x}\"", {"1:10 " + brace}, braceHelp,
       "(: _ (str \"{0} ok\" (call f \"a}b\"))) | (: _ (str \"next {0}\" x))"},
      {":: \"{f(\"{x}}\")}\"", {"1:12 " + brace}, braceHelp, "(: _ (str \"{0}\" (call f \"{x}}\")))"},
      // The value after a ternary's condition written in parentheses.
      {":: \"{if n > 2 (n - 2) else 0}\"", {"1:23 Unexpected token in expression: 'else'"}, call, ""},
      {"var left = if n > 2(n - 2) else 0", {"1:28 Unexpected token in expression: 'else'"}, call, ""},
      {"var left = if ok (n - 2) else 0", {"1:26 Unexpected token in expression: 'else'"},
       "the '(' after 'ok' is read as a call of 'ok', which takes the value into the condition: write the value "
       "without the parentheses, or keep it in a variable",
       ""},
      // A value that is simply missing names no call.
      {"var left = if ready() else 0", {"1:23 Unexpected token in expression: 'else'"}, std::nullopt, ""},
      {"var left = if f(n) else 0", {"1:20 Unexpected token in expression: 'else'"}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.src);
    EXPECT_EQ(p.errors, c.errors) << c.src;
    // Guards the errors[0] below. The list comparison before it is only an EXPECT and would let an
    // empty list through.
    ASSERT_FALSE(p.module->errors.empty()) << c.src;
    EXPECT_EQ(p.module->errors[0].help, c.help) << c.src;
    EXPECT_EQ(p.tree, c.tree) << c.src;
  }
  // Braces that close what they open, and texts the lexer ends at their
  // quote, are no mistake.
  expectTrees({
      {":: \"{f(\"x{y}z\")}\"", "(: _ (str \"{0}\" (call f \"x{y}z\")))"},
      {":: \"{\"a}b{c\"}\"", "(: _ (str \"{0}\" \"a}b{c\"))"},
      {":: \"{if sad \"\\}:-(\" else \":-)\"}\"", "(: _ (str \"{0}\" (if sad \"\\}:-(\" \":-)\")))"},
  });
}

// end_token closes the range that an error covers, and token opens it. The first case runs from
// include to Foo, the second from the colon to the string.
TEST(Parser, ErrorSpans) {
  {
    const auto p = parse("include Foo");
    ASSERT_EQ(p.module->errors.size(), 1u);
    ASSERT_TRUE(p.module->errors[0].end_token);
    EXPECT_EQ(p.module->errors[0].end_token->type, TokenType::identifier);
  }
  {
    const auto p = parse(":\"Bob\"");
    ASSERT_EQ(p.module->errors.size(), 1u);
    EXPECT_EQ(p.module->errors[0].token.type, TokenType::colon);
    ASSERT_TRUE(p.module->errors[0].end_token);
    EXPECT_EQ(p.module->errors[0].end_token->type, TokenType::string);
  }
  {
    const auto p = parse("a.b.5");
    ASSERT_EQ(p.module->errors.size(), 1u);
    EXPECT_EQ(p.module->errors[0].token.type, TokenType::dot);
    // The range starts at the dot in front of the bad index, not at the start of the chain: in
    // a.b.5 the dots are columns 2 and 4, and the second one is reported.
    EXPECT_EQ(p.module->errors[0].token.column, 4u);
    ASSERT_TRUE(p.module->errors[0].end_token);
    EXPECT_EQ(p.module->errors[0].end_token->type, TokenType::number);
  }
}

// The include itself is well formed, so the empty path of the including file is the sole reason
// for the error.
TEST(Parser, IncludeWithoutAFilePath) {
  auto m = module::Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("");
  f->setSource("include \"a.qorl\"");
  EXPECT_EQ(f->buildTree().error(), Error::ParserError);
  ASSERT_EQ(m->errors.size(), 1u);
  EXPECT_EQ(m->errors[0].message, "Cannot include. Current file path not set");
}

// Each opener nests the parser one step further per repetition. Without a depth limit, 20000 of
// them could use up the call stack and end the test program instead of failing a check. This loop
// asks only that an error is recorded, as its wording and place differ between openers.
TEST(Parser, DeepNestingIsAnErrorNotACrash) {
  for (const char* open : {"(", "-", "!", "{", "[", "List{", "if ", "f("}) {
    std::string src;
    for (int i = 0; i < 20000; ++i) src += open;
    const auto p = parse(src);
    EXPECT_FALSE(p.result) << open;
    ASSERT_FALSE(p.errors.empty()) << open;
  }
  std::string src;
  for (int i = 0; i < 300; ++i) src += "(";
  const auto p = parse(src);
  ASSERT_EQ(p.errors.size(), 1u);
  // Each bracket is one column wide, so column 256 is the 256th bracket. The single error also
  // shows that giving up at the limit does not add a missing ")" for the brackets already open.
  EXPECT_EQ(p.errors[0], "1:256 Nesting too deep (more than 256 levels)");
}

// A left-nested chain is read by a loop, but every later walk over its tree
// recurses once per link: chains of any operator count against the same
// limit. Past it one error is recorded and parsing goes on after the chain.
TEST(Parser, LongChainsCountAgainstTheNestingLimit) {
  // A source is the head followed by repeated links: {"x", ".a"} with three links gives var v =
  // x.a.a.a.
  struct Shape {
    const char* head;
    const char* link;
  };
  for (const Shape shape : {Shape{"1", "+1"}, Shape{"a", " and a"}, Shape{"x", ".a"}, Shape{"x", "[0]"},
                            Shape{"f", "()"}, Shape{"s", " == s"}, Shape{"(1+1)", "*(1+1)"}}) {
    // Captures shape by reference, which is fine because the lambda is used only within the same
    // loop pass.
    auto chain = [&](int links) {
      std::string src = "var v = ";
      src += shape.head;
      for (int i = 0; i < links; ++i) src += shape.link;
      return src;
    };
    const auto deep = parse(chain(5000) + "\nvar after = 2");
    ASSERT_EQ(deep.errors.size(), 1u) << shape.link;
    // Searches for the message alone, since the column at which the limit is met depends on the
    // width of the link.
    EXPECT_NE(deep.errors[0].find("Nesting too deep (more than 256 levels)"), std::string::npos) << deep.errors[0];
    EXPECT_NE(deep.tree.find("(var after 2)"), std::string::npos) << shape.link;
    // The counterpart below the limit: 100 links of the same shape must parse without an error, so
    // the limit cannot be met by refusing chains outright.
    EXPECT_TRUE(parse(chain(100)).errors.empty()) << shape.link;
  }
  // Brackets and chains add up: a chain inside brackets inside a chain.
  std::string src = "var v = (";
  // Neither part is over the limit by itself. The 200 links inside the bracket and the 200 after
  // it make 400, so an error appears only if both are counted together.
  for (int i = 0; i < 200; ++i) src += "1+";
  src += "1)";
  for (int i = 0; i < 200; ++i) src += "+1";
  EXPECT_EQ(parse(src).errors.size(), 1u);
}

// Each else-if link nests one level deeper. A chain that meets the nesting
// limit is named as a chain, once, where it met it; the rest of the chain is
// read and parsing goes on after it.
TEST(Parser, LongElseIfChainIsNamedAsAChain) {
  // branches includes the opening "if" but not a final plain else. ownLines puts each else-if on a
  // new line, which makes the reported line equal to the number of the branch.
  struct ChainCase {
    int branches;
    bool lastElse;
    bool ownLines;
    std::string error;  // empty: parses
  };
  // 253 and 254 stand on either side of the limit. Column 24 of "else if x == 253 { y = 1 }" is
  // the 1 in its body. On a single line the same spot follows from the widths: 19 for the first
  // if, then 9 * 25 + 90 * 26 + 153 * 27 = 6696 for the links up to 252, one space, and 24 more
  // give column 6740.
  const ChainCase cases[] = {
      {253, false, true, ""},
      {254, false, true, "254:24 An else-if chain of more than 253 branches nests too deep here"},
      {260, true, true, "254:24 An else-if chain of more than 253 branches nests too deep here"},
      {1000, false, false, "1:6740 An else-if chain of more than 253 branches nests too deep here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.branches);
    std::string src = "if x == 0 { y = 0 }";
    // Starts at 1 because the string already holds the first branch.
    for (int i = 1; i < c.branches; ++i) {
      src += (c.ownLines ? "\n" : " ") + ("else if x == " + std::to_string(i) + " { y = 1 }");
    }
    if (c.lastElse) src += "\nelse { y = 2 }";
    src += "\nvar after = 2";
    const auto p = parse(src);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the check fails, and then the list has a first
      // element.
      EXPECT_TRUE(p.errors.empty()) << p.errors[0];
    } else {
      EXPECT_EQ(p.errors, std::vector<std::string>{c.error});
      EXPECT_EQ((*p.module->errors.begin()).help,
                std::optional<std::string>("choose with a switch, or split the chain into separate if statements"));
    }
    // Checked for both outcomes: the statement behind the chain must survive even when the chain
    // is refused.
    EXPECT_NE(p.tree.find("(var after 2)"), std::string::npos);
  }
  // Deep nesting that is not a chain keeps the plain message.
  std::string src = "=== a {\n";
  // These ifs nest through their bodies, with no else between them, so the chain message and its
  // advice to use a switch would not fit.
  for (int i = 0; i < 300; ++i) src += "if x { ";
  EXPECT_NE(parse(src).errors.at(0).find("Nesting too deep (more than 256 levels)"), std::string::npos);
}

// Shows that the limit leaves ordinary depth alone. The tree is a bare 1, as brackets add to the
// depth while parsing but not to the tree.
TEST(Parser, NestingWithinTheLimitParses) {
  std::string src;
  for (int i = 0; i < 100; ++i) src += "(";
  src += "1";
  for (int i = 0; i < 100; ++i) src += ")";
  const auto p = parse(src);
  EXPECT_TRUE(p.result);
  EXPECT_EQ(p.tree, "1");
}

// The first build fails, yet the second call returns success and records nothing. A caller that
// needs the verdict has to keep the first result or look at the module's errors.
TEST(Parser, SecondBuildDoesNothing) {
  auto p = parse("x = ");
  const auto count = p.module->errors.size();
  EXPECT_TRUE(p.file->buildTree());
  EXPECT_EQ(p.module->errors.size(), count);
}

// setSource() is never called here. That counts as success with no statements, and the file is
// still marked as built.
TEST(Parser, NoSourceGivesAnEmptyTree) {
  auto m = module::Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("ghost.qorl");
  EXPECT_TRUE(f->buildTree());
  EXPECT_TRUE(f->tree_built);
  EXPECT_TRUE(f->statements.empty());
}

TEST(Ast, OperatorTexts) {
  // The order matters: the loop takes the row index as the numeric value of the operator, so a new
  // enumerator needs its row at the matching place.
  const std::pair<TokenType, std::string_view> table[] = {
      {TokenType::plus, "+"},        {TokenType::minus, "-"},         {TokenType::star, "*"},
      {TokenType::slash, "/"},       {TokenType::percent, "%"},       {TokenType::less, "<"},
      {TokenType::greater, ">"},     {TokenType::less_equal, "<="},   {TokenType::greater_equal, ">="},
      {TokenType::equal_equal, "=="}, {TokenType::bang_equal, "!="},  {TokenType::equal, "="},
      {TokenType::plus_equal, "+="}, {TokenType::minus_equal, "-="},  {TokenType::star_equal, "*="},
      {TokenType::slash_equal, "/="}, {TokenType::percent_equal, "%="}, {TokenType::and_, "and"},
      {TokenType::or_, "or"},
  };
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const BinaryOp op = fromToken(table[i].first);
    EXPECT_EQ(static_cast<std::size_t>(op), i);
    EXPECT_EQ(toString(op), table[i].second);
    // Rows 11 to 16 are "=" and the five compound forms, from "+=" to "%=". Moving rows means
    // changing these bounds too.
    EXPECT_EQ(isAssignment(op), i >= 11 && i <= 16);
  }
  EXPECT_EQ(messageName(ExpressionKind::function_call_expression), "function call");
  EXPECT_EQ(kindName(StatementKind::switch_prong_statement), "switch_prong_statement");
}

}  // namespace

namespace {

// Only a body with content is refused: the statement table above accepts extern fn h |x| {}. The
// error stands on the opening brace, column 20, and the var on the next line is still read.
TEST(Parser, AnExternFunctionHasNoBody) {
  const auto p = parse("extern fn roll |n| { return 4 }\nvar after = 1");
  ASSERT_EQ(p.errors.size(), 1u);
  EXPECT_EQ(p.errors[0], "1:20 An extern function has no body: the host program supplies its code");
  EXPECT_NE(p.tree.find("(var after 1)"), std::string::npos);
}

}  // namespace

namespace {

// A line keeps at most 255 tags; past that the tags are counted, not kept,
// so a line of a hundred thousand tags costs the parser no more memory than
// one of 256.
TEST(Parser, TagsPastTheCapAreCountedNotKept) {
  // The text before the tags is 6 characters long and each tag adds 3, a space, "#" and "t". The
  // expected column below relies on these widths.
  auto line = [](std::size_t tags) {
    std::string src = ":: \"x\"";
    for (std::size_t i = 0; i < tags; ++i) src += " #t";
    return src;
  };
  // Set in the pass for 256 tags and read in the one for 100000, so the sizes have to stay in
  // rising order.
  std::size_t bytesAt256 = 0;
  for (const std::size_t n : {std::size_t{255}, std::size_t{256}, std::size_t{100000}}) {
    SCOPED_TRACE(n);
    const auto p = parse(line(n));
    if (n <= frontend::parser::kMaxTags) {
      EXPECT_TRUE(p.errors.empty());
    } else {
      // Names the first tag over the cap. Its space is at 7 + 3 * 255 = 772, which puts the "t" at
      // column 774. The count in the message is the full number written, not the number kept.
      EXPECT_EQ(p.errors, std::vector<std::string>{"1:" + std::to_string(7 + 3 * 255 + 2) + " Too many tags: " +
                                                   std::to_string(n) + " (at most 255)"});
    }
    ASSERT_EQ(p.file->statements.size(), 1u);
    EXPECT_EQ(p.file->statements[0].as<frontend::ast::DialogueStatement>().tags.size(),
              std::min(n, frontend::parser::kMaxTags));
    if (n == 256) bytesAt256 = p.module->arena.bytesAllocated();
    if (n == 100000) {
      // The long line is 6 + 3 * 100000 = 300006 characters, so it may take 600012 bytes more than
      // the short one, about six for each tag.
      EXPECT_LT(p.module->arena.bytesAllocated(), bytesAt256 + 2 * line(n).size());
    }
  }
}

}  // namespace
