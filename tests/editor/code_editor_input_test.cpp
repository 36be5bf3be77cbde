// Key and text input: auto-pairs, Return, Backspace, word moves and
// deletion, visual-row moves, Escape, the popup's keys, the find bar, the
// command chords and the vim layer's Ctrl chords.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "input/press_modifiers.h"
#include "input/key_bindings.h"
#include "editor_fixture.h"
#include "support/editor_peer.h"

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
  testsupport::EditorPeer::setCollapsedIds(*editor, {{0, 3, 17}});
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
  EXPECT_FALSE(testsupport::EditorPeer::visualGoalX(*editor));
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

// Home, End, PageUp, PageDown, Delete, Ctrl+Home and Ctrl+End through the
// live binding table: every cursor moves or deletes, Shift extends the
// selections, and each Delete undoes in one step with the cursors back.
struct BoundKeyCase {
  const char* name;
  const char* before;
  std::vector<P> cursors;             // the first may carry a selection from `anchor`
  std::optional<P> anchor;
  std::uint16_t key;
  Modifiers mods;
  const char* after;
  std::vector<P> cursors_after;
  std::optional<core::SelectionRange> selection;  // of the primary cursor afterwards
};

TEST_F(EditorTest, BoundEditorKeysTable) {
  constexpr std::uint16_t kPageUp = sc::page_up, kPageDown = sc::page_down;
  const Modifiers none{}, sh = shift(), ctrl = ctrlKey(), ctrlShift{.shift = true, .gui = true};
  // Twelve lines "l0" .. "l11" for the page moves (a page of 5 rows).
  std::string lines;
  for (int i = 0; i < 12; ++i) lines += (i ? "\nl" : "l") + std::to_string(i);
  const BoundKeyCase cases[] = {
      {"home goes to the first non-blank", "  say hi", {{0, 6}}, {}, sc::home, none, "  say hi", {{0, 2}}, {}},
      {"home again goes to column 0", "  say hi", {{0, 2}}, {}, sc::home, none, "  say hi", {{0, 0}}, {}},
      {"home from the indentation", "  say hi", {{0, 1}}, {}, sc::home, none, "  say hi", {{0, 2}}, {}},
      {"end", "  say hi\nx", {{0, 3}}, {}, sc::end, none, "  say hi\nx", {{0, 8}}, {}},
      {"end drops a selection", "abc", {{0, 1}}, P{0, 0}, sc::end, none, "abc", {{0, 3}}, {}},
      {"shift+end selects", "abc", {{0, 1}}, {}, sc::end, sh, "abc", {{0, 3}}, core::SelectionRange{0, 1, 0, 3}},
      {"shift+home extends a selection", "abc", {{0, 2}}, P{0, 1}, sc::home, sh, "abc", {{0, 0}},
       core::SelectionRange{0, 0, 0, 1}},
      {"home and end at every cursor", "ab\ncd", {{0, 1}, {1, 1}}, {}, sc::end, none, "ab\ncd", {{0, 2}, {1, 2}}, {}},
      {"ctrl+home", "ab\ncd", {{1, 1}}, {}, sc::home, ctrl, "ab\ncd", {{0, 0}}, {}},
      {"ctrl+end", "ab\ncd", {{0, 1}}, {}, sc::end, ctrl, "ab\ncd", {{1, 2}}, {}},
      {"ctrl+shift+end selects to the end", "ab\ncd", {{0, 1}}, {}, sc::end, ctrlShift, "ab\ncd", {{1, 2}},
       core::SelectionRange{0, 1, 1, 2}},
      {"ctrl+end merges every cursor", "ab\ncd", {{0, 1}, {1, 0}}, {}, sc::end, ctrl, "ab\ncd", {{1, 2}}, {}},
      {"delete a character", "abc", {{0, 1}}, {}, sc::delete_, none, "ac", {{0, 1}}, {}},
      {"delete a line break", "ab\ncd", {{0, 2}}, {}, sc::delete_, none, "abcd", {{0, 2}}, {}},
      {"delete a whole UTF-8 character", "a\xc3\xa9" "b", {{0, 1}}, {}, sc::delete_, none, "ab", {{0, 1}}, {}},
      {"delete at the very end", "ab", {{0, 2}}, {}, sc::delete_, none, "ab", {{0, 2}}, {}},
      {"delete the selection", "abcd", {{0, 3}}, P{0, 1}, sc::delete_, none, "ad", {{0, 1}}, {}},
      {"delete at every cursor", "abc\nxyz", {{0, 0}, {1, 1}}, {}, sc::delete_, none, "bc\nxz", {{0, 0}, {1, 1}},
       {}},
      {"delete next to each other", "abcd", {{0, 1}, {0, 2}}, {}, sc::delete_, none, "ad", {{0, 1}}, {}},
      {"page down", lines.c_str(), {{1, 1}}, {}, kPageDown, none, lines.c_str(), {{6, 1}}, {}},
      {"page up", lines.c_str(), {{8, 2}}, {}, kPageUp, none, lines.c_str(), {{3, 2}}, {}},
      {"page up within the first page", lines.c_str(), {{2, 2}}, {}, kPageUp, none, lines.c_str(), {{0, 0}}, {}},
      {"page down within the last page", lines.c_str(), {{9, 0}}, {}, kPageDown, none, lines.c_str(), {{11, 3}}, {}},
      {"shift+page down selects", lines.c_str(), {{0, 0}}, {}, kPageDown, sh, lines.c_str(), {{5, 0}},
       core::SelectionRange{0, 0, 5, 0}},
      {"page down at every cursor", lines.c_str(), {{0, 1}, {2, 2}}, {}, kPageDown, none, lines.c_str(),
       {{5, 1}, {7, 2}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.before);
    place(c.cursors[0].line, c.cursors[0].col);
    if (c.anchor) cursor().setAnchor(c.anchor->line, c.anchor->col);
    for (std::size_t i = 1; i < c.cursors.size(); ++i) addCursor(c.cursors[i].line, c.cursors[i].col);
    const std::vector<P> before = positions();
    editor->handleKeyDown(c.key, c.mods, 5);  // a view of five text rows
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(positions(), c.cursors_after);
    EXPECT_EQ(cursor().selectionRange(), c.selection);
    if (text() != c.before) {
      buffer->undo();
      EXPECT_EQ(text(), c.before) << "one undo step";
      if (!c.anchor) {
        EXPECT_EQ(positions(), before) << "undo puts the cursors back";
        EXPECT_FALSE(cursor().hasSelection()) << "and selects nothing";
      }
    }
  }
}

// A page move asks the shell to scroll the view by the rows it went.
TEST_F(EditorTest, PageMovesReportTheRowsToScroll) {
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "line\n";
  load(lines);
  editor->handleKeyDown(sc::page_down, {}, 8);
  EXPECT_EQ(testsupport::EditorPeer::takePageScroll(*editor), 8);
  editor->handleKeyDown(sc::page_up, {}, 8);
  EXPECT_EQ(testsupport::EditorPeer::takePageScroll(*editor), -8);
}

// The bindings are the live table's: a rebound action answers its new key
// and no longer its old one, and an unbound Delete deletes nothing.
TEST_F(EditorTest, BoundEditorKeysFollowTheLiveTable) {
  auto& table = input::KeyBindings::global;
  struct Restore {
    ~Restore() { input::KeyBindings::global.resetToDefaults(); }
  } restore;
  table.setKey(editor::vim::AppAction::line_end, input::KeySpec{.ch = 'e', .ctrl = true});  // Super+E
  table.setKey(editor::vim::AppAction::delete_forward, input::KeySpec{});
  load("abc");
  place(0, 0);
  key(sc::end);
  EXPECT_EQ(positions(), (std::vector<P>{{0, 0}}));
  key(static_cast<std::uint16_t>(sc::a + ('e' - 'a')), Modifiers{.ctrl = true});
  EXPECT_EQ(positions(), (std::vector<P>{{0, 3}}));
  key(static_cast<std::uint16_t>(sc::a + ('e' - 'a')), Modifiers{.shift = true, .ctrl = true});
  EXPECT_EQ(positions(), (std::vector<P>{{0, 3}}));
  place(0, 0);
  key(sc::delete_);
  EXPECT_EQ(text(), "abc");
}

// Vim NORMAL keeps its own meaning of the keys (Delete is x, End is $ on the
// last character), and Ctrl+Home / Ctrl+End move as gg and G do.
TEST_F(EditorTest, VimNormalKeepsItsOwnMeaningOfTheKeys) {
  config::Settings::program.vim_mode_enabled = true;
  load("abc\ndef");
  place(0, 0);
  key(sc::end);
  EXPECT_EQ(positions(), (std::vector<P>{{0, 2}}));
  key(sc::delete_);
  EXPECT_EQ(text(), "ab\ndef");
  key(sc::end, ctrlKey());
  EXPECT_EQ(cursor().line, 1u);
  EXPECT_FALSE(cursor().hasSelection());
  key(sc::home, Modifiers{.shift = true, .gui = true});
  EXPECT_EQ(positions(), (std::vector<P>{{0, 0}}));
  EXPECT_FALSE(cursor().hasSelection()) << "NORMAL mode selects nothing";
  EXPECT_EQ(editor->vimState().mode, editor::vim::Mode::normal);
}

TEST_F(EditorTest, PopupKeysWrapAndScroll) {
  load("");
  std::vector<editor::autocomplete::Item> items;
  for (int i = 0; i < 12; ++i) items.push_back({"row" + std::to_string(i), 0, 5});
  testsupport::EditorPeer::setCompletionItems(*editor, std::move(items));
  testsupport::EditorPeer::setCompletionOpen(*editor, true);
  for (int i = 0; i < 11; ++i) key(sc::tab);
  EXPECT_EQ(editor->completion().selected, 11u);
  EXPECT_EQ(editor->completion().scroll, 2u);
  key(sc::tab);  // from the last row to the first, scrolled back to the top
  EXPECT_EQ(editor->completion().selected, 0u);
  EXPECT_EQ(editor->completion().scroll, 0u);
  key(sc::up);
  EXPECT_EQ(editor->completion().selected, 11u);
  EXPECT_EQ(editor->completion().scroll, 2u);
  key(sc::escape);
  EXPECT_FALSE(editor->completion().open);
  EXPECT_EQ(text(), "");
}

TEST_F(EditorTest, FindBarTakesKeysOnlyWhileFocused) {
  load("abc");
  place(0, 3);
  testsupport::EditorPeer::findBar(*editor).open = true;
  testsupport::EditorPeer::findBar(*editor).focused = true;
  type("x");
  key(sc::backspace);
  EXPECT_EQ(text(), "abc");
  editor->unfocusFindBar();
  type("x");
  EXPECT_EQ(text(), "abcx");
  key(sc::escape);
  EXPECT_FALSE(editor->findBar().open);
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
  using editor::vim::Mode;
  // The shell's rule for a physical Ctrl chord, with vim's own chords.
  const auto editorModifiersFromKeys = [](std::uint16_t k, bool shift, bool ctrl, bool alt, bool super,
                                          std::optional<Mode> mode) {
    const input::PhysicalPress press{.scancode = k, .shift = shift, .ctrl = ctrl, .alt = alt, .super_ = super};
    if (!mode) return input::pressModifiers(press);
    return input::pressModifiers(press, [&](std::uint16_t code, input::Modifiers) {
      return editor::vim::bindsOwnControlChord(*mode, code);
    });
  };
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
  testsupport::EditorPeer::vim(*editor).mode = Mode::insert;
  load("ab");
  place(0, 2);
  type("c");
  const auto chord = [&](std::uint16_t k) {
    key(k, editorModifiersFromKeys(k, false, true, false, false, editor->vimState().mode));
  };
  chord(kR);
  EXPECT_TRUE(editor->vimState().register_paste);
  type("a");  // names the register; nothing typed
  EXPECT_FALSE(editor->vimState().register_paste);
  EXPECT_EQ(text(), "abc");
  chord(sc::z);
  EXPECT_EQ(text(), "ab");
  ASSERT_TRUE(clipboard.setText("Q"));
  chord(kV);
  EXPECT_EQ(text(), "abQ");
  // Escape leaves for NORMAL with the column on the last character; NORMAL's
  // Ctrl+R redoes.
  key(sc::escape);
  EXPECT_EQ(editor->vimState().mode, Mode::normal);
  EXPECT_EQ(cursor().col, 2u);
  chord(sc::z);
  EXPECT_EQ(text(), "ab");
  chord(kR);
  EXPECT_EQ(text(), "abQ");
  // ":" in NORMAL opens the command line; in visual it starts with the range.
  type(":");
  EXPECT_EQ(editor->vimState().mode, Mode::command);
  EXPECT_EQ(editor->vimState().commandLine(), "");
  testsupport::EditorPeer::vim(*editor).mode = Mode::visual;
  select(0, 0, 0, 1);
  type(":");
  EXPECT_EQ(editor->vimState().commandLine(), "'<,'>");
  EXPECT_EQ(editor->vimState().last_visual, (editor::vim::LineRange{0, 0}));
}

TEST_F(EditorTest, VimReplaceOverwritesAndAppends) {
  config::Settings::program.vim_mode_enabled = true;
  testsupport::EditorPeer::vim(*editor).mode = editor::vim::Mode::replace;
  load("abc");
  place(0, 1);
  type("XYZ");
  EXPECT_EQ(text(), "aXYZ");
  EXPECT_EQ(editor->vimState().replace_backup.size(), 3u);
  EXPECT_FALSE(editor->vimState().replace_backup.back());
  key(sc::escape);
  EXPECT_EQ(editor->vimState().mode, editor::vim::Mode::normal);
  EXPECT_TRUE(editor->vimState().replace_backup.empty());
}

}  // namespace
}  // namespace editortest
