// One frame on the recording canvas: the preparation, which layers are drawn,
// and the chrome and popup painting.
#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/diagnostics.h"
#include "app/render.h"
#include "app_fixture.h"
#include "config/theme.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {

using app::render::findCounterText;
using app::render::highlightWordAt;
using app::render::placePopup;
using testsupport::peer;

// Runs the started application one frame at a time and judges it by what the canvas recorded:
// texts, shapes, icons and clip groups. A test puts state straight into the application through
// its peers, calls frame(), then searches the recording or reads back the state that the frame's
// preparation changed. openTab() supplies the edited text from buffers held by the fixture, so no
// file is needed on disk. State set after a frame shows only in the next one, so each change is
// followed by another frame before it is checked.
class Frame : public AppTest {
 protected:
  // The base set-up must come first, then the application starts at 1280 x 800. The positions in
  // the tests are literals worked out from that size, such as 1280 - 48 for the left edge of the
  // right bar, so another size here would break them.
  void SetUp() override {
    AppTest::SetUp();
    startApp(platform::Size{1280, 800});
  }
  // A tab showing `text` under the id `path` (a buffer the test owns).
  core::TextBuffer& openTab(const std::string& path, std::string_view text) {
    // Each buffer has its own heap allocation, so the returned reference and the editor's use of
    // it stay valid when a later openTab() makes the vector grow.
    auto& buffer = buffers_.emplace_back(std::make_unique<core::TextBuffer>());
    if (!text.empty()) {
      // The initial text is inserted with recording off so that it does not count as an edit to
      // undo; recording is back on for whatever the test types.
      buffer->history.recording = false;
      (void)buffer->insertText(text);
      buffer->history.recording = true;
      // Inserting leaves the cursor behind the text, so it is put back to the start, and tests
      // that need another place set it themselves.
      buffer->primary() = core::Cursor::at(0, 0);
    }
    // The tab's title is the part after the last slash. "dir/a.qorl" gives "a.qorl", and an id
    // without a slash, such as "scene.qorl", is used whole.
    const std::size_t slash = path.rfind('/');
    auto opened = peer(app).tabs.bar().openTab(path, path.substr(slash == std::string::npos ? 0 : slash + 1), 0, 0.0f);
    EXPECT_TRUE(opened);
    peer(app).code_editor->setTextBuffer(*buffer);
    peer(app).code_editor->setPath(path);
    if (path.ends_with(".qorl") || path.ends_with(".md")) peer(app).code_editor->requestRetokenize();
    return *buffer;
  }
  // All four channels are compared exactly, so a colour drawn at another opacity, for instance
  // halfway through a fade, does not match.
  bool anyShapeWithColor(rendering::Color c) const {
    return std::ranges::any_of(shapes(), [&](const rendering::SpriteData& s) {
      return s.r == c.r && s.g == c.g && s.b == c.b && s.a == c.a;
    });
  }
  // Icons whose top-left is (x, y).
  std::optional<rendering::SpriteData> iconAt(float x, float y) const {
    // The first icon at exactly this position wins. The comparison has no tolerance, so callers
    // must give the very coordinates the layout computes.
    for (const auto& s : icons()) {
      if (s.x == x && s.y == y) return s;
    }
    return std::nullopt;
  }
  std::vector<std::unique_ptr<core::TextBuffer>> buffers_;
};

