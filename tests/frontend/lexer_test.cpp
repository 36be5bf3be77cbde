/*
 * Runs the lexer over short source texts and checks the tokens it hands back one at a time, until
 * an eof token ends the stream. Two helpers drain the lexer: one flattens each token to a string,
 * so a big table can compare kinds and texts together; the other keeps the tokens whole for tests
 * that look at offsets, lines and columns. Tokens hold offsets, not characters, so reading their
 * text needs the same source again. The last test leaves the lexer aside and pins the token names,
 * numeric values and keyword lookup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/lexer.h"

namespace {

using frontend::lexer::Lexer;
using frontend::token::Token;
using frontend::token::TokenType;

// "kind text" for each token up to and including eof.
std::vector<std::string> lex(std::string_view src) {
  std::vector<std::string> out;
  auto lx = Lexer::init(src);
  // The bound turns a lexer that never reaches eof into a failed comparison instead of a hang,
  // since the expected lists end in eof.
  for (int guard = 0; guard < 10000; ++guard) {
    const Token t = lx.next(0);
    // The space is added even when the text is empty, hence expected entries such as "eof ", "hash
    // " and "string_start " with a trailing space.
    out.push_back(std::string(frontend::token::name(t.type)) + " " + std::string(t.text(src)));
    if (t.type == TokenType::eof) break;
  }
  return out;
}

// Keeps whole tokens for position checks. The 3 given to next() is the file index that
// PositionsOfTokens expects back in Token::file. This loop has no bound, so it relies on eof being
// reached.
std::vector<Token> tokens(std::string_view src) {
  std::vector<Token> out;
  auto lx = Lexer::init(src);
  for (;;) {
    out.push_back(lx.next(3));
    if (out.back().type == TokenType::eof) break;
  }
  return out;
}

using V = std::vector<std::string>;

TEST(Lexer, TokenStreams) {
  struct Case {
    std::string_view src;
    V expected;
  };
  // Rows worth knowing before changing the scanner: the longest operator wins from the left, so
  // "==>" is "==" then ">", not "=" then "=>". "3..7" splits at the two dots, yet "1.2.3" stays
  // one number. Braces nest inside an interpolation, so the "}" closing {x: 1} does not resume the
  // string. A string inside an interpolation is a single token, its own {z} left as plain text.
  // Hash text drops the "#" and following blanks, while at text keeps its "@". Escapes stay as
  // written, and a non-ASCII character gives one illegal token per byte.
  const Case cases[] = {
      {"", {"eof "}},
      {"\xEF\xBB\xBF", {"eof "}},
      {"a;b", {"identifier a", "identifier b", "eof "}},
      {"x===y", {"identifier x", "bough ===", "identifier y", "eof "}},
      {"x==>y", {"identifier x", "equal_equal ==", "greater >", "identifier y", "eof "}},
      {"=>^", {"divert =>", "caret ^", "eof "}},
      {"bough Bough list self List Map Set map", {"bough bough", "identifier Bough", "identifier list",
                                                "identifier self", "list List", "map Map", "set Set",
                                                "identifier map", "eof "}},
      {"if fn or for fin and var new nil else enum void fork true break while const false class return "
       "switch extern enumseq include continue",
       {"if if", "fn fn", "or or", "for for", "fin fin", "and and", "var var", "new new", "nil nil",
        "else else", "enum enum", "void void", "fork fork", "true true", "break break", "while while",
        "const const", "false false", "class class", "return return", "switch switch", "extern extern",
        "enumseq enumseq", "include include", "continue continue", "eof "}},
      {"!= %= *= += -= /= <= >= ! % * + - / < > .. . = == =>",
       {"bang_equal !=", "percent_equal %=", "star_equal *=", "plus_equal +=", "minus_equal -=",
        "slash_equal /=", "less_equal <=", "greater_equal >=", "bang !", "percent %", "star *", "plus +",
        "minus -", "slash /", "less <", "greater >", "dot_dot ..", "dot .", "equal =", "equal_equal ==",
        "divert =>", "eof "}},
      {"( ) [ ] ^ : , ~ | { }", {"left_paren (", "right_paren )", "left_bracket [", "right_bracket ]",
                                 "caret ^", "colon :", "comma ,", "tilde ~", "pipe |", "left_brace {",
                                 "right_brace }", "eof "}},
      {"a // note\nb", {"identifier a", "comment // note", "identifier b", "eof "}},
      {"#  happy", {"hash happy", "eof "}},
      {"#a#b ##", {"hash a", "hash b", "hash ", "hash ", "eof "}},
      {"@AB12-CD34 x", {"at @AB12-CD34", "identifier x", "eof "}},
      {"@", {"at @", "eof "}},
      {"@a#\"{} b", {"at @a#\"{}", "identifier b", "eof "}},
      {"\"Hi {name}!\"", {"string_start Hi ", "identifier name", "string_end !", "eof "}},
      {"\"{a}{b}\"", {"string_start ", "identifier a", "string_fragment ", "identifier b", "string_end ", "eof "}},
      {"\"a {f({x: 1})} b\"", {"string_start a ", "identifier f", "left_paren (", "left_brace {", "identifier x",
                               "colon :", "number 1", "right_brace }", "right_paren )", "string_end  b",
                               "eof "}},
      {"\"x {\"y {z}\"} w\"", {"string_start x ", "string y {z}", "string_end  w", "eof "}},
      {"\"a\\\"b\"", {"string a\\\"b", "eof "}},
      {"\"a\\{b\"", {"string a\\{b", "eof "}},
      {"3..7 1.2.3 2.", {"number 3", "dot_dot ..", "number 7", "number 1.2.3", "number 2.", "eof "}},
      {"a\0b", {"identifier a", "eof "}},
      {"$ & ? ' \\ ` \x7f \xc3\xa9", {"illegal $", "illegal &", "illegal ?", "illegal '", "illegal \\",
                                      "illegal `", "illegal \x7f", "illegal \xc3", "illegal \xa9", "eof "}},
      {"x_1 _y 9z", {"identifier x_1", "identifier _y", "number 9", "identifier z", "eof "}},
      {"}", {"right_brace }", "eof "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lex(c.src), c.expected) << "source: " << c.src;
  }
}

TEST(Lexer, NulInTheMiddleEndsTheScan) {
  // The explicit length 3 is needed: built from the literal alone, the string would stop at the
  // NUL and "b" would never reach the lexer.
  const std::string src("a\0b", 3);
  EXPECT_EQ(lex(src), (V{"identifier a", "eof "}));
}

TEST(Lexer, EofRepeatsAndSitsAtTheEnd) {
  auto lx = Lexer::init("x ");
  lx.next(0);
  const Token a = lx.next(0);
  const Token b = lx.next(0);
  EXPECT_EQ(a.type, TokenType::eof);
  // Compares whole tokens, so calling next() again after the end must not move any position.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.start, 2u);
  EXPECT_EQ(a.end, 2u);
  EXPECT_EQ(a.column, 3u);
}

TEST(Lexer, EmptyAndBomOnlyTextsGiveEofAtLineOneColumnOne) {
  for (std::string_view src : {std::string_view(""), std::string_view("\xEF\xBB\xBF")}) {
    const auto t = tokens(src);
    // Stops the test here if the count is wrong, as the lines below index into the vector.
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].line, 1u);
    EXPECT_EQ(t[0].column, 1u);
  }
}

TEST(Lexer, PositionsOfTokens) {
  // Columns count bytes from 1; the byte-order mark is skipped and the column
  // restarts after it; offsets index the whole text.
  const std::string_view src = "\xEF\xBB\xBF" "ab  \"cd\"\n #\n  tag @X\n";
  // The mark is a separate literal because "\xBF" followed directly by "ab" would be read as one
  // longer hex escape. The mark fills offsets 0 to 2, so "ab" covers 3 to 5 with the end
  // exclusive.
  const auto t = tokens(src);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].start, 3u);
  EXPECT_EQ(t[0].end, 5u);
  EXPECT_EQ(t[0].column, 1u);
  EXPECT_EQ(t[0].file, 3u);
  // The string's text excludes the quotes; its column is that of the text.
  EXPECT_EQ(t[1].type, TokenType::string);
  // The opening quote is at offset 7, column 5; the text begins one byte later, at 8 and column 6.
  EXPECT_EQ(t[1].start, 8u);
  EXPECT_EQ(t[1].column, 6u);
  // A tag after a line break sits on the next line.
  EXPECT_EQ(t[2].type, TokenType::hash);
  EXPECT_EQ(t[2].text(src), "tag");
  EXPECT_EQ(t[2].line, 3u);
  // Line and column are those of the word "tag", not of the "#" one line above.
  EXPECT_EQ(t[2].column, 3u);
  EXPECT_EQ(t[3].line, 3u);
  EXPECT_EQ(t[3].column, 7u);
  EXPECT_EQ(t[4].type, TokenType::eof);
  EXPECT_EQ(t[4].line, 4u);
}

TEST(Lexer, UnterminatedStrings) {
  {
    const std::string_view src = "\"abc\n  x";
    const auto t = tokens(src);
    // A plain string without a closing quote ends at the line break, so the x on the next line is
    // still lexed as its own token.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].type, TokenType::string);
    EXPECT_EQ(t[0].text(src), "abc");
    EXPECT_EQ(t[1].line, 2u);
    EXPECT_EQ(t[1].column, 3u);
  }
  {
    const std::string_view src = "x \"abc";
    const auto t = tokens(src);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].text(src), "abc");
    EXPECT_EQ(t[2].type, TokenType::eof);
    // The missing quote must not push eof past the text: both offsets equal the size, 6.
    EXPECT_EQ(t[2].start, src.size());
    EXPECT_EQ(t[2].end, src.size());
  }
  {
    // An unterminated interpolation ends with the text; a backslash as the
    // very last byte takes nothing past the end.
    for (std::string_view src : {std::string_view("\"a {b"), std::string_view("\"a\\"),
                                 std::string_view("\"{\"x\\")}) {
      const auto t = tokens(src);
      for (const auto& tok : t) {
        EXPECT_LE(tok.end, src.size()) << src;
        EXPECT_LE(tok.start, tok.end) << src;
      }
      EXPECT_EQ(t.back().type, TokenType::eof);
    }
  }
}

TEST(Lexer, InterpolationSpansLines) {
  const std::string_view src = "\"a {\n  b\n} c\" d";
  const auto t = tokens(src);
  // Unlike the text of a string, an interpolation may contain bare line breaks: string_start, b,
  // string_end, d and eof.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1].line, 2u);
  EXPECT_EQ(t[2].type, TokenType::string_end);
  EXPECT_EQ(t[2].line, 3u);
  EXPECT_EQ(t[3].text(src), "d");
  EXPECT_EQ(t[3].line, 3u);
}

TEST(Lexer, EscapedLineBreakInAStringKeepsLinesTrue) {
  const std::string_view src = "\"a\\\nb\"\nx";
  const auto t = tokens(src);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text(src), "a\\\nb");
  EXPECT_EQ(t[1].line, 3u);
  EXPECT_EQ(t[1].column, 1u);
}

TEST(Lexer, BaseOffsetShiftsOffsetsOnly) {
  // The base is added to start and end alone: "ab" runs from 100 to 102 while its column is still
  // 1.
  auto lx = Lexer::init("ab", 100);
  const Token t = lx.next(0);
  EXPECT_EQ(t.start, 100u);
  EXPECT_EQ(t.end, 102u);
  EXPECT_EQ(t.column, 1u);
}

TEST(Token, NamesDisplaysAndKeywords) {
  using frontend::token::findType;
  EXPECT_EQ(Token::toDisplay(TokenType::pipe), "|");
  // The display form is the source spelling, "List", whereas name() gives "list" for the same
  // type.
  EXPECT_EQ(Token::toDisplay(TokenType::list), "List");
  EXPECT_EQ(Token::toDisplay(TokenType::identifier), "[identifier]");
  EXPECT_EQ(Token::toDisplay(TokenType::bough), "bough");
  EXPECT_EQ(Token::toDisplay(TokenType::divert), "=>");
  EXPECT_EQ(Token::toDisplay(TokenType::eof), "[eof]");
  EXPECT_EQ(frontend::token::name(TokenType::and_), "and");
  EXPECT_EQ(frontend::token::name(TokenType::illegal), "illegal");
  EXPECT_EQ(frontend::token::name(TokenType::string_fragment), "string_fragment");
  // These values depend on the enumerators' order; inserting or moving one ahead of them shifts
  // the numbers and fails here.
  EXPECT_EQ(static_cast<int>(TokenType::illegal), 73);
  EXPECT_EQ(static_cast<int>(TokenType::identifier), 34);
  EXPECT_EQ(static_cast<int>(TokenType::bough), 67);
  // Lookup is case-sensitive and matches whole words: "Set" is a keyword but "set" is not, and
  // "continues" does not match on its first eight letters. Anything unmatched, the empty text
  // included, is an identifier.
  EXPECT_EQ(findType("Set"), TokenType::set);
  EXPECT_EQ(findType("set"), TokenType::identifier);
  EXPECT_EQ(findType("self"), TokenType::identifier);
  EXPECT_EQ(findType("continue"), TokenType::continue_);
  EXPECT_EQ(findType("continues"), TokenType::identifier);
  EXPECT_EQ(findType(""), TokenType::identifier);
}

}  // namespace
