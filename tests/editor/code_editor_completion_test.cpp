// Completion contexts, order and acceptance, quick fixes, bracket matching,
// hover lines, the diagnostic peek and diagnostic jumps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/animator.h"
#include "editor_fixture.h"
#include "support/editor_peer.h"

namespace editortest {
namespace {

using P = core::Position;
using analysis::SymbolIndex;

const std::string kPath = "/story/main.qorl";

// Records hold views of their names: hand-built ones keep theirs here.
analysis::NamePool& completionNames() {
  static analysis::NamePool pool;
  return pool;
}

SymbolIndex::Symbol symbol(std::string_view name, SymbolIndex::SymbolKind kind) {
  SymbolIndex::Symbol s;
  s.name = completionNames().intern(name);
  s.kind = kind;
  return s;
}

std::unique_ptr<SymbolIndex::DivertTarget> target(std::string_view qualified, std::uint32_t first, std::uint32_t last,
                                                  bool fork = false) {
  auto t = std::make_unique<SymbolIndex::DivertTarget>();
  t->qualified_name = completionNames().intern(qualified);
  t->name = t->qualified_name.substr(qualified.rfind('.') + 1);
  t->start_line = first;
  t->end_line = last;
  t->is_fork = fork;
  return t;
}

class CompletionTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    auto& syms = index.symbols[kPath];
    syms.push_back(symbol("whistle", SymbolIndex::SymbolKind::variable));
    syms.push_back(symbol("wheel", SymbolIndex::SymbolKind::function));
    syms.push_back(symbol("HALL.STAIRS", SymbolIndex::SymbolKind::divert_location));
    syms.push_back(symbol("xa", SymbolIndex::SymbolKind::variable));
    syms.push_back(symbol("xB", SymbolIndex::SymbolKind::variable));
    auto color = symbol("Color", SymbolIndex::SymbolKind::enum_);
    color.enum_values = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"Red", "Green"});
    syms.push_back(std::move(color));
    auto door = symbol("Door", SymbolIndex::SymbolKind::class_);
    door.class_info = std::make_unique<SymbolIndex::ClassInfo>();
    door.class_info->field_names = {"open", "owner"};
    door.class_info->method_names = {"knock"};
    syms.push_back(std::move(door));
    index.speakers["Ada"] = 1;
    index.speakers["Abe"] = 2;
    // A local visible on 1-based lines 2..3 (0-based 1..2).
    SymbolIndex::ScopeSymbol local;
    local.name = "whim";
    local.scope_start = 2;
    local.scope_end = 3;
    index.scope_symbols[kPath].push_back(local);
    SymbolIndex::ScopeSymbol d;
    d.name = "d";
    d.scope_start = 1;
    d.scope_end = 10;
    d.value_type.tag = SymbolIndex::TypeHint::Tag::instance;
    d.value_type.class_name = "Door";
    index.scope_symbols[kPath].push_back(d);
    // HALL (lines 1..20) holds STAIRS (2..10, holding DOORS 5..8) and CELLAR (11..20).
    auto hall = target("HALL", 1, 20);
    auto stairs = target("HALL.STAIRS", 2, 10);
    stairs->children.push_back(target("HALL.STAIRS.DOORS", 5, 8, true));
    hall->children.push_back(std::move(stairs));
    hall->children.push_back(target("HALL.CELLAR", 11, 20));
    index.divert_targets[kPath].push_back(std::move(hall));
    testsupport::EditorPeer::setSymbolIndex(*editor, &index);
    editor->setPath(kPath);
  }
  // Types `typed` at the end of line `line` of a 12-line text.
  void typeOnLine(std::size_t line, std::string_view start, std::string_view typed) {
    std::string t;
    for (std::size_t i = 0; i < 12; ++i) t += i == line ? std::string(start) + "\n" : "\n";
    load(t);
    place(line, start.size());
    type(typed);
  }
  SymbolIndex index;
};

