// The vim engine through the editor's key and text input, typed as SDL2
// delivers keys: modes, the key table, motions, operators, registers, paste.
#include <gtest/gtest.h>

#include "input/key_dispatch.h"
#include "editor/vim/vim.h"
#include "vim_fixture.h"
#include "support/editor_peer.h"

namespace editortest {
namespace {

using editor::vim::Mode;
using editor::vim::PendingOperator;
using P = core::Position;

struct Case {
  const char* start;
  const char* keys;
  const char* want;
  Mode mode = Mode::normal;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.start << " | " << c.keys; }

class VimTable : public VimTest, public ::testing::WithParamInterface<Case> {};

TEST_P(VimTable, KeysGiveTextCursorAndMode) {
  const Case& c = GetParam();
  start(c.start);
  keys(c.keys);
  EXPECT_EQ(marked(), c.want);
  EXPECT_EQ(mode(), c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, VimTable,
    ::testing::Values(
        // w from the last character goes on to the next line.
        Case{"foo [b]ar\nbaz", "ww", "foo bar\n[b]az"}, Case{"foo [b]ar", "Cx<Esc>", "foo [x]"},
        Case{"foo\n[]\nbar", ">>dw", "foo\n[b]ar"}, Case{"  fo[o]", "<<", "fo[o]"},
        Case{"[a]aa\nbbb", "yyj\"ayyp", "aaa\nbbb\n[b]bb"}, Case{"[a]\nb", "yyj\"_ddp", "a\n[a]"},
        // Characters are whole UTF-8 sequences.
        Case{"caf[é]", "x", "ca[f]"}, Case{"[c]afé", "$", "caf[é]"}, Case{"caf[é]", "a!<Esc>", "café[!]"},
        Case{"[a]b", "rü", "[ü]b"}, Case{"[日]本 x", "w", "日[本] x"}, Case{"[a]é", "fé", "a[é]"},
        Case{"[a]éb", "dfé", "[b]"}, Case{"aé[b]", "Fé", "a[é]b"}, Case{"[é]ab", "~l~", "éa[B]"},
        Case{"[a]bc", "Rxyz!<BS><BS><BS><BS><Esc>", "[a]bc"}, Case{"[a]bc", "Rüx<BS><BS><Esc>", "[a]bc"},
        Case{"[a]b", "Rüé<Esc>", "ü[é]"}, Case{"[a]bxcd", "dfx", "[c]d"}, Case{"abx[c]d", "dFx", "ab[c]d"},
        Case{"[a]bxcd", "dtx", "[x]cd"}, Case{"abxy[c]d", "dTx", "abx[c]d"}, Case{"[a]b", "3~", "A[B]"},
        Case{"[a]b", "3~u", "[a]b"}, Case{"x\n[y]", "yyggP", "[y]\nx\ny"}, Case{"[w]ord", "\"aywA<C-r>a<Esc>", "wordwor[d]"},
        // Operators take vim's motion kinds.
        Case{"a[b]c d", "d$", "[a]"}, Case{"[a]bc d", "de", "[ ]d"}, Case{"[a]\nb\nc", "dj", "[c]"},
        Case{"a\n[b]\nc", "dG", "[a]"}, Case{"a\nb\n[c]", "dgg", "[]"}, Case{"a\n[b]\nc", "dk", "[c]"},
        Case{"[a]\nb", "dj", "[]"}, Case{"a\n[b]", "dj", "a\n[b]"}, Case{"[f]oo bar", "cwX<Esc>", "[X] bar"},
        Case{"  fo[o]\nx", "ccY<Esc>", "  [Y]\nx"}, Case{"a\n  [b]\nc", "SZ<Esc>", "a\n  [Z]\nc"},
        Case{"[a]bcd", "3x", "[d]"}, Case{"a[b]c", "5x", "[a]"}, Case{"[a]bc", "vld", "[c]"},
        Case{"[a]bc", "vd", "[b]c"}, Case{"ab[c]", "vhd", "[a]"}, Case{"[w]ord two", "veyP", "worword[d] two"},
        Case{"[a]b\ncd", "v$d", "[]\ncd"}, Case{"[a]b\ncd", "vlld", "[c]d"}, Case{"a[b]\ncd\nef", "Vjd", "[e]f"}, Case{"a\n[b]\nc", "Vky", "[a]\nb\nc"},
        // Motions.
        Case{"ab[c]", "l", "ab[c]"}, Case{"foo [b]ar", "w", "foo ba[r]"}, Case{"[]\nab", "w", "\n[a]b"},
        Case{"foo [b]ar\nbaz", "2w", "foo bar\n[b]az"}, Case{"ab\nab\nab\nab\nab\n[a]b", "b", "ab\nab\nab\nab\na[b]\nab"},
        Case{"a[b] \n\n  cd", "e", "ab \n\n  c[d]"}, Case{"[f]oo.bar", "w", "foo[.]bar"},
        Case{"[f]oo.bar", "ww", "foo.[b]ar"}, Case{"[f]oo.bar", "e", "fo[o].bar"}, Case{"[f]oo.bar", "ee", "foo[.]bar"},
        Case{"[f]oo.bar", "eee", "foo.ba[r]"}, Case{"[]\nx", "$", "[]\nx"}, Case{"a\n[b]\n  c", "G", "a\nb\n[ ] c"},
        Case{"a\n  b\n[c]", "gg", "[a]\n  b\nc"}, Case{"a\n\nb\n[c]", "{", "a\n[]\nb\nc"}, Case{"[a]\nb", "{", "[a]\nb"},
        Case{"[a]b\ncd", "}", "ab\nc[d]"}, Case{"[a]\n\nb\n\nc", "2}", "a\n\nb\n[]\nc"},
        Case{"  [x]y", "0", "[ ] xy"}, Case{"  x[y]", "^", "  [x]y"}, Case{"a[b]", "<Home>", "[a]b"},
        Case{"[a]b", "<End>", "a[b]"}, Case{"[a]b", "<Space>", "a[b]"}, Case{"a[b]", "<BS>", "[a]b"},
        Case{"[a]b\ncd", "v<End>d", "[]\ncd"}, Case{"a[b]c", "v<Home>d", "[c]"},
        // INSERT runs the editor's Home and End.
        Case{"[a]b", "i<End>x<Esc>", "ab[x]"}, Case{"a[b]", "a<Home>x<Esc>", "[x]ab"},
        Case{"[a]\nb", "<CR>", "a\n[b]"}, Case{"[a]bcdefghijkl", "10l", "abcdefghij[k]l"},
        Case{"a[x]bxcx", "3fx", "a[x]bxcx"}, Case{"[a]xbxcx", "2fx", "axb[x]cx"}, Case{"[a]xbxcx", "fx;", "axb[x]cx"},
        Case{"[a]xbxcx", "fx;,", "a[x]bxcx"}, Case{"axbxc[x]", "Fx;", "a[x]bxcx"}, Case{"[a]bc", "dfz", "[a]bc"},
        Case{"[a]bc", "dfzl", "a[b]c"}, Case{"a\n[b]\nc\nd", "g2gx", "[]\nb\nc\nd"},
        // Counts, g, indentation.
        Case{"a\n[b]", "3>>", "a\n    [b]"}, Case{"[a]\nb\nc", "5>>", "    [a]\n    b\n    c"},
        Case{"[a]b", ">x", "[a]b"}, Case{"\t[a]", ">>", "    \t[a]"}, Case{"\t[a]", "<<", "\t[a]"},
        Case{"[a]\nb\nc", "Vj>", "    a\n    b[]\nc", Mode::visual_line},
        Case{"   [a]", "<<", "[a]"}, Case{"[a]b", "2rx", "x[x]"}, Case{"a[b]", "2rx", "a[b]"},
        // J and its undo.
        Case{"[f]oo   \n   bar", "J", "foo[ ]bar"}, Case{"[f]oo\n", "J", "fo[o]"},
        Case{"[f]oo   \n   bar", "Ju", "foo[ ]  \n   bar"}, Case{"[a]\nb\nc\nd", "3J", "a b c[ ]d"},
        // Entering INSERT: the key's own letter is not typed.
        Case{"[a]b", "ix", "x[a]b", Mode::insert}, Case{"[a]b", "ax", "ax[b]", Mode::insert},
        Case{"[a]b", "Ax<Esc>", "ab[x]"}, Case{"  [a]b", "$Ix<Esc>", "  [x]ab"},
        Case{"[a]\nb", "ox<Esc>", "a\n[x]\nb"}, Case{"a\n[b]", "Ox<Esc>", "a\n[x]\nb"},
        Case{"[a]bc", "sX<Esc>", "[X]bc"}, Case{"[a]bc", "2sX<Esc>", "[X]c"},
        Case{"a[b]c", "vlcX<Esc>", "a[X]"}, Case{"a[b]c\nd", "VcX<Esc>", "[X]\nd"},
        // Redo, Tab, Escape.
        Case{"[a]bc", "xu<C-r>", "[b]c"}, Case{"[a]b", "<Tab>", "[a]b"}, Case{"[a]b", "d<Esc>l", "a[b]"},
        Case{"[a]b", "f<Esc>x", "[b]"}, Case{"[a]b", "vl<Esc>", "a[b]"}, Case{"[a]b", "i<Esc>", "[a]b"},
        Case{"a[b]", "a<Esc>", "a[b]"}, Case{"[a]bc", "Rxy<Esc>u", "[a]bc"}, Case{"[a]b", "ixy<Esc>u", "[a]b"},
        Case{"[a]bc", "Rx<CR>y<Esc>", "x\n[y]c"}, Case{"[a]bc", "Rx<Right>y<BS><Esc>", "x[b]c"}));

// --- the key table's details ---------------------------------------------------------------

TEST_F(VimTest, CountsSaturateAndZeroIsLineStart) {
  start("ab[c]");
  keys("7000000");
  EXPECT_EQ(editor->vimState().count, 65535);
  keys("<Esc>0");
  EXPECT_EQ(editor->vimState().count, 0);
  EXPECT_EQ(marked(), "[a]bc");
  keys("3x");
  EXPECT_EQ(editor->vimState().count, 0);
  EXPECT_EQ(marked(), "[]");
  // A count typed after g or > still applies.
  start("[a]\nb\nc\nd");
  keys(">3>");
  EXPECT_EQ(text(), "    a\n    b\n    c\nd");
}

TEST_F(VimTest, TwoCursorsEscapeDropsTheWaitingOperator) {
  start("[f]oo [f]oo");
  ASSERT_EQ(buffer->cursors.size(), 2u);
  keys("d<Esc>w");
  EXPECT_EQ(marked(), "foo [f]oo");
  EXPECT_EQ(buffer->cursors.size(), 1u);
}

TEST_F(VimTest, KeysOutsideTheTableAreNotTaken) {
  start("[a]b");
  auto& ed = *editor;
  // Shifted digits other than 2, 3, 4, 5, 6 and 8 (@ starts a pair, below),
  // and Shift with m and q.
  for (std::uint16_t key : {std::uint16_t{30}, std::uint16_t{36}, std::uint16_t{38}, std::uint16_t{39}}) {
    auto r = editor::vim::handler::handleNormalVisual(testsupport::EditorPeer::vimContext(ed), key, true);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r) << key;
  }
  for (char ch : {'m', 'q'}) {
    auto r =
        editor::vim::handler::handleNormalVisual(testsupport::EditorPeer::vimContext(ed), sc::a + (ch - 'a'), true);
    EXPECT_FALSE(*r) << ch;
  }
  // n without find matches goes on to the plain keys; its text is ignored.
  keys("n");
  EXPECT_FALSE(commands.command());
  EXPECT_EQ(marked(), "[a]b");
  testsupport::EditorPeer::findBar(*editor).matches.push_back({});
  keys("n");
  EXPECT_EQ(pendingCommand(), input::Command::nextMatch);
  keys("N");
  EXPECT_EQ(pendingCommand(), input::Command::prevMatch);
  // Escape clears the matches.
  keys("<Esc>");
  EXPECT_TRUE(editor->findBar().matches.empty());
  keys("<PageDown>");
  EXPECT_EQ(pendingCommand(), input::Command::halfPageDown);
  keys("<PageUp>");
  EXPECT_EQ(pendingCommand(), input::Command::halfPageUp);
}

// A key vim reads as the first of two takes the next key with it; a pair
// this mode lacks does nothing and the status bar says so. Without that, the
// c of zc waited as the change operator and the j after it deleted two lines.
TEST_F(VimTest, PairsTheModeLacksEditNothing) {
  struct PairCase {
    const char* start;
    const char* keys;
    const char* want;
    const char* status;
    Mode mode = Mode::normal;
  };
  const PairCase cases[] = {
      {"[=]== cave {\n    a\n    b\n}", "zcj", "=== cave {\n[ ]   a\n    b\n}", "zc is not available"},
      {"=== cave {\n    a\n    [b]\n}", "zcgg", "[=]== cave {\n    a\n    b\n}", "zc is not available"},
      {"[=]== cave {\n    a\n    b\n}", "zo", "[=]== cave {\n    a\n    b\n}", "zo is not available"},
      {"[=]== cave {\n    a\n    b\n}", "3zcj", "=== cave {\n[ ]   a\n    b\n}", "zc is not available"},
      {"[=]== cave {\n    a\n    b\n}", "dzcj", "=== cave {\n[ ]   a\n    b\n}", "zc is not available"},
      {"[a]\nb", "ZZ", "[a]\nb", "ZZ is not available"},
      {"[a]\nb", "zz", "[a]\nb", "zz is not available"},
      {"[a]\nb\nc", "gcc", "[a]\nb\nc", "gc is not available"},
      {"[a]\nb\nc", "gUj", "a\n[b]\nc", "gU is not available"},
      {"[a]\nb\nc", "[cj", "a\n[b]\nc", "[c is not available"},
      {"[a]\nb\nc", "]]", "[a]\nb\nc", "]] is not available"},
      {"[a]\nb\nc", "madd", "[b]\nc", "ma is not available"},
      {"[a]\nb\nc", "'add", "[b]\nc", "'a is not available"},
      {"[a]\nb\nc", "`cj", "a\n[b]\nc", "`c is not available"},
      {"[a]\nb\nc", "qcj", "a\n[b]\nc", "qc is not available"},
      {"[a]\nb\nc", "@cj", "a\n[b]\nc", "@c is not available"},
      {"[a]\nb\nc", "<C-w>cj", "a\n[b]\nc", "Ctrl+W c is not available"},
      {"[a]\nb\nc", "<C-w><C-w>", "[a]\nb\nc", "Ctrl+W Ctrl+W is not available"},
      {"[a]\nb\nc", "z<CR>", "[a]\nb\nc", "z Enter is not available"},
      {"[a]\nb\nc", "vzcj", "a\n[b]\nc", "zc is not available", Mode::visual},
      // Escape takes the first key back without a word; the keys the mode
      // has keep their meaning.
      {"[a]\nb\nc", "z<Esc>dd", "[b]\nc", ""},
      {"[a]\nb\nc", "g<Esc>x", "[]\nb\nc", ""},
      {"a\nb\n[c]", "gg", "[a]\nb\nc", ""},
      {"a\nb\n[c]", "gkgkgj", "a\n[b]\nc", ""},
      {"a\n\n[b]", "{", "a\n[]\nb", ""},
      {"[a]\n\nb", "}", "a\n[]\nb", ""},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " | " + c.keys);
    start(c.start);
    testsupport::EditorPeer::vim(*editor).count = 0;
    editor->setStatusMessage("");
    keys(c.keys);
    EXPECT_EQ(marked(), c.want);
    EXPECT_EQ(mode(), c.mode);
    EXPECT_EQ(editor->status().message, c.status);
    EXPECT_FALSE(editor::vim::handler::pairWaits(editor->vimState()));
  }
}

TEST_F(VimTest, VisualSwitchesReanchorEveryCursor) {
  start("[a]bc\n[d]ef");
  keys("V");
  EXPECT_EQ(mode(), Mode::visual_line);
  EXPECT_EQ(cursor().anchor_col, 0u);
  EXPECT_EQ(cursor().col, 3u);
  keys("v");  // from V-LINE: a character selection from each cursor
  EXPECT_EQ(mode(), Mode::visual);
  for (const auto& c : buffer->cursors.cursors) {
    EXPECT_EQ(c.anchor_line, c.line);
    EXPECT_EQ(c.anchor_col, c.col);
  }
  keys("v");
  EXPECT_EQ(mode(), Mode::normal);
  for (const auto& c : buffer->cursors.cursors) EXPECT_FALSE(c.hasSelection());
  // Leaving a visual mode remembers its line range.
  start("a\n[b]\nc");
  keys("Vj<Esc>");
  EXPECT_EQ(editor->vimState().last_visual, (editor::vim::LineRange{1, 2}));
}

TEST_F(VimTest, SearchLineOpensFromSlash) {
  start("a[b]");
  keys("/");
  EXPECT_EQ(mode(), Mode::search);
  EXPECT_EQ(editor->vimState().commandLine(), "");
  EXPECT_EQ(editor->vimState().search_start, (P{0, 1}));
}

TEST_F(VimTest, VerticalMovesFollowWrappedRowsOutsideVisualLine) {
  start("[a]bcdefgh\nx");
  testsupport::EditorPeer::wrap(*editor).recompute(buffer->lines(), 4.5f * cell(), cell());  // four cells a row
  keys("j");
  EXPECT_EQ(cursor().position(), (P{0, 4}));
  keys("k");
  EXPECT_EQ(cursor().position(), (P{0, 0}));
  // VISUAL LINE and a waiting operator go by buffer lines.
  keys("Vj");
  EXPECT_EQ(cursor().line, 1u);
  keys("<Esc>gg");
  keys("dj");
  EXPECT_EQ(text(), "");
}

TEST_F(VimTest, PercentJumpsFromBesideAnOpenBracket) {
  start("([x])");
  keys("%");
  EXPECT_EQ(marked(), "(x[)]");
  keys("%");
  EXPECT_EQ(marked(), "[(]x)");
  keys("d%");
  EXPECT_EQ(text(), "");
}

TEST_F(VimTest, MotionsStopAtTheStartOfACollapsedId) {
  config::Settings::program.skip_collapsed_ids = true;
  start("[x] AB-CD y");
  testsupport::EditorPeer::setCollapsedIds(*editor, {{0, 2, 5}});
  keys("e");
  EXPECT_EQ(cursor().col, 2u);
  keys("e");  // from inside, no snap
  EXPECT_EQ(cursor().col, 3u);
  config::Settings::program.skip_collapsed_ids = false;
  keys("0e");
  EXPECT_EQ(cursor().col, 3u);
}

// --- swallowing the text of a command key -----------------------------------------------------

TEST_F(VimTest, OnlyTheTextOfACommandKeyIsDropped) {
  // A key whose text never arrives (an input method) must not eat the next
  // character typed.
  start("[a]b");
  driver->press(sc::a + ('i' - 'a'));  // i without its text input
  keys("x");
  EXPECT_EQ(text(), "xab");
  // The character awaited by f arrives and is used, not dropped.
  start("[a]bc");
  keys("fc");
  EXPECT_EQ(marked(), "ab[c]");
  // Escape and arrows enter no text, so nothing is left to swallow.
  start("[a]b");
  keys("c<Right>");
  EXPECT_EQ(mode(), Mode::insert);
  keys("Q");
  EXPECT_EQ(text(), "Qb");
}

// --- operators with several cursors --------------------------------------------------------------

TEST_F(VimTest, DwAtThreeCursorsUndoesOneCursorAtATime) {
  start("[o]ne two\n[o]ne two\n[o]ne two");
  ASSERT_TRUE(clipboard.setText("clip"));
  const int writes = clipboard.writes();
  keys("dw");
  EXPECT_EQ(text(), "two\ntwo\ntwo");
  EXPECT_EQ(buffer->cursors.size(), 3u);
  EXPECT_EQ(clipboard.writes(), writes);
  EXPECT_TRUE(editor->vimState().registers.unnamed.text.empty());
  keys("<Esc>u");
  EXPECT_EQ(text(), "one two\ntwo\ntwo");
  keys("u");
  EXPECT_EQ(text(), "one two\none two\ntwo");
  keys("u");
  EXPECT_EQ(text(), "one two\none two\none two");
}

TEST_F(VimTest, VisualOperatorsWithSeveralCursors) {
  start("[a]bc\n[a]bc");
  keys("vld");
  EXPECT_EQ(text(), "c\nc");
  EXPECT_EQ(mode(), Mode::normal);
  start("[a]bc\n[a]bc");
  keys("vlcX");
  EXPECT_EQ(mode(), Mode::insert);
  EXPECT_EQ(text(), "Xc\nXc");
}

TEST_F(VimTest, CwAtSeveralCursorsChangesToWordEnds) {
  start("[f]oo bar\n[f]oo bar");
  keys("cwX<Esc>");
  EXPECT_EQ(text(), "X bar\nX bar");
}

// The commands that edit at the primary cursor alone (paste, dd, cc, J, o
// and O) leave the other cursor on its own line: the letter typed next goes
// in beside it there, not on whatever line took its old place.
TEST_F(VimTest, PrimaryCursorEditsLeaveTheOtherCursorOnItsLine) {
  struct Row {
    const char* keys;
    const char* want;  // after Q is typed in INSERT
  };
  const Row rows[] = {
      {"yyp", "aaa\nQaaa\nbbb\nQccc\nddd"}, {"yyP", "Qaaa\naaa\nbbb\nQccc\nddd"},
      {"dd", "Qbbb\nQccc\nddd"},             {"J", "aaaQ bbb\nQccc\nddd"},
      {"o", "aaa\nQ\nbbb\nQccc\nddd"},      {"O", "Q\naaa\nbbb\nQccc\nddd"},
      {"2dd", "Qccc\nddd"},                   {"ccX", "XQ\nbbb\nXQccc\nddd"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.keys);
    start("[a]aa\nbbb\n[c]cc\nddd");
    keys(r.keys);
    for (const core::Cursor& c : buffer->cursors.cursors) {
      ASSERT_LT(c.line, buffer->lineCount());
      EXPECT_LE(c.col, buffer->line(c.line).size());
    }
    keys(mode() == Mode::insert ? "Q" : "iQ");
    EXPECT_EQ(text(), r.want);
  }
}

// --- edits: D, C, x, J and the undo groups ---------------------------------------------------------

TEST_F(VimTest, DAndCAtALineEnd) {
  start("[]\nx");
  keys("D");
  EXPECT_EQ(text(), "\nx");
  EXPECT_TRUE(editor->vimState().registers.unnamed.text.empty());
  EXPECT_EQ(clipboard.writes(), 0);
  keys("C");
  EXPECT_EQ(mode(), Mode::insert);
  keys("q<Esc>");
  EXPECT_EQ(marked(), "[q]\nx");
  start("a[b]c");
  keys("D");
  EXPECT_EQ(marked(), "[a]");
  EXPECT_EQ(editor->vimState().registers.small_delete.text, "bc");
}

TEST_F(VimTest, LinewiseDeletesAtTheBufferEdges) {
  start("a\nb\n[c]");
  keys("dd");
  EXPECT_EQ(marked(), "a\n[b]");
  start("[  x]");
  keys("dd");
  EXPECT_EQ(text(), "");
  EXPECT_EQ(buffer->lineCount(), 1u);
  start("a\n[b]\nc");
  keys("3dd");
  EXPECT_EQ(marked(), "[a]");
  EXPECT_EQ(editor->vimState().registers.deletes[0].text, "b\nc");
  EXPECT_TRUE(editor->vimState().registers.deletes[0].linewise);
}

TEST_F(VimTest, OneUndoPerCommand) {
  start("[o]ne two three\nfour");
  keys("dwxJ0~");
  EXPECT_EQ(text(), "Wo three four");
  keys("u");
  EXPECT_EQ(text(), "wo three four");
  keys("u");
  EXPECT_EQ(text(), "wo three\nfour");
  keys("u");
  EXPECT_EQ(text(), "two three\nfour");
  keys("u");
  EXPECT_EQ(text(), "one two three\nfour");
  // The text typed after c undoes with the change.
  keys("cwabc<Esc>u");
  EXPECT_EQ(text(), "one two three\nfour");
  keys("3>>u");
  EXPECT_EQ(text(), "one two three\nfour");
}

TEST_F(VimTest, IndentMovesTheCursorByWhatChanged) {
  start("[]");
  keys(">>");
  EXPECT_EQ(marked(), "[]");
  EXPECT_EQ(cursor().col, 0u);
  start("  a[b]");
  keys("<<");
  EXPECT_EQ(marked(), "a[b]");
  config::Settings::program.tab_width = 2;
  start("[a]");
  keys(">>");
  EXPECT_EQ(marked(), "  [a]");
}

TEST_F(VimTest, VisualIndentWidensToWholeLinesAndStays) {
  start("a[b]\ncd\nef");
  keys("vj>");
  EXPECT_EQ(text(), "    ab\n    cd\nef");
  EXPECT_EQ(mode(), Mode::visual);
  EXPECT_EQ(cursor().anchor_col, 0u);
  EXPECT_EQ(cursor().col, 6u);
  keys(">");
  EXPECT_EQ(text(), "        ab\n        cd\nef");
  keys("<lt>");
  EXPECT_EQ(text(), "    ab\n    cd\nef");
}

// --- registers -------------------------------------------------------------------------------------

TEST_F(VimTest, ClipboardChangedElsewherePastesCharwise) {
  start("[a]aa");
  keys("yy");
  EXPECT_EQ(clipboard.text(), "aaa");
  keys("p");
  EXPECT_EQ(marked(), "aaa\n[a]aa");  // still the yanked line: linewise
  start("[a]aa");
  keys("yy");
  ASSERT_TRUE(clipboard.setText("xyz"));
  keys("p");
  EXPECT_EQ(marked(), "axyz[a]a");
}

TEST_F(VimTest, RegisterWritesReachTheRightSlots) {
  auto& regs = testsupport::EditorPeer::vim(*editor).registers;
  // dw: the small delete and the unnamed register, not the history.
  start("[o]ne two");
  keys("dw");
  EXPECT_EQ(regs.small_delete.text, "one ");
  EXPECT_EQ(regs.unnamed.text, "one ");
  EXPECT_TRUE(regs.deletes[0].text.empty());
  // dd and a charwise delete across a line break shift the history.
  start("[a]\nb\nc");
  keys("dd");
  EXPECT_EQ(regs.deletes[0].text, "a");
  keys("vjd");
  EXPECT_EQ(regs.deletes[0].text, "b\nc");
  EXPECT_FALSE(regs.deletes[0].linewise);
  EXPECT_EQ(regs.deletes[1].text, "a");
  // Yanks go to "0"; a named yank leaves the clipboard alone; "+ sets it.
  start("[x]y");
  const int writes = clipboard.writes();
  keys("\"byy");
  EXPECT_EQ(regs.yank.text, "xy");
  EXPECT_EQ(regs.named[1].text, "xy");
  EXPECT_EQ(clipboard.writes(), writes);
  keys("\"+yl");
  EXPECT_EQ(clipboard.text(), "x");
  // Appending with the capital name: word, line feed, line; linewise.
  start("[w]ord\nline");
  keys("\"ayw");
  keys("j\"Ayy");
  EXPECT_EQ(regs.named[0].text, "word\nline");
  EXPECT_TRUE(regs.named[0].linewise);
  // The black hole changes nothing, p then pastes what was there.
  start("[k]eep\ngone");
  keys("yyj\"_ddp");
  EXPECT_EQ(text(), "keep\nkeep");
  EXPECT_EQ(regs.unnamed.text, "keep");
}

TEST_F(VimTest, PasteRegistersAndCounts) {
  auto& regs = testsupport::EditorPeer::vim(*editor).registers;
  regs.search = {"pat", false};
  start("[a]b");
  keys("\"/p");
  EXPECT_EQ(marked(), "apat[b]");
  keys("\"_p");
  EXPECT_EQ(text(), "apatb");
  // A count pastes once.
  start("[x]");
  keys("yl3p");
  EXPECT_EQ(text(), "xx");
  // P with a linewise register on line 0 puts the lines above it.
  regs.named[2] = {"  one\ntwo", true};
  start("[z]");
  keys("\"cP");
  EXPECT_EQ(marked(), "  [o]ne\ntwo\nz");
  // p after, linewise: on the first pasted line's first non-blank.
  start("[z]\nq");
  keys("\"cp");
  EXPECT_EQ(marked(), "z\n  [o]ne\ntwo\nq");
  keys("u");
  EXPECT_EQ(text(), "z\nq");
}

TEST_F(VimTest, RegisterSlotsReadWithoutTheClipboard) {
  auto& regs = testsupport::EditorPeer::vim(*editor).registers;
  start("[a]b");
  keys("\"qyl");
  ASSERT_NE(regs.slot('q'), nullptr);
  EXPECT_EQ(regs.slot('q')->text, "a");
  EXPECT_EQ(regs.slot('Q'), regs.slot('q'));
  EXPECT_EQ(regs.slot('"')->text, "a");
  EXPECT_EQ(regs.slot('*'), nullptr);
  EXPECT_EQ(regs.slot('_'), nullptr);
}

// --- physical Ctrl --------------------------------------------------------------------------------

TEST_F(VimTest, PhysicalCtrlChordsByMode) {
  using editor::vim::AppAction;
  input::KeyBindings::global.resetToDefaults();
  start("[a]b");
  keys("<C-s>");  // NORMAL: Ctrl+S still saves
  ASSERT_EQ(driver->app_actions.size(), 1u);
  EXPECT_EQ(driver->app_actions[0], AppAction::save);
  EXPECT_EQ(input::codeOf(input::commandForAction(AppAction::save)), 0);
  // INSERT: Ctrl+V pastes the clipboard.
  ASSERT_TRUE(clipboard.setText("Q"));
  keys("i<C-v>");
  EXPECT_EQ(text(), "Qab");
  EXPECT_EQ(driver->app_actions.size(), 1u);
  // REPLACE: Ctrl+R stays the Replace chord.
  keys("<Esc>R<C-r>");
  ASSERT_EQ(driver->app_actions.size(), 2u);
  EXPECT_EQ(driver->app_actions[1], AppAction::replace);
  // Vim off: Ctrl+R opens Replace too.
  keys("<Esc>");
  config::Settings::program.vim_mode_enabled = false;
  keys("<C-r>");
  ASSERT_EQ(driver->app_actions.size(), 3u);
  EXPECT_EQ(driver->app_actions[2], AppAction::replace);
}

// --- read-only buffers and the vim switch -------------------------------------------------------------

TEST_F(VimTest, ReadOnlyBufferKeepsTextAndCursor) {
  start("one\n[t]wo");
  keys("yy");
  buffer->read_only = true;
  for (const char* k : {"p", "P", "dd", "x", "J", "~", ">>", "rq", "D", "cwq", "S", "o", "dw"}) {
    keys(k);
    keys("<Esc>");
    EXPECT_EQ(text(), "one\ntwo") << k;
    EXPECT_EQ(cursor().position(), (P{1, 0})) << k;
  }
  keys("v>");
  EXPECT_EQ(text(), "one\ntwo");
  EXPECT_EQ(cursor().position(), (P{1, 0}));
}

TEST_F(VimTest, SwitchingVimModeResetsThePendingState) {
  start("a[b]c");
  keys("2\"ad");
  testsupport::EditorPeer::setTypedKeyCount(*editor, 2);
  editor::vim::switchVimMode(testsupport::EditorPeer::vimContext(*editor), false);
  EXPECT_EQ(mode(), Mode::insert);
  EXPECT_EQ(editor->vimState().count, 0);
  EXPECT_EQ(editor->vimState().pending_operator, PendingOperator::none);
  EXPECT_FALSE(editor->vimState().register_);
  EXPECT_EQ(editor->vimKeys().typed.count, 0);
  select(0, 0, 0, 3);
  editor::vim::switchVimMode(testsupport::EditorPeer::vimContext(*editor), false);
  EXPECT_FALSE(cursor().hasSelection());
  place(0, 3);
  editor::vim::switchVimMode(testsupport::EditorPeer::vimContext(*editor), true);
  EXPECT_EQ(mode(), Mode::normal);
  EXPECT_EQ(cursor().col, 2u);
}

TEST_F(VimTest, ModeNames) {
  using editor::vim::modeName;
  EXPECT_EQ(modeName(Mode::normal), "NORMAL");
  EXPECT_EQ(modeName(Mode::insert), "INSERT");
  EXPECT_EQ(modeName(Mode::replace), "REPLACE");
  EXPECT_EQ(modeName(Mode::visual), "VISUAL");
  EXPECT_EQ(modeName(Mode::visual_line), "V-LINE");
}

}  // namespace
}  // namespace editortest
