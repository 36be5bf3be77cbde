// Vim mode through the application's own event path: every key arrives as
// SDL sends it (key down, the text input for printable keys, key up) with a
// frame between presses, so pending commands (n, N, *, #) run as they do in
// the window; the file is saved with Ctrl+S and its bytes read back.
#include <gtest/gtest.h>

#include <string>

#include "app_fixture.h"
#include "editor/vim/vim_state.h"
#include "support/app_peer.h"
#include "support/vim_driver.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {

using editor::vim::Mode;
using testsupport::peer;

class VimTypingTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    writeSettings(R"({"vim_mode_enabled": true})");
    startApp(platform::Size{1280, 800});
    frame();
  }

  // Writes `text` to the project's file `name` and opens it in NORMAL mode,
  // the cursor where the file opens; its path.
  std::string openInNormal(const std::string& name, const std::string& text) {
    const std::string path = project.path() + "/" + name;
    testsupport::writeAll(path, text);
    EXPECT_TRUE(peer(app).documents.open(path));
    frame();
    testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
    return path;
  }
  // Puts one cursor at each column of the first line, the first primary.
  void cursorsOnTheFirstLine(std::initializer_list<std::size_t> columns) {
    auto& cursors = buffer().cursors.cursors;
    cursors.clear();
    for (const std::size_t col : columns) cursors.push_back(core::Cursor::at(0, col));
  }
  // The keys, then :w; the file's bytes afterwards.
  std::string typeAndSave(const std::string& path, std::string_view keys) {
    vimKeys(keys);
    vimKeys(":w<CR>");
    return testsupport::readAll(path);
  }

  // One key as SDL delivers it: down, its text (when it has one), up; then a frame.
  void press(std::uint16_t scancode, bool shift, std::string_view text) {
    platform::Event down;
    down.type = platform::EventType::key_down;
    down.scancode = scancode;
    down.keys.shift = shift;
    down.mods = platform::bindingModifiers(down.keys);
    send(down);
    if (!text.empty()) type(text);
    platform::Event up = down;
    up.type = platform::EventType::key_up;
    send(up);
    frame();
  }
  // Vim notation: characters, <Esc>, <CR>, <C-r>, and <S> for Shift pressed
  // and released alone. A character without a key on a US layout (é) comes
  // as its text alone.
  void vimKeys(std::string_view notation) {
    namespace sc = input::scancode;
    for (std::size_t i = 0; i < notation.size(); ++i) {
      if (notation.substr(i).starts_with("<Esc>")) {
        press(sc::escape, false, {});
        i += 4;
      } else if (notation.substr(i).starts_with("<CR>")) {
        press(sc::return_, false, {});
        i += 3;
      } else if (notation.substr(i).starts_with("<C-r>")) {
        ctrlKey('r');
        i += 4;
      } else if (notation.substr(i).starts_with("<S>")) {
        keyDown("shift");
        keyUp("shift");
        i += 2;
      } else if (static_cast<unsigned char>(notation[i]) >= 0x80) {
        const std::size_t n = core::utf8::sequenceLength(static_cast<unsigned char>(notation[i]));
        type(notation.substr(i, n));
        frame();
        i += n - 1;
      } else {
        const auto k = testsupport::usKeyOf(notation[i]);
        ASSERT_TRUE(k) << notation[i];
        // With `shift_pressed`, Shift goes down before a shifted character
        // and up after it, as a writer types.
        if (shift_pressed && k->shift) keyDown("shift");
        press(k->scancode, k->shift, notation.substr(i, 1));
        if (shift_pressed && k->shift) keyUp("shift");
      }
    }
  }
  bool shift_pressed = false;
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  // Ctrl with a letter, as SDL delivers it: no text input.
  void ctrlKey(char letter) {
    platform::Event down;
    down.type = platform::EventType::key_down;
    down.scancode = static_cast<std::uint16_t>(input::scancode::a + (letter - 'a'));
    down.keys.ctrl = true;
    down.mods = platform::bindingModifiers(down.keys);
    send(down);
    platform::Event up = down;
    up.type = platform::EventType::key_up;
    send(up);
    frame();
  }
};

