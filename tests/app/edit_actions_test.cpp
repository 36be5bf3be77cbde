// The Edit, Help and application actions through the application object, and
// the line edits behind them on a bare buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "app/actions_impl.h"
#include "app/app_fixture.h"
#include "editor/edit_lines.h"
#include "config/builtin_docs.h"
#include "config/project.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace {

using apptest::LoggedAppTest;
namespace el = editor::edit_lines;
namespace act = app::actions;
using testsupport::peer;

// A buffer loaded with `text`, the primary cursor at `cursor`, selecting from
// `anchor` when given.
struct Loaded {
  core::TextBuffer buffer;
  // The test names a cursor and, where there is a selection, its other end; the anchor may lie
  // before or after the cursor. A failed load is recorded with EXPECT because gtest's fatal ASSERT
  // macros do not compile in a constructor.
  Loaded(std::string_view text, core::Position cursor, std::optional<core::Position> anchor = std::nullopt) {
    EXPECT_TRUE(buffer.load(text));
    // The whole cursor is replaced here, which would drop an anchor set earlier, so the anchor
    // goes on afterwards.
    buffer.primary() = core::Cursor::at(cursor.line, cursor.col);
    if (anchor) buffer.primary().setAnchor(anchor->line, anchor->col);
  }
};

// --- toggle comment -------------------------------------------------------------------