TEST(HighlightWord, AroundTheCursor) {
  // A word is letters, digits and underscores touching the column on either side, and needs at
  // least two characters: "x1" counts, "a" does not. In "foo bar" column 3 is the blank, so only
  // the left side yields "foo". Column 99 in "abc" is treated as 3, the end of the line.
  const struct {
    std::string_view line;
    std::size_t col;
    bool selection;
    std::string_view word;
  } cases[] = {
      {"foo bar_baz", 5, false, "bar_baz"},  // inside
      {"foo bar_baz", 4, false, "bar_baz"},  // at its start
      {"foo bar_baz", 11, false, "bar_baz"},  // at the line's end: left only
      {"foo bar", 3, false, "foo"},           // after the word, at a blank
      {"foo bar", 5, true, ""},               // a selection shows none
      {"a + b", 0, false, ""},                // one letter is not enough
      {"x1 = 2", 1, false, "x1"},
      {"  (  )", 3, false, ""},
      {"abc", 99, false, "abc"},              // the column is clamped
      {"", 0, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(highlightWordAt(c.line, c.col, c.selection), c.word) << c.line << " @" << c.col;
  }
}

TEST_F(Frame, AFrameStillOpenIsRefused) {
  // The test opens a recording itself, so render() meets a canvas that is already in a frame.
  ASSERT_TRUE(canvas->beginRecording());
  const auto before = canvas->instances().size();
  auto r = app->render();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::FrameAlreadyStarted);
  // The refusal has to come before anything is drawn, or the open frame would hold stray sprites.
  EXPECT_EQ(canvas->instances().size(), before);
  // This succeeds only if the refused render() left the recording open for its owner to finish.
  ASSERT_TRUE(canvas->finishRecording());
}

TEST_F(Frame, HighlightWordPointsIntoTheBuffer) {
  core::TextBuffer& buffer = openTab(project.path() + "/a.qorl", "var count = 1\n");
  buffer.primary() = core::Cursor::at(0, 6);
  frame();
  EXPECT_EQ(peer(app).code_editor->pointer().highlight_word, "count");
  EXPECT_EQ(peer(app).code_editor->pointer().highlight_word.data(), buffer.line(0).data() + 4);
}

TEST_F(Frame, StaleGutterMarksOfTheActiveFileAreRecomputed) {
  const std::string path = project.path() + "/a.qorl";
  // A new baseline leaves the marks stale until they are computed against a text. Both files start
  // that way, and only the one in the editor has a text to compare with.
  peer(app).gutter_diffs[path].setBaseline("one\ntwo\nthree");
  peer(app).gutter_diffs[project.path() + "/other.qorl"].setBaseline("x");
  openTab(path, "one\nTWO\nthree");
  frame();
  const auto& diff = peer(app).gutter_diffs[path];
  EXPECT_FALSE(diff.stale);
  ASSERT_EQ(diff.lineCount(), 3u);
  EXPECT_EQ(diff.changeMark(1), core::line_diff::kModified);
  EXPECT_TRUE(peer(app).gutter_diffs[project.path() + "/other.qorl"].stale);  // not the active file
}

TEST_F(Frame, MarkdownIsRetokenizedWithoutSemanticTokens) {
  // With an index installed there is a place for semantic tokens, so their absence below is due to
  // the file's kind and not to a missing index.
  peer(app).project.installIndex();
  const std::string path = project.path() + "/notes.md";
  openTab(path, "# Title\nvar x = 1\n");
  frame();
  EXPECT_FALSE(peer(app).code_editor->lexed().retokenize_requested);
  EXPECT_FALSE(peer(app).code_editor->tokens().empty());
  EXPECT_EQ(peer(app).project.index()->semantic_tokens.find(path), peer(app).project.index()->semantic_tokens.end());
}

TEST_F(Frame, QorlGetsSemanticTokensFromTheEditedText) {
  peer(app).project.installIndex();
  const std::string path = project.path() + "/a.qorl";
  // The text exists only in the buffer and is not written to the path, so tokens found under that
  // path must come from the edited text.
  openTab(path, "var hp = 3\n=== start\nhp = hp + 1\n");
  frame();
  const auto tokens = peer(app).project.index()->semantic_tokens.find(path);
  ASSERT_NE(tokens, peer(app).project.index()->semantic_tokens.end());
  EXPECT_FALSE(tokens->second.empty());
}

