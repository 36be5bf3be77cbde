// The hover popup, the diagnostic peek under the pointer and the quick fix,
// with the embedded fonts on the recording canvas: what each shows for the
// name or diagnostic under the pointer, where it is anchored and when.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/diagnostics_hover.h"
#include "app/file_system.h"
#include "app/indexed_project.h"
#include "editor/editor_geometry.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace {

using Line = editor::hover_info::Line;
using State = app::HoverPopup::State;
using PeekState = editor::DiagPeek::State;
using testsupport::peer;

const std::optional<core::HiddenRange> kNothingHidden;

const std::string kScript =
    "var gold = 1\n"                 // 0
    "var made = start()\n"           // 1
    "fn greet |who| {\n"             // 2
    "    var xs = List{}\n"          // 3
    "    return xs\n"                // 4
    "}\n"                            // 5
    "fn start || { return 1 }\n"     // 6
    "class Big {\n"                  // 7
    "    f0 = 0\n"                   // 8
    "    f1 = 0\n"                   // 9
    "    f2 = 0\n"                   // 10
    "    f3 = 0\n"                   // 11
    "    f4 = 0\n"                   // 12
    "    f5 = 0\n"                   // 13
    "    f6 = 0\n"                   // 14
    "    f7 = 0\n"                   // 15
    "    f8 = 0\n"                   // 16
    "}\n"                            // 17
    "class Empty { }\n"              // 18
    "enum Weather { Sunny, Rainy }\n"  // 19
    "var spend = gold\n"             // 20
    "var loud = mystery(made)\n"     // 21
    "bough scene {\n"                // 22
    "    => scene\n"                 // 23
    "}\n"                            // 24
    "// a wrod and an odd one\n";    // 25

class HoverTest : public apptest::IndexedProjectTest {
 protected:
  void SetUp() override {
    IndexedProjectTest::SetUp();
    config::Settings::program.tab_width = 4;
    // The peek under the cursor showing by itself would hide what the pointer does.
    config::Settings::program.diagnostic_peek_auto_show = config::DiagnosticPeekAutoShow::off;
    path_ = write("hover.qorl", kScript);
    openProject();
    openAt(path_, 0, 0);
    peer(app).code_editor->scrollTo(0.0f);
  }
  void TearDown() override {
    testsupport::EditorPeer::setDiagnostics(*peer(app).code_editor, nullptr);
    IndexedProjectTest::TearDown();
  }
  const rendering::font::Atlas& font() const { return *canvas->fontAtlas(rendering::FontSlot::code); }
  editor::Rect textRect() const {
    const ui::Rect r = peer(app).window_layout.editorContentRectWithTabs();
    return {r.x, r.y, r.width, r.height};
  }
  // A point in the left half of the cell of byte `col` on `line` (no wrap, no
  // sticky rows), which the editor maps to that column.
  std::pair<float, float> pointAt(std::size_t line, std::size_t col) const {
    const editor::CodeEditor& ed = *peer(app).code_editor;
    const std::string_view text = ed.buffer().line(line);
    const float cw = font().cellWidth();
    const float lh = font().lineHeight();
    const float x = ed.margins(textRect(), &font()).text_left +
                    editor::geometry::cellMeasure(text, 0, col, kNothingHidden, cw, 4) + cw / 4;
    const float y = textRect().y + editor::geometry::kTopMargin + lh * static_cast<float>(line) + lh / 2 -
                    peer(app).code_editor->scroll();
    return {x, y};
  }
  void hoverAt(std::size_t line, std::size_t col) {
    const auto [x, y] = pointAt(line, col);
    move(x, y);
  }
  // Hovers the first occurrence of `word` on `line`, one byte into it.
  void hoverWord(std::size_t line, std::string_view word) {
    const std::size_t col = peer(app).code_editor->buffer().line(line).find(word);
    ASSERT_NE(col, std::string::npos) << word;
    hoverAt(line, col + 1);
  }
  // Drops whatever the popup holds.
  void dismiss() {
    peer(app).overlays.hover_popup.changed = true;
    peer(app).code_editor->dismissPeek();
    frames(200);
  }
  static std::vector<std::pair<std::string, int>> linesOf(const app::HoverPopup& popup) {
    std::vector<std::pair<std::string, int>> out;
    for (const Line& l : popup.lines) out.emplace_back(l.text, l.kind);
    return out;
  }
  // The diagnostics store, emptied at its first use by a test.
  analysis::Diagnostics& store() {
    if (!own_store_) {
      peer(app).diagnostics.emplace();
      testsupport::EditorPeer::setDiagnostics(*peer(app).code_editor, &*peer(app).diagnostics);
      own_store_ = true;
    }
    return *peer(app).diagnostics;
  }
  static analysis::Diagnostics::Diagnostic diagnostic(std::size_t line, std::size_t start, std::size_t end,
                                                    std::string message) {
    analysis::Diagnostics::Diagnostic d;
    d.line = line;
    d.start_column = start;
    d.end_column = end;
    d.message = std::move(message);
    return d;
  }
  static analysis::Diagnostics::Diagnostic spelling(std::size_t line, std::size_t start, std::size_t end,
                                                  std::string message) {
    auto d = diagnostic(line, start, end, std::move(message));
    d.source = analysis::Diagnostics::Source::spell_check;
    d.severity = frontend::error::Severity::info;
    return d;
  }
  // A checker over a few words, ready.
  void smallDictionary() {
    static const std::string words = "word\nwork\nwords\nwood\nhello\n";
    auto made = analysis::SpellCheck::init(words);
    ASSERT_TRUE(made);
    peer(app).spell_check.emplace(std::move(*made));
    peer(app).project.setSpellReady(true);
  }
  void quickFix() {
    peer(app).commands.post(input::Command::quickFix);
    frame();
  }

