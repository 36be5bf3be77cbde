// Key and text input: auto-pairs, Return, Backspace, word moves and
// deletion, visual-row moves, Escape, the popup's keys, the find bar, the
// command chords and the vim layer's Ctrl chords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.h"

namespace editortest {
namespace {

using P = core::Position;

struct PairCase {
  const char* name;
  const char* before;
  std::vector<P> cursors;
  const char* typed;
  const char* after;
  std::vector<P> cursors_after;
};

TEST_F(EditorTest, AutoPairsTable) {
  const PairCase cases[] = {
      {"paren pair", "", {{0, 0}}, "(", "()", {{0, 1}}},
      {"paren steps over", "", {{0, 0}}, "()", "()", {{0, 2}}},
      {"quote after a letter", "a", {{0, 1}}, "\"", "a\"", {{0, 2}}},
      {"quote after a space", "a ", {{0, 2}}, "\"", "a \"\"", {{0, 3}}},
      {"closing without partner", "x", {{0, 1}}, "]", "x]", {{0, 2}}},
      {"two cursors: quote single", "ab\ncd", {{0, 1}, {1, 1}}, "\"", "a\"b\nc\"d", {{0, 2}, {1, 2}}},
      {"two cursors: brace pair", "ab\ncd", {{0, 1}, {1, 1}}, "{", "a{}b\nc{}d", {{0, 2}, {1, 2}}},
      {"two cursors on one line", "ab", {{0, 0}, {0, 2}}, "(", "()ab()", {{0, 1}, {0, 5}}},
      {"two cursors step over", "()\n()", {{0, 1}, {1, 1}}, ")", "()\n()", {{0, 2}, {1, 2}}},
  };
  for (const auto& c : cases) {
    load(c.before);
    place(c.cursors[0].line, c.cursors[0].col);
    for (std::size_t i = 1; i < c.cursors.size(); ++i) addCursor(c.cursors[i].line, c.cursors[i].col);
    type(c.typed);
    EXPECT_EQ(text(), c.after) << c.name;
    EXPECT_EQ(positions(), c.cursors_after) << c.name;
  }
}

TEST_F(EditorTest, TypedCharacterWrapsOrReplacesTheSelection) {
  load("say hi now");
  select(0, 4, 0, 6);
  type("(");
  EXPECT_EQ(text(), "say (hi) now");
  buffer->undo();
  EXPECT_EQ(text(), "say hi now");
  select(0, 6, 0, 4);
  type("x");
  EXPECT_EQ(text(), "say x now");
  buffer->undo();
  EXPECT_EQ(text(), "say hi now");
}

TEST_F(EditorTest, ReturnKeepsIndentation) {
  struct Case {
    const char* before;
    P at;
    const char* after;
  } cases[] = {
      {"    if x {", {0, 10}, "    if x {\n        "},
      {"    if x {  ", {0, 12}, "    if x {  \n        "},
      {"    say", {0, 7}, "    say\n    "},
      {"    say", {0, 2}, "  \n    say"},  // inside the indentation: only the two spaces before it are copied
      {"\tx", {0, 2}, "\tx\n\t"},
  };
  for (const auto& c : cases) {
    load(c.before);
    place(c.at.line, c.at.col);
    key(sc::return_);
    EXPECT_EQ(text(), c.after) << c.before;
    buffer->undo();
    EXPECT_EQ(text(), c.before) << "one undo step";
  }
  // Several cursors: each line keeps its own indentation.
  load("  a\n    b");
  place(0, 3);
  addCursor(1, 5);
  key(sc::return_);
  EXPECT_EQ(text(), "  a\n  \n    b\n    ");
  EXPECT_EQ(positions(), (std::vector<P>{{1, 2}, {3, 4}}));
}

TEST_F(EditorTest, BackspaceVariants) {
  struct Case {
    const char* name;
    const char* before;
    P at;
    const char* after;
    P cursor;
  } cases[] = {
      {"plain", "abc", {0, 2}, "ac", {0, 1}},
      {"joins lines", "ab\ncd", {1, 0}, "abcd", {0, 2}},
      {"auto-closed pair", "f()", {0, 2}, "f", {0, 1}},
      {"to the previous tab stop", "      x", {0, 6}, "    x", {0, 4}},
      {"whole UTF-8 sequence", "a\xC3\xA9", {0, 3}, "a", {0, 1}},
  };
  for (const auto& c : cases) {
    load(c.before);
    place(c.at.line, c.at.col);
    key(sc::backspace);
    EXPECT_EQ(text(), c.after) << c.name;
    EXPECT_EQ(cursor().position(), c.cursor) << c.name;
  }
  // Two cursors: one character before each, and one undo restores both.
  load("abc\ndef");
  place(0, 2);
  addCursor(1, 3);
  key(sc::backspace);
  EXPECT_EQ(text(), "ac\nde");
  buffer->undo();
  EXPECT_EQ(text(), "abc\ndef");
  EXPECT_EQ(positions(), (std::vector<P>{{0, 2}, {1, 3}}));
}

TEST_F(EditorTest, WordDeletionWithAltOrSuper) {
  struct Case {
    const char* before;
    P at;
    Modifiers mods;
    const char* after;
  } cases[] = {
      {"say hello  ", {0, 11}, alt(), "say "},
      {"call(x)", {0, 7}, {.ctrl = true}, "call(x"},
      {"ab\ncd", {1, 0}, alt(), "abcd"},
      {"a.b", {0, 2}, alt(), "ab"},
  };
  for (const auto& c : cases) {
    load(c.before);
    place(c.at.line, c.at.col);
    key(sc::backspace, c.mods);
    EXPECT_EQ(text(), c.after) << c.before;
  }
}

TEST_F(EditorTest, ArrowsByCharacterAndWordWithTheIdSnap) {
  load("say hello.world");
  place(0, 0);
  key(sc::right, alt());
  EXPECT_EQ(cursor().position(), (P{0, 4}));
  key(sc::right, Modifiers{.shift = true, .alt = true});
  EXPECT_EQ(cursor().position(), (P{0, 9}));
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{0, 4, 0, 9}));
  key(sc::left);
  EXPECT_FALSE(cursor().hasSelection());
  EXPECT_EQ(cursor().position(), (P{0, 8}));
  key(sc::left, alt());
  EXPECT_EQ(cursor().position(), (P{0, 4}));
  // Two cursors move by words on their own lines.
  load("ab cd\nef gh");
  place(0, 0);
  addCursor(1, 0);
  key(sc::right, alt());
  EXPECT_EQ(positions(), (std::vector<P>{{0, 3}, {1, 3}}));
  // Moving into a collapsed ID snaps to its start while skipping is on.
  config::Settings::program.skip_collapsed_ids = true;
  load("x #ABCDEFGH-ABCDEFGH");
  editor->collapsed_ids = {{0, 3, 17}};
  place(0, 3);
  key(sc::right);  // started inside (at its start): no snap
  EXPECT_EQ(cursor().position(), (P{0, 4}));
}