TEST(ToggleComment, AddsAtTheLeastIndentRemovesOneLevelAndSkipsBlankLines) {
  struct Case {
    const char* name;
    std::string_view text;
    core::Position cursor;
    std::optional<core::Position> anchor;
    std::string_view expected;
    core::Position cursorAfter;
  };
  const Case cases[] = {
      {"single line", "say\nnext", {0, 1}, {}, "// say\nnext", {0, 4}},
      {"indented block at its least indent, blank lines untouched", "    a\n\n  b\n   \n      c", {4, 0}, {{0, 2}},
       "  //   a\n\n  // b\n   \n  //     c", {4, 3}},
      {"a mix comments every line at the least indent, twice where commented", "// a\nb\n  // c", {2, 5}, {{0, 0}},
       "// // a\n// b\n//   // c", {2, 8}},
      {"all commented: one level off, cursor 3 left", "// // a\n  // b", {1, 6}, {{0, 0}}, "// a\n  b", {1, 3}},
      {"cursor left of the marker stops at 0", "// a", {0, 1}, {}, "a", {0, 0}},
      {"a line that is only \"//\" is not commented", "//", {0, 2}, {}, "// //", {0, 5}},
      {"a selection ending at column 0 takes that line", "a\nb\nc", {2, 0}, {{0, 0}}, "// a\n// b\n// c", {2, 3}},
      {"a selection end past the last line is cut", "a\nb", {7, 0}, {{1, 0}}, "a\n// b", {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(c.text, c.cursor, c.anchor);
    // The toggle starts with a nonzero undo group already in the history, and the single undo
    // below must still take back the edits of all the lines together.
    l.buffer.history.group = 5;
    el::toggleComment(l.buffer);
    EXPECT_EQ(l.buffer.text(), c.expected);
    EXPECT_EQ(l.buffer.primary().position(), c.cursorAfter);
    EXPECT_FALSE(l.buffer.primary().hasSelection());
    // One undo step restores the text.
    l.buffer.undo();
    EXPECT_EQ(l.buffer.text(), c.text);
  }
}

TEST(ToggleComment, TwiceRestoresAndReadOnlyOnlyMovesTheCursor) {
  Loaded l("  a\n\n  b", {2, 3}, core::Position{0, 0});
  el::toggleComment(l.buffer);
  l.buffer.primary().setAnchor(0, 0);
  el::toggleComment(l.buffer);
  EXPECT_EQ(l.buffer.text(), "  a\n\n  b");

  Loaded ro("a", {0, 0});
  ro.buffer.read_only = true;
  el::toggleComment(ro.buffer);
  EXPECT_EQ(ro.buffer.text(), "a");
  // A read-only toggle must leave no undo step behind, since undoing it would have nothing to
  // restore.
  EXPECT_TRUE(ro.buffer.history.undo_stack.empty());
  // Adding moves the cursor 3 to the right, from 0 to 3, but "a" was not changed and has one
  // character, so the column is cut to 1.
  EXPECT_EQ(ro.buffer.primary().col, 1u);  // moved as after adding, within the line
  EXPECT_EQ(ro.buffer.history.group, 0u);
}

// --- move lines -----------------------------------------------------------------------

TEST(MoveLines, SwapsTheBlockWithItsNeighbour) {
  struct Case {
    const char* name;
    std::string_view text;
    core::Position cursor;
    std::optional<core::Position> anchor;
    bool down;
    bool moved;
    std::string_view expected;
    core::Position cursorAfter;
    // Empty when no selection is expected after the call, which is the case for moves made without
    // one.
    std::optional<core::Position> anchorAfter;
  };
  const Case cases[] = {
      {"one line down keeps its column", "ab\ncd\nef", {0, 2}, {}, true, true, "cd\nab\nef", {1, 2}, {}},
      {"column clamped on a shorter line", "abcd\nx\ny", {1, 1}, {}, false, true, "x\nabcd\ny", {0, 1}, {}},
      {"the last line up leaves no empty line", "a\nb\nc", {2, 1}, {}, false, true, "a\nc\nb", {1, 1}, {}},
      {"the first line up does nothing", "a\nb", {0, 0}, {}, false, false, "a\nb", {0, 0}, {}},
      {"the last line down does nothing", "a\nb", {1, 0}, {}, true, false, "a\nb", {1, 0}, {}},
      {"one line does nothing", "a", {0, 0}, {}, true, false, "a", {0, 0}, {}},
      {"a selection ending at column 0 moves that line too", "a\nb\nc\nd", {2, 0}, {{0, 1}}, true, true,
       "d\na\nb\nc", {3, 1}, {{1, 0}}},
      {"a selection moved up is selected whole", "a\nbb\ncc\nd", {1, 1}, {{2, 1}}, false, true, "bb\ncc\na\nd", {1, 2},
       {{0, 0}}},
      {"a block at the end moved up", "a\nb\nc", {1, 0}, {{2, 1}}, false, true, "b\nc\na", {1, 1}, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(c.text, c.cursor, c.anchor);
    EXPECT_EQ(el::moveLines(l.buffer, c.down), c.moved);
    EXPECT_EQ(l.buffer.text(), c.expected);
    EXPECT_EQ(l.buffer.primary().position(), c.cursorAfter);
    const core::Cursor& p = l.buffer.primary();
    if (c.anchorAfter) {
      // The two anchor optionals are dereferenced next, so a missing selection has to end the test
      // here.
      ASSERT_TRUE(p.hasSelection());
      EXPECT_EQ((core::Position{*p.anchor_line, *p.anchor_col}), *c.anchorAfter);
    } else {
      EXPECT_FALSE(p.hasSelection());
    }
    if (c.moved) {
      l.buffer.undo();
      EXPECT_EQ(l.buffer.text(), c.text);
    }
  }
}

TEST(MoveLines, ReadOnlyDoesNothing) {
  Loaded l("a\nb", {0, 0});
  l.buffer.read_only = true;
  EXPECT_FALSE(el::moveLines(l.buffer, true));
  EXPECT_EQ(l.buffer.text(), "a\nb");
}

// A shut fold is one row to the line commands: it moves, is passed, is
// copied and is commented whole.
TEST(MoveLines, AClosedFoldMovesAndIsPassedWhole) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<core::Fold> folds;
    core::Position cursor;
    std::optional<core::Position> anchor;
    bool down;
    // Empty when the move is refused. Otherwise first and last are the block's lines before the
    // move, and span is how many lines it passes.
    std::optional<el::LinesMoved> moved;
    std::string_view expected;
    core::Position cursorAfter;
  };
  // The lines are 0 to 2 for the "h" block, 3 for "x" and 4 to 6 for the "k" block; the folds and
  // expected moves below use these numbers.
  constexpr std::string_view kTwo = "h {\na\n}\nx\nk {\nb\n}";
  const Case cases[] = {
      {"a folded block down past a line", kTwo, {{0, 2}, {4, 6}}, {0, 1}, {}, true, el::LinesMoved{0, 2, 1, true},
       "x\nh {\na\n}\nk {\nb\n}", {1, 1}},
      {"a line down past a folded block", kTwo, {{0, 2}, {4, 6}}, {3, 1}, {}, true, el::LinesMoved{3, 3, 3, true},
       "h {\na\n}\nk {\nb\n}\nx", {6, 1}},
      {"a folded block up past a folded block", "h {\na\n}\nk {\nb\n}\nx", {{0, 2}, {3, 5}}, {3, 2}, {}, false,
       el::LinesMoved{3, 5, 3, false}, "k {\nb\n}\nh {\na\n}\nx", {0, 2}},
      {"a selection ending on a folded header takes the fold", kTwo, {{0, 2}, {4, 6}}, {4, 1}, {{3, 0}}, false,
       el::LinesMoved{3, 6, 3, false}, "x\nk {\nb\n}\nh {\na\n}", {3, 1}},
      {"a folded block at the end does not move down", kTwo, {{0, 2}, {4, 6}}, {4, 0}, {}, true, std::nullopt, kTwo,
       {4, 0}},
      {"an open block moves line by line", kTwo, {}, {0, 1}, {}, true, el::LinesMoved{0, 0, 1, true},
       "a\nh {\n}\nx\nk {\nb\n}", {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(c.text, c.cursor, c.anchor);
    // The folds are kept in this map and not in the buffer, so the line commands learn of them
    // through the pointer they are given. It is built from the loaded lines, hence after the load.
    core::WrapMap folds;
    folds.recompute(l.buffer.lines(), 1000, 10);
    for (const core::Fold& f : c.folds) folds.foldRegion(f.start, f.end, l.buffer.lines());
    const auto moved = el::moveLines(l.buffer, c.down, &folds);
    // Both optionals are dereferenced below after a look at one of them, so a mismatch must stop
    // the test here.
    ASSERT_EQ(moved.has_value(), c.moved.has_value());
    EXPECT_EQ(l.buffer.text(), c.expected);
    EXPECT_EQ(l.buffer.primary().position(), c.cursorAfter);
    // A refused move has had its text and cursor checked by now; the remaining checks need the
    // line numbers of a real move.
    if (!moved) continue;
    EXPECT_EQ((std::tuple{moved->first, moved->last, moved->span, moved->down}),
              (std::tuple{c.moved->first, c.moved->last, c.moved->span, c.moved->down}));
    // Every line of the text before went where lineAfter says.
    const Loaded before(c.text, {0, 0});
    for (std::size_t line = 0; line < before.buffer.lineCount(); ++line) {
      EXPECT_EQ(l.buffer.line(moved->lineAfter(line)), before.buffer.line(line)) << "line " << line;
    }
    l.buffer.undo();
    EXPECT_EQ(l.buffer.text(), c.text);
  }
}

TEST(DuplicateLines, CopiesAClosedFoldWholeAndCommentsItWhole) {
  constexpr std::string_view kText = "h {\na\n}\nx";
  struct Case {
    const char* name;
    core::Position cursor;
    std::string_view duplicated;
    core::Position cursorAfter;
    std::string_view commented;
  };
  const Case cases[] = {
      {"on the folded header", {0, 2}, "h {\na\n}\nh {\na\n}\nx", {3, 2}, "// h {\n// a\n// }\nx"},
      {"on the line after", {3, 1}, "h {\na\n}\nx\nx", {4, 1}, "h {\na\n}\n// x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(kText, c.cursor);
    core::WrapMap folds;
    folds.recompute(l.buffer.lines(), 1000, 10);
    folds.foldRegion(0, 2, l.buffer.lines());
    el::toggleComment(l.buffer, &folds);
    EXPECT_EQ(l.buffer.text(), c.commented);
    l.buffer.undo();
    // The toggle moved the cursor, so it is put back by hand; the duplicate then starts from the
    // case's own position whatever the undo leaves.
    l.buffer.primary() = core::Cursor::at(c.cursor.line, c.cursor.col);
    ASSERT_TRUE(el::duplicateLines(l.buffer, &folds));
    EXPECT_EQ(l.buffer.text(), c.duplicated);
    EXPECT_EQ(l.buffer.primary().position(), c.cursorAfter);
    l.buffer.undo();
    EXPECT_EQ(l.buffer.text(), kText);
  }
}

// --- paste and select all ---------------------------------------------------------------

TEST(PasteText, ReplacesTheSelectionDropsCarriageReturnsAndKeepsOtherCursorsOnTheirText) {
  Loaded l("one two\nthree", {0, 7}, core::Position{0, 4});
  l.buffer.cursors.cursors.push_back(core::Cursor::at(1, 2));
  // "two" is selected and gives way to the pasted text. Both carriage returns go, the one before
  // the newline and the lone one between "x" and "y", so what goes in is "2\nxy" and the primary
  // cursor ends after "xy".
  ASSERT_TRUE(el::pasteText(l.buffer, "2\r\nx\ry"));
  EXPECT_EQ(l.buffer.text(), "one 2\nxy\nthree");
  EXPECT_EQ(l.buffer.primary().position(), (core::Position{1, 2}));
  EXPECT_FALSE(l.buffer.primary().hasSelection());
  // The other cursor stays between "th" and "ree", now on the line below.
  ASSERT_EQ(l.buffer.cursors.cursors.size(), 2u);
  // Its old position {1, 2} is where the primary cursor now stands, so a cursor left unshifted
  // would sit on top of the primary one.
  EXPECT_EQ(l.buffer.cursors.cursors[1].position(), (core::Position{2, 2}));
  l.buffer.undo();
  EXPECT_EQ(l.buffer.text(), "one two\nthree");
}

TEST(SelectAll, LeavesOneCursorSelectingEverything) {
  Loaded l("ab\ncde", {0, 1});
  l.buffer.cursors.cursors.push_back(core::Cursor::at(1, 1));
  l.buffer.cursors.search_text = "ab";
  // An arbitrary goal column that the selection's own end column, 3, cannot be mistaken for.
  l.buffer.primary().goal_col = 4;
  el::selectAll(l.buffer);
  const core::Cursor& p = l.buffer.primary();
  EXPECT_EQ(p.selectionRange(), (core::SelectionRange{0, 0, 1, 3}));
  EXPECT_EQ(p.goal_col, 4u);
  EXPECT_EQ(l.buffer.cursors.size(), 1u);
  EXPECT_FALSE(l.buffer.cursors.search_text);
  // Selecting is not an edit, so it must not add an undo step.
  EXPECT_TRUE(l.buffer.history.undo_stack.empty());
}

// --- through the application ---------------------------------------------------------------

class EditActionsTest : public LoggedAppTest {
 protected:
  std::string open(const std::string& name, const std::string& text) {
    testsupport::writeAll(project / name, text);
    // EXPECT because this function returns a value, and gtest's ASSERT macros need a void one.
    EXPECT_TRUE(peer(app).documents.open(project / name));
    return project / name;
  }
  // Asked of the editor at each call, so after a tab switch the tests work on the buffer shown
  // then and hold no reference to an earlier one.
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  // Typing just before an action: its own undo group, as the editor records it.
  void typeAt(std::size_t line, std::size_t col, std::string_view text) {
    buffer().primary() = core::Cursor::at(line, col);
    // The group ends when this function returns, before the action under test begins, so that the
    // action's undo step stays apart from the typing.
    core::UndoGroup group(buffer());
    ASSERT_TRUE(buffer().insertText(text));
  }
  // The cursor ends up at `to`. As in Loaded, it is placed before the anchor because the
  // assignment replaces the whole cursor.
  void select(core::Position from, core::Position to) {
    buffer().primary() = core::Cursor::at(to.line, to.col);
    buffer().primary().setAnchor(from.line, from.col);
  }
  platform::MemoryClipboard& clipboard() { return host->memory_clipboard; }
};

TEST_F(EditActionsTest, EachActionUndoesInOneStepWithoutTheTypingBeforeIt) {
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  // These run on "xone\ntwo\nthree", after the typed "x". Paste and cut use selections that span
  // lines, and paste both removes and inserts, so several changes have to come back with one undo.
  const Case cases[] = {
      {"paste", [this] {
         ASSERT_TRUE(clipboard().setText("P1\nP2\n"));
         select({1, 0}, {2, 1});
         act::paste(*app);
       }},
      {"cut", [this] {
         // The typed "x" holds column 0, so a selection from column 1 begins at "one"; ending at
         // {2, 1} it takes the "t" of "three".
         select({0, 1}, {2, 1});
         act::cut(*app);
         EXPECT_EQ(clipboard().text(), "one\ntwo\nt");
       }},
      {"move lines (command 29)", [this] {
         select({0, 0}, {1, 1});
         app->runCommand(input::Command::moveLinesDown);
       }},
      {"toggle comment (command 18)", [this] {
         select({0, 0}, {2, 0});
         app->runCommand(input::Command::toggleComment);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open("a.qorl", "one\ntwo\nthree");
    typeAt(0, 0, "x");
    const std::string typed = buffer().text();
    c.act();
    EXPECT_NE(buffer().text(), typed);
    // The first undo may take back the action alone and the second the typing alone. Had the two
    // shared a group, the first would already give "one\ntwo\nthree".
    act::undo(*app);
    EXPECT_EQ(buffer().text(), typed);
    act::undo(*app);
    EXPECT_EQ(buffer().text(), "one\ntwo\nthree");
    act::redo(*app);
    EXPECT_EQ(buffer().text(), typed);
    // The redo leaves the tab modified, and an ordinary close would ask about it. Closing it by
    // force lets the next case open the same name again, with the file rewritten.
    peer(app).documents.forceClose(0);
  }
}

// With several cursors, the edits made at the primary cursor alone (Ctrl+V,
// cut, duplicate, move and comment lines) leave every other cursor on its own
// text, the way the keys reach them: a letter typed next goes in beside each
// cursor where the writer put it, not on whatever text took its old line and
// column.
TEST_F(EditActionsTest, PrimaryCursorEditsLeaveTheOtherCursorsOnTheirText) {
  struct Case {
    const char* name;
    bool select;  // the primary cursor selects "aa" on the first line
    std::function<void()> act;
    const char* want;  // after typing q
  };
  const Case cases[] = {
      {"Ctrl+V", true, [this] { key("ctrl+v"); }, "ax\ny\nzqa\nbqb\ncccccqc\ndq"},
      {"Ctrl+X", true, [this] { key("ctrl+x"); }, "aqa\nbqb\ncccccqc\ndq"},
      {"Edit menu cut", true, [this] { act::cut(*app); }, "aqa\nbqb\ncccccqc\ndq"},
      {"Ctrl+Shift+D", false, [this] { key("ctrl+shift+d"); }, "aaaa\naaaqa\nbqb\ncccccqc\ndq"},
      {"Alt+Down", false, [this] { key("alt+down"); }, "bqb\naaaqa\ncccccqc\ndq"},
      {"toggle comment", true, [this] { app->runCommand(input::Command::toggleComment); },
       "// aaaqa\nbqb\ncccccqc\ndq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open("m.qorl", "aaaa\nbb\ncccccc\nd");
    frame();
    // Set again for each case because the cuts put their own text on the clipboard.
    ASSERT_TRUE(clipboard().setText("x\ny\nz"));
    if (c.select) {
      select({0, 1}, {0, 3});
    } else {
      buffer().primary() = core::Cursor::at(0, 3);
    }
    // One more cursor on each line below the primary one: inside "bb", before the last "c" and
    // after "d".
    buffer().cursors.addCursorFull(core::Cursor::at(1, 1));
    buffer().cursors.addCursorFull(core::Cursor::at(2, 5));
    buffer().cursors.addCursorFull(core::Cursor::at(3, 1));
    c.act();
    // A key press waits for the next frame, so the edit has not happened before this; the cases
    // that call an action directly do not need it.
    frame();
    for (const core::Cursor& cur : buffer().cursors.cursors) {
      // The line number is used as an index just below, so one past the end must stop the test
      // before the read.
      ASSERT_LT(cur.line, buffer().lineCount());
      EXPECT_LE(cur.col, buffer().line(cur.line).size()) << "a cursor past its line's end on line " << cur.line;
    }
    pressAsTyped("q");
    frame();
    EXPECT_EQ(buffer().text(), c.want);
    // Still four: no two cursors may have met and been merged during the edit.
    EXPECT_EQ(buffer().cursors.size(), 4u);
    peer(app).documents.forceClose(0);
  }
}

TEST_F(EditActionsTest, ClipboardActionsNeedASelectionAndText) {
  open("a.qorl", "alpha\nbeta");
  clipboard().setText("kept");
  buffer().primary() = core::Cursor::at(0, 2);
  act::copy(*app);
  act::cut(*app);
  EXPECT_EQ(clipboard().text(), "kept");
  // The one write is this test's own setText. The count would also show a copy that wrote the same
  // text back, which the comparison above could not.
  EXPECT_EQ(clipboard().writes(), 1);
  EXPECT_EQ(buffer().text(), "alpha\nbeta");

  select({0, 3}, {1, 2});
  act::copy(*app);
  EXPECT_EQ(clipboard().text(), "ha\nbe");
  EXPECT_EQ(buffer().text(), "alpha\nbeta");

  // An empty clipboard inserts nothing and records nothing.
  clipboard().setText("");
  const std::size_t edits = buffer().history.undo_stack.size();
  act::paste(*app);
  EXPECT_EQ(buffer().text(), "alpha\nbeta");
  EXPECT_EQ(buffer().history.undo_stack.size(), edits);

  // Without a tab nothing happens (the scratch buffer is not edited).
  peer(app).documents.forceClose(0);
  // The clipboard has text this time, so an unchanged buffer is due to the missing tab and not to
  // an empty paste.
  clipboard().setText("zz");
  act::paste(*app);
  act::selectAll(*app);
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "");
  EXPECT_FALSE(peer(app).code_editor->buffer().primary().hasSelection());
}

TEST_F(EditActionsTest, SelectAllThroughTheMenuLeavesOneCursor) {
  open("a.qorl", "ab\ncd\nef");
  buffer().cursors.cursors.push_back(core::Cursor::at(2, 1));
  act::selectAll(*app);  // the menu row's forwarder
  EXPECT_EQ(buffer().primary().selectionRange(), (core::SelectionRange{0, 0, 2, 2}));
  EXPECT_EQ(buffer().cursors.size(), 1u);
}

// Three cursors, then Select All by its key (the binding's command, or the
// editor's own Ctrl+A when vim mode takes the chord first), then typing: the
// typed text replaces the whole file once, not once per cursor.
TEST_F(EditActionsTest, TypingAfterSelectAllReplacesTheFileOnce) {
  for (const bool vim : {false, true}) {
    SCOPED_TRACE(vim ? "vim INSERT" : "plain");
    config::Settings::program.vim_mode_enabled = vim;
    // The first round's tab is left open, so each mode gets a file of its own.
    const std::string path = open(vim ? "v.txt" : "p.txt", "one\ntwo\nthree\n");
    frame();
    peer(app).panels.focus(app::PanelId::editor);
    // Outside insert mode vim takes "X" as a command and not as text, so the mode is set directly.
    if (vim) testsupport::EditorPeer::vim(*peer(app).code_editor).mode = editor::vim::Mode::insert;
    key("ctrl+alt+down");
    frame();
    key("ctrl+alt+down");
    frame();
    // With fewer cursors the check at the end could pass without showing anything. One "X" per
    // cursor would leave "XXX".
    ASSERT_EQ(buffer().cursors.size(), 3u);
    key("ctrl+a");
    frame();
    type("X");
    key("ctrl+s");
    frame();
    EXPECT_EQ(testsupport::readAll(path), "X");
  }
}

TEST_F(EditActionsTest, BuiltInGuidesOpenOnceReadOnly) {
  struct Case {
    app::actions::Handler action;
    const char* id;
    const char* title;
    const char* doc;
  };
  const Case cases[] = {
      {act::syntaxHelp, "__builtin:syntax.md", "Syntax", "syntax.md"},
      {act::themesHelp, "__builtin:themes.md", "Themes", "themes.md"},
  };
  open("a.qorl", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // An unknown or empty document would make the text comparison below pass for an empty tab.
    ASSERT_FALSE(config::builtin_docs::document(c.doc).empty());
    // Counted in each round because the guides stay open: 1 tab before the first, 2 before the
    // second.
    const std::size_t before = peer(app).tabs.bar().tabs.size();
    c.action(*app);
    ASSERT_EQ(peer(app).tabs.bar().tabs.size(), before + 1);
    // A reference into the tab list, good while no tab is opened or closed. The edits below do
    // neither, and after the action is run again the active tab is looked up afresh.
    const ui::TabBar::Tab& tab = peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active];
    EXPECT_EQ(tab.id, c.id);
    EXPECT_EQ(tab.title, c.title);
    EXPECT_EQ(buffer().text(), config::builtin_docs::document(c.doc));
    EXPECT_EQ(buffer().primary().position(), (core::Position{0, 0}));
    EXPECT_TRUE(peer(app).code_editor->shown().markdown);
    // Its text cannot be changed: typing, paste, cut, comment and moves do nothing.
    type("typed");
    clipboard().setText("pasted");
    act::paste(*app);
    // Cut does nothing without a selection, so one is made to show that it is the read-only text
    // that stops it.
    select({0, 0}, {1, 0});
    act::cut(*app);
    app->runCommand(input::Command::toggleComment);
    app->runCommand(input::Command::moveLinesDown);
    EXPECT_EQ(buffer().text(), config::builtin_docs::document(c.doc));
    EXPECT_FALSE(tab.modified);
    // Asked again from another tab: the one tab becomes active.
    peer(app).documents.switchTo(0);
    c.action(*app);
    EXPECT_EQ(peer(app).tabs.bar().tabs.size(), before + 1);
    EXPECT_EQ(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].id, c.id);
  }
  // Save All never writes them.
  act::saveAll(*app);
  // The tab's id stands where other tabs have a path, so a guide written like a file would turn up
  // under this name in the working directory.
  EXPECT_FALSE(testsupport::exists("__builtin:syntax.md"));
}

TEST_F(EditActionsTest, AboutShowsNineLinesWithAnHttpsLink) {
  act::about(*app);
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::lines);
  EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::about);
  EXPECT_TRUE(peer(app).overlays.dialog.buttons.empty());
  // Lines up to index 8 are read below, so a shorter list must stop the test here.
  ASSERT_EQ(peer(app).overlays.dialog.lines.size(), 9u);
  EXPECT_EQ(peer(app).overlays.dialog.lines[0].text, "Quorlin Mirvel");
  for (std::size_t i : {1u, 5u, 7u}) EXPECT_EQ(peer(app).overlays.dialog.lines[i].style, 1) << i;
  EXPECT_EQ(peer(app).overlays.dialog.lines[8].style, 2);
  EXPECT_TRUE(peer(app).overlays.dialog.lines[8].text.starts_with("https://"));
  // A click on the link line opens it (and closes the box).
  frame();
  // The text is looked up in what has been drawn, so it needs the frame before it. The click goes
  // 4 in from the corner found, to land inside the text.
  const auto link = findText(peer(app).overlays.dialog.lines[8].text);
  ASSERT_TRUE(link);
  click(link->x + 4, link->y + 4);
  ASSERT_EQ(host->opened_urls.size(), 1u);
  EXPECT_EQ(host->opened_urls[0], peer(app).overlays.dialog.lines[8].text);
}

TEST_F(EditActionsTest, GoToLineFindAndReplaceNeedATab) {
  for (auto action : {act::goToLine, act::find, act::replace}) action(*app);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_FALSE(peer(app).code_editor->findBar().open);

  open("a.qorl", "word word\nmore");
  // The selected "word" is what find must take over as its query.
  select({0, 0}, {0, 4});
  act::find(*app);
  EXPECT_TRUE(peer(app).code_editor->findBar().open);
  EXPECT_FALSE(peer(app).code_editor->findBar().replace_row);
  EXPECT_EQ(peer(app).code_editor->findBar().query.text, "word");
  // Closed first, so that replace has to open the bar itself and not just add its row to an open
  // one.
  testsupport::EditorPeer::findBar(*peer(app).code_editor).close();
  act::replace(*app);
  EXPECT_TRUE(peer(app).code_editor->findBar().open);
  EXPECT_TRUE(peer(app).code_editor->findBar().replace_row);

  // About leaves its lines and its layout in the shared dialog, and the prompt that replaces it
  // must clear both.
  act::about(*app);
  act::goToLine(*app);
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::prompt);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Go to line:");
  EXPECT_EQ(peer(app).overlays.dialog.buttons, (std::vector<ui::DialogButton>{ui::DialogButton::ok, ui::DialogButton::cancel}));
  EXPECT_TRUE(peer(app).overlays.dialog.lines.empty());  // the About lines are gone
  EXPECT_EQ(peer(app).overlays.dialog.input.text, "");
  EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::question);
}