// A long story's colouring is parsed off the main thread: the keystroke's
// frame does not wait for it, and the colours of the edited text follow.
TEST_F(Frame, ALongStoryIsColouredInTheBackgroundAfterTyping) {
  peer(app).project.installIndex();
  const std::string path = project.path() + "/long.qorl";
  std::string story;
  // Blocks are added until the story is longer than the size still handled inline, so the work
  // goes to the background thread. The number in each block keeps the names distinct.
  for (int i = 0; story.size() <= editor::SemanticWorker::kInlineBytes; ++i) {
    const std::string n = std::to_string(i);
    story += "var hp" + n + " = 3\n=== start" + n + " {\n    hp" + n + " = hp" + n + " + 1\n}\n";
  }
  // Opened as the writer opens it, so that typing reaches the tab's listener.
  testsupport::writeAll(path, story);
  ASSERT_TRUE(peer(app).documents.open(path));
  core::TextBuffer& buffer = peer(app).code_editor->buffer();
  // Typed keys go to the focused panel, so the editor needs the focus before the key is pressed.
  peer(app).panels.focus(app::PanelId::editor);
  frame();
  // Frames keep running during the wait, since a frame is what takes a finished result over from
  // the worker. Settling here also ensures that the tokens checked later belong to the edit and
  // not to the first parse.
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).workers.analysisPending(); }, [&] { frame(); }));
  // "var hp0" becomes "var hpx0": one declaration renamed, its uses now
  // plain variables of another name.
  buffer.primary() = core::Cursor::at(0, 6);
  pressAsTyped("x");
  ASSERT_EQ(buffer.line(0), "var hpx0 = 3");
  frame();
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).workers.analysisPending(); }, [&] { frame(); }));
  // The same text parsed directly is the reference, so the test holds no hand-written token list.
  const auto expected = analysis::SymbolIndex::semanticTokensOf(buffer.text());
  ASSERT_TRUE(expected);
  const auto tokens = peer(app).project.index()->semantic_tokens.find(path);
  ASSERT_NE(tokens, peer(app).project.index()->semantic_tokens.end());
  EXPECT_EQ(tokens->second, *expected);
  ASSERT_FALSE(tokens->second.empty());
  // The old name "hp0" has 3 characters, so a result left over from before the key would show 3
  // here.
  EXPECT_EQ(tokens->second.front().length, 4u);  // "hpx0"
}

// Edits made while the colouring thread parses reach it as the bytes they
// changed and are applied together; whatever the frames in between, the
// colours end as a parse of the final text gives them.
TEST_F(Frame, ALongStorysColoursConvergeAfterEditsOfEveryKind) {
  peer(app).project.installIndex();
  const std::string path = project.path() + "/long.qorl";
  std::string story = "fn bump |v| {\n    return v + 1\n}\n";
  // Twice the inline size leaves a wide margin, so the story remains a background case through all
  // the edits below.
  for (int i = 0; story.size() <= 2 * editor::SemanticWorker::kInlineBytes; ++i) {
    const std::string n = std::to_string(i);
    story += "var hp" + n + " = 3\n=== start" + n + " {\n    hp" + n + " = bump(hp" + n + ")\n}\n";
  }
  testsupport::writeAll(path, story);
  ASSERT_TRUE(peer(app).documents.open(path));
  core::TextBuffer& buffer = peer(app).code_editor->buffer();
  // Draws a frame so that the latest edits are handed over, then waits until no analysis is
  // pending. An ASSERT inside a lambda leaves only the lambda, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  const auto settle = [&] {
    frame();
    ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).workers.analysisPending(); }, [&] { frame(); }));
  };
  ASSERT_NO_FATAL_FAILURE(settle());
  enum class Op { type, backspace, undo };
  const struct {
    Op op;
    std::size_t line, col;
    const char* text;
    bool frame;  // a frame after the edit (else the next edit joins it)
  } edits[] = {
      {Op::type, 0, 10, "x", true},              // the parameter renamed: "vx"
      {Op::type, 1, 12, "x", false},             // and its use, in the same frame's edits
      {Op::type, 4, 12, "\n    hp0 = 1", true},  // a new line inside a bough
      {Op::backspace, 5, 0, "", true},           // joined back onto the line above
      {Op::type, 200, 0, "var late = bump(2)\n", false},
      {Op::undo, 0, 0, "", true},
      {Op::type, 3, 7, "1", true},             // "hp01" now declared, "hp0" used undeclared
  };
  for (const auto& e : edits) {
    // Collapsing first leaves a single cursor, so the edit happens once and at the place set next.
    buffer.cursors.collapse();
    buffer.primary() = core::Cursor::at(e.line, e.col);
    switch (e.op) {
      case Op::type:
        ASSERT_TRUE(buffer.insertText(e.text));
        break;
      case Op::backspace:
        buffer.deleteCharBefore();
        break;
      case Op::undo:
        buffer.undo();
        break;
    }
    if (e.frame) frame();
  }
  ASSERT_NO_FATAL_FAILURE(settle());
  // Guards against edits that cancel out or do nothing, in which case the original colours would
  // pass as correct.
  ASSERT_NE(buffer.text(), story);
  const auto expected = analysis::SymbolIndex::semanticTokensOf(buffer.text());
  ASSERT_TRUE(expected);
  const auto tokens = peer(app).project.index()->semantic_tokens.find(path);
  ASSERT_NE(tokens, peer(app).project.index()->semantic_tokens.end());
  EXPECT_EQ(tokens->second, *expected);
}

