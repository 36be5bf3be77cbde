// The ex line (ranges, the command table, substitute, :set) and vim search
// (the search line with and without incsearch, * and #), typed into a code
// editor in vim mode.
#include <gtest/gtest.h>

#include <string>

#include "editor/vim/ex_commands.h"
#include "editor/vim/search.h"
#include "vim_fixture.h"
#include "support/editor_peer.h"

namespace {

using namespace editortest;
using editor::vim::Mode;
namespace ex = editor::vim::ex_commands;

class VimExTest : public VimTest {
 protected:
  // ":" + line + Return, from NORMAL; the line arrives as one text input.
  void ex(std::string_view line) {
    driver->keys(":");
    ASSERT_EQ(editor->vimState().mode, Mode::command);
    editor->handleTextInput(line);
    driver->keys("<CR>");
    EXPECT_EQ(editor->vimState().mode, Mode::normal);
  }
  // "/" in NORMAL, then the pattern typed key by key.
  void slash(std::string_view pattern) {
    driver->keys("/");
    ASSERT_EQ(editor->vimState().mode, Mode::search);
    driver->keys(pattern);
  }
  std::string message() const { return editor->status().message; }
  std::optional<int> pending() const {
    return pendingCommand() ? std::optional<int>(input::codeOf(*pendingCommand())) : std::nullopt;
  }
};

TEST_F(VimExTest, SubstituteAllOrFirstPerLineUndoesInOneStep) {
  load("banana\n  a cat\nnone\n");
  ex("%s/a/o/g");
  EXPECT_EQ(text(), "bonono\n  o cot\nnone\n");
  EXPECT_EQ(message(), "");
  // The cursor rests on the first non-blank of the last match's line.
  EXPECT_EQ(cursor().position(), (core::Position{1, 2}));
  EXPECT_EQ(editor->vimState().registers.search.text, "a");
  buffer->undo();
  EXPECT_EQ(text(), "banana\n  a cat\nnone\n");

  ex("%s/a/o/");
  EXPECT_EQ(text(), "bonana\n  o cat\nnone\n");
  buffer->undo();
  EXPECT_EQ(text(), "banana\n  a cat\nnone\n");
}

TEST_F(VimExTest, SubstituteForms) {
  struct Case {
    const char* text;
    std::size_t line;  // cursor line before
    const char* command;
    const char* expected;
    const char* message;
  };
  const Case cases[] = {
      // Without the closing slash, and with only the pattern.
      {"a a\na a", 0, "s/a/b", "b a\na a", ""},
      {"a a\na a", 1, "s/a", "a a\n a", ""},
      // Escapes: \/ is a slash in the pattern, \\ one backslash in the
      // replacement; other pairs stay.
      {"x a/b y", 0, "s/a\\/b/b\\\\c/", "x b\\c y", ""},
      {"a.b", 0, "s/./\\n/", "a\\nb", ""},
      // Flags.
      {"Aa", 0, "s/a/x/gi", "xx", ""},
      {"Aa", 0, "s/a/x/iI", "Ax", ""},
      {"aa", 0, "s/a/x/x", "aa", "E488: unknown substitute flag"},
      {"aa", 0, "s/a/x/c", "aa", "substitute confirm flag (c) not supported"},
      {"aa", 0, "s/", "aa", "E33: no previous substitute pattern"},
      {"aa", 0, "s//x/", "aa", "E33: no previous substitute pattern"},
      // Ranges.
      {"a\na\na\na", 0, "2,3s/a/b/", "a\nb\nb\na", ""},
      {"a\na\na\na", 2, ".,$s/a/b/", "a\na\nb\nb", ""},
      {"a\na\na\na", 0, "$s/a/b/", "a\na\na\nb", ""},
      {"a\na\na\na", 0, "3,1s/a/b/", "a\na\na\na", "E16: invalid range"},
      {"a\na", 0, "9s/a/b/", "a\nb", ""},
      {"a\na", 0, "3,1", "a\na", "E16: invalid range"},
      {"abc", 0, "s/x/y/", "abc", "Pattern not found: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    load(c.text);
    place(c.line, 0);
    ex(c.command);
    EXPECT_EQ(text(), c.expected);
    EXPECT_EQ(message(), c.message);
  }
}

TEST_F(VimExTest, VisualRangeBeforeAndAfterASelection) {
  load("a\na\na\na");
  ex("'<,'>s/a/b/");
  EXPECT_EQ(message(), "E20: no previous visual selection");
  EXPECT_EQ(text(), "a\na\na\na");
  testsupport::EditorPeer::vim(*editor).last_visual = editor::vim::LineRange{1, 2};
  ex("'<,'>s/a/b/");
  EXPECT_EQ(message(), "");
  EXPECT_EQ(text(), "a\nb\nb\na");
  // From a visual mode ":" starts the line with the range.
  place(1, 0);
  driver->keys("Vj:");
  EXPECT_EQ(editor->vimState().commandLine(), "'<,'>");
  driver->keys("s/b/c/<CR>");
  EXPECT_EQ(text(), "a\nc\nc\na");
}

TEST_F(VimExTest, PatternNotFoundIsCutToItsShortFormWhenTooLong) {
  load("abc");
  const std::string longPattern(200, 'z');
  ex("s/" + longPattern + "/y/");
  EXPECT_EQ(message(), "Pattern not found");
  const std::string fits(128 - 19, 'z');
  ex("s/" + fits + "/y/");
  EXPECT_EQ(message(), "Pattern not found: " + fits);
}

TEST_F(VimExTest, CommandTable) {
  struct Case {
    const char* line;
    std::optional<int> code;
  };
  const Case cases[] = {
      {"w", 0},   {"q", 1},     {"x", 2},         {"wq", 2},  {"q!", 3},      {"wa", 9},        {"qa", 41},
      {"wqa", 8}, {"xa", 8},    {"qa!", 42},      {"vimrc", 26}, {"reg", 43}, {"registers", 43}, {"di", 43},
      {"display", 43}, {"W", std::nullopt}, {"w ", std::nullopt}, {"%w", std::nullopt}, {"quit", std::nullopt},
      {"nonsense", std::nullopt},
  };
  load("one\ntwo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    (void)commands.takeCommand();
    ex(c.line);
    EXPECT_EQ(pending(), c.code);
    EXPECT_EQ(message(), "");
  }
}

TEST_F(VimExTest, LineNumbers) {
  load("one\n  two\nthree\nfour\n    five\nsix");
  ex("5");
  EXPECT_EQ(pending(), 4);
  EXPECT_EQ(pendingLine(), 5u);
  EXPECT_EQ(cursor().position(), (core::Position{4, 4}));
  // :vimrc after :5 opens the file at its top.
  ex("vimrc");
  EXPECT_EQ(pending(), 26);
  EXPECT_EQ(pendingLine(), 0u);

  place(2, 1);
  ex("0");
  EXPECT_EQ(pending(), 4);
  EXPECT_EQ(pendingLine(), 0u);
  EXPECT_EQ(cursor().position(), (core::Position{2, 1}));

  // Too many digits saturate and clamp to the last line.
  ex(std::string(300, '9'));
  EXPECT_EQ(pending(), 4);
  EXPECT_EQ(pendingLine(), std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(cursor().line, 5u);
  ex(std::string(200, '9') + "s/six/6/");
  EXPECT_EQ(buffer->line(5), "6");
}

TEST_F(VimExTest, SetOptions) {
  load("x");
  auto& s = testsupport::EditorPeer::vim(*editor).settings;
  ex("set rnu");
  EXPECT_EQ(s.line_number_mode, 1);
  ex("set nu ");  // a trailing space names no option
  EXPECT_EQ(s.line_number_mode, 1);
  ex("set \t nonu");
  EXPECT_EQ(s.line_number_mode, 2);
  ex("set nois");
  EXPECT_FALSE(s.incsearch);
  ex("set is");
  EXPECT_TRUE(s.incsearch);
  ex("set Number");
  EXPECT_EQ(s.line_number_mode, 2);
  EXPECT_EQ(message(), "");
}

TEST_F(VimExTest, TheLineKeys) {
  load("x");
  // At most 255 bytes, never half a character.
  type(":");
  editor->handleTextInput(std::string(254, 'a'));
  editor->handleTextInput("\xc3\xa9");
  EXPECT_EQ(editor->vimState().command_len, 254);
  editor->handleTextInput("bc");
  EXPECT_EQ(editor->vimState().command_len, 255);
  // Backspace takes whole characters, and leaves an empty line.
  key(sc::escape);
  EXPECT_EQ(editor->vimState().mode, Mode::normal);
  type(":");
  editor->handleTextInput("w\xc3\xa9");
  key(sc::backspace);
  EXPECT_EQ(editor->vimState().commandLine(), "w");
  key(sc::left);  // no effect
  key(sc::backspace);
  EXPECT_EQ(editor->vimState().mode, Mode::command);
  key(sc::backspace);
  EXPECT_EQ(editor->vimState().mode, Mode::normal);
  // Escape runs nothing; Return on an empty line runs nothing.
  type(":");
  editor->handleTextInput("w");
  key(sc::escape);
  EXPECT_FALSE(commands.command());
  type(":");
  key(sc::return_);
  EXPECT_FALSE(commands.command());
  EXPECT_EQ(editor->vimState().mode, Mode::normal);
}

// --- search ---------------------------------------------------------------------

TEST_F(VimExTest, IncsearchPreviewWrapsFromTheLastLine) {
  load("abc\nxx\nabc\nzz");
  place(3, 1);
  slash("ab");
  EXPECT_EQ(editor->findBar().query.text, "ab");
  EXPECT_EQ(editor->findBar().matches.size(), 2u);
  EXPECT_EQ(editor->findBar().current_match, 0u);
  EXPECT_EQ(cursor().position(), (core::Position{0, 0}));
  EXPECT_EQ(cursor().anchor_line, 0u);
  EXPECT_EQ(cursor().anchor_col, 0u);
  EXPECT_TRUE(editor->findBar().reveal_request);
  // From the middle the next match at or after the start is taken.
  key(sc::escape);
  place(1, 0);
  slash("abc");
  EXPECT_EQ(cursor().position(), (core::Position{2, 0}));
}

TEST_F(VimExTest, PreviewOpensOnlyTheInnermostFold) {
  load("a {\n b {\n  target\n }\n}\nend");
  testsupport::EditorPeer::catchUpWithBuffer(*editor);
  testsupport::EditorPeer::wrap(*editor).foldRegion(0, 4, buffer->lines());
  testsupport::EditorPeer::wrap(*editor).foldRegion(1, 3, buffer->lines());
  ASSERT_EQ(editor->wrapMap().folds.size(), 2u);
  // One preview opens one fold (each typed byte previews again).
  slash("");
  editor->handleTextInput("target");
  EXPECT_EQ(editor->wrapMap().folds, (std::vector<core::Fold>{{0, 4}}));
}

TEST_F(VimExTest, EscapeReturnsToTheStartAndClearsMatches) {
  for (bool inc : {true, false}) {
    SCOPED_TRACE(inc);
    load("xx abc\nabc");
    testsupport::EditorPeer::vim(*editor).settings.incsearch = inc;
    place(0, 1);
    slash("abc");
    EXPECT_EQ(cursor().position(), (inc ? core::Position{0, 3} : core::Position{0, 1}));
    key(sc::escape);
    EXPECT_EQ(editor->vimState().mode, Mode::normal);
    EXPECT_EQ(cursor().position(), (core::Position{0, 1}));
    EXPECT_FALSE(cursor().hasSelection());
    EXPECT_TRUE(editor->findBar().matches.empty());
  }
}

TEST_F(VimExTest, ReturnGoesToTheMatchOrAsksTheShell) {
  load("xx abc\nabc");
  place(0, 1);
  slash("abc");
  key(sc::return_);
  EXPECT_EQ(editor->vimState().mode, Mode::normal);
  EXPECT_EQ(editor->vimState().registers.search.text, "abc");
  EXPECT_FALSE(commands.command());
  // NORMAL stands on the match's start and selects nothing, so typing after
  // i never replaces it.
  EXPECT_EQ(cursor().position(), (core::Position{0, 3}));
  EXPECT_FALSE(cursor().hasSelection());
  driver->keys("i1<Esc>");
  EXPECT_EQ(buffer->line(0), "xx 1abc");

  testsupport::EditorPeer::vim(*editor).settings.incsearch = false;
  place(1, 1);
  slash("abc");
  key(sc::return_);
  EXPECT_EQ(pending(), 34);
  EXPECT_EQ(cursor().position(), (core::Position{1, 1}));
  EXPECT_EQ(editor->findBar().matches.size(), 2u);
}

TEST_F(VimExTest, SearchLineBackspace) {
  load("ab\nac\n");
  place(1, 1);
  slash("ac");
  EXPECT_EQ(cursor().position(), (core::Position{1, 0}));
  key(sc::backspace);  // "a": searched again, first at or after the start
  EXPECT_EQ(editor->findBar().matches.size(), 2u);
  EXPECT_EQ(cursor().position(), (core::Position{0, 0}));  // wrapped: no "a" at or after (1, 1)
  key(sc::backspace);  // empty: matches gone, back at the start
  EXPECT_TRUE(editor->findBar().matches.empty());
  EXPECT_EQ(cursor().position(), (core::Position{1, 1}));
  EXPECT_EQ(editor->vimState().mode, Mode::search);
  key(sc::backspace);
  EXPECT_EQ(editor->vimState().mode, Mode::normal);
}

TEST_F(VimExTest, StarAndHash) {
  namespace search = editor::vim::search;
  auto& bar = testsupport::EditorPeer::findBar(*editor);
  // The word under the cursor, whole and case-sensitive.
  load("foo_bar2 x foo_bar2 Foo_bar2 foo_bar23");
  place(0, 3);
  search::searchWordUnderCursor(testsupport::EditorPeer::vimContext(*editor), true);
  EXPECT_EQ(bar.query.text, "foo_bar2");
  EXPECT_TRUE(bar.match_case);
  EXPECT_TRUE(bar.whole_word);
  EXPECT_EQ(bar.matches.size(), 2u);
  EXPECT_EQ(pending(), 34);
  EXPECT_EQ(editor->vimState().registers.search.text, "foo_bar2");

  // A blank stretch takes the next word right.
  load("ab    cd cd");
  place(0, 3);
  (void)commands.takeCommand();
  search::searchWordUnderCursor(testsupport::EditorPeer::vimContext(*editor), false);
  EXPECT_EQ(bar.query.text, "cd");
  EXPECT_EQ(pending(), 35);

  // A line without word characters does nothing.
  load("  ++ --");
  (void)commands.takeCommand();
  search::searchWordUnderCursor(testsupport::EditorPeer::vimContext(*editor), true);
  EXPECT_EQ(bar.query.text, "cd");
  EXPECT_FALSE(commands.command());

  // # with one match: the shell steps from it to itself.
  load("x only y");
  place(0, 3);
  bar.current_match = 5;
  search::searchWordUnderCursor(testsupport::EditorPeer::vimContext(*editor), false);
  EXPECT_EQ(bar.matches.size(), 1u);
  EXPECT_EQ(bar.current_match, 0u);
  EXPECT_EQ(pending(), 35);
}

TEST_F(VimExTest, SearchRegisterStarHashAndSteps) {
  start("x [a]bc y\nabc\n");
  driver->keys("/abc<CR>");
  EXPECT_EQ(editor->vimState().registers.search.text, "abc");
  driver->keys("<Esc>");
  EXPECT_TRUE(editor->findBar().matches.empty());  // Escape in NORMAL clears them
  place(1, 3);
  driver->keys("\"/p");
  EXPECT_EQ(buffer->line(1), "abcabc");

  // * takes the word, keeps the index and asks the shell for the next match.
  start("foo [f]oo foo");
  driver->keys("*");
  EXPECT_EQ(pending(), 34);
  EXPECT_EQ(editor->findBar().matches.size(), 3u);
  EXPECT_EQ(editor->findBar().current_match, 0u);
  (void)commands.takeCommand();
  driver->keys("#");
  EXPECT_EQ(pending(), 35);
  (void)commands.takeCommand();
  driver->keys("n");
  EXPECT_EQ(pending(), 34);
  driver->keys("N");
  EXPECT_EQ(pending(), 35);
}

}  // namespace
