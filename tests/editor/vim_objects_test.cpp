// Vim text objects under every operator and in the visual modes, the WORD
// motions, X, and search landing on its matches: typed as SDL2 delivers keys
// (each key press, then the text input SDL sends for it).
//
// Texts mark the primary cursor with "|" before the character it stands on
// (brackets are text here).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "editor/vim/search.h"
#include "editor/vim/vim.h"
#include "vim_fixture.h"
#include "support/editor_peer.h"

namespace editortest {
namespace {

using editor::vim::Mode;

struct ObjectCase {
  const char* start;
  const char* keys;
  const char* want;
  Mode mode = Mode::normal;
  // The unnamed register afterwards, when the case checks it.
  const char* reg = nullptr;
};

void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.start << " | " << c.keys; }

class VimObjects : public VimTest, public ::testing::WithParamInterface<ObjectCase> {
 protected:
  void startBar(std::string_view text) {
    std::string plain;
    core::Position at;
    std::size_t line = 0, col = 0;
    for (const char ch : text) {
      if (ch == '|') {
        at = {line, col};
        continue;
      }
      plain.push_back(ch);
      if (ch == '\n') {
        ++line, col = 0;
      } else {
        ++col;
      }
    }
    load(plain);
    testsupport::EditorPeer::vim(*editor).mode = Mode::normal;
    place(at.line, at.col);
  }
  std::string withBar() const {
    const core::Cursor& c = buffer->primary();
    std::string out;
    for (std::size_t l = 0; l < buffer->lineCount(); ++l) {
      if (l > 0) out.push_back('\n');
      std::string s(buffer->line(l));
      if (l == c.line) s.insert(std::min(c.col, s.size()), "|");
      out += s;
    }
    return out;
  }
};

TEST_P(VimObjects, KeysGiveTextCursorModeAndRegister) {
  const ObjectCase& c = GetParam();
  startBar(c.start);
  testsupport::EditorPeer::vim(*editor).registers.unnamed = {};
  keys(c.keys);
  EXPECT_EQ(withBar(), c.want);
  EXPECT_EQ(mode(), c.mode);
  if (c.reg) {
    EXPECT_EQ(editor->vimState().registers.unnamed.text, c.reg);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, VimObjects,
    ::testing::Values(
        // iw, aw with d, c, y: the typed word replaces the object and nothing
        // of the keys leaks into the text.
        ObjectCase{"foo b|ar baz", "diw", "foo | baz", Mode::normal, "bar"},
        ObjectCase{"foo b|ar baz", "ciwX<Esc>", "foo |X baz"},
        ObjectCase{"foo b|ar baz", "ciwXY", "foo XY| baz", Mode::insert, "bar"},
        ObjectCase{"foo b|ar baz", "yiw", "foo |bar baz", Mode::normal, "bar"},
        ObjectCase{"foo b|ar baz", "daw", "foo |baz", Mode::normal, "bar "},
        ObjectCase{"foo b|ar baz", "cawX<Esc>", "foo |Xbaz"},
        ObjectCase{"foo b|ar baz", "yaw", "foo |bar baz", Mode::normal, "bar "},
        // Without blanks after the word, aw takes those before it, never the indentation.
        ObjectCase{"foo b|ar", "daw", "fo|o"}, ObjectCase{"  |bar", "daw", " | "},
        // On blanks: iw is the blanks, aw the blanks and the word after.
        ObjectCase{"foo | bar", "diw", "foo|bar"}, ObjectCase{"foo | bar x", "daw", "foo| x"},
        // Words and other runs are separate; WORDs run to the blanks.
        ObjectCase{"x foo.b|ar y", "diw", "x foo.| y"}, ObjectCase{"x foo.b|ar y", "diW", "x | y"},
        ObjectCase{"x foo.b|ar y", "daW", "x |y"}, ObjectCase{"x foo.b|ar y", "ciWZ<Esc>", "x |Z y"},
        ObjectCase{"x foo.b|ar y", "yiW", "x |foo.bar y", Mode::normal, "foo.bar"},
        // Counts, before the operator or after it.
        ObjectCase{"|a b c d", "d3iw", "| c d"}, ObjectCase{"|a b c d", "2daw", "|c d"},
        ObjectCase{"|a b c d", "c2awX<Esc>", "|Xc d"},
        // UTF-8 characters stay whole.
        ObjectCase{"x ca|fé y", "diw", "x |é y"}, ObjectCase{"x ca|fé y", "diW", "x | y"},
        // Paragraphs are linewise.
        ObjectCase{"a\n|b\n\nc", "dip", "|\nc", Mode::normal, "a\nb"},
        ObjectCase{"a\n|b\n\nc", "dap", "|c"}, ObjectCase{"a\n\n|b", "dap", "|a"},
        ObjectCase{"a\n|b\n\nc", "yip", "|a\nb\n\nc", Mode::normal, "a\nb"},
        ObjectCase{"  a\n|b\n\nc", "cipX<Esc>", "  |X\n\nc"}));

INSTANTIATE_TEST_SUITE_P(
    Quotes, VimObjects,
    ::testing::Values(
        ObjectCase{"say \"h|ello there\" now", "di\"", "say \"|\" now", Mode::normal, "hello there"},
        ObjectCase{"say \"h|ello there\" now", "ci\"bye<Esc>", "say \"by|e\" now"},
        ObjectCase{"say \"h|ello there\" now", "yi\"", "say \"|hello there\" now", Mode::normal, "hello there"},
        ObjectCase{"say \"h|ello there\" now", "da\"", "say |now"},
        ObjectCase{"say \"h|ello there\" now", "ca\"X<Esc>", "say |Xnow"},
        ObjectCase{"say \"h|ello there\" now", "ya\"", "say |\"hello there\" now", Mode::normal, "\"hello there\" "},
        // On either quote, and before the first one on the line.
        ObjectCase{"say |\"hi\" x", "di\"", "say \"|\" x"}, ObjectCase{"say \"hi|\" x", "di\"", "say \"|\" x"},
        ObjectCase{"|say \"hi\" \"yo\"", "di\"", "say \"|\" \"yo\""},
        // Between two strings the next one; an escaped quote stays inside.
        ObjectCase{"\"a\" |x \"b\"", "di\"", "\"a\" x \"|\""},
        ObjectCase{"\"a\\\"|b\" c", "di\"", "\"|\" c"},
        ObjectCase{"x = 'a|b' + `c`", "di'", "x = '|' + `c`"}, ObjectCase{"x = 'ab' + `|c`", "da`", "x = 'ab' |+"},
        // ci" on an empty string types inside it.
        ObjectCase{"\"|\"", "ci\"ok<Esc>", "\"o|k\""}));

INSTANTIATE_TEST_SUITE_P(
    Brackets, VimObjects,
    ::testing::Values(
        ObjectCase{"f(a, |b) + 1", "di(", "f(|) + 1", Mode::normal, "a, b"},
        ObjectCase{"f(a, |b) + 1", "ci(x<Esc>", "f(|x) + 1"},
        ObjectCase{"f(a, |b) + 1", "yi(", "f(|a, b) + 1", Mode::normal, "a, b"},
        ObjectCase{"f(a, |b) + 1", "da(", "f| + 1"}, ObjectCase{"f(a, |b) + 1", "ca(Z<Esc>", "f|Z + 1"},
        ObjectCase{"f(a, |b) + 1", "ya(", "f|(a, b) + 1", Mode::normal, "(a, b)"},
        ObjectCase{"f(a, |b) + 1", "dib", "f(|) + 1"}, ObjectCase{"f(a, |b) + 1", "di)", "f(|) + 1"},
        // On either bracket; the innermost pair, or the count-th one out.
        ObjectCase{"f|(a) x", "di(", "f(|) x"}, ObjectCase{"f(a|) x", "di(", "f(|) x"},
        ObjectCase{"((a |b) c)", "di(", "((|) c)"}, ObjectCase{"((a |b) c)", "d2i(", "(|)"},
        ObjectCase{"(|)", "ci(z<Esc>", "(|z)"},
        ObjectCase{"x {a |b} y", "ci{Q<Esc>", "x {|Q} y"}, ObjectCase{"x {a |b} y", "daB", "x | y"},
        ObjectCase{"a[1, |2] b", "di[", "a[|] b"}, ObjectCase{"a[1, |2] b", "da]", "a| b"},
        ObjectCase{"List<In|t> x", "di<", "List<|> x"}, ObjectCase{"List<In|t> x", "da>", "List| x"},
        // A block whose braces end and begin their lines: inner is its whole lines.
        ObjectCase{"=== cave {\n    l|ine one\n    line two\n}", "di{", "=== cave {\n|}", Mode::normal,
                   "    line one\n    line two"},
        ObjectCase{"=== cave {\n    l|ine one\n    line two\n}", "ci{x<Esc>", "=== cave {\n    |x\n}"},
        ObjectCase{"=== cave {\n    l|ine one\n    line two\n}", "yi{", "=== cave {\n|    line one\n    line two\n}",
                   Mode::normal, "    line one\n    line two"},
        ObjectCase{"=== cave {\n    l|ine one\n}\nend", "da{", "=== cave| \nend"},
        // Multi-line brackets inside a line's text stay charwise.
        ObjectCase{"f(a,\n  |b)", "di(", "f(|)"},
        // No object at the cursor: nothing changes and the operator is gone.
        ObjectCase{"a|bc", "di(", "a|bc"}, ObjectCase{"a|bc", "di(x", "a|c"},
        ObjectCase{"a|bc", "di\"x", "a|c"}, ObjectCase{"a|bc", "diqx", "a|c"},
        ObjectCase{"a|bc", "di<Esc>x", "a|c"}));

INSTANTIATE_TEST_SUITE_P(
    Visual, VimObjects,
    ::testing::Values(
        ObjectCase{"foo b|ar baz", "viwd", "foo | baz"}, ObjectCase{"foo b|ar baz", "vawd", "foo |baz"},
        ObjectCase{"foo b|ar baz", "viwy", "foo ba|r baz", Mode::normal, "bar"},
        ObjectCase{"foo b|ar baz", "viwcX<Esc>", "foo |X baz"},
        ObjectCase{"f(a, |b) + 1", "vi(d", "f(|) + 1"}, ObjectCase{"f(a, |b) + 1", "va(d", "f| + 1"},
        ObjectCase{"say \"h|ello\" now", "vi\"d", "say \"|\" now"},
        ObjectCase{"a\n|b\n\nc", "vipd", "|\nc"}, ObjectCase{"a\n|b\n\nc", "vip", "a\nb|\n\nc", Mode::visual_line},
        ObjectCase{"=== cave {\n    l|ine one\n}", "vi{d", "=== cave {\n|}"},
        ObjectCase{"foo b|ar baz", "viw", "foo ba|r baz", Mode::visual}));

INSTANTIATE_TEST_SUITE_P(
    WordsOfNonBlanksAndX, VimObjects,
    ::testing::Values(
        // W, B, E move over runs of non-blank characters.
        ObjectCase{"|foo.bar baz", "W", "foo.bar |baz"}, ObjectCase{"foo.bar |baz", "B", "|foo.bar baz"},
        ObjectCase{"|foo.bar baz", "E", "foo.ba|r baz"}, ObjectCase{"|a.b\n  c.d", "WW", "a.b\n|  c.d"},
        ObjectCase{"|a.b c.d e", "2W", "a.b c.d |e"}, ObjectCase{"a.b\n|c", "B", "a.|b\nc"},
        ObjectCase{"a.b |c.d", "E", "a.b c.|d"}, ObjectCase{"x.y |c.d", "2E", "x.y c.|d"},
        ObjectCase{"|foo.bar baz", "dW", "|baz", Mode::normal, "foo.bar "},
        ObjectCase{"|foo.bar baz", "cWx<Esc>", "|x baz"},
        ObjectCase{"|foo.bar baz", "yW", "|foo.bar baz", Mode::normal, "foo.bar "},
        ObjectCase{"|foo.bar baz", "dE", "| baz"}, ObjectCase{"foo.bar |baz", "dB", "|baz"},
        ObjectCase{"foo.bar b|az", "cBy<Esc>", "foo.bar |yaz"},
        // cw and cW on a word's last character change that character.
        ObjectCase{"fo|o bar", "cwX<Esc>", "fo|X bar"}, ObjectCase{"a.|b c", "cWX<Esc>", "a.|X c"},
        // X deletes before the cursor, within the line, into the registers.
        ObjectCase{"ab|c", "X", "a|c", Mode::normal, "b"}, ObjectCase{"abc|d", "2X", "a|d", Mode::normal, "bc"},
        ObjectCase{"a|bcd", "5X", "|bcd"}, ObjectCase{"a\n|b", "X", "a\n|b"}, ObjectCase{"ca|fé", "X", "c|fé"},
        ObjectCase{"ab|c", "Xu", "a|bc"}));

TEST_F(VimObjects, AChangeOfAnObjectUndoesInOneStep) {
  startBar("foo b|ar baz");
  keys("ciwnew<Esc>");
  ASSERT_EQ(buffer->text(), "foo new baz");
  keys("u");
  EXPECT_EQ(buffer->text(), "foo bar baz");
  keys("di(");  // nothing to delete: no undo step either
  keys("u");
  EXPECT_EQ(buffer->text(), "foo bar baz");
}

TEST_F(VimObjects, EveryCursorTakesItsOwnObject) {
  start("foo [b]ar x(1) baz q[u]x y(2)");
  keys("diw");
  EXPECT_EQ(buffer->text(), "foo  x(1) baz  y(2)");
  EXPECT_EQ(editor->vimState().mode, Mode::normal);
  start("a x([1]) b y([2])");
  keys("ci(");
  EXPECT_EQ(editor->vimState().mode, Mode::insert);
  keys("z");
  EXPECT_EQ(buffer->text(), "a x(z) b y(z)");
}

TEST_F(VimObjects, SearchMatchesFollowEveryEditAndNLandsOnThem) {
  namespace search = editor::vim::search;
  startBar("|x abc abc");
  keys("/abc<CR>");
  EXPECT_EQ(withBar(), "x |abc abc");
  keys("0i12<Esc>");
  ASSERT_EQ(buffer->text(), "12x abc abc");
  // The bar is closed, yet the highlights and n follow the text.
  ASSERT_EQ(editor->findBar().matches.size(), 2u);
  EXPECT_EQ(editor->findBar().matches[0].col, 4u);
  EXPECT_EQ(editor->findBar().matches[1].col, 8u);
  keys("n");
  EXPECT_EQ(pendingCommand(), input::Command::nextMatch);
  search::stepMatch(testsupport::EditorPeer::vimContext(*editor), true);
  EXPECT_EQ(withBar(), "12x |abc abc");
  EXPECT_FALSE(cursor().hasSelection());
  search::stepMatch(testsupport::EditorPeer::vimContext(*editor), true);
  EXPECT_EQ(withBar(), "12x abc |abc");
  search::stepMatch(testsupport::EditorPeer::vimContext(*editor), false);
  EXPECT_EQ(withBar(), "12x |abc abc");
  // In VISUAL the selection reaches to the match.
  keys("v");
  search::stepMatch(testsupport::EditorPeer::vimContext(*editor), true);
  EXPECT_EQ(*cursor().selectionRange(), (core::SelectionRange{0, 4, 0, 8}));
  // Escape ends the search: later edits no longer search.
  keys("<Esc><Esc>");
  EXPECT_TRUE(editor->findBar().matches.empty());
  keys("Aabc<Esc>");
  EXPECT_TRUE(editor->findBar().matches.empty());
}

}  // namespace
}  // namespace editortest