TEST_F(CompletionTest, GeneralContextFiltersAndOrders) {
  typeOnLine(0, "", "wh");
  // Project names and keywords (group 5) by bytes; no divert locations.
  EXPECT_EQ(rows(), (std::vector<std::string>{"wheel", "while", "whistle"}));
  EXPECT_TRUE(editor->completion().open);
  type("ile");  // exactly "while": no row for itself
  EXPECT_EQ(rows(), (std::vector<std::string>{}));
  EXPECT_FALSE(editor->completion().open);
  // "enum" before "enumseq"; upper case before lower case.
  typeOnLine(0, "", "en");
  EXPECT_EQ(rows(), (std::vector<std::string>{"enum", "enumseq"}));
  typeOnLine(0, "", "x");
  EXPECT_EQ(rows(), (std::vector<std::string>{"xB", "xa"}));
  typeOnLine(0, "", "W");  // case-sensitive
  EXPECT_TRUE(rows().empty());
}

TEST_F(CompletionTest, ScopeSymbolsOnTheirFirstAndLastLinesOnly) {
  struct Case {
    std::size_t line;  // 0-based
    bool visible;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    typeOnLine(c.line, "", "whi");
    const auto r = rows();
    const bool has = !r.empty() && r.front() == "whim";
    EXPECT_EQ(has, c.visible) << "line " << c.line;
  }
}

TEST_F(CompletionTest, MidWordClosesThePopup) {
  load("whale");
  place(0, 2);
  testsupport::EditorPeer::setCompletionOpen(*editor, true);
  testsupport::EditorPeer::updateAutocomplete(*editor);
  EXPECT_FALSE(editor->completion().open);
}

TEST_F(CompletionTest, MemberEnumSpeakerContexts) {
  typeOnLine(0, "x = Door.", "o");  // keywords are offered in every context
  EXPECT_EQ(rows(), (std::vector<std::string>{"open", "owner", "or"}));
  typeOnLine(0, "d.", "k");  // through the local's type hint
  EXPECT_EQ(rows(), (std::vector<std::string>{"knock"}));
  typeOnLine(0, "c = Color.", "R");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Red"}));
  typeOnLine(0, "  : ", "A");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Abe", "Ada"}));
  // Nothing right after the dot until a letter is typed.
  typeOnLine(0, "x = Door", ".");
  EXPECT_FALSE(editor->completion().open);
}

TEST_F(CompletionTest, DivertTargetsRelativeToTheEnclosingTarget) {
  // 0-based line 2 lies in HALL.STAIRS (1-based 2..10), outside DOORS.
  typeOnLine(2, "  -> ", "D");
  EXPECT_EQ(rows(), (std::vector<std::string>{"DOORS"}));
  typeOnLine(2, "  -> ", "C");
  EXPECT_EQ(rows(), (std::vector<std::string>{"CELLAR"}));
  typeOnLine(2, "  => ", "ST");
  EXPECT_EQ(rows(), (std::vector<std::string>{"STAIRS.DOORS"}));
  typeOnLine(2, "  -> ", "H");
  EXPECT_EQ(rows(), (std::vector<std::string>{"HALL", "HALL.CELLAR", "HALL.STAIRS", "HALL.STAIRS.DOORS"}));
  // The groups in order: relative (8), sibling-relative (7), full (5).
  testsupport::EditorPeer::clearSuggestions(*editor);
  testsupport::EditorPeer::addDivertTargetSuggestions(*editor, *index.divert_targets[kPath][0], "HALL.STAIRS");
  std::vector<std::pair<std::string, int>> got;
  for (const auto& s : testsupport::EditorPeer::lastSuggestions(*editor)) got.emplace_back(std::string(s.text), s.group);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"HALL", 5},
                                                          {"HALL.STAIRS", 5},
                                                          {"HALL.STAIRS.DOORS", 5},
                                                          {"DOORS", 8},
                                                          {"STAIRS.DOORS", 7},
                                                          {"HALL.CELLAR", 5},
                                                          {"CELLAR", 7}}));
}

TEST_F(CompletionTest, EnclosingScopeIsTheInnermostOnItsFirstAndLastLines) {
  const auto& roots = index.divert_targets[kPath];
  struct Case {
    std::size_t line1;
    const char* name;
  } cases[] = {{1, "HALL"}, {2, "HALL.STAIRS"}, {5, "HALL.STAIRS.DOORS"}, {8, "HALL.STAIRS.DOORS"},
               {10, "HALL.STAIRS"}, {20, "HALL.CELLAR"}, {21, nullptr}};
  for (const auto& c : cases) {
    const auto* t = editor::CodeEditor::findEnclosingScopeRecursive(roots, c.line1);
    if (!c.name) {
      EXPECT_EQ(t, nullptr);
    } else {
      ASSERT_NE(t, nullptr) << c.line1;
      EXPECT_EQ(t->qualified_name, c.name) << c.line1;
    }
  }
}