TEST_F(EditActionsTest, FindInFilesShowsAndHidesTheSearchPage) {
  act::findInFiles(*app);  // no project
  EXPECT_NE(peer(app).panels.sidebarView(), app::SidebarView::search);
  config::Project::createProject(project.path(), "Garden");
  peer(app).projects.openPath(project.path());
  // A scroll left over from another page; switching to the search page has to put it back to 0.
  peer(app).panels.sidebarPanel().scroll = 40.0f;
  act::findInFiles(*app);
  EXPECT_EQ(peer(app).panels.sidebarView(), app::SidebarView::search);
  EXPECT_TRUE(peer(app).views.search.focused);
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::sidebar);
  EXPECT_EQ(peer(app).panels.sidebarPanel().scroll, 0.0f);
  EXPECT_TRUE(peer(app).panels.sidebar().visible);
  frames(400);
  // With the search page already showing and focused, the same action hides the sidebar; the third
  // call brings it back.
  act::findInFiles(*app);
  frames(400);
  EXPECT_FALSE(peer(app).panels.sidebar().visible);
  act::findInFiles(*app);
  frames(400);
  EXPECT_TRUE(peer(app).panels.sidebar().visible);
}

TEST_F(EditActionsTest, SaveAllWritesModifiedTabsAndResetsThePollTime) {
  const std::string a = open("a.qorl", "a");
  const std::string b = open("b.qorl", "b");
  const std::string c = open("c.qorl", "c");
  // Tabs 0 and 2 are edited and tab 1 stays clean. Each is switched to first because typeAt writes
  // to the buffer on show.
  for (std::size_t i : {0u, 2u}) {
    peer(app).documents.switchTo(i);
    typeAt(0, 1, "!");
  }
  // Had Save All written this tab too, the file would be back to "b".
  testsupport::writeAll(b, "changed outside");  // clean tab: not written
  frame(5000);
  act::saveAll(*app);
  // The writes have to finish before their events are drained, and both come before the files and
  // the modified marks are read.
  settleWrites();
  app->drainEvents();  // the frame follows up on the writes
  EXPECT_EQ(testsupport::readAll(a), "a!");
  EXPECT_EQ(testsupport::readAll(b), "changed outside");
  EXPECT_EQ(testsupport::readAll(c), "c!");
  for (const auto& tab : peer(app).tabs.bar().tabs) EXPECT_FALSE(tab.modified);
  EXPECT_EQ(peer(app).project.lastExternalPollMs(), peer(app).frame_time_ms);
}

