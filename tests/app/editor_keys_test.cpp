// Home, End, PageUp, PageDown, Delete, Ctrl+Home and Ctrl+End through the
// application's event path: the live binding table (with settings.json's
// overrides) gives them to the focused editor, a focused text field keeps
// its own, and what they do reaches the file on disk.
#include <gtest/gtest.h>

#include <string>

#include "app/app_fixture.h"
#include "config/project.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {
using testsupport::peer;

class EditorKeysTest : public AppTest {
 protected:
  void start(std::string_view settings = R"({"format_on_save": false, "stamp_ids_on_save": false})") {
    startWithProject(settings);
  }
  void open(const std::string& name, std::string_view text) {
    openWritten(name, text);
    peer(app).panels.focus(app::PanelId::editor);
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  void save() {
    key("ctrl+s");
    frame();
  }
};

TEST_F(EditorKeysTest, KeysEditTheStoryAsAWriterExpects) {
  start();
  open("scene.qorl", "  Narrator: Hello.\nNarrator: Bye.\n");
  key("end");
  type("!");
  key("home");
  type("*");
  key("ctrl+end");
  key("backspace");  // the last line break goes
  key("ctrl+home");
  key("delete");
  key("delete");
  key("shift+end");
  type("X");
  save();
  EXPECT_EQ(testsupport::readAll(project / "scene.qorl"), "X\nNarrator: Bye.");
  // Undo brings back the selected text; one more the two deletions.
  key("ctrl+z");
  EXPECT_EQ(buffer().line(0), "*Narrator: Hello.!");
}

TEST_F(EditorKeysTest, PageDownMovesAPageAndScrollsTheView) {
  start();
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  open("long.qorl", text);
  const std::size_t page = testsupport::EditorPeer::pageRows(*peer(app).code_editor);
  ASSERT_GT(page, 10u);
  key("pagedown");
  frame();
  EXPECT_EQ(buffer().primary().line, page);
  // The view went down a page too (less the margin kept above the cursor).
  EXPECT_GE(peer(app).code_editor->scroll(), static_cast<float>(page - 6) * peer(app).window_layout.codeLineHeight());
  key("pagedown");
  key("shift+pageup");
  EXPECT_EQ(buffer().primary().line, page);
  ASSERT_TRUE(buffer().primary().selectionRange());
  EXPECT_EQ(buffer().primary().selectionRange()->end_line, 2 * page);
  key("pageup");
  EXPECT_EQ(buffer().primary().line, 0u);
  EXPECT_EQ(peer(app).code_editor->scroll(), 0.0f);
}

// settings.json can rebind them; the old key then does nothing.
TEST_F(EditorKeysTest, OverridesFromSettingsRebindThem) {
  start(R"({"format_on_save": false, "hotkey_overrides": [
    {"action": "line_end", "char": 101, "ctrl": true, "shift": false, "alt": false, "gui": false},
    {"action": "delete_forward", "char": 0}
  ]})");
  open("scene.qorl", "abc\n");
  key("end");
  type("1");
  key("super+e");
  type("2");
  key("home");
  key("delete");
  save();
  EXPECT_EQ(testsupport::readAll(project / "scene.qorl"), "1abc2\n");
}

// A focused text field keeps Home and End: the find bar's query takes them.
TEST_F(EditorKeysTest, AFocusedFieldKeepsItsOwnHomeAndEnd) {
  start();
  open("scene.qorl", "abc\n");
  key("ctrl+f");
  frame();
  type("bc");
  key("home");
  type("a");
  EXPECT_EQ(peer(app).code_editor->findBar().query.text, "abc");
  EXPECT_EQ(buffer().text(), "abc\n");
}

// The hotkey table of the settings dialog lists them with their keys.
TEST_F(EditorKeysTest, TheHotkeyTableShowsThem) {
  start();
  open("scene.qorl", "abc\n");
  key("ctrl+,");
  frame();
  ASSERT_TRUE(peer(app).overlays.settings_dialog.isOpen());
  peer(app).overlays.settings_dialog.selected = ui::SettingsCategory::hotkeys;
  bool lineStart = false, fileEnd = false, del = false;
  for (int step = 0; step < 30; ++step) {
    frame();
    lineStart = lineStart || (hasText("Line Start") && hasText("Home"));
    fileEnd = fileEnd || (hasText("File End") && hasText("Ctrl+End"));
    del = del || (hasText("Delete Forward") && hasText("Del"));
    wheel(640, 400, -1);
  }
  EXPECT_TRUE(lineStart);
  EXPECT_TRUE(fileEnd);
  EXPECT_TRUE(del);
}

// Alt+Backspace deletes the word before the primary cursor alone; the other
// cursors stay on their text, so what is typed next lands beside each.
TEST_F(EditorKeysTest, DeletingAWordKeepsTheOtherCursorsOnTheirText) {
  struct Case {
    const char* name;
    const char* text;
    std::initializer_list<core::Position> cursors;  // the primary cursor's first
    const char* saved;
  };
  const Case cases[] = {
      {"a word", "one two three\n", {{0, 3}, {0, 7}, {0, 13}}, "! two! three!\n"},
      {"a line break", "ab\ncd\n", {{1, 0}, {1, 2}}, "ab!cd!\n"},
  };
  start();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "word" + std::to_string(n++) + ".qorl";
    open(name, c.text);
    auto& cursors = buffer().cursors.cursors;
    cursors.clear();
    for (const core::Position p : c.cursors) cursors.push_back(core::Cursor::at(p.line, p.col));
    key("alt+backspace");
    type("!");
    save();
    EXPECT_EQ(testsupport::readAll(project / name), c.saved);
  }
}

// A double quote typed where the line's string is open closes it alone; one
// typed outside a string still opens a pair, which the closing quote steps
// over. Backspace, then the line's own characters typed as the keyboard
// sends them.
TEST_F(EditorKeysTest, AQuoteThatClosesTheLinesStringGoesInAlone) {
  struct Case {
    const char* name;
    const char* line;
    int erase;  // Backspaces at the line's end first
    const char* typed;
    const char* saved;
  };
  const Case cases[] = {
      {"after punctuation", ":Mara: \"Hi.\"", 2, ".\"", ":Mara: \"Hi.\""},
      {"after a space", ":Mara: \"Hi, you ", 0, "\"", ":Mara: \"Hi, you \""},
      {"after an escaped quote", ":Mara: \"Say \\\"", 0, "\"", ":Mara: \"Say \\\"\""},
      {"a new string opens a pair", ":Mara: ", 0, "\"", ":Mara: \"\""},
      {"the pair's end is stepped over", ":Mara: ", 0, "\"Hi.\"", ":Mara: \"Hi.\""},
      {"after a closed string", ":Mara: \"Hi\" and ", 0, "\"", ":Mara: \"Hi\" and \"\""},
  };
  start();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "line" + std::to_string(n++) + ".qorl";
    open(name, std::string(c.line) + "\n");
    key("end");
    for (int i = 0; i < c.erase; ++i) key("backspace");
    for (const char* t = c.typed; *t; ++t) type(std::string(1, *t));
    save();
    EXPECT_EQ(testsupport::readAll(project / name), std::string(c.saved) + "\n");
  }
}

}  // namespace
}  // namespace apptest