TEST_F(Frame, QorlWithoutAnIndexOnlyRetokenizes) {
  // No index is installed, so there is nowhere to keep semantic tokens; the frame must still
  // answer the retokenize request and not fail on the missing index.
  openTab(project.path() + "/a.qorl", "=== start\n");
  frame();
  EXPECT_FALSE(peer(app).code_editor->lexed().retokenize_requested);
  EXPECT_FALSE(peer(app).code_editor->tokens().empty());
}

TEST_F(Frame, WithoutProjectTheWelcomePageShows) {
  frame();
  EXPECT_TRUE(hasText("File"));
  EXPECT_TRUE(hasText("Edit"));
  EXPECT_TRUE(hasText("Help"));
  EXPECT_TRUE(findTextContaining("New Project"));
}

TEST_F(Frame, ProjectWithoutTabShowsOnlyTheEditorBackground) {
  // The project root alone decides between the welcome page and the editor area; no tab is needed
  // to leave the welcome page.
  peer(app).project.setRoot(project.path());
  frame();
  EXPECT_FALSE(findTextContaining("New Project"));
  EXPECT_TRUE(hasText("File"));
}

TEST_F(Frame, HiddenRightPanelDrawsNoViewButItsBar) {
  peer(app).project.setRoot(project.path());
  frame();
  // The number of clip groups with the panel hidden is the base for comparison, so the test does
  // not depend on how many groups the rest of the window uses.
  const std::size_t groupsHidden = canvas->frame().groups().size();
  // The selected item's background: x is 1280 - 48 + 5 = 1237, and its 39 x 28 box surrounds the
  // first icon at 1246, 44.
  const auto storyItem = [this] {
    return std::ranges::any_of(shapes(), [](const rendering::SpriteData& s) {
      return s.x == 1280 - 48 + 5 && s.y == 40 && s.width == 39 && s.height == 28;
    });
  };
  EXPECT_FALSE(storyItem());
  // The five icons of the right bar are there.
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_TRUE(iconAt(1280 - 48 + 14, 44 + 36.0f * i)) << int(i);
  peer(app).panels.toggleStoryPanel();
  frames(400);
  EXPECT_GT(canvas->frame().groups().size(), groupsHidden);  // the panel's own clip
  EXPECT_TRUE(storyItem());  // the Story item shows selected
}

TEST_F(Frame, ActivityIconsDimWithoutProjectAndDigitsOnlyWhileCtrlHeld) {
  const config::Theme& theme = config::activeTheme();
  frame();
  auto files = iconAt(14, 44);
  ASSERT_TRUE(files);
  // The Files icon is dimmed to 0.4 while no project is open. The gear near the bottom, at y 740,
  // works without one and keeps its full opacity.
  EXPECT_FLOAT_EQ(files->a, 0.4f);
  auto gear = iconAt(14, 800 - 60);
  ASSERT_TRUE(gear);
  EXPECT_FLOAT_EQ(gear->a, theme.file_tree.file_text.a);
  keyDown("ctrl");
  frame();
  EXPECT_FALSE(hasText("1"));  // no digits without a project

  peer(app).project.setRoot(project.path());
  frame();
  EXPECT_FLOAT_EQ(iconAt(14, 44)->a, theme.file_tree.file_text.a);
  for (const char* digit : {"1", "2", "3", "4"}) EXPECT_TRUE(hasText(digit)) << digit;
  EXPECT_FALSE(hasText("5"));  // the right bar needs Alt as well
  keyUp("ctrl");
  frame();
  EXPECT_FALSE(hasText("1"));
  keyDown("ctrl+alt");
  frame();
  for (const char* digit : {"1", "2", "3", "4", "5"}) EXPECT_TRUE(hasText(digit)) << digit;
  const auto one = findText("1");
  ASSERT_TRUE(one);
  // The left bar has a "1" of its own, so the position tells which bar drew it. Past x 1232 it
  // belongs to the right bar, and the left bar's digits have given way.
  EXPECT_GT(one->x, 1280 - 48);  // only the right bar's digits
}