TEST_F(EditActionsTest, TourStartsAtItsFirstStepAndSettingsOpen) {
  // Leftovers of an earlier tour: starting again must reset the step from 4 to 0 and clear the
  // hover, so the whole state is compared below.
  peer(app).overlays.tour.step = 4;
  peer(app).overlays.tour.hover_present = true;
  act::startTour(*app);
  EXPECT_EQ(peer(app).overlays.tour, (ui::TourState{.active = true, .step = 0, .hovered = 0, .hover_present = false}));
  act::settings(*app);
  EXPECT_TRUE(peer(app).overlays.settings_dialog.isOpen());
}

TEST_F(EditActionsTest, MoveLinesKeepsTheCursorInViewAndItsChordRunsNextFrame) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  open("a.qorl", text);
  frame();
  peer(app).panels.focus(app::PanelId::editor);
  buffer().primary() = core::Cursor::at(0, 2);
  for (int i = 0; i < 120; ++i) app->runCommand(input::Command::moveLinesDown);
  EXPECT_EQ(buffer().primary().line, 120u);
  EXPECT_EQ(buffer().line(120), "line 0");
  const float lh = peer(app).window_layout.codeLineHeight();
  const float top = lh * 120;
  EXPECT_GE(top, peer(app).code_editor->scroll());
  EXPECT_LE(top + lh, peer(app).code_editor->scroll() + peer(app).panels.editorPanel().visibleHeight());
  // The chord moves lines only while the editor has the focus.
  key("alt+up");
  // Still 120: the press alone moves nothing, and the frame that follows takes the line up to 119.
  EXPECT_EQ(buffer().primary().line, 120u);
  frame();
  EXPECT_EQ(buffer().primary().line, 119u);
}

}  // namespace