TEST_F(CompletionTest, AcceptingReplacesThePrefix) {
  typeOnLine(0, "  ", "whe");
  key(sc::return_);
  EXPECT_EQ(buffer->line(0), "  wheel");
  EXPECT_FALSE(editor->completion().open);
  // A speaker gets ": ".
  typeOnLine(0, ":", "Ad");
  key(sc::return_);
  EXPECT_EQ(buffer->line(0), ":Ada: ");
}

TEST_F(CompletionTest, AcceptingAtTwoCursorsIsOneUndoStep) {
  load("wh\nwh");
  place(0, 2);
  addCursor(1, 2);
  testsupport::EditorPeer::updateAutocomplete(*editor);
  ASSERT_EQ(rows().front(), "wheel");
  key(sc::down);  // "while"
  key(sc::return_);
  EXPECT_EQ(text(), "while\nwhile");
  buffer->undo();
  EXPECT_EQ(text(), "wh\nwh");
  EXPECT_EQ(positions(), (std::vector<P>{{0, 2}, {1, 2}}));
}

TEST_F(CompletionTest, RowsSurviveAReindexWhileOpen) {
  typeOnLine(1, "", "whi");
  ASSERT_EQ(rows().front(), "whim");
  // The index is rebuilt while the popup is drawn: the names it held are gone.
  index.symbols.clear();
  index.scope_symbols.clear();
  for (int i = 0; i < 50; ++i) index.symbols["/other.qorl"].push_back(symbol(std::string(40, 'q'), SymbolIndex::SymbolKind::variable));
  key(sc::return_);
  EXPECT_EQ(buffer->line(1), "whim");
}

