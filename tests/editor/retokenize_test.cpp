// Re-lexing for colouring: the text, line starts, tokens and collapsed line
// IDs of ".qorl" files and ".md" notes, token colours, and the re-lexing after
// an edit, which must equal a full lexing of the new text; with it the fold
// regions it keeps and the edits it hands on for a copy of the text.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/theme.h"
#include "editor/render.h"
#include "editor/tokenizer.h"
#include "editor_fixture.h"
#include "frontend/lexer.h"
#include "support/editor_peer.h"

namespace editortest {
namespace {

using frontend::token::Token;
using frontend::token::TokenType;

std::vector<std::string> tokenTexts(const editor::CodeEditor& e) {
  std::vector<std::string> out;
  const std::string text = e.sourceText();
  for (const Token& t : e.lexed().tokens) {
    if (t.type != TokenType::eof) out.emplace_back(text.substr(t.start, t.end - t.start));
  }
  return out;
}

// Every token of `text` as the lexer gives them.
std::vector<Token> lexAll(std::string_view text) {
  std::vector<Token> out;
  auto lx = frontend::lexer::Lexer::init(text);
  for (;;) {
    out.push_back(lx.next(0));
    if (out.back().type == TokenType::eof) return out;
  }
}

// The editor's tokens read exactly as the lexer's tokens of `text`.
::testing::AssertionResult readsAsLexed(const editor::CodeEditor& e, std::string_view text) {
  const std::vector<Token> lexed = lexAll(text);
  if (e.lexed().tokens.size() != lexed.size()) {
    return ::testing::AssertionFailure() << e.lexed().tokens.size() << " tokens, the lexer gives " << lexed.size();
  }
  for (std::size_t i = 0; i < lexed.size(); ++i) {
    const Token t = e.lexed().tokens[i];
    if (t != lexed[i]) {
      return ::testing::AssertionFailure() << "token " << i << " at " << t.start << ".." << t.end << " line " << t.line
                                           << " column " << t.column << "; the lexer's at " << lexed[i].start << ".."
                                           << lexed[i].end << " line " << lexed[i].line << " column "
                                           << lexed[i].column;
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::size_t> idColumns(const editor::CodeEditor& e) {
  std::vector<std::size_t> out;
  for (const auto& c : e.lexed().collapsed_ids) out.push_back(c.line * 1000 + c.start);
  return out;
}

TEST_F(EditorTest, RetokenizeEmptyBufferAndByteOrderMark) {
  load("");
  EXPECT_EQ(editor->lexed().line_starts, std::vector<editor::TokenList::LineStart>{0});
  ASSERT_EQ(editor->tokens().size(), 1u);
  EXPECT_EQ(editor->tokens()[0].type, TokenType::eof);
  EXPECT_FALSE(editor->lexed().retokenize_requested);
  EXPECT_TRUE(testsupport::EditorPeer::rewrapNeeded(*editor));

  // The lexer counts columns after the mark; the ID's column counts the
  // mark's three bytes, as the buffer's line does.
  load("\xEF\xBB\xBF\"Hi\" @ABCDEFGH-12345678\nx @ZZZZZZZZ-00000000");
  ASSERT_FALSE(editor->tokens().empty());
  EXPECT_EQ(editor->tokens()[0].start, 4u);  // after the mark and the quote
  EXPECT_EQ(editor->lexed().line_starts, (std::vector<editor::TokenList::LineStart>{0, 27}));
  ASSERT_EQ(editor->lexed().collapsed_ids.size(), 2u);
  EXPECT_EQ(editor->lexed().collapsed_ids[0].line, 0u);
  EXPECT_EQ(editor->lexed().collapsed_ids[0].start, 8u);
  EXPECT_EQ(buffer->line(0).substr(8, 1), "@");
  EXPECT_EQ(editor->lexed().collapsed_ids[0].length, 18u);
  EXPECT_EQ(editor->lexed().collapsed_ids[1].line, 1u);
  EXPECT_EQ(editor->lexed().collapsed_ids[1].start, 2u);

  load(
      "\xEF\xBB\xBF"
      "bough");
  ASSERT_FALSE(editor->tokens().empty());
  EXPECT_EQ(editor->tokens()[0].start, 3u);
}

// The editor works a token's column out from the line starts: every token of
// a long line still reads as the lexer gave it, past 65,535 columns, after a
// byte-order mark, and after an edit at the start of the long line.
TEST_F(EditorTest, RetokenizeKeepsColumnsOfLongLines) {
  const std::string far(70'000, 'a');
  const struct Case {
    std::string text;
    std::size_t long_line;
  } cases[] = {
      {far + " bough\nfork x", 0},
      {"\xEF\xBB\xBF" + far + " => x \"s{far}\"", 0},
      {"fin\n" + std::string(65'530, ' ') + "a b c d e f", 1},  // columns 65531 to 65541
      {"fin\n\n" + far + "\n" + far, 2},
  };
  for (const auto& c : cases) {
    load(c.text);
    EXPECT_TRUE(readsAsLexed(*editor, buffer->text())) << c.long_line;
    buffer->cursors.collapse();
    buffer->primary() = core::Cursor::at(c.long_line, 0);
    ASSERT_TRUE(buffer->insertText("x "));
    testsupport::EditorPeer::retokenize(*editor);
    EXPECT_TRUE(readsAsLexed(*editor, buffer->text())) << c.long_line << " after the edit";
  }
}

TEST_F(EditorTest, RetokenizeMarkdownLexesOnlyCode) {
  testsupport::EditorPeer::setMarkdown(*editor, true);
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"plain words only\nand more", {}},
      {"Use `bough Start` here", {"bough", "Start"}},
      {"Two ``bough`` open nothing, one `x` does", {"x"}},
      {"an `unclosed span\nnext", {}},
      {"```\nfork x\n```\nafter fork", {"fork", "x"}},
      {"  ```qorl\nvar a = 1\n", {"var", "a", "=", "1"}},  // unterminated: to the end
      {"```\n```\n`@ABCDEFGH-12345678`", {"@ABCDEFGH-12345678"}},
  };
  for (const auto& c : cases) {
    load(c.text);
    EXPECT_EQ(tokenTexts(*editor), c.tokens) << c.text;
    ASSERT_FALSE(editor->tokens().empty());
    const Token& last = editor->tokens().back();
    EXPECT_EQ(last.type, TokenType::eof) << c.text;
    EXPECT_EQ(last.start, editor->lexed().text_bytes);
    EXPECT_EQ(last.line, 1u);
    EXPECT_TRUE(editor->lexed().collapsed_ids.empty()) << c.text;  // notes never collapse IDs
  }
  // A fenced keyword is coloured as a keyword.
  load("```\nbough\n```");
  ASSERT_EQ(editor->tokens().size(), 2u);
  EXPECT_EQ(editor::Tokenizer::colorForTokenType(editor->tokens()[0].type), config::activeTheme().syntax.keyword);
}

TEST_F(EditorTest, RetokenizeCollapsesOnlyWellFormedIds) {
  struct Case {
    const char* text;
    bool collapsed;
  } cases[] = {
      {"Hi @ABCDEFGH-12345678", true},
      {"Hi @abcDEFGH-12345678", false},   // lower case
      {"Hi @ABCDEFGH-1234567", false},    // 17 bytes
      {"Hi @ABCDEFGH-123456789", false},  // 19 bytes
      {"Hi @ABCDEFGHX12345678", false},   // no dash
      {"Hi @tag", false},
  };
  for (const auto& c : cases) {
    load(c.text);
    EXPECT_EQ(editor->lexed().collapsed_ids.size(), c.collapsed ? 1u : 0u) << c.text;
    // Every "@" token takes the attribute colour, ID or not.
    bool saw_at = false;
    for (const Token& t : editor->tokens()) {
      if (t.type != TokenType::at) continue;
      saw_at = true;
      EXPECT_EQ(editor::Tokenizer::colorForTokenType(t.type), config::activeTheme().syntax.attribute);
    }
    EXPECT_TRUE(saw_at) << c.text;
  }
}

// A token record packs its length in 16 bits, or in 24 for a longer token,
// whose resume byte then holds the length's top: every length reads back
// exact up to the 24-bit limit and is cut there, a long token offers no
// resume point, and a start anywhere in 32 bits moves with the edits.
TEST(TokenRecords, LengthsAndStartsReadBackAcrossThePackedWidths) {
  using editor::TokenList;
  constexpr std::uint8_t kResume = 0x45;  // interpolating, depth 1, one byte past
  const struct Case {
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t reads;  // the length read back
    bool resumes;
  } cases[] = {
      {0, 0, 0, true},
      {3, 65'535, 65'535, true},
      {70'000, 65'536, 65'536, false},
      {1, 1'000'000, 1'000'000, false},
      {0xFF00'0000u, TokenList::kMaxLength, TokenList::kMaxLength, false},  // ends at the last offset
      {5, TokenList::kMaxLength + 1, TokenList::kMaxLength, false},
      {9, 0xFFFF'FFF0u, TokenList::kMaxLength, false},  // a 4 GiB source's one token
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
    const Token t{c.start, c.start + c.length, 1, 1, 0, TokenType::string_fragment};
    const TokenList::Record r = TokenList::pack(t, kResume);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.length(), c.reads);
    EXPECT_EQ(r.end(), c.start + c.reads);
    EXPECT_EQ(r.type(), TokenType::string_fragment);
    EXPECT_EQ(r.resume(), c.resumes ? kResume : TokenList::kNoResume);
    // Moved back and forth by an edit's delta, only the start changes.
    const TokenList::Record moved = TokenList::MoveShift::apply(r, 0u - 7u);
    EXPECT_EQ(moved.start, c.start - 7u);
    EXPECT_EQ(moved.length(), c.reads);
    EXPECT_EQ(TokenList::MoveShift::apply(moved, 7u), r);
  }
  // Every kind survives the packing, beside the long flag.
  for (std::size_t k = 0; k < frontend::token::kTokenTypeCount; ++k) {
    const auto type = static_cast<TokenType>(k);
    EXPECT_EQ(TokenList::pack(Token{0, 70'000, 1, 1, 0, type}, 0).type(), type);
    EXPECT_EQ(TokenList::pack(Token{0, 7, 1, 1, 0, type}, 0).type(), type);
  }
}

TEST(Tokenizer, EveryTokenTypeHasItsColour) {
  const config::Theme& th = config::activeTheme();
  const std::set<std::string> keyword = {"caret",   "and",    "break",  "const", "continue", "else",    "enum",
                                         "enumseq", "extern", "fn",     "for",   "if",       "include", "new",
                                         "or",      "return", "self",   "class", "switch",   "var",     "void",
                                         "while",   "bough",  "divert", "fork",  "fin"};
  const std::set<std::string> op = {
      "dot",        "dot_dot",     "minus",         "percent",    "plus",          "pipe",       "slash",
      "star",       "minus_equal", "percent_equal", "plus_equal", "slash_equal",   "star_equal", "bang",
      "bang_equal", "equal",       "equal_equal",   "greater",    "greater_equal", "less",       "less_equal"};
  const std::set<std::string> punct = {"left_paren",    "right_paren", "left_brace", "right_brace", "left_bracket",
                                       "right_bracket", "colon",       "comma",      "semi_colon",  "tilde"};
  const std::set<std::string> str = {"string", "string_start", "string_fragment", "string_end"};
  const std::set<std::string> num = {"number", "false", "nil", "true"};
  const std::set<std::string> type = {"list", "map", "set"};
  const std::set<std::string> attr = {"at", "hash"};
  const std::set<std::string> text = {"identifier", "eof", "illegal"};
  std::size_t counted = 0;
  for (std::size_t i = 0; i < frontend::token::kTokenTypeCount; ++i) {
    const auto t = static_cast<TokenType>(i);
    const std::string n(frontend::token::name(t));
    const auto c = editor::Tokenizer::colorForTokenType(t);
    if (keyword.contains(n)) {
      EXPECT_EQ(c, th.syntax.keyword) << n;
    } else if (op.contains(n)) {
      EXPECT_EQ(c, th.syntax.operator_) << n;
    } else if (punct.contains(n)) {
      EXPECT_EQ(c, th.syntax.punctuation) << n;
    } else if (str.contains(n)) {
      EXPECT_EQ(c, th.syntax.string) << n;
    } else if (num.contains(n)) {
      EXPECT_EQ(c, th.syntax.number) << n;
    } else if (type.contains(n)) {
      EXPECT_EQ(c, th.syntax.type_name) << n;
    } else if (attr.contains(n)) {
      EXPECT_EQ(c, th.syntax.attribute) << n;
    } else if (n == "comment") {
      EXPECT_EQ(c, th.syntax.comment) << n;
    } else {
      EXPECT_TRUE(text.contains(n)) << n << " is in no group";
      EXPECT_EQ(c, th.editor.text) << n;
    }
    ++counted;
  }
  EXPECT_EQ(counted, 74u);
}

// Random edits of a script with strings, interpolations, escaped line
// breaks, tags, comments, IDs and a byte-order mark: after each edit the
// re-lexing equals a full lexing of the new text.
// A large story's tokens are lexed on a worker; the thread that draws only
// takes them over. A copy of ten million records there stalled the window.
TEST_F(EditorTest, LexedTokensAreHandedOverWithoutACopy) {
  std::string story;
  for (int i = 0; i < 5000; ++i) story += "=== b" + std::to_string(i) + " {\n  :A: \"Line {x} here.\" #t\n}\n";
  ASSERT_TRUE(buffer->load(story));
  auto lexed = editor::CodeEditor::lexStory(buffer->lines());
  const auto* records = lexed.records.storage();
  const auto* starts = lexed.line_starts.data();
  const std::size_t count = lexed.records.size();
  testsupport::EditorPeer::awaitLex(*editor);
  (void)editor->adoptColours(*buffer, std::move(lexed));
  EXPECT_EQ(editor->tokens().records.storage(), records);
  EXPECT_EQ(editor->lexed().line_starts.storage(), starts);
  EXPECT_EQ(editor->tokens().size(), count);
  EXPECT_TRUE(readsAsLexed(*editor, story));
}

// Quitting raises the cancel flag of the loader's lexing of a huge story: it
// gives up within a few thousand tokens and gives nothing, rather than
// running to the end of the text. With the flag down it is the full lexing.
// A text of 1.8 MB is lexed in stretches on several threads: every one of
// them gives up.
TEST_F(EditorTest, LexingAStoryGivesNothingOnceItsCancelFlagIsUp) {
  for (const int lines : {5000, 150'000}) {
    std::string story;
    for (int i = 0; i < lines; ++i) story += "#t #t #t #t\n";
    const auto whole = editor::CodeEditor::lexStory(story);
    ASSERT_GT(whole.records.size(), 20'000u);
    for (const bool raised : {false, true}) {
      SCOPED_TRACE(std::string(raised ? "raised, " : "down, ") + std::to_string(lines) + " lines");
      const std::atomic<bool> cancel{raised};
      const auto lexed = editor::CodeEditor::lexStory(story, &cancel);
      ASSERT_EQ(lexed.has_value(), !raised);
      if (!lexed) continue;
      EXPECT_EQ(lexed->records.size(), whole.records.size());
      EXPECT_EQ(lexed->line_starts, whole.line_starts);
    }
  }
}

// A story of over a hundred and fifty thousand tokens lexed away from the editor: the
// same records (resume points included), line starts and collapsed IDs as
// the editor's own whole lexing, and a progress that ends at the text's
// length, the pace a loader times the lexing by (a second pass counting
// the tokens first took it to twice the length).
TEST_F(EditorTest, LexingAStoryAwayFromTheEditorIsOnePassEqualToAWholeLexing) {
  std::string story = "\xEF\xBB\xBF";
  for (int i = 0; i < 12'000; ++i) {
    story += "=== b" + std::to_string(i) + " {\n  :A: \"Line {x} here.\" #t @ABCDEFGH-1234567" +
             std::to_string(i % 10) + "\n  // note\n}\n";
  }
  std::atomic<std::size_t> progress{0};
  const auto lexed = editor::CodeEditor::lexStory(story, nullptr, &progress);
  ASSERT_TRUE(lexed.has_value());
  EXPECT_EQ(progress.load(), story.size());
  ASSERT_TRUE(buffer->load(story));
  testsupport::EditorPeer::retokenize(*editor);
  ASSERT_GT(editor->tokens().size(), 150'000u);
  EXPECT_TRUE(editor->tokens().records == lexed->records);
  EXPECT_TRUE(editor->lexed().line_starts == lexed->line_starts);
  EXPECT_EQ(lexed->text_bytes, story.size());
  EXPECT_TRUE(lexed->byte_order_mark);
  std::vector<std::size_t> ids;
  for (const auto& c : lexed->collapsed_ids) ids.push_back(c.line * 1000 + c.start);
  EXPECT_FALSE(ids.empty());
  EXPECT_EQ(ids, idColumns(*editor));
}

// Long texts are lexed in stretches side by side, each from a line start;
// texts of random pieces put the stretches' starts inside strings,
// interpolations, escaped line breaks and comments running over lines, and
// the records still equal a whole lexing, token by token.
TEST_F(EditorTest, LexingALongTextInStretchesEqualsAWholeLexing) {
  const std::vector<std::string> pieces = {"\n",         "\n",        " ",         "\"",        "{",
                                           "}",          "# tag\n",   "@ABCDEFGH-12345678",    "//",
                                           "\\",         "\\\n",     "fork",      "a\n\"b {\n", "\n\n=== X\n",
                                           "\"a {b} c\"", "\"open {x", "\t",        "\xC3\xA9",  "1.5"};
  // Seeds 1 to 4: pieces alone, whose open strings rarely close; 5 to 8:
  // stories of short scenes with a string over three lines in each, which
  // the lexing from a stretch's start meets a few tokens in.
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < 1'500'000) {
      if (seed <= 4) {
        text += pieces[rng() % pieces.size()];
      } else {
        text += "=== s" + std::to_string(rng() % 1000) + " {\n  :A: \"one {x}\nand " + pieces[rng() % pieces.size()] +
                "\nthree\" #t\n  // c\n}\n";
      }
    }
    const auto lexed = editor::CodeEditor::lexStory(text);
    ASSERT_TRUE(buffer->load(text));
    testsupport::EditorPeer::retokenize(*editor);
    ASSERT_EQ(editor->tokens().size(), lexed.records.size());
    EXPECT_TRUE(editor->tokens().records == lexed.records);
  }
}

TEST_F(EditorTest, RetokenizeAfterEditsEqualsAFullLexing) {
  const std::vector<std::string> pieces = {"\n",          " ",
                                           "\"",          "{",
                                           "}",           "#",
                                           "# tag\n",     "@ABCDEFGH-12345678",
                                           "@",           "//",
                                           "\\",          "=",
                                           "==",          "=>",
                                           ".",           "..",
                                           "1.5",         "bough",
                                           "fork",        "a\n\"b {\n",
                                           "\n\n=== X\n", "Start",
                                           "x",           "\"a {b} c\"",
                                           "\"open {x",   "\t",
                                           ";",           "\xC3\xA9",
                                           "-",           std::string(1, '\0')};
  for (unsigned seed : {1234u, 99u, 7u}) {
    std::mt19937 rng(seed);
    load(
        "\xEF\xBB\xBF=== Start\nA: Hello {name}! @ABCDEFGH-12345678\n# mood\n\"esc\\\nline\"\n// note\n"
        "fork {\n  * \"Go\" => End\n}\n=== End\nfin\n");
    for (int step = 0; step < 3000; ++step) {
      const std::size_t line = rng() % buffer->lineCount();
      const std::size_t len = buffer->line(line).size();
      const std::size_t col = len ? rng() % (len + 1) : 0;
      buffer->cursors.collapse();
      buffer->primary() = core::Cursor::at(line, col);
      if (rng() % 11 == 0) {
        buffer->undo();  // an undo replays a whole group
      } else if (rng() % 5 == 0 && buffer->text().size() > 2) {
        // Delete a short range, possibly across lines.
        std::size_t eline = std::min(buffer->lineCount() - 1, line + rng() % 2);
        std::size_t ecol = std::min(buffer->line(eline).size(), (eline == line ? col : 0) + rng() % 6);
        buffer->primary().setAnchor(eline, ecol);
        ASSERT_TRUE(buffer->deleteSelection());
      } else {
        const std::string& piece = pieces[rng() % pieces.size()];
        ASSERT_TRUE(buffer->insertText(piece));
      }
      testsupport::EditorPeer::retokenize(*editor);
      editor::CodeEditor full(*buffer);
      testsupport::EditorPeer::retokenize(full);
      ASSERT_EQ(editor->lexed().text_bytes, full.lexed().text_bytes) << "step " << step;
      ASSERT_EQ(editor->lexed().line_starts, full.lexed().line_starts) << "step " << step;
      ASSERT_EQ(editor->tokens(), full.tokens()) << "step " << step << "\n" << buffer->text();
      ASSERT_EQ(idColumns(*editor), idColumns(full)) << "step " << step;
      // Lines and columns are read from the line starts: they must be the lexer's.
      ASSERT_TRUE(readsAsLexed(*editor, buffer->text())) << "step " << step << "\n" << buffer->text();
    }
  }
}

using Regions = std::vector<std::pair<std::size_t, std::size_t>>;

Regions regionsOf(const editor::CodeEditor& e) {
  Regions out;
  for (const auto& r : e.folds().regions) out.emplace_back(r.start_line, r.end_line);
  return out;
}

// The regions a rebuild from all tokens finds (drawing rebuilds stale ones).
Regions rebuiltRegions(editor::CodeEditor& e) {
  testsupport::EditorPeer::refindFoldRegions(e);
  EXPECT_TRUE(editor::render::aids::rebuildFoldRegions(e, {}));
  return regionsOf(e);
}

// After random edits the fold regions the re-lexing kept (or left to be
// rebuilt) are those of a rebuild, and the edits it hands on turn a copy of
// the old text into the new one.
TEST_F(EditorTest, RetokenizeKeepsFoldRegionsAndHandsOnItsEdits) {
  const std::vector<std::string> pieces = {"\n", " ", "x", "ab", "{", "}", "fn", "bough", "fork", "~", "(", ")",
                                           ",", "\"", "\"go\" {\n", "\n}\n", "=== B {\n", "\n\n", "//", ":"};
  const std::string start =
      "fn f(a,\n b) {\n  return a\n}\n=== A {\n  :Mara: \"Hi\"\n  fork^ {\n    ~ \"Go\" {\n      => A\n    }\n  }\n}\n";
  std::size_t kept = 0;
  std::size_t whole = 0;
  std::string followed;  // the text as the edits handed on give it
  const auto follow = [&](const char* when) {
    auto taken = editor->takeTextChanges();
    if (taken.whole) {
      ++whole;
      followed = editor->sourceText();
    } else {
      ASSERT_TRUE(editor::TextEditLog::apply(followed, taken.edits)) << when;
    }
    ASSERT_EQ(followed, editor->sourceText()) << when;
  };
  for (unsigned seed : {5u, 42u}) {
    std::mt19937 rng(seed);
    load(start);
    ASSERT_NO_FATAL_FAILURE(follow("a load"));
    (void)rebuiltRegions(*editor);
    for (int step = 0; step < 1500; ++step) {
      const std::size_t line = rng() % buffer->lineCount();
      const std::size_t len = buffer->line(line).size();
      buffer->cursors.collapse();
      buffer->primary() = core::Cursor::at(line, len ? rng() % (len + 1) : 0);
      if (rng() % 13 == 0) {
        buffer->undo();
      } else if (rng() % 6 == 0) {
        buffer->deleteCharBefore();
      } else {
        ASSERT_TRUE(buffer->insertText(pieces[rng() % pieces.size()]));
      }
      testsupport::EditorPeer::retokenize(*editor);
      if (!editor->folds().dirty) ++kept;
      ASSERT_TRUE(editor::render::aids::rebuildFoldRegions(*editor, {}));
      editor::CodeEditor full(*buffer);
      testsupport::EditorPeer::retokenize(full);
      ASSERT_EQ(regionsOf(*editor), rebuiltRegions(full)) << "step " << step << "\n" << buffer->text();

      ASSERT_NO_FATAL_FAILURE(follow("an edit")) << "step " << step;
    }
  }
  // Most edits keep the regions and hand on only what they changed.
  EXPECT_GT(kept, 1000u);
  EXPECT_LT(whole, 100u);
}

// Which edits keep the regions (moved with the lines) and which leave them
// to a rebuild; either way they are the rebuild's.
TEST_F(EditorTest, FoldRegionsKeptByEditsThatLeaveTheBlocksAlone) {
  const std::string start = "=== Alpha {\n  :Mara: \"Hi\"\n  ~ \"Go\" {\n    => Alpha\n  }\n}\nfn f(a,\n b) {\n}\n";
  const struct {
    const char* what;
    std::size_t line, col;
    std::string text;
    bool kept;
  } cases[] = {
      {"a letter in a dialogue string", 1, 12, "y", true},
      {"a space splitting a name", 3, 9, " ", true},
      {"a new line at the end of a line", 1, 13, "\n", true},
      {"a new line at the start of a header's line moves its tokens", 0, 0, "\n", false},
      {"an opening brace", 3, 4, "{", false},
      {"a header keyword", 1, 2, "fn ", false},
      {"a comma before a header's brace", 7, 2, ",", false},
      {"a new line between a header and its brace", 2, 9, "\n", false},
  };
  for (const auto& c : cases) {
    load(start);
    (void)rebuiltRegions(*editor);
    buffer->primary() = core::Cursor::at(c.line, c.col);
    ASSERT_TRUE(buffer->insertText(c.text)) << c.what;
    testsupport::EditorPeer::retokenize(*editor);
    EXPECT_EQ(!editor->folds().dirty, c.kept) << c.what;
    ASSERT_TRUE(editor::render::aids::rebuildFoldRegions(*editor, {}));
    const Regions got = regionsOf(*editor);
    EXPECT_EQ(got, rebuiltRegions(*editor)) << c.what;
  }
}

}  // namespace
}  // namespace editortest

namespace editortest {
namespace {

// The editor's records, resume points included, line starts, length and
// collapsed IDs are those a fresh editor lexing the buffer whole gets.
::testing::AssertionResult sameAsFullLexing(const editor::CodeEditor& e, core::TextBuffer& buffer) {
  editor::CodeEditor full(buffer);
  testsupport::EditorPeer::retokenize(full);
  if (e.lexed().text_bytes != full.lexed().text_bytes)
    return ::testing::AssertionFailure() << "text length " << e.lexed().text_bytes;
  if (!(e.lexed().line_starts == full.lexed().line_starts))
    return ::testing::AssertionFailure() << "line starts differ";
  if (e.lexed().tokens.size() != full.tokens().size()) {
    return ::testing::AssertionFailure() << e.lexed().tokens.size() << " tokens, a full lexing gives "
                                         << full.tokens().size();
  }
  for (std::size_t i = 0; i < e.lexed().tokens.size(); ++i) {
    const Token t = e.lexed().tokens[i];
    const Token u = full.tokens()[i];
    if (t != u || e.lexed().tokens.records[i].resume() != full.tokens().records[i].resume()) {
      return ::testing::AssertionFailure() << "token " << i << " at " << t.start << ".." << t.end << " line " << t.line
                                           << " column " << t.column << "; a full lexing's at " << u.start << ".."
                                           << u.end << " line " << u.line << " column " << u.column;
    }
  }
  if (idColumns(e) != idColumns(full)) return ::testing::AssertionFailure() << "collapsed IDs differ";
  return ::testing::AssertionSuccess();
}

// A story of `scenes` scenes whose lines hold every kind of token, and
// stretches of up to 36 lines without quotes or braces, so that an opening
// quote, brace, tag or backslash typed early changes how lines far below it
// lex.
std::string longStory(int scenes) {
  std::string s;
  for (int i = 0; i < scenes; ++i) {
    const std::string n = std::to_string(i);
    s += "=== scene_" + n + " {\n  :Mara: \"Step {n + " + n + "} of {\"x\"}\" @ABCD1234-EFGH5678\n" +
         "  # mood " + n + "\n  // note \"open\n  \"esc\\\n  line\" => scene_" + n + "\n" +
         "  fork^ {\n    ~ \"Go {a {b}}\" { var x = [1.5, 2..3] }\n  }\n}\n";
    // A stretch with no quote or brace: an interpolation opened above it
    // stays open through it.
    for (int k = 0; k < i % 4 * 12; ++k) s += "var v" + std::to_string(k) + " = a + b * 2 // x\n";
  }
  return s;
}

// Long sessions of random edits on a long story: letters, state-changing
// bytes, new lines, joins, deletions across lines, multi-line pastes, edits
// at both ends, undo and redo. After each, the tokens equal a full lexing.
TEST_F(EditorTest, RetokenizeFollowsLongEditSessions) {
  const std::string story = longStory(40);
  const std::vector<std::string> pieces = {"x", " ", "\n", "\"", "{", "}", "#", "\\", "//", "@", "=", "\"a {",
                                           "}\"", "\t", "\xC3\xA9", "==="};
  for (unsigned seed : {3u, 17u, 2025u}) {
    std::mt19937 rng(seed);
    load(story);
    for (int step = 0; step < 1500; ++step) {
      const std::size_t lines = buffer->lineCount();
      std::size_t line = rng() % lines;
      std::size_t col = buffer->line(line).empty() ? 0 : rng() % (buffer->line(line).size() + 1);
      switch (rng() % 8) {
        case 0: line = 0, col = 0; break;                                    // the very start
        case 1: line = lines - 1, col = buffer->line(line).size(); break;    // the very end
        default: break;
      }
      buffer->cursors.collapse();
      buffer->primary() = core::Cursor::at(line, col);
      const unsigned what = rng() % 20;
      std::string did;
      if (what < 2) {
        buffer->undo();
        did = "undo";
      } else if (what < 3) {
        buffer->redo();
        did = "redo";
      } else if (what < 5) {
        buffer->deleteCharBefore();  // at column 0 a join
        did = "backspace";
      } else if (what < 7) {
        const std::size_t eline = std::min(lines - 1, line + rng() % 5);
        const std::size_t ecol = std::min(buffer->line(eline).size(), std::size_t{rng() % 12});
        buffer->primary().setAnchor(eline, eline == line ? std::max(col, ecol) : ecol);
        ASSERT_TRUE(buffer->deleteSelection());
        did = "delete to " + std::to_string(eline);
      } else if (what < 9) {
        // A paste of whole and partial lines of the story.
        const std::size_t from = rng() % story.size();
        const std::string paste = story.substr(from, rng() % 600);
        ASSERT_TRUE(buffer->insertText(paste));
        did = "paste of " + std::to_string(paste.size());
      } else {
        const std::string& piece = pieces[rng() % pieces.size()];
        ASSERT_TRUE(buffer->insertText(piece));
        did = "insert " + piece;
      }
      testsupport::EditorPeer::retokenize(*editor);
      ASSERT_TRUE(sameAsFullLexing(*editor, *buffer))
          << "seed " << seed << " step " << step << ": " << did << " at " << line << ":" << col;
    }
  }
}

// Edits at the start, middle and end of an empty text, a single line, a text
// of line feeds only and one huge line (columns past 16 bits), each followed
// by its undo.
TEST_F(EditorTest, RetokenizeEdgeTextsFollowEdits) {
  const std::string huge = "\"" + std::string(40'000, 'a') + " {x}\" " + std::string(40'000, 'b') + " // end";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one line", "=== A { :Mara: \"Hi\" }"},
      {"line feeds only", "\n\n\n\n"},
      {"a huge line", huge},
      {"a huge line between two", "fin\n" + huge + "\nfin"},
      {"tokens longer than 65,535 bytes", "fin\n\"" + std::string(70'000, 'a') + " {x}\" // " +
                                                std::string(70'000, 'c') + "\nfin"},
  };
  const std::vector<std::string> edits = {"x", "\"", "\n", "\"a {", "#", "\\", "a\nb\nc", "@ABCD1234-EFGH5678"};
  for (const auto& c : cases) {
    for (const std::string& e : edits) {
      load(c.text);
      const std::size_t last = buffer->lineCount() - 1;
      const core::Position places[] = {{0, 0},
                                       {last / 2, buffer->line(last / 2).size() / 2},
                                       {last, buffer->line(last).size()}};
      for (const core::Position& at : places) {
        buffer->cursors.collapse();
        buffer->primary() = core::Cursor::at(at.line, at.col);
        ASSERT_TRUE(buffer->insertText(e));
        testsupport::EditorPeer::retokenize(*editor);
        ASSERT_TRUE(sameAsFullLexing(*editor, *buffer)) << c.what << ", " << e << " at " << at.line << ":" << at.col;
        ASSERT_TRUE(readsAsLexed(*editor, buffer->text())) << c.what << ", " << e << " at " << at.line << ":" << at.col;
        buffer->undo();
        testsupport::EditorPeer::retokenize(*editor);
        ASSERT_TRUE(sameAsFullLexing(*editor, *buffer)) << c.what << ", undo of " << e;
        ASSERT_EQ(buffer->text(), c.text) << c.what;
      }
    }
  }
}

// Keys on a line of a hundred thousand tags: once an edit re-lexed the
// line, each further key there
// re-lexes only the tokens around it, however long the line, and the tokens,
// collapsed IDs and kept fold regions read as a full lexing's. The line alone
// in its text, between others, and last after another.
TEST_F(EditorTest, KeysOnAHugeLineReLexOnlyTheTokensAroundThem) {
  std::string tags;
  for (int i = 0; i < 100'000; ++i) tags += "#t ";
  const struct {
    const char* what;
    std::string text;
    std::size_t line;
  } cases[] = {
      {"alone", tags, 0},
      {"between", "=== A {\n" + tags + "@ABCD1234-EFGH5678\n}\n", 1},
      {"last", "fin\n" + tags, 1},
  };
  // Each step at a column of the huge line; `far` when the tokens after it
  // lie far into the line both before and after the edit.
  const struct Step {
    const char* what;
    std::size_t col;
    std::string typed;  // empty: a backspace, "<": the last edit undone
    bool far;
  } steps[] = {
      {"a letter", 90'000, "x", true},
      {"another beside it", 90'001, "y", true},
      {"a backspace", 90'002, "", true},
      {"a quote", 150'000, "\"", false},  // the rest of the line becomes a string
      {"its undo", 0, "<", false},         // and tags again
      {"a line ID", 200'000, "@WXYZ9876-ABCD4321", true},
      {"a letter near the start", 10, "z", false},
      {"a letter at the end", 300'000, "w", true},
  };
  for (const auto& c : cases) {
    load(c.text);
    place(c.line, 80'000);
    ASSERT_TRUE(buffer->insertText("#first "));
    testsupport::EditorPeer::retokenize(*editor);
    ASSERT_TRUE(sameAsFullLexing(*editor, *buffer)) << c.what;
    for (const Step& st : steps) {
      SCOPED_TRACE(std::string(c.what) + ": " + st.what);
      place(c.line, st.col);
      if (st.typed == "<") {
        buffer->undo();
      } else if (st.typed.empty()) {
        buffer->deleteCharBefore();
      } else {
        ASSERT_TRUE(buffer->insertText(st.typed));
      }
      testsupport::EditorPeer::retokenize(*editor);
      ASSERT_TRUE(sameAsFullLexing(*editor, *buffer));
      if (st.far) {
        EXPECT_LT(testsupport::EditorPeer::relexedTokens(*editor), 16u);
      }
      if (!editor->folds().dirty) {
        const Regions kept = regionsOf(*editor);
        EXPECT_EQ(kept, rebuiltRegions(*editor));
      }
    }
  }
}

// The widget keeps itself consistent: read through it, the wrap map has
// caught up with a change its listener did not see (a load), and a shown
// story's tokens with its text, without a catch-up or a re-lexing called
// from outside; a shown plain text is never lexed.
TEST_F(EditorTest, ReadingTheWidgetCatchesItUpWithItsBuffer) {
  using Colouring = editor::CodeEditor::Colouring;
  editor->bindDocument(*buffer, {.colouring = Colouring::story, .path = "story.qorl"});
  ASSERT_TRUE(buffer->load("=== a {\n  :M: \"Hi\"\n}\n\n"));
  EXPECT_EQ(editor->wrapMap().line_count, buffer->lineCount());
  EXPECT_FALSE(editor->tokens().empty());
  EXPECT_EQ(editor->lexed().line_starts.size(), buffer->lineCount());
  EXPECT_FALSE(editor->lexed().retokenize_requested);
  const std::uint64_t version = editor->textVersion();
  ASSERT_TRUE(buffer->insertText("x"));
  editor->requestRetokenize();  // as the shell asks after an edit
  EXPECT_NE(editor->textVersion(), version);
  EXPECT_TRUE(readsAsLexed(*editor, buffer->text()));

  editor->bindDocument(*buffer, {.colouring = Colouring::plain, .path = "notes.txt"});
  editor->requestRetokenize();
  EXPECT_TRUE(editor->tokens().empty());
  EXPECT_TRUE(editor->lexed().retokenize_requested);
}

}  // namespace
}  // namespace editortest