TEST_F(EditorTest, UpAndDownKeepTheHorizontalPosition) {
  load("\tabc\nx\n12345678");
  place(0, 2);  // x = 5 cells (tab of 4, then "a")
  key(sc::down);
  EXPECT_EQ(cursor().position(), (P{1, 1}));
  key(sc::down);
  EXPECT_EQ(cursor().position(), (P{2, 5}));
  key(sc::up);
  key(sc::up);
  EXPECT_EQ(cursor().position(), (P{0, 2}));
  // Left forgets the position.
  key(sc::down);
  key(sc::left);
  EXPECT_FALSE(editor->visual_goal_x);
  // Shift+Down selects.
  place(0, 0);
  key(sc::down, shift());
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{0, 0, 1, 0}));
}

TEST_F(EditorTest, EscapeCollapsesOnlySeveralCursors) {
  load("abc\ndef");
  select(0, 0, 0, 2);
  key(sc::escape);
  EXPECT_TRUE(cursor().hasSelection());
  select(0, 0, 0, 2);
  addCursor(1, 1);
  key(sc::escape);
  EXPECT_EQ(positions(), (std::vector<P>{{0, 2}}));
  EXPECT_FALSE(cursor().hasSelection());
}

// Home, End, PageUp, PageDown and Delete belong to the shell's key bindings:
// the editor gives them no effect of its own, whatever the modifiers, with one
// cursor or several, beyond the tail (the goal x forgotten, the popup closed).
TEST_F(EditorTest, KeysLeftToTheShellOnlyRunTheTail) {
  constexpr std::uint16_t kPageUp = 75, kPageDown = 78;
  for (const std::uint16_t k : {sc::home, sc::end, kPageUp, kPageDown, sc::delete_}) {
    for (const Modifiers mods : {Modifiers{}, shift(), ctrlKey(), Modifiers{.shift = true, .gui = true}}) {
      SCOPED_TRACE(testing::Message() << "key " << k << " shift " << mods.shift << " ctrl " << mods.gui);
      load("one two\nthree");
      select(0, 1, 0, 3);
      addCursor(1, 2);
      editor->visual_goal_x = 40.0f;
      editor->completion_items.push_back({"three", 0, 5});
      editor->completion_open = true;
      key(k, mods);
      EXPECT_EQ(text(), "one two\nthree");
      EXPECT_EQ(positions(), (std::vector<P>{{0, 3}, {1, 2}}));
      EXPECT_EQ(*buffer->cursors.cursors[0].selectionRange(), (core::SelectionRange{0, 1, 0, 3}));
      EXPECT_FALSE(buffer->cursors.cursors[1].hasSelection());
      EXPECT_FALSE(editor->visual_goal_x);
      if (k != sc::delete_) {
        EXPECT_FALSE(editor->completion_open);
      }
    }
  }
}