struct TypingCase {
  const char* name;
  const char* text;
  core::Position cursor;
  const char* keys;
  const char* saved;
};

TEST_F(VimTypingTest, KeysEditTheFileAsVimWould) {
  const TypingCase cases[] = {
      {"ciw changes the word", "Narrator: The cave is dark.\n", {0, 15}, "ciwhall<Esc>", "Narrator: The hall is dark.\n"},
      {"caw", "Narrator: The cave is dark.\n", {0, 15}, "caw<Esc>", "Narrator: The is dark.\n"},
      {"ci\" a line's text", "Narrator: \"Hello there.\"\n", {0, 13}, "ci\"Bye.<Esc>", "Narrator: \"Bye.\"\n"},
      {"di{ a bough's body", "=== cave {\n    a\n    b\n}\n", {1, 4}, "di{", "=== cave {\n}\n"},
      {"search, then insert", "=== cave {\n    Narrator: The cave begins.\n    Narrator: It is dark.\n}\n",
       {0, 0}, "/Narrator<CR>i1<Esc>", "=== cave {\n    1Narrator: The cave begins.\n    Narrator: It is dark.\n}\n"},
      {"n after an edit finds the moved match",
       "=== cave {\n    Narrator: The cave begins.\n    Narrator: It is dark.\n}\n", {0, 0},
       "/Narrator<CR>i1<Esc>nni2<Esc>Nx",
       "=== cave {\n    1arrator: The cave begins.\n    2Narrator: It is dark.\n}\n"},
      {"* goes to the next occurrence", "cave and cave\n", {0, 1}, "*x", "cave and ave\n"},
      {"# goes to the previous occurrence", "cave and cave\n", {0, 10}, "#x", "ave and cave\n"},
      {"X and dW", "one two.three four\n", {0, 6}, "XwdW", "one tofour\n"},
  };
  int n = 0;
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = project.path() + "/scene" + std::to_string(n++) + ".txt";
    testsupport::writeAll(path, c.text);
    ASSERT_TRUE(peer(app).documents.open(path));
    frame();
    buffer().primary() = core::Cursor::at(c.cursor.line, c.cursor.col);
    testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
    vimKeys(c.keys);
    EXPECT_EQ(peer(app).code_editor->vimState().mode, Mode::normal);
    EXPECT_FALSE(buffer().primary().hasSelection());
    send(keyEvent("ctrl+s"));
    frame();
    EXPECT_EQ(testsupport::readAll(path), c.saved);
  }
}

// zc (a fold key vim has and this mode lacks) then j, through the window's
// key and text events: the pair does nothing and says so; the j after it
// moves down. Before, the z was dropped, the c waited as the change operator
// and j deleted two lines into INSERT; zc then gg emptied the file. Ctrl+W
// (the window commands' first key) is taken the same way.
TEST_F(VimTypingTest, APairTheModeLacksEditsNothing) {
  const std::string text = "=== cave {\n    Narrator: It is dark.\n    Narrator: Cold.\n}\n";
  const std::string path = openInNormal("cave.txt", text);
  buffer().primary() = core::Cursor::at(0, 0);
  vimKeys("zcj");
  EXPECT_EQ(peer(app).code_editor->vimState().mode, Mode::normal);
  EXPECT_EQ(peer(app).code_editor->status().message, "zc is not available");
  EXPECT_EQ(buffer().primary().position(), (core::Position{1, 0}));
  vimKeys("jzcgg");
  EXPECT_EQ(buffer().primary().position(), (core::Position{0, 0}));
  ctrlKey('w');
  vimKeys("cj");
  EXPECT_EQ(peer(app).code_editor->status().message, "Ctrl+W c is not available");
  EXPECT_EQ(peer(app).code_editor->vimState().mode, Mode::normal);
  EXPECT_EQ(typeAndSave(path, ""), text);
}