  std::string path_;
  bool own_store_ = false;
};

TEST_F(HoverTest, LinesPerKindOfName) {
  using L = std::vector<std::pair<std::string, int>>;
  struct Case {
    std::size_t line;
    const char* word;
    L lines;  // empty: no popup
  };
  const Case cases[] = {
      {0, "gold", {{"gold: number", 0}}},
      {20, "gold", {{"gold: number", 0}}},           // a use finds the top-level variable
      {4, "xs", {{"xs: list", 0}}},                  // the local, by its scope
      {1, "made", {}},                               // unknown type
      {2, "greet", {{"greet(who)", 0}}},
      {6, "start", {{"start()", 0}}},                // an empty parameter list
      {21, "mystery", {{"mystery()", 0}, {"function", 2}}},  // unknown to the index
      {7, "Big",
       {{"class Big", 0}, {"fields:", 1}, {"  f0", 0}, {"  f1", 0}, {"  f2", 0}, {"  f3", 0}, {"  f4", 0},
        {"  f5", 0}, {"  ... 3 more", 2}}},
      {18, "Empty", {}},                             // neither fields nor methods
      {19, "Weather", {{"enum Weather", 0}, {"values:", 1}, {"  Sunny", 0}, {"  Rainy", 0}}},
      {23, "scene", {{"line 23", 0}}},               // a divert target: its bough's line
      {0, "var", {}},                                // a keyword
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    hoverWord(c.line, c.word);
    if (c.lines.empty()) {
      EXPECT_TRUE(peer(app).overlays.hover_popup.changed);
    } else {
      EXPECT_FALSE(peer(app).overlays.hover_popup.changed);
      EXPECT_EQ(peer(app).overlays.hover_popup.state, State::pending);
      EXPECT_EQ(linesOf(peer(app).overlays.hover_popup), c.lines);
      EXPECT_EQ(peer(app).overlays.hover_popup.span_line, c.line);
    }
    dismiss();
    EXPECT_EQ(peer(app).overlays.hover_popup.state, State::idle);
  }
}

