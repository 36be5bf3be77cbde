// The find and replace bar through the application's own event path: every
// control answers a click at the place it is drawn, with the full-width
// editor and with the narrow one beside the story panel, and no click on the
// bar reaches the text under it.
#include <gtest/gtest.h>

#include <string>

#include "app/app_fixture.h"
#include "config/project.h"
#include "editor/find_replace_bar.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {
using testsupport::peer;

class FindBarMouseTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startWithProject(R"({"format_on_save": false, "stamp_ids_on_save": false})");
  }

  // Opens `name` holding `text` with the bar and its replace row shown.
  void openWithBar(const std::string& name, std::string_view text) {
    openWritten(name, text);
    key("ctrl+r");
    frame();
    ASSERT_TRUE(bar().open);
    ASSERT_TRUE(bar().replace_row);
  }
  const editor::FindReplaceBar& bar() { return peer(app).code_editor->findBar(); }
  std::string bufferText() { return peer(app).code_editor->buffer().text(); }

  // The layout the bar was drawn with, from the strip the shell reports.
  editor::FindBarLayout layout() {
    const auto box = peer(app).window_layout.findBarBox();
    EXPECT_TRUE(box);
    const float c = canvas->fontAtlas(rendering::FontSlot::ui)->cellWidth();
    return editor::layoutFindBar(c, box->x, box->y, box->width, bar().replace_row);
  }
  // A click at the middle of the drawn label `text` inside the bar's strip.
  void clickLabel(std::string_view text) {
    frame();
    const auto box = peer(app).window_layout.findBarBox();
    ASSERT_TRUE(box);
    for (const auto& run : drawnTexts()) {
      if (run.text != text || run.y < box->y || run.y >= box->y + box->height) continue;
      const float w = canvas->measureText(rendering::FontSlot::ui, text);
      click(run.x + w / 2, run.y + 4);
      return;
    }
    FAIL() << "no label " << text << " on the bar";
  }
  void clickBox(const ui::Rect& b) { click(b.x + b.width / 2, b.y + b.height / 2); }
};

// A click in the replacement field gives it the keys: Return replaces the
// current match and puts no line break into the story; the file on disk
// holds exactly the replacement.
TEST_F(FindBarMouseTest, ReturnAfterClickingTheReplacementFieldReplaces) {
  openWithBar("cave.qorl", "=== cave {\n    Narrator: Dark here.\n    Narrator: Cold too.\n}\n");
  type("Narrator");
  ASSERT_EQ(bar().matches.size(), 2u);
  const core::Position before = peer(app).code_editor->buffer().primary().position();
  clickBox(layout().replacement);
  EXPECT_TRUE(bar().focused);
  EXPECT_TRUE(bar().replace_focused);
  EXPECT_EQ(peer(app).code_editor->buffer().primary().position(), before) << "the click moved the editor's caret";
  type("Guide");
  key("return");
  key("return");
  EXPECT_EQ(bufferText(), "=== cave {\n    Guide: Dark here.\n    Guide: Cold too.\n}\n");
  key("ctrl+s");
  frame();
  EXPECT_EQ(testsupport::readAll(project / "cave.qorl"), "=== cave {\n    Guide: Dark here.\n    Guide: Cold too.\n}\n");
}

// Every control, clicked where it is drawn, at both editor widths. Between
// the clicks the query field keeps the keys: typed text never reaches the
// story.
TEST_F(FindBarMouseTest, EveryControlAnswersAtBothWidths) {
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "beside the story panel" : "full width");
    if (narrow) {
      peer(app).panels.showRightPanelView(app::RightPanelView::story);
      frames(500);
      peer(app).panels.focus(app::PanelId::editor);
      ASSERT_LT(peer(app).panels.editorPanel().width, 400);
    }
    const std::string name = narrow ? "narrow.qorl" : "wide.qorl";
    openWithBar(name, "cat Cat cat_x cat\n");
    // The bar keeps its options and query from the first round.
    testsupport::EditorPeer::findBar(*peer(app).code_editor).match_case = testsupport::EditorPeer::findBar(*peer(app).code_editor).whole_word = false;
    key("ctrl+a");
    type("cat");
    ASSERT_EQ(bar().matches.size(), 4u);
    const editor::FindBarLayout l = layout();
    ASSERT_GT(l.query.width, 0.0f);

    clickLabel("Aa");
    EXPECT_TRUE(bar().match_case);
    EXPECT_EQ(bar().matches.size(), 3u);
    clickLabel("W");
    EXPECT_TRUE(bar().whole_word);
    EXPECT_EQ(bar().matches.size(), 2u);

    clickBox(l.next);
    EXPECT_EQ(bar().current_match, 1u);
    EXPECT_EQ(peer(app).code_editor->buffer().primary().position(), (core::Position{0, 17}));
    clickBox(l.previous);
    EXPECT_EQ(bar().current_match, 0u);
    EXPECT_EQ(peer(app).code_editor->buffer().primary().position(), (core::Position{0, 3}));

    // The query field still has the keys.
    type("!");
    EXPECT_EQ(bar().query.text, "cat!");
    key("backspace");
    EXPECT_EQ(bar().query.text, "cat");

    // A click in the query field puts its caret where it lands.
    click(l.query.x + 5, l.query.y + l.query.height / 2);
    EXPECT_FALSE(bar().replace_focused);
    EXPECT_EQ(bar().query.cursor, 0u);

    clickBox(l.replacement);
    key("ctrl+a");  // the replacement of the first round is kept too
    type("dog");
    clickLabel("Replace");
    EXPECT_EQ(bufferText(), "dog Cat cat_x cat\n");
    clickLabel("Replace All");
    EXPECT_EQ(bufferText(), "dog Cat cat_x dog\n");

    // The right button opens no editor menu over the bar.
    click(l.counter.x + 2, l.counter.y + 4, platform::MouseButton::right);
    EXPECT_FALSE(peer(app).overlays.context_menu.open);

    clickBox(l.close);
    EXPECT_FALSE(bar().open);
    key("ctrl+s");
    frame();
    EXPECT_EQ(testsupport::readAll(project / name), "dog Cat cat_x dog\n");
  }
}

// Hovering a button shows its tooltip; moving off the bar hides it.
TEST_F(FindBarMouseTest, HoverShowsTheButtonsTooltip) {
  openWithBar("hover.qorl", "abc\n");
  const editor::FindBarLayout l = layout();
  move(l.close.x + l.close.width / 2, l.close.y + 10);
  EXPECT_EQ(bar().hovered, editor::FindBarControl::close);
  move(l.replace_all.x + 4, l.replace_all.y + 10);
  EXPECT_EQ(bar().hovered, editor::FindBarControl::replace_all);
  frames(700);
  EXPECT_TRUE(hasText("Replace All"));
  move(l.query.x + 4, l.query.y + 40 + 200);
  EXPECT_FALSE(bar().hovered);
}

}  // namespace
}  // namespace apptest