// A save that formats the text (trailing blanks go) leaves NORMAL's cursor
// on the line's last character, not past it: x then deletes that character.
TEST_F(VimTypingTest, AFormattingSaveKeepsTheCursorOnACharacter) {
  const std::string path = project.path() + "/gate.qorl";
  testsupport::writeAll(path, "const gardener = \"Mara\"\n");
  ASSERT_TRUE(peer(app).documents.open(path));
  frame();
  testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
  vimKeys("A   <Esc>:w<CR>");
  ASSERT_EQ(testsupport::readAll(path), "const gardener = \"Mara\"\n");
  EXPECT_EQ(buffer().primary().position(), (core::Position{0, 22}));
  vimKeys("x:w<CR>");
  EXPECT_EQ(testsupport::readAll(path), "const gardener = \"Mara\n");
}

// The same for a reload after the file was shortened outside the program.
TEST_F(VimTypingTest, AReloadThatShortensTheLineKeepsTheCursorOnACharacter) {
  const std::string path = project.path() + "/gate.qorl";
  testsupport::writeAll(path, "const gardener = \"Mara\"\n");
  ASSERT_TRUE(peer(app).documents.open(path));
  frame();
  testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
  vimKeys("$");
  ASSERT_EQ(buffer().primary().position(), (core::Position{0, 22}));
  testsupport::writeAll(path, "const g\n");
  peer(app).documents.reload(0);
  EXPECT_EQ(buffer().primary().position(), (core::Position{0, 6}));
  vimKeys("x:w<CR>");
  EXPECT_EQ(testsupport::readAll(path), "const \n");
}

// $x on a stamped line deletes the ID's last character, and :w (which
// formats the story, as Format On Save is on by default) writes every other
// byte of it: the marker that is no longer an ID is kept for the writer to
// mend, never dropped with the rest of the ID.
TEST_F(VimTypingTest, DeletingTheLastCharacterOfAnIdKeepsTheRestOnSave) {
  const std::string line = "    :Narrator: \"The end.\" @K7Q2M9XD-4FH8ZP3G";
  const std::string path = openInNormal("end.qorl", "=== start @B0UGH000-00000001 {\n" + line + "\n}\n");
  vimKeys("j$x");
  EXPECT_EQ(typeAndSave(path, ""),
            "=== start @B0UGH000-00000001 {\n" + line.substr(0, line.size() - 1) + "\n}\n");
}