TEST_F(HoverTest, TheClassPopupIsPaintedAfterTheDelay) {
  hoverWord(7, "Big");
  frames(400);
  EXPECT_FALSE(hasText("fields:"));
  frames(300);
  EXPECT_EQ(peer(app).overlays.hover_popup.state, State::shown);
  EXPECT_TRUE(hasText("class Big"));
  EXPECT_TRUE(hasText("fields:"));
  EXPECT_TRUE(findTextContaining("3 more"));
  // A key press dismisses it.
  key("escape");
  frames(300);
  EXPECT_EQ(peer(app).overlays.hover_popup.state, State::idle);
  EXPECT_FALSE(hasText("fields:"));
}

TEST_F(HoverTest, TheDelayCountsFromTheFirstRequestOverOneToken) {
  hoverWord(0, "gold");
  frames(304);
  hoverAt(0, 6);  // still "gold"
  frames(208);
  EXPECT_EQ(peer(app).overlays.hover_popup.state, State::shown);

  dismiss();
  hoverWord(0, "gold");
  frames(304);
  hoverWord(2, "greet");  // another token while pending: the delay starts again
  frames(304);
  EXPECT_EQ(peer(app).overlays.hover_popup.state, State::pending);
  frames(208);
  EXPECT_EQ(peer(app).overlays.hover_popup.state, State::shown);
  EXPECT_EQ(linesOf(peer(app).overlays.hover_popup), (std::vector<std::pair<std::string, int>>{{"greet(who)", 0}}));

  hoverWord(20, "gold");  // another token while shown: swapped at once
  EXPECT_EQ(peer(app).overlays.hover_popup.state, State::shown);
  EXPECT_EQ(linesOf(peer(app).overlays.hover_popup), (std::vector<std::pair<std::string, int>>{{"gold: number", 0}}));
  frame();
  EXPECT_TRUE(hasText("gold: number"));
  EXPECT_FALSE(hasText("greet(who)"));

  // Leaving the text (over the gutter) dismisses it.
  const auto [x, y] = pointAt(20, 0);
  move(x - font().cellWidth() * 3, y);
  frames(300);
  EXPECT_EQ(peer(app).overlays.hover_popup.state, State::idle);
}

