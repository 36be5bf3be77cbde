// What one Ctrl+Z takes back, driven as the writer does it: clicks on the
// text, typed characters, Ctrl+S; the file on disk read back. One undo step
// is one run of typing at one place: a click, a key that moves the caret, a
// tab switch and a save each end it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/app_fixture.h"
#include "editor/editor_geometry.h"
#include "support/app_peer.h"
#include "text_points.h"

namespace apptest {
namespace {
using testsupport::peer;

constexpr std::string_view kScene =
    "=== start {\n"
    "    Mara: \"The road is long.\"\n"
    "    Ivo: \"We walk anyway.\"\n"
    "    Mara: \"Then we rest.\"\n"
    "}\n";

class UndoStepsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startWithProject(R"({"format_on_save": false, "stamp_ids_on_save": false, "tab_width": 4})");
  }

 public:  // the cases below drive the fixture
  // Writes `name` (unless `text` is empty: an open file's tab comes back)
  // and opens it, the editor focused.
  void open(const std::string& name, std::string_view text) {
    if (text.empty()) {
      ASSERT_TRUE(peer(app).documents.open(project / name));
      frame();
    } else {
      openWritten(name, text);
    }
    peer(app).panels.focus(app::PanelId::editor);
    peer(app).code_editor->scrollTo(0.0f);
    frame();
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  std::string text() { return buffer().text(); }
  void chord(std::string_view c) {
    key(c);
    frame();
  }
  std::string saved(const std::string& name) {
    chord("ctrl+s");
    return testsupport::readAll(project / name);
  }
  // A click at byte `col` of `line` (short lines, no sticky rows).
  void clickAt(std::size_t line, std::size_t col) {
    const auto [x, y] = textPointAt(*app, *canvas, line, col);
    click(x, y);
    frame();
  }
  void clickAtEnd(std::size_t line) { clickAt(line, buffer().line(line).size()); }
  std::string current;  // the case's file
};

// The issue's walk: a revision saved, another line clicked, revised and
// saved, a comment typed at the end of a third line: one Ctrl+Z takes the
// comment alone back, redo brings it alone, and the next save keeps both
// saved revisions.
TEST_F(UndoStepsTest, OneUndoTakesBackOnlyTheLastRunOfTyping) {
  open("scene.qorl", kScene);
  clickAtEnd(1);
  typeKeys(" for now");
  ASSERT_EQ(saved("scene.qorl"),
            "=== start {\n    Mara: \"The road is long.\" for now\n    Ivo: \"We walk anyway.\"\n"
            "    Mara: \"Then we rest.\"\n}\n");
  clickAtEnd(2);
  typeKeys(" at dawn");
  (void)saved("scene.qorl");
  clickAtEnd(3);
  typeKeys(" // draft");
  const std::string revised =
      "=== start {\n    Mara: \"The road is long.\" for now\n    Ivo: \"We walk anyway.\" at dawn\n"
      "    Mara: \"Then we rest.\" // draft\n}\n";
  const std::string withoutComment =
      "=== start {\n    Mara: \"The road is long.\" for now\n    Ivo: \"We walk anyway.\" at dawn\n"
      "    Mara: \"Then we rest.\"\n}\n";
  ASSERT_EQ(text(), revised);

  chord("ctrl+z");
  EXPECT_EQ(text(), withoutComment);
  chord("ctrl+shift+z");
  EXPECT_EQ(text(), revised);
  chord("ctrl+z");
  EXPECT_EQ(saved("scene.qorl"), withoutComment);
  // The saved revisions go one at a time, newest first.
  chord("ctrl+z");
  EXPECT_EQ(text(),
            "=== start {\n    Mara: \"The road is long.\" for now\n    Ivo: \"We walk anyway.\"\n"
            "    Mara: \"Then we rest.\"\n}\n");
  chord("ctrl+z");
  EXPECT_EQ(text(), std::string(kScene));
}

// What ends a run and what does not, one case each: "ab" typed at the end
// of a line, something happens, "cd" typed where the caret then is; one
// Ctrl+Z leaves what `after` says.
TEST_F(UndoStepsTest, ACaretMovedASaveOrATabSwitchEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void(UndoStepsTest&)> between;
    const char* after;  // the line after one undo
  };
  const char* const ended = "    Ivo: \"We walk anyway.\"ab";
  const char* const whole = "    Ivo: \"We walk anyway.\"";
  const Case cases[] = {
      {"nothing: one run", [](UndoStepsTest&) {}, whole},
      {"a pause: still one run",
       [](UndoStepsTest& t) {
         t.buffer().history.clock = [] { return core::UndoHistory::wallClockMs() + 2000; };
       },
       whole},
      {"a save", [](UndoStepsTest& t) { t.chord("ctrl+s"); }, ended},
      {"arrows away and back",
       [](UndoStepsTest& t) {
         t.chord("left");
         t.chord("right");
       },
       ended},
      {"a click on the caret's own place", [](UndoStepsTest& t) { t.clickAtEnd(2); }, ended},
      {"another tab and back",
       [](UndoStepsTest& t) {
         t.open("other.qorl", "=== other {\n}\n");
         t.open(t.current, "");
       },
       ended},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = "scene" + std::to_string(n++) + ".qorl";
    open(current, kScene);
    clickAtEnd(2);
    typeKeys("ab");
    c.between(*this);
    ASSERT_EQ(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].id, project / current);
    typeKeys("cd");
    ASSERT_EQ(buffer().line(2), std::string(whole) + "abcd");
    chord("ctrl+z");
    EXPECT_EQ(buffer().line(2), c.after);
    chord("ctrl+z");
    EXPECT_EQ(buffer().line(2), whole);
  }
}

}  // namespace
}  // namespace apptest