// A spelling mark keeps the columns of its last check; the replacement goes
// where the line holds the word now, or nowhere when the line lost it.
TEST_F(CompletionTest, QuickFixFindsItsWordWhereTheLineHoldsItNow) {
  struct Case {
    const char* line;
    std::size_t start;  // the mark's column
    const char* after;
  };
  const Case cases[] = {
      {"I sayd helo there", 7, "I sayd hello there"},
      {"I said, helo there", 7, "I said, hello there"},    // moved right since the check
      {"I sad helo there", 7, "I sad hello there"},        // moved left
      {"helo and helo", 9, "helo and hello"},              // the nearer of two
      {"I sayd hellothere", 7, "I sayd hellothere"},       // no longer a word of its own
      {"I sayd xhelo there", 7, "I sayd xhelo there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    load(c.line);
    place(0, 0);
    editor->showQuickFixes({0, c.start, c.start + 4}, std::vector<std::string>{"hello"}, "helo");
    key(sc::return_);
    EXPECT_EQ(text(), c.after);
    EXPECT_FALSE(editor->completion().open);
  }
}

TEST_F(CompletionTest, QuickFixRows) {
  load("I sayd helo there");
  place(0, 9);
  const std::vector<std::string> fixes = {"hello", "halo"};
  editor->showQuickFixes({0, 7, 11}, fixes, "helo");
  EXPECT_EQ(rows(), (std::vector<std::string>{"hello", "halo", "Ignore \"helo\""}));
  key(sc::return_);
  EXPECT_EQ(text(), "I sayd hello there");
  buffer->undo();
  EXPECT_EQ(text(), "I sayd helo there");
  // The ignore row: the word is copied, so typing into the line before the
  // shell reads it changes nothing.
  editor->showQuickFixes({0, 7, 11}, fixes, "helo");
  key(sc::up);
  key(sc::return_);
  place(0, 7);
  type("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  ASSERT_TRUE(commands.spellIgnore());
  EXPECT_EQ(*commands.spellIgnore(), "helo");
  // The label cuts long words to 71 bytes.
  editor->showQuickFixes({0, 0, 1}, {}, std::string(100, 'w'));
  EXPECT_EQ(testsupport::EditorPeer::ignoreLabel(*editor), "Ignore \"" + std::string(71, 'w') + "\"");
}

TEST_F(EditorTest, BracketMatchBothWaysOverNestedPairs) {
  load("f((a)\n  [b], (c))");
  struct Case {
    P at;
    std::optional<editor::BracketMatch> match;
  } cases[] = {
      {{0, 1}, editor::BracketMatch{0, 1, 1, 10}},  // on the outer opening one
      {{1, 11}, editor::BracketMatch{1, 10, 0, 1}},  // just after the outer closing one
      {{0, 2}, editor::BracketMatch{0, 2, 0, 4}},
      {{1, 3}, editor::BracketMatch{1, 2, 1, 4}},   // just after "[", before "b"
      {{0, 3}, editor::BracketMatch{0, 2, 0, 4}},   // on "a": the bracket before it
      {{1, 1}, std::nullopt},                        // no bracket at or before the cursor
  };
  for (const auto& c : cases) {
    place(c.at.line, c.at.col);
    editor->updateBracketMatch();
    EXPECT_EQ(editor->bracketMatch(), c.match) << c.at.line << ":" << c.at.col;
  }
}

TEST(HoverInfo, FieldListsStopAtSixNames) {
  for (std::size_t n : {0u, 6u, 7u, 50u}) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back("f" + std::to_string(i));
    std::vector<editor::hover_info::Line> lines;
    ASSERT_TRUE(editor::hover_info::appendFields(lines, names));
    ASSERT_EQ(lines.size(), n <= 6 ? n : 7u) << n;
    if (n > 0) {
      EXPECT_EQ(lines[0].text, "  f0");
    }
    if (n > 6) {
      EXPECT_EQ(lines[6].text, "  ... " + std::to_string(n - 6) + " more");
      EXPECT_EQ(lines[6].kind, editor::hover_info::Line::secondary);
    }
  }
}

TEST(DiagPeek, ShowMovesFadesInOrTurnsBack) {
  anim::Animator animator;
  editor::DiagPeek peek;
  peek.show(2, {1, 2, 3, 4}, 5, 1, 3, std::nullopt, std::nullopt, std::nullopt, animator);
  EXPECT_EQ(peek.state, editor::DiagPeek::State::idle);  // nothing to show
  peek.show(2, {1, 2, 3, 4}, 5, 1, 3, "bad name", "unknown name", std::nullopt, animator);
  EXPECT_EQ(peek.state, editor::DiagPeek::State::shown);
  EXPECT_TRUE(peek.pinned);
  ASSERT_TRUE(peek.has_fade_tween);
  const auto tween = peek.fade_tween;
  EXPECT_EQ(animator.find(tween)->easing, static_cast<std::uint8_t>(anim::Easing::out_quad));
  EXPECT_FLOAT_EQ(animator.find(tween)->duration, 150.0f);
  // Same diagnostic: only the anchor moves.
  peek.show(2, {9, 9, 3, 4}, 5, 1, 3, "bad name", "other text", std::nullopt, animator);
  EXPECT_EQ(peek.anchor, (ui::Rect{9, 9, 3, 4}));
  EXPECT_EQ(*peek.first_text, "unknown name");
  // Another diagnostic at the same place (the text was fixed and broken
  // again): its texts replace the old ones.
  peek.show(1, {9, 9, 3, 4}, 5, 1, 3, "unused name", std::nullopt, std::nullopt, animator);
  EXPECT_EQ(peek.message, "unused name");
  EXPECT_EQ(peek.first_text, std::nullopt);
  EXPECT_EQ(peek.severity, 1);
  // Another one while fading out: new content, the fade turns back.
  animator.update(1000);
  animator.update(1200);
  animator.reverse(tween);
  peek.state = editor::DiagPeek::State::hiding;
  const float rate_out = animator.find(tween)->rate;
  peek.show(1, {0, 0, 1, 1}, 6, 0, 2, "third", "second", "help", animator);
  EXPECT_EQ(peek.fade_tween, tween);
  EXPECT_EQ(animator.find(tween)->rate, -rate_out);
  EXPECT_EQ(*peek.second_text, "help");
  EXPECT_EQ(peek.line, 6u);
  EXPECT_EQ(peek.state, editor::DiagPeek::State::shown);
}

class DiagnosticsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    testsupport::EditorPeer::setDiagnostics(*editor, &store);
    editor->setPath(kPath);
  }
  void add(std::size_t line, std::size_t col, std::size_t end) {
    analysis::Diagnostics::Diagnostic d;
    d.line = line;
    d.start_column = col;
    d.end_column = end;
    d.message = "m" + std::to_string(line) + ":" + std::to_string(col);
    store.add(kPath, d);
  }
  analysis::Diagnostics store;
};

