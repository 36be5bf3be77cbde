// Vim's line commands on closed folds: a shut fold is one line to them, as
// its row on screen is, so an operator takes it whole and puts and new lines
// go after it, never into it. The folds the edit leaves go where their lines
// went.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/wrap_map.h"
#include "vim_fixture.h"
#include "support/editor_peer.h"

namespace editortest {
namespace {

// Folded: the blocks 1..3 and 5..7.
constexpr std::string_view kStart = "a\n[h] {\n  b\n}\nc\nk {\n  d\n}";

struct FoldCase {
  const char* keys;
  const char* want;
  std::vector<core::Fold> folds;  // by start line
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.keys; }

class VimFolds : public VimTest, public ::testing::WithParamInterface<FoldCase> {
 protected:
  void startFolded() {
    start(kStart);
    testsupport::EditorPeer::wrap(*editor).foldRegion(1, 3, buffer->lines());
    testsupport::EditorPeer::wrap(*editor).foldRegion(5, 7, buffer->lines());
  }
  std::vector<core::Fold> folds() const {
    std::vector<core::Fold> out = editor->wrapMap().folds;
    std::ranges::sort(out, {}, &core::Fold::start);
    return out;
  }
};

TEST_P(VimFolds, LineCommandsTakeAClosedFoldWhole) {
  const FoldCase& c = GetParam();
  startFolded();
  keys(c.keys);
  EXPECT_EQ(marked(), c.want);
  EXPECT_EQ(folds(), c.folds);
  EXPECT_FALSE(editor->wrapMap().isHidden(cursor().line));
  // One undo step takes the edit back.
  keys("<Esc>u");
  EXPECT_EQ(text(), parseMarked(kStart).text);
}

INSTANTIATE_TEST_SUITE_P(
    Operators, VimFolds,
    ::testing::Values(
        FoldCase{"dd", "a\n[c]\nk {\n  d\n}", {{2, 4}}},
        FoldCase{"2dd", "a\n[k] {\n  d\n}", {{1, 3}}},
        FoldCase{"jkdj", "a\n[k] {\n  d\n}", {{1, 3}}},  // j and k pass the fold; dj takes it and c
        FoldCase{"kdj", "[c]\nk {\n  d\n}", {{1, 3}}},   // from a: the fold is the line below
        FoldCase{"Vjd", "a\n[k] {\n  d\n}", {{1, 3}}},
        FoldCase{"Vd", "a\n[c]\nk {\n  d\n}", {{2, 4}}},
        FoldCase{"ccx<Esc>", "a\n[x]\nc\nk {\n  d\n}", {{3, 5}}},
        FoldCase{">>", "a\n    [h] {\n      b\n    }\nc\nk {\n  d\n}", {{1, 3}, {5, 7}}},
        FoldCase{"2>>", "a\n    [h] {\n      b\n    }\n    c\nk {\n  d\n}", {{1, 3}, {5, 7}}},
        FoldCase{"V><Esc>", "a\n    h [{]\n      b\n    }\nc\nk {\n  d\n}", {{1, 3}, {5, 7}}},
        FoldCase{"yyjp", "a\nh {\n  b\n}\nc\n[h] {\n  b\n}\nk {\n  d\n}", {{1, 3}, {8, 10}}},
        FoldCase{"yyjjp", "a\nh {\n  b\n}\nc\nk {\n  d\n}\n[h] {\n  b\n}", {{1, 3}, {5, 7}}},
        FoldCase{"yyP", "a\n[h] {\n  b\n}\nh {\n  b\n}\nc\nk {\n  d\n}", {{4, 6}, {8, 10}}},
        FoldCase{"ox<Esc>", "a\nh {\n  b\n}\n[x]\nc\nk {\n  d\n}", {{1, 3}, {6, 8}}},
        FoldCase{"Ox<Esc>", "a\n[x]\nh {\n  b\n}\nc\nk {\n  d\n}", {{2, 4}, {6, 8}}}));

// Without vim: folding over the cursor lifts it onto the fold's line, arrows
// at several cursors pass a fold as one row, and a cursor a command left on
// a hidden line opens its fold before anything typed lands there.
TEST_F(EditorTest, CursorsStayOnShownLinesAroundFolds) {
  load(parseMarked(kStart).text);
  testsupport::EditorPeer::setFoldRegions(*editor, {{1, 3}, {5, 7}});
  place(2, 2);
  key(sc::left_bracket, ctrlKey());
  EXPECT_EQ(editor->wrapMap().folds, (std::vector<core::Fold>{{1, 3}}));
  EXPECT_EQ(positions(), (std::vector<core::Position>{{1, 2}}));
  place(6, 1);
  key(sc::left_bracket, ctrlKey());
  EXPECT_EQ(positions(), (std::vector<core::Position>{{5, 1}}));

  place(0, 0);
  addCursor(4, 1);
  key(sc::down);
  EXPECT_EQ(positions(), (std::vector<core::Position>{{1, 0}, {5, 1}}));
  key(sc::down);
  EXPECT_EQ(positions(), (std::vector<core::Position>{{4, 0}, {5, 1}}));
  key(sc::up);
  EXPECT_EQ(positions(), (std::vector<core::Position>{{1, 0}, {4, 1}}));
  EXPECT_EQ(editor->wrapMap().folds.size(), 2u);

  // A cursor left inside the fold 5..7 (as a command of the shell might):
  // the fold opens before the x goes in, the other fold stays shut.
  place(0, 0);
  addCursor(6, 0);
  type("x");
  EXPECT_EQ(editor->wrapMap().folds, (std::vector<core::Fold>{{1, 3}}));
  EXPECT_EQ(text(), "xa\nh {\n  b\n}\nc\nk {\nx  d\n}");
}

}  // namespace
}  // namespace editortest