TEST_F(HoverTest, TheAnchorFollowsCellsTabsAndStickyRows) {
  const float cw = font().cellWidth();
  const float lh = font().lineHeight();
  const editor::Rect rect = textRect();
  struct Case {
    const char* text;
    std::size_t start, end;
    bool numbers;
    float cells_before, cells_wide;
  };
  // 26 lines: a gutter of max(2, 4) + 3 = 7 cells with numbers, 4 without.
  const Case cases[] = {
      {"\tx", 1, 2, true, 4, 1},
      {"n\xc3\xa9 x", 4, 5, true, 3, 1},                  // a two-byte character is one cell
      {"\xe6\x97\xa5\xe6\x9c\xac a\tb", 7, 10, true, 3, 6},  // three-byte ones too; the tab is 4
      {"\tx", 1, 2, false, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testsupport::EditorPeer::vim(*peer(app).code_editor).settings.line_number_mode =
        c.numbers ? std::uint8_t{0} : editor::vim::State::kNoNumber;
    peer(app).overlays.hover_popup = {};
    app::diagnostics_hover::showHoverAtSpan(peer(app).hover.context(), c.text, {{"x", 0}}, 3, c.start, c.end);
    const float gutter = c.numbers ? 7.0f : 4.0f;
    EXPECT_NEAR(peer(app).overlays.hover_popup.anchor.x, rect.x + 10 + cw * (gutter + c.cells_before), 0.01f);
    EXPECT_NEAR(peer(app).overlays.hover_popup.anchor.width, cw * c.cells_wide, 0.01f);
    EXPECT_NEAR(peer(app).overlays.hover_popup.anchor.y, rect.y + 10 + lh * 3, 0.01f);
    EXPECT_NEAR(peer(app).overlays.hover_popup.anchor.height, lh, 0.01f);
  }
  // Two sticky rows and a scroll move the row.
  peer(app).code_editor->setViewSettings(
      {.sticky_scroll = true, .minimap = peer(app).code_editor->viewSettings().minimap});
  testsupport::EditorPeer::setStickyCount(*peer(app).code_editor, 2);
  peer(app).code_editor->scrollTo(5.0f);
  app::diagnostics_hover::showHoverAtSpan(peer(app).hover.context(), "\tx", {{"x", 0}}, 3, 1, 2);
  EXPECT_NEAR(peer(app).overlays.hover_popup.anchor.y, rect.y + 10 + lh * 2 + lh * 3 - 5.0f, 0.01f);
}

// The pointer over the sticky header lights the row it is over: the row
// counted from the top, whatever line of the story that row names.
TEST_F(HoverTest, ThePointerOverTheStickyHeaderLightsTheRowUnderIt) {
  editor::CodeEditor& ed = *peer(app).code_editor;
  const float lh = font().lineHeight();
  ed.scrollTo(lh * 3);  // inside `fn greet |who| {` (line 2)
  frame();
  ASSERT_EQ(ed.folds().sticky_lines.size(), 1u);
  const float x = textRect().x + textRect().width / 2;
  const float overRow = textRect().y + editor::geometry::kTopMargin + lh / 2;
  move(x, overRow);
  EXPECT_EQ(ed.pointer().sticky_row, std::optional<std::uint8_t>(0));
  move(x, overRow + lh * 4);  // below the header
  EXPECT_EQ(ed.pointer().sticky_row, std::nullopt);
  // A click on the row still goes to the line it names.
  click(x, overRow);
  EXPECT_EQ(ed.buffer().primary().line, 2u);
}

TEST_F(HoverTest, SpellingHoverShowsTheWordAndSuggestions) {
  smallDictionary();
  const std::string_view line = peer(app).code_editor->buffer().line(25);
  const std::size_t wrod = line.find("wrod");
  const std::size_t odd = line.find("odd");
  store().add(path_, spelling(25, wrod, wrod + 4, "Unknown word \"wrod\""));
  store().add(path_, spelling(25, odd, odd + 3, "no quoted word"));
  hoverAt(25, wrod + 3);  // the last byte
  ASSERT_EQ(peer(app).overlays.hover_popup.state, State::pending);
  EXPECT_EQ(linesOf(peer(app).overlays.hover_popup), (std::vector<std::pair<std::string, int>>{
                                           {"Spelling: wrod", 1}, {"Did you mean:", 2}, {"  wood", 0}, {"  word", 0}}));
  EXPECT_EQ(peer(app).overlays.hover_popup.span_start, wrod);
  EXPECT_EQ(peer(app).overlays.hover_popup.span_end, wrod + 4);
  dismiss();
  hoverAt(25, wrod + 4);  // the end column itself is past the word
  EXPECT_TRUE(peer(app).overlays.hover_popup.changed);
  dismiss();
  // Without quotes the whole message is the word; nothing near it.
  hoverAt(25, odd);
  EXPECT_EQ(linesOf(peer(app).overlays.hover_popup),
            (std::vector<std::pair<std::string, int>>{{"Spelling: no quoted word", 1}}));
}

TEST_F(HoverTest, PeekUnderThePointerWaitsThenShowsNoteAndHelp) {
  auto withTexts = diagnostic(1, 4, 4, "bad");  // end == column: reacts on its first column
  withTexts.note = "a note";
  withTexts.help = "some help";
  store().add(path_, withTexts);
  store().add(path_, diagnostic(0, 4, 8, "plain"));  // neither note nor help
  const editor::DiagPeek& peek = peer(app).code_editor->diagPeek();

  hoverAt(1, 4);
  EXPECT_EQ(peek.state, PeekState::pending);
  EXPECT_EQ(peek.first_text, "a note");
  EXPECT_EQ(peek.second_text, "some help");
  EXPECT_FALSE(peek.pinned);
  const auto [x, y] = pointAt(1, 4);
  EXPECT_NEAR(peek.anchor.x, x - font().cellWidth() / 4, 0.01f);
  EXPECT_NEAR(peek.anchor.width, font().cellWidth(), 0.01f);  // at least one cell
  frames(304);
  EXPECT_EQ(peek.state, PeekState::pending);
  frames(208);
  EXPECT_EQ(peek.state, PeekState::shown);
  frames(200);
  EXPECT_TRUE(hasText("help: some help"));
  EXPECT_TRUE(hasText("note: a note"));

  hoverAt(0, 5);  // a diagnostic without texts: no change, no dismissal
  EXPECT_FALSE(peek.changed);
  EXPECT_EQ(peek.first_text, "a note");
  hoverAt(1, 5);  // past the one-column diagnostic: dismissed
  EXPECT_TRUE(peek.changed);
  frames(300);
  EXPECT_EQ(peek.state, PeekState::idle);
}

TEST_F(HoverTest, QuickFixOnASpellingDiagnosticFillsTheCompletionList) {
  smallDictionary();
  const std::string_view text = peer(app).code_editor->buffer().line(25);
  const std::size_t wrod = text.find("wrod");
  const std::string longWord(100, 'q');
  // Each case's word stands where the line has "wrod", as the check found it.
  struct Case {
    std::string word;
    std::string message;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"wrod", "Unknown word \"wrod\"", {"wood", "word", "Ignore \"wrod\""}},
      {"zzzzqqq", "Unknown word \"zzzzqqq\"", {"Ignore \"zzzzqqq\""}},
      {longWord, "\"" + longWord + "\"", {"Ignore \"" + std::string(71, 'q') + "\""}},
  };
  const std::string original = peer(app).code_editor->buffer().text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string written = original;
    written.replace(written.find("wrod"), 4, c.word);
    ASSERT_TRUE(app::FileSystem::replaceBufferContents(peer(app).code_editor->buffer(), written));
    store().files.clear();
    store().add(path_, spelling(25, wrod, wrod + c.word.size(), c.message));
    openAt(path_, 25, wrod + 1);
    quickFix();
    editor::CodeEditor& ed = *peer(app).code_editor;
    std::vector<std::string> items;
    for (const auto& item : ed.completion().items) items.push_back(item.text);
    EXPECT_EQ(items, c.items);
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
      EXPECT_EQ(ed.completion().items[i].kind, editor::autocomplete::quick_fix);
    }
    EXPECT_EQ(ed.completion().items.back().kind, editor::autocomplete::ignore_word);
    EXPECT_TRUE(ed.completion().open);
    EXPECT_EQ(ed.completion().selected, 0u);
    EXPECT_EQ(ed.completion().quick_fix_range.line, 25u);
    EXPECT_EQ(ed.completion().quick_fix_range.start_col, wrod);
    EXPECT_EQ(ed.completion().quick_fix_range.end_col, wrod + c.word.size());
    EXPECT_EQ(ed.diagPeek().state, PeekState::idle);
    testsupport::EditorPeer::closeCompletion(ed);
  }
}