TEST_F(DiagnosticsTest, DiagnosticAtCursorPrefersTheSpanHoldingIt) {
  load("0123456789\nx");
  add(0, 2, 5);
  add(0, 8, 8);  // an empty span still covers its own column
  place(0, 8);
  EXPECT_EQ(editor->diagnosticAtCursor()->start_column, 8u);
  place(0, 6);
  EXPECT_EQ(editor->diagnosticAtCursor()->start_column, 2u);
  place(1, 0);
  EXPECT_EQ(editor->diagnosticAtCursor(), nullptr);
  editor->setPath(std::nullopt);
  place(0, 8);
  EXPECT_EQ(editor->diagnosticAtCursor(), nullptr);
}

TEST_F(DiagnosticsTest, JumpsCompareLinesAndWrap) {
  load("a\nb\nc\nd\ne");
  EXPECT_FALSE(editor->goToDiagnostic(true));
  add(3, 1, 2);
  add(1, 4, 5);
  add(1, 0, 1);
  place(1, 0);
  testsupport::EditorPeer::setVisualGoalX(*editor, 3);
  ASSERT_TRUE(editor->goToDiagnostic(true));
  EXPECT_EQ(cursor().position(), (P{3, 1}));
  EXPECT_FALSE(testsupport::EditorPeer::visualGoalX(*editor));
  ASSERT_TRUE(editor->goToDiagnostic(true));  // wraps to the first line, first in list order
  EXPECT_EQ(cursor().position(), (P{1, 4}));
  ASSERT_TRUE(editor->goToDiagnostic(false));  // wraps to the last line
  EXPECT_EQ(cursor().position(), (P{3, 1}));
  ASSERT_TRUE(editor->goToDiagnostic(false));
  EXPECT_EQ(cursor().position(), (P{1, 4}));
  // Only diagnostics on the cursor's own line: next lands on the first of them.
  store.files.clear();
  add(2, 3, 4);
  add(2, 1, 2);
  place(2, 1);
  ASSERT_TRUE(editor->goToDiagnostic(true));
  EXPECT_EQ(cursor().position(), (P{2, 3}));
}

TEST_F(DiagnosticsTest, PeekAnchorCountsTheGutter) {
  struct Case {
    std::size_t lines;
    std::uint8_t number_mode;
    float columns;
  } cases[] = {{3, 2, 4}, {3, 0, 7}, {100000, 0, 9}};
  for (const auto& c : cases) {
    std::string t = "ab\tcd\n";
    t += std::string(c.lines - 2, '\n');
    load(t);
    store.files.clear();
    add(0, 3, 5);
    testsupport::EditorPeer::vim(*editor).settings.line_number_mode = c.number_mode;
    place(0, 4);
    const auto a = editor->diagPeekAnchorForCursor(100, 50, 500, font, 0);
    ASSERT_TRUE(a) << c.lines;
    const float left = 100 + 10 + cell() * c.columns;
    EXPECT_FLOAT_EQ(a->rect.x, left + cell() * 6) << c.lines;  // "ab" and a tab of four cells
    EXPECT_FLOAT_EQ(a->rect.width, cell() * 2);
    EXPECT_FLOAT_EQ(a->rect.y, 50 + 10);
    EXPECT_EQ(a->index, 0u);
  }
  // Scrolled out of the text rectangle: no anchor.
  EXPECT_FALSE(editor->diagPeekAnchorForCursor(100, 50, 500, font, 1000));
  EXPECT_FALSE(editor->diagPeekAnchorForCursor(100, 50, 500, nullptr, 0));
}

}  // namespace
}  // namespace editortest
