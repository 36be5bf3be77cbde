// The mouse in the editor as a writer uses it: clicks on the text between
// Ctrl+D and Ctrl+Alt+Up and Down, and drags of the minimap's box; what the
// keys then do reaches the file on disk.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "app/app_fixture.h"
#include "config/project.h"
#include "editor/editor_geometry.h"
#include "support/app_peer.h"
#include "text_points.h"

namespace apptest {
namespace {
using testsupport::peer;

class EditorMouseTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startWithProject(R"({"format_on_save": false, "stamp_ids_on_save": false, "tab_width": 4})");
  }
  void open(const std::string& name, std::string_view text) {
    openWritten(name, text);
    peer(app).panels.focus(app::PanelId::editor);
    peer(app).code_editor->scrollTo(0.0f);
    frame();
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  std::string saved(const std::string& name) {
    key("ctrl+s");
    frame();
    return testsupport::readAll(project / name);
  }
  std::pair<float, float> pointAt(std::size_t line, std::size_t col) const {
    return textPointAt(*app, *canvas, line, col);
  }
  // A chord whose action runs in the next frame.
  void chord(std::string_view c) {
    key(c);
    frame();
  }
  void clickAt(std::size_t line, std::size_t col) {
    const auto [x, y] = pointAt(line, col);
    click(x, y);
    frame();
  }
};

// A click ends what Ctrl+D began, also when it has only selected a word so
// far: the next Ctrl+D takes the word under the new click, not the old word.
TEST_F(EditorMouseTest, AClickForgetsTheWordCtrlDWasLookingFor) {
  open("words.qorl", "one apple\ntwo apple\nthree one\n");
  clickAt(0, 1);
  chord("ctrl+d");
  ASSERT_EQ(buffer().cursors.size(), 1u);
  ASSERT_TRUE(buffer().primary().hasSelection());

  clickAt(1, 1);
  chord("ctrl+d");
  ASSERT_EQ(buffer().cursors.size(), 1u);
  const auto sel = buffer().primary().selectionRange();
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->start_line, 1u);
  EXPECT_EQ(sel->start_col, 0u);
  EXPECT_EQ(sel->end_col, 3u);
  type("2");
  EXPECT_EQ(saved("words.qorl"), "one apple\n2 apple\nthree one\n");

  // The same for the column Ctrl+Alt+Down starts: one pressed on the last
  // line adds nothing, and a click then starts a new column elsewhere.
  clickAt(3, 0);
  chord("ctrl+alt+down");
  ASSERT_EQ(buffer().cursors.size(), 1u);
  clickAt(0, 4);
  chord("ctrl+alt+down");
  ASSERT_EQ(buffer().cursors.size(), 2u);
  type("#");
  EXPECT_EQ(saved("words.qorl"), "one #apple\n2 ap#ple\nthree one\n");
}

// The minimap's box follows the pointer while it is held: the story scrolls
// with it to its end and back, and stops following on release.
TEST_F(EditorMouseTest, DraggingTheMinimapBoxScrollsTheStory) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "// line " + std::to_string(i) + "\n";
  open("long.qorl", text);
  const editor::Minimap& mm = peer(app).code_editor->minimapState();
  ASSERT_TRUE(mm.visible);
  ASSERT_GT(mm.track_height, mm.box_height);
  const float x = mm.strip_x + 16.0f;
  const float grab = mm.box_y + mm.box_height / 2;
  const auto scroll = [&] { return peer(app).code_editor->scroll(); };
  ASSERT_EQ(scroll(), 0.0f);

  move(x, grab);
  press(x, grab);
  EXPECT_EQ(scroll(), 0.0f);  // a press on the box only grabs it
  const float travel = mm.track_height - mm.box_height;
  move(x, grab + travel / 2);
  EXPECT_NEAR(scroll(), mm.scroll_range / 2, 1.0f);
  frame();
  EXPECT_NEAR(mm.box_y + mm.box_height / 2, grab + travel / 2, 1.0f);  // the grab point stays under the pointer
  move(x, grab + travel * 4);
  EXPECT_EQ(scroll(), mm.scroll_range);
  move(x, grab - 50.0f);
  EXPECT_EQ(scroll(), 0.0f);
  move(x, grab + travel / 4);
  const float held = scroll();
  EXPECT_NEAR(held, mm.scroll_range / 4, 1.0f);
  press(x, grab + travel / 4, platform::MouseButton::left, false);
  move(x, grab + travel);
  EXPECT_EQ(scroll(), held);
}

}  // namespace
}  // namespace apptest