TEST_F(EditorTest, PopupKeysWrapAndScroll) {
  load("");
  for (int i = 0; i < 12; ++i) editor->completion_items.push_back({"row" + std::to_string(i), 0, 5});
  editor->completion_open = true;
  for (int i = 0; i < 11; ++i) key(sc::tab);
  EXPECT_EQ(editor->completion_selected, 11u);
  EXPECT_EQ(editor->completion_scroll, 2u);
  key(sc::tab);  // from the last row to the first, scrolled back to the top
  EXPECT_EQ(editor->completion_selected, 0u);
  EXPECT_EQ(editor->completion_scroll, 0u);
  key(sc::up);
  EXPECT_EQ(editor->completion_selected, 11u);
  EXPECT_EQ(editor->completion_scroll, 2u);
  key(sc::escape);
  EXPECT_FALSE(editor->completion_open);
  EXPECT_EQ(text(), "");
}

TEST_F(EditorTest, FindBarTakesKeysOnlyWhileFocused) {
  load("abc");
  place(0, 3);
  editor->find_bar.open = true;
  editor->find_bar.focused = true;
  type("x");
  key(sc::backspace);
  EXPECT_EQ(text(), "abc");
  editor->find_bar.focused = false;
  type("x");
  EXPECT_EQ(text(), "abcx");
  key(sc::escape);
  EXPECT_FALSE(editor->find_bar.open);
}

TEST_F(EditorTest, CommandChords) {
  load("  one\ntwo");
  key(sc::a, ctrlKey());
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{0, 0, 1, 3}));
  select(0, 2, 0, 5);
  key(kC, ctrlKey());
  EXPECT_EQ(clipboard.text(), "one");
  key(kX, ctrlKey());
  EXPECT_EQ(text(), "  \ntwo");
  // A multi-line paste takes the cursor's indentation.
  ASSERT_TRUE(clipboard.setText("a\nb"));
  key(kV, ctrlKey());
  EXPECT_EQ(text(), "  a\n  b\ntwo");
  key(sc::z, ctrlKey());
  EXPECT_EQ(text(), "  \ntwo");
  key(sc::z, Modifiers{.shift = true, .gui = true});
  EXPECT_EQ(text(), "  a\n  b\ntwo");
  key(sc::z, ctrlKey());
  key(kY, ctrlKey());
  EXPECT_EQ(text(), "  a\n  b\ntwo");
  // Without the command modifier a letter key does nothing (its text comes apart).
  key(sc::a);
  EXPECT_EQ(text(), "  a\n  b\ntwo");
}