TEST_F(Frame, TabWidthDoesNotChangeWhenModified) {
  openTab(project.path() + "/a.qorl", "");
  frame();
  const float width = peer(app).tabs.bar().tabWidth(*canvas, 0);
  ASSERT_TRUE(hasText("a.qorl"));
  peer(app).tabs.bar().tabs[0].modified = true;
  frame();
  // The title gains a "*" but the width must stay equal, so room for the mark is reserved from the
  // start and neighbouring tabs do not shift at the first edit.
  EXPECT_EQ(peer(app).tabs.bar().tabWidth(*canvas, 0), width);
  EXPECT_TRUE(hasText("a.qorl*"));
}

TEST(FindCounter, Texts) {
  // The first argument is the zero-based current match, shown from 1: index 2 of 3 gives "3/3".
  // Without matches the text is "0/0" and not "1/0", and the flag suppresses the counter
  // altogether.
  char buf[48];
  EXPECT_EQ(findCounterText(0, 3, false, buf), "1/3");
  EXPECT_EQ(findCounterText(2, 3, false, buf), "3/3");
  EXPECT_EQ(findCounterText(0, 0, false, buf), "0/0");
  EXPECT_EQ(findCounterText(0, 0, true, buf), "");
}

TEST_F(Frame, FindBarWithMatchesShowsItsCounter) {
  core::TextBuffer& buffer = openTab(project.path() + "/a.qorl", "ab ab ab\n");
  editor::FindReplaceBar& bar = testsupport::EditorPeer::findBar(*peer(app).code_editor);
  bar.openBar(buffer);
  bar.query.setText("ab");
  // Setting the query's text here does not search by itself, so the search is run by hand before
  // the frame reads the match count.
  bar.search(buffer.lines());
  frame();
  EXPECT_TRUE(hasText("1/3"));
  EXPECT_TRUE(hasText("Aa"));
  EXPECT_FALSE(hasText("Replace All"));
  bar.replace_row = true;
  bar.query.setText("zz");
  bar.search(buffer.lines());
  frame();
  EXPECT_TRUE(hasText("0/0"));
  EXPECT_TRUE(hasText("Replace All"));
}