// Text copied in another program reaches the buffer through the clipboard
// registers with its CR LF pairs read as line breaks, as Ctrl+V reads them:
// no carriage return is left in a line.
TEST_F(VimTypingTest, ClipboardRegistersReadAnotherProgramsLineBreaks) {
  struct Case {
    const char* name;
    const char* before_paste;  // keys before the register paste
    bool ctrl_r;               // the paste is Ctrl+R + in INSERT
    const char* after_paste;
    const char* saved;
  };
  const Case cases[] = {
      {"\"+p", "\"+p", false, "", "a\none\ntwo\nb\n"},
      {"p reads the clipboard another program changed", "p", false, "", "a\none\ntwo\nb\n"},
      {"\"*P", "\"*P", false, "", "one\ntwo\na\nb\n"},
      {"Ctrl+R + in INSERT", "a", true, "<Esc>", "aone\ntwo\n\nb\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = project.path() + "/clip" + std::to_string(n++) + ".txt";
    testsupport::writeAll(path, "a\nb\n");
    ASSERT_TRUE(peer(app).documents.open(path));
    frame();
    buffer().primary() = core::Cursor::at(0, 0);
    testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
    ASSERT_TRUE(host->memory_clipboard.setText("one\r\ntwo\r\n"));
    vimKeys(c.before_paste);
    if (c.ctrl_r) {
      ctrlKey('r');
      vimKeys("+");
    }
    vimKeys(c.after_paste);
    for (std::size_t l = 0; l < buffer().lineCount(); ++l) {
      EXPECT_EQ(buffer().line(l).find('\r'), std::string_view::npos) << "line " << l;
    }
    send(keyEvent("ctrl+s"));
    frame();
    EXPECT_EQ(testsupport::readAll(path), c.saved);
  }
}

// Text copied in another program that ends in a line break is whole lines:
// p and P paste it as lines below or above, as a line yanked with yy; any
// other text pastes inside the line.
TEST_F(VimTypingTest, ClipboardLinesPasteAsLines) {
  struct Case {
    const char* name;
    const char* clipboard;
    const char* keys;
    const char* saved;
  };
  const Case cases[] = {
      {"P of a line", "Narrator: Hello.\n", "P", "one two\nNarrator: Hello.\nthree\n"},
      {"p of a line", "Narrator: Hello.\n", "p", "one two\nthree\nNarrator: Hello.\n"},
      {"p of two CR LF lines", "a\r\n  b\r\n", "p", "one two\nthree\na\n  b\n"},
      {"P of a lone line break", "\n", "P", "one two\n\nthree\n"},
      {"\"+P", "x\n", "\"+P", "one two\nx\nthree\n"},
      {"text without a last line break", "a\nb", "p", "one two\nthra\nbee\n"},
      {"a word", "x", "P", "one two\nthxree\n"},
      {"Ctrl+R in INSERT keeps the break", "x\n", "i<C-r>\"<Esc>", "one two\nthx\nree\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = openInNormal("lines" + std::to_string(n++) + ".txt", "one two\nthree\n");
    buffer().primary() = core::Cursor::at(1, 2);
    ASSERT_TRUE(host->memory_clipboard.setText(c.clipboard));
    EXPECT_EQ(typeAndSave(path, c.keys), c.saved);
  }
}

// Several cursors on one line, then a command that edits at the primary
// cursor alone: the other cursors stay on the letters they stood on, so the
// Q typed next goes in before each of them.
TEST_F(VimTypingTest, OtherCursorsStayOnTheirTextAfterAnEditAtThePrimary) {
  struct Case {
    const char* name;
    const char* text;
    std::initializer_list<std::size_t> columns;  // the primary cursor's first
    const char* keys;
    const char* saved;
  };
  const Case cases[] = {
      {"x", "ab cd ef gh", {0, 3, 6}, "xiQ<Esc>", "Qb Qcd Qef gh"},
      {"X", "ab cd ef gh", {3, 0, 6}, "XiQ<Esc>", "QabQcd Qef gh"},
      {"r with a two-byte character", "ab cd ef gh", {0, 3, 6}, "réiQ<Esc>", "Qéb Qcd Qef gh"},
      {"s", "ab cd ef gh", {0, 3, 6}, "sQ<Esc>", "Qb Qcd Qef gh"},
      {">>", "ab cd ef gh", {0, 3, 6}, ">>iQ<Esc>", "    Qab Qcd Qef gh"},
      {"<<", "    ab cd ef gh", {4, 7, 10}, "<<iQ<Esc>", "Qab Qcd Qef gh"},
      {"REPLACE with a two-byte character", "ab cd ef gh", {0, 3, 6}, "Ré<Esc>iQ<Esc>", "Qéb Qcd Qef gh"},
      {"Ctrl+R in INSERT", "ab cd ef gh", {0, 3, 6}, "i<C-r>+Q<Esc>", "ZQab Qcd Qef gh"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = openInNormal("cursors" + std::to_string(n++) + ".txt", std::string(c.text) + "\n");
    cursorsOnTheFirstLine(c.columns);
    ASSERT_TRUE(host->memory_clipboard.setText("Z"));  // for Ctrl+R +
    EXPECT_EQ(typeAndSave(path, c.keys), std::string(c.saved) + "\n");
  }
}

// An operator at every cursor of a line, bottom cursor first: the cursors
// done before move back with the text each later deletion removes, so the
// Q typed next goes in where each deletion was.
TEST_F(VimTypingTest, AnOperatorAtEveryCursorKeepsTheOthersOnTheirText) {
  struct Case {
    const char* name;
    std::initializer_list<std::size_t> columns;
    const char* keys;
    const char* saved;
  };
  const Case cases[] = {
      {"dl", {0, 3, 6}, "dliQ<Esc>", "Qb Qd Qf gh"},
      {"dw", {0, 6}, "dwiQ<Esc>", "Qcd Qgh"},
      {"d on a visual selection", {0, 3, 6}, "vldiQ<Esc>", "Q Q Q gh"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = openInNormal("every" + std::to_string(n++) + ".txt", "ab cd ef gh\n");
    cursorsOnTheFirstLine(c.columns);
    EXPECT_EQ(typeAndSave(path, c.keys), std::string(c.saved) + "\n");
  }
}

// Shift pressed and released on its own between the keys of a command, as
// a writer types >> or a register name: nothing waiting ends, and the key
// after it is not lost.
TEST_F(VimTypingTest, ABareShiftPressEndsNothingWaiting) {
  struct Case {
    const char* name;
    const char* text;
    core::Position cursor;
    const char* keys;
    const char* saved;
  };
  const Case cases[] = {
      {">>", "a\nb\n", {0, 0}, ">>j", "    a\nb\n"},
      {"<<", "    a\n    b\n", {0, 0}, "<<jx", "a\n   b\n"},
      {"a count before >>", "a\nb\nc\n", {0, 0}, "2>>", "    a\n    b\nc\n"},
      {"g then g", "ab\ncd\n", {1, 1}, "g<S>gx", "b\ncd\n"},
      {"d then w", "one two\n", {0, 0}, "d<S>w", "two\n"},
      {"r then a capital", "ab\n", {0, 0}, "rQ", "Qb\n"},
      {"a register prefix", "ab\ncd\n", {0, 0}, "\"Ayyj\"aP", "ab\nab\ncd\n"},
  };
  shift_pressed = true;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = openInNormal("shift" + std::to_string(n++) + ".txt", c.text);
    buffer().primary() = core::Cursor::at(c.cursor.line, c.cursor.col);
    EXPECT_EQ(typeAndSave(path, c.keys), c.saved);
  }
}

// Words selected by adding cursors at their next occurrences (Ctrl+D), then
// a command that starts typing elsewhere: the selections end there and the
// typed text goes in beside the words instead of over whole lines.
TEST_F(VimTypingTest, TypingAfterAMovedInsertKeepsTheSelectedWords) {
  struct Case {
    const char* name;
    const char* keys;
    const char* saved;
  };
  const Case cases[] = {
      {"A", "A!<Esc>", "foo x!\nfoo! y\n"},
      {"a", "a!<Esc>", "foo !x\nfoo! y\n"},
      {"I", "I!<Esc>", "!foo x\nfoo! y\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = project.path() + "/words" + std::to_string(n++) + ".txt";
    testsupport::writeAll(path, "foo x\nfoo y\n");
    ASSERT_TRUE(peer(app).documents.open(path));
    frame();
    buffer().primary() = core::Cursor::at(0, 1);
    testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
    ctrlKey('d');
    ctrlKey('d');
    ASSERT_EQ(buffer().cursors.size(), 2u);
    vimKeys(c.keys);
    send(keyEvent("ctrl+s"));
    frame();
    EXPECT_EQ(testsupport::readAll(path), c.saved);
  }
}

// j and k by whole lines (VISUAL LINE, after an operator) step over a
// closed fold as the screen does: what is deleted is what was selected on
// screen, never the first hidden line of the fold.
TEST_F(VimTypingTest, LinewiseMovesStepOverAClosedFold) {
  struct Case {
    const char* name;
    const char* keys;
    const char* saved;
  };
  const Case cases[] = {
      {"Vjd from the fold", "Vjd", "e\n"},
      {"dj from the fold", "dj", "e\n"},
      {"dk onto the fold", "jdk", "e\n"},
      {"Vk onto the fold from below", "jVkd", "e\n"},
      {"2j counts shown lines", "V2jd", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = project.path() + "/fold" + std::to_string(n++) + ".qorl";
    testsupport::writeAll(path, "=== a {\n    b\n    c\n}\nd\ne\n");
    ASSERT_TRUE(peer(app).documents.open(path));
    frame();
    buffer().primary() = core::Cursor::at(0, 0);
    testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
    // Ctrl+[ folds the bough the cursor is on.
    platform::Event fold;
    fold.type = platform::EventType::key_down;
    fold.scancode = input::scancode::left_bracket;
    fold.keys.ctrl = true;
    fold.mods = platform::bindingModifiers(fold.keys);
    send(fold);
    fold.type = platform::EventType::key_up;
    send(fold);
    frame();
    ASSERT_TRUE(peer(app).code_editor->wrapMap().isHidden(1));
    vimKeys(c.keys);
    send(keyEvent("ctrl+s"));
    frame();
    EXPECT_EQ(testsupport::readAll(path), c.saved);
  }
}

TEST_F(VimTypingTest, SearchLandsOnMatchesWithoutSelectingThem) {
  const std::string path = project.path() + "/scene.txt";
  testsupport::writeAll(path, "Narrator: one\nx Narrator: two\n");
  ASSERT_TRUE(peer(app).documents.open(path));
  frame();
  testsupport::EditorPeer::vim(*peer(app).code_editor).mode = Mode::normal;
  buffer().primary() = core::Cursor::at(0, 3);
  vimKeys("/Narrator<CR>");
  EXPECT_EQ(buffer().primary().position(), (core::Position{1, 2}));
  EXPECT_FALSE(buffer().primary().hasSelection());
  for (const auto& [keys, at] : {std::pair{"n", core::Position{0, 0}}, std::pair{"n", core::Position{1, 2}},
                                 std::pair{"N", core::Position{0, 0}}, std::pair{"*", core::Position{1, 2}},
                                 std::pair{"#", core::Position{0, 0}}}) {
    SCOPED_TRACE(keys);
    vimKeys(keys);
    EXPECT_EQ(buffer().primary().position(), at);
    EXPECT_FALSE(buffer().primary().hasSelection());
  }
  // An edit that removes a match: n skips to the matches still there.
  vimKeys("dd");
  ASSERT_EQ(buffer().text(), "x Narrator: two\n");
  vimKeys("n");
  EXPECT_EQ(buffer().primary().position(), (core::Position{0, 2}));
  EXPECT_EQ(peer(app).code_editor->findBar().matches.size(), 1u);
  // Undo brings the deleted match back, and n finds it again.
  vimKeys("un");
  EXPECT_EQ(peer(app).code_editor->findBar().matches.size(), 2u);
  // Escape clears the highlights; n then does nothing.
  vimKeys("<Esc>");
  const core::Position before = buffer().primary().position();
  vimKeys("n");
  EXPECT_EQ(buffer().primary().position(), before);
}

// An insert session is one undo step from A to Escape, whatever moves its
// caret, saves or breaks its line meanwhile; a motion between two sessions
// keeps them apart.
TEST_F(VimTypingTest, AnInsertSessionUndoesAsOneStep) {
  const std::string path = openInNormal("scene.qorl", "Mara: \"One.\"\nIvo: \"Two.\"\n");
  buffer().primary() = core::Cursor::at(0, 0);
  vimKeys("A x");
  press(input::scancode::left, false, {});
  press(input::scancode::right, false, {});
  ctrlKey('s');
  vimKeys("y<CR>z<Esc>");
  ASSERT_EQ(buffer().text(), "Mara: \"One.\" xy\nz\nIvo: \"Two.\"\n");
  vimKeys("jA 9<Esc>");
  ASSERT_EQ(buffer().line(2), "Ivo: \"Two.\" 9");
  vimKeys("u");
  EXPECT_EQ(buffer().text(), "Mara: \"One.\" xy\nz\nIvo: \"Two.\"\n");
  vimKeys("u");
  EXPECT_EQ(buffer().text(), "Mara: \"One.\"\nIvo: \"Two.\"\n");
  EXPECT_EQ(typeAndSave(path, "<C-r>"), "Mara: \"One.\" xy\nz\nIvo: \"Two.\"\n");
}

}  // namespace
}  // namespace apptest