TEST_F(EditorTest, ReadOnlyBufferMovesButDoesNotChange) {
  load("abc");
  buffer->read_only = true;
  place(0, 3);
  type("x");
  key(sc::backspace);
  key(sc::return_);
  key(sc::backspace, alt());
  EXPECT_EQ(text(), "abc");
  key(sc::left);
  EXPECT_EQ(cursor().position(), (P{0, 2}));
}

TEST_F(EditorTest, VimControlChordsByMode) {
  using editor::vim::editorModifiersFromKeys;
  using editor::vim::Mode;
  // Ctrl+R reaches the vim layer as Control in INSERT and NORMAL; Ctrl+S stays
  // the command modifier; with vim off Ctrl+R stays Ctrl+R (Replace).
  const auto ctrlR_insert = editorModifiersFromKeys(kR, false, true, false, false, Mode::insert);
  EXPECT_TRUE(ctrlR_insert.ctrl);
  EXPECT_FALSE(ctrlR_insert.gui);
  EXPECT_TRUE(editorModifiersFromKeys(kR, false, true, false, false, Mode::normal).ctrl);
  EXPECT_TRUE(editorModifiersFromKeys(kS, false, true, false, false, Mode::normal).gui);
  EXPECT_FALSE(editorModifiersFromKeys(kS, false, true, false, false, Mode::normal).ctrl);
  EXPECT_TRUE(editorModifiersFromKeys(kR, false, true, false, false, std::nullopt).gui);
  EXPECT_TRUE(editorModifiersFromKeys(kR, false, true, false, false, Mode::command).gui);

  // In INSERT: Ctrl+R sets the register prefix, Ctrl+Z undoes, Ctrl+V pastes.
  config::Settings::program.vim_mode_enabled = true;
  editor->vim.mode = Mode::insert;
  load("ab");
  place(0, 2);
  type("c");
  const auto chord = [&](std::uint16_t k) {
    key(k, editorModifiersFromKeys(k, false, true, false, false, editor->vim.mode));
  };
  chord(kR);
  EXPECT_TRUE(editor->vim.register_paste);
  type("a");  // names the register; nothing typed
  EXPECT_FALSE(editor->vim.register_paste);
  EXPECT_EQ(text(), "abc");
  chord(sc::z);
  EXPECT_EQ(text(), "ab");
  ASSERT_TRUE(clipboard.setText("Q"));
  chord(kV);
  EXPECT_EQ(text(), "abQ");
  // Escape leaves for NORMAL with the column on the last character; NORMAL's
  // Ctrl+R redoes.
  key(sc::escape);
  EXPECT_EQ(editor->vim.mode, Mode::normal);
  EXPECT_EQ(cursor().col, 2u);
  chord(sc::z);
  EXPECT_EQ(text(), "ab");
  chord(kR);
  EXPECT_EQ(text(), "abQ");
  // ":" in NORMAL opens the command line; in visual it starts with the range.
  type(":");
  EXPECT_EQ(editor->vim.mode, Mode::command);
  EXPECT_EQ(editor->vim.commandLine(), "");
  editor->vim.mode = Mode::visual;
  select(0, 0, 0, 1);
  type(":");
  EXPECT_EQ(editor->vim.commandLine(), "'<,'>");
  EXPECT_EQ(editor->vim.last_visual, (editor::vim::LineRange{0, 0}));
}

TEST_F(EditorTest, VimReplaceOverwritesAndAppends) {
  config::Settings::program.vim_mode_enabled = true;
  editor->vim.mode = editor::vim::Mode::replace;
  load("abc");
  place(0, 1);
  type("XYZ");
  EXPECT_EQ(text(), "aXYZ");
  EXPECT_EQ(editor->vim.replace_backup.size(), 3u);
  EXPECT_FALSE(editor->vim.replace_backup.back());
  key(sc::escape);
  EXPECT_EQ(editor->vim.mode, editor::vim::Mode::normal);
  EXPECT_TRUE(editor->vim.replace_backup.empty());
}

}  // namespace
}  // namespace editortest