TEST_F(Frame, StoryAutoScrollStepsATenthAndSnaps) {
  peer(app).panels.rightPanel().scroll = 0;
  peer(app).views.story.auto_scrolling = true;
  peer(app).views.story.scroll_target = 100;
  // Each call moves a tenth of the distance left: from 0 to 10, then 90 / 10 more to 19. The steps
  // shrink as the target nears.
  app::render::storyAutoScroll(peer(app).views.story, *peer(app).canvas, peer(app).panels);
  EXPECT_FLOAT_EQ(peer(app).panels.rightPanel().scroll, 10);
  app::render::storyAutoScroll(peer(app).views.story, *peer(app).canvas, peer(app).panels);
  EXPECT_FLOAT_EQ(peer(app).panels.rightPanel().scroll, 19);
  // Only 0.4 is left, so the scroll lands on the target at once instead of creeping towards it.
  // The flag and the target are then cleared, which ends the scrolling.
  peer(app).panels.rightPanel().scroll = 99.6f;
  app::render::storyAutoScroll(peer(app).views.story, *peer(app).canvas, peer(app).panels);
  EXPECT_FLOAT_EQ(peer(app).panels.rightPanel().scroll, 100);
  EXPECT_FALSE(peer(app).views.story.auto_scrolling);
  EXPECT_EQ(peer(app).views.story.scroll_target, 0);
  // A target further than a panel's height (a story running fast) is taken
  // at once.
  ASSERT_LT(peer(app).panels.rightPanel().height, 100'000);
  peer(app).panels.rightPanel().scroll = 0;
  peer(app).views.story.auto_scrolling = true;
  peer(app).views.story.scroll_target = 100'000;
  app::render::storyAutoScroll(peer(app).views.story, *peer(app).canvas, peer(app).panels);
  EXPECT_FLOAT_EQ(peer(app).panels.rightPanel().scroll, 100'000);
  EXPECT_FALSE(peer(app).views.story.auto_scrolling);
}

TEST(PopupPlacement, EdgesOfTheWindow) {
  // The popup goes 6 below the anchor: 100 + 20 + 6 = 126. With the anchor at 770 it would end at
  // 846, past 800, so it goes 6 above: 770 - 50 - 6 = 714. On the right, x becomes 1280 - 200 =
  // 1080. For a width of 2000 that would be -720, so the limit at 0 is applied last.
  const struct {
    float ax, ay, ah, w, h;
    float x, y;
  } cases[] = {
      {100, 100, 20, 200, 50, 100, 126},   // below the anchor
      {100, 770, 20, 200, 50, 100, 714},   // near the bottom: above it
      {1200, 100, 20, 200, 50, 1080, 126}, // near the right edge: moved left
      {-30, 100, 20, 200, 50, 0, 126},     // never left of 0
      {10, 10, 20, 2000, 50, 0, 36},       // wider than the window
  };
  for (const auto& c : cases) {
    const ui::Rect r = placePopup(c.ax, c.ay, c.ah, c.w, c.h, 1280, 800);
    EXPECT_EQ(r.x, c.x) << c.ax << "," << c.ay;
    EXPECT_EQ(r.y, c.y) << c.ax << "," << c.ay;
  }
}

TEST_F(Frame, DiagnosticPeekWithoutTextsDrawsNothing) {
  // A peek stays while its diagnostic is in the shown file's list (a
  // warning: no peek of its own opens when the cursor rests on it).
  openTab("scene.qorl", "line\n");
  analysis::Diagnostics store;
  analysis::Diagnostics::Diagnostic warning;
  warning.end_column = 1;
  warning.message = "unused";
  warning.severity = frontend::error::Severity::warning;
  store.add("scene.qorl", warning);
  testsupport::EditorPeer::setDiagnostics(*peer(app).code_editor, &store);
  frame();  // the cursor is seen where it rests
  const editor::DiagPeek& peek = peer(app).code_editor->diagPeek();
  const ui::Rect anchor{100, 760, 200, 20};
  // All three optional texts are absent, so there is nothing to show and the peek must stay idle.
  peer(app).code_editor->showPeek(0, anchor, 0, 0, 1, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(peek.state, editor::DiagPeek::State::idle);
  frame();
  // The count is taken with the diagnostic already set, so the later increase comes from the peek
  // and not from the warning's own marking.
  const auto without = drawn().size();
  peer(app).code_editor->showPeek(0, anchor, 0, 0, 1, std::nullopt, std::nullopt, "add a bough");
  frames(200);  // faded in
  ASSERT_EQ(peek.state, editor::DiagPeek::State::shown);
  EXPECT_GT(drawn().size(), without);
  const auto help = findText("help: add a bough");
  ASSERT_TRUE(help);
  EXPECT_LT(help->y, 760);  // opens above an anchor near the bottom
  // The store is local to this test and the editor holds only a pointer to it, so the pointer is
  // cleared before the store is destroyed.
  testsupport::EditorPeer::setDiagnostics(*peer(app).code_editor, nullptr);
}

TEST_F(Frame, TooltipLeftOfItsAnchorIsClampedToTheWindow) {
  ui::Tooltip& tip = peer(app).overlays.tooltip;
  tip.text = "Files";
  tip.anchor = {2, 44, 20, 20};
  tip.placement = ui::Tooltip::Placement::left;
  // Setting the state directly shows the tooltip without hovering or waiting. With its anchor at x
  // 2 there is no room on the left, so the box would otherwise start outside the window.
  tip.state = ui::Tooltip::State::shown;
  frame();
  const auto text = findText("Files");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->x, 8);  // the box at x 0, its text 8 in
}

TEST_F(Frame, DialogSizesPerLayout) {
  ui::Dialog& d = peer(app).overlays.dialog;
  const float lh = canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight();
  // Text lines in a dialog are the font's line height plus 4. The expected heights are built from
  // the loaded font, so they hold for whatever size it has.
  const float lh4 = lh + 4;
  d.show();
  d.layout = ui::Dialog::Layout::message;
  d.title = "Delete main.qorl?";
  d.buttons = {ui::DialogButton::yes, ui::DialogButton::cancel};
  EXPECT_EQ(d.rect(*canvas, {0, 0, 1280, 800}).height, lh4 + 108);
  EXPECT_EQ(d.rect(*canvas, {0, 0, 1280, 800}).width, 364);
  d.layout = ui::Dialog::Layout::prompt;
  EXPECT_EQ(d.rect(*canvas, {0, 0, 1280, 800}).height, lh4 + 152);

  d.layout = ui::Dialog::Layout::lines;
  d.lines = {{"About", 0, true}, {"", 1, false}, {"version 1", 0, false}};
  const ui::Rect lines = d.rect(*canvas, {0, 0, 1280, 800});
  // The blank line takes a full line's height, so three lines count. The width follows the widest
  // text, "version 1", plus 64.
  EXPECT_EQ(lines.height, 3 * lh4 + 60);
  EXPECT_EQ(lines.width, canvas->measureText(rendering::FontSlot::ui, "version 1") + 64);

  d.layout = ui::Dialog::Layout::location_list;
  d.rows.clear();
  for (int i = 0; i < 25; ++i) d.rows.push_back({"main.qorl:" + std::to_string(i + 1), ""});
  const ui::Rect list = d.rect(*canvas, {0, 0, 1280, 800});
  EXPECT_EQ(list.width, 450);
  // Of the 25 rows only ten add to the height, at lh + 8 each; the rest are reached by scrolling.
  // Five preview lines are included even while there are none, so the dialog does not change size
  // as previews come and go.
  EXPECT_EQ(list.height, lh4 + 12 + 10 * (lh + 8) + 17 + 5 * lh4 + 64);
  d.preview_count = 2;
  EXPECT_EQ(d.rect(*canvas, {0, 0, 1280, 800}).height, list.height);  // room for five either way
  // The row index counts from 0 while the labels count from 1, so first row 5 shows labels 6 to
  // 15. The labels on either side, 5 and 16, prove that exactly ten rows are drawn.
  d.first_visible_row = 5;
  frame();
  EXPECT_TRUE(hasText("main.qorl:6"));
  EXPECT_TRUE(hasText("main.qorl:15"));
  EXPECT_FALSE(hasText("main.qorl:5"));
  EXPECT_FALSE(hasText("main.qorl:16"));
}

TEST_F(Frame, ConfirmationDialogDimsTheWindowAndShowsItsButtons) {
  ui::Dialog& d = peer(app).overlays.dialog;
  d.show();
  d.layout = ui::Dialog::Layout::message;
  d.title = "Delete main.qorl?";
  d.buttons = {ui::DialogButton::yes, ui::DialogButton::cancel};
  frame();
  EXPECT_TRUE(hasText("Delete main.qorl?"));
  // The dimming is a black shape at 0.6 opacity, found by its exact colour.
  EXPECT_TRUE(anyShapeWithColor({0, 0, 0, 0.6f}));
  EXPECT_TRUE(findTextContaining(ui::dialogButtonLabel(ui::DialogButton::cancel)));
}

TEST_F(Frame, TourOverlayOnlyWhileActive) {
  // The title is read from the tour's own first step, so rewording the tour does not break the
  // test.
  const std::string title(ui::TourOverlay::steps()[0].title);
  frame();
  EXPECT_FALSE(findTextContaining(title));
  peer(app).bridges.helper.modalLayers().startTour();
  frame();
  EXPECT_TRUE(findTextContaining(title));
}

TEST_F(Frame, StatusBarShowsIndexingOnlyWhileItRuns) {
  // No indexing is started here, so the status bar must not show the label.
  frame();
  EXPECT_FALSE(findTextContaining("Indexing"));
}

}  // namespace
}  // namespace apptest