TEST_F(HoverTest, QuickFixElsewherePinsThePeekAtTheCursor) {
  auto error = diagnostic(1, 4, 8, "bad name");
  error.help = "declare it first";
  store().add(path_, error);
  store().add(path_, diagnostic(3, 4, 6, "no texts"));
  const editor::DiagPeek& peek = peer(app).code_editor->diagPeek();

  openAt(path_, 3, 5);  // a diagnostic without note or help: nothing to show
  quickFix();
  EXPECT_EQ(peek.state, PeekState::idle);

  openAt(path_, 1, 5);
  quickFix();
  EXPECT_EQ(peek.state, PeekState::shown);  // at once
  EXPECT_TRUE(peek.pinned);
  EXPECT_EQ(peek.second_text, "declare it first");
  EXPECT_FALSE(peer(app).code_editor->completion().open);
  frames(200);
  EXPECT_TRUE(hasText("help: declare it first"));
  // The pointer over text without diagnostics leaves a pinned peek alone.
  hoverAt(6, 3);
  frames(100);
  EXPECT_EQ(peek.state, PeekState::shown);
  // Moving the cursor fades it out.
  peer(app).code_editor->buffer().primary().line = 2;
  frames(300);
  EXPECT_EQ(peek.state, PeekState::idle);
}

}  // namespace
