// A tab's whole text replaced behind the writer's typing (format and stamp on
// save, the Format command, a reload): the caret and the view stay on the text
// they were on, and one undo brings the writer's text back without leaving
// everything selected for the next key to type over.
#include <gtest/gtest.h>

#include <string>

#include "app/app_fixture.h"
#include "config/settings.h"
#include "support/app_peer.h"

namespace apptest {
namespace {
using testsupport::peer;

class ReplacingTextTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startApp(platform::Size{1280, 800});
    frame();
  }
  std::string open(const std::string& name, const std::string& text) {
    const std::string path = project / name;
    testsupport::writeAll(path, text);
    EXPECT_TRUE(peer(app).documents.open(path));
    peer(app).panels.focus(app::PanelId::editor);
    frame();
    return path;
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  std::string lineText(std::size_t line) {
    return std::string(line < buffer().lineCount() ? buffer().line(line) : "<none>");
  }
  // Letters and spaces as SDL sends them: the key press, then its text.
  void typeKeys(std::string_view text) {
    for (const char ch : text) {
      const bool upper = ch >= 'A' && ch <= 'Z';
      const std::string chord = ch == ' ' ? std::string("space")
                                          : (upper ? "shift+" : "") + std::string(1, static_cast<char>(upper ? ch - 'A' + 'a' : ch));
      keyDown(chord);
      type(std::string(1, ch));
      keyUp(chord);
    }
  }
  // A chord that the program carries out in the next frame.
  void command(std::string_view chord) {
    key(chord);
    frame();
  }
  std::string topVisibleLine() { return lineText(peer(app).documents.viewSpot().line); }
};

// Two boughs without the blank line the formatter puts between them.
constexpr const char* kStory =
    "=== cave {\n"
    "    :: \"It is dark.\"\n"
    "}\n"
    "=== well {\n"
    "    :: \"Deep.\"\n"
    "}\n";

// Typing, a save that rewrites the text, Ctrl+Z, one letter, Ctrl+S: the file
// holds the story with the letter where it was typed, for every rewrite.
TEST_F(ReplacingTextTest, UndoAfterARewritingSaveKeepsTheStory) {
  struct Case {
    const char* name;
    bool format;
    bool stamp;
  };
  for (const Case c : {Case{"format on save", true, false}, Case{"format and stamp on save", true, true},
                       Case{"stamp on save", false, true}}) {
    SCOPED_TRACE(c.name);
    config::Settings::program.format_on_save = c.format;
    config::Settings::program.stamp_ids_on_save = c.stamp;
    const std::string path = open(std::string("cave") + (c.format ? "f" : "") + (c.stamp ? "s" : "") + ".qorl", kStory);
    key("down");
    for (int i = 0; i < 18; ++i) key("right");
    typeKeys(" again");
    ASSERT_EQ(lineText(1), "    :: \"It is dark again.\"");
    const std::string typed = buffer().text();
    command("ctrl+s");
    const std::string rewritten = testsupport::readAll(path);
    ASSERT_NE(rewritten, typed) << "the save rewrote the text";
    EXPECT_EQ(buffer().text(), rewritten);
    EXPECT_FALSE(peer(app).tabs.active()->modified);
    // The caret stayed on the typed text.
    EXPECT_TRUE(lineText(buffer().primary().line).starts_with("    :: \"It is dark again.\""));
    EXPECT_EQ(buffer().primary().col, 24u);

    key("ctrl+z");
    EXPECT_EQ(buffer().text(), typed);
    EXPECT_FALSE(buffer().primary().hasSelection());
    EXPECT_EQ(buffer().primary().position(), (core::Position{1, 24}));
    EXPECT_TRUE(peer(app).tabs.active()->modified) << "the disk holds the rewritten text";
    typeKeys("X");
    command("ctrl+s");
    const std::string saved = testsupport::readAll(path);
    EXPECT_NE(saved.find("\"It is dark againX.\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("=== cave"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Deep.\""), std::string::npos) << saved;
    EXPECT_EQ(buffer().text(), saved);
    peer(app).documents.forceClose(0);
  }
}

// Format (the command) undone in one step, then redone: the cursor follows.
TEST_F(ReplacingTextTest, FormatCommandIsOneStepThatFollowsTheCaret) {
  open("well.qorl", kStory);
  for (int i = 0; i < 4; ++i) key("down");
  for (int i = 0; i < 9; ++i) key("right");
  ASSERT_EQ(buffer().primary().position(), (core::Position{4, 9}));
  // Format has no key of its own: the command palette runs it.
  key("ctrl+k");
  frame();
  typeKeys("Format");
  key("return");
  frame();
  ASSERT_NE(buffer().text(), kStory);
  EXPECT_EQ(lineText(buffer().primary().line), "    :: \"Deep.\"");
  EXPECT_EQ(buffer().primary().col, 9u);
  key("ctrl+z");
  EXPECT_EQ(buffer().text(), kStory);
  EXPECT_EQ(buffer().primary().position(), (core::Position{4, 9}));
  EXPECT_FALSE(buffer().primary().hasSelection());
  key("ctrl+shift+z");
  EXPECT_EQ(lineText(buffer().primary().line), "    :: \"Deep.\"");
  EXPECT_FALSE(buffer().primary().hasSelection());
}

// A long story whose boughs lack their blank lines: Format On Save adds one
// above every bough, and the caret and the view stay where the writer typed.
TEST_F(ReplacingTextTest, AFormatOnSaveKeepsTheCaretAndTheViewOnTheirText) {
  std::string story;
  constexpr int kBoughs = 2000;
  for (int b = 0; b < kBoughs; ++b) {
    story += "=== b" + std::to_string(b) + " {\n";
    for (int l = 0; l < 8; ++l) story += "    :: \"Bough " + std::to_string(b) + " line " + std::to_string(l) + "\"\n";
    story += "}\n";
  }
  const std::string path = open("long.qorl", story);
  ASSERT_GE(buffer().lineCount(), 20000u);
  // Scrolled far down by the wheel; a click puts the caret in a line there.
  const float x = static_cast<float>(peer(app).panels.editorPanel().x + peer(app).panels.editorPanel().width / 2);
  const float y = static_cast<float>(peer(app).panels.editorPanel().y + peer(app).panels.editorPanel().height / 2);
  move(x, y);
  wheel(x, y, -5000.0f);
  frame();
  ASSERT_GT(peer(app).code_editor->scroll(), 10000.0f);
  click(x, y);
  frame();
  const std::size_t caretLine = buffer().primary().line;
  ASSERT_GT(caretLine, 10000u);
  key("left");
  typeKeys(" typed");
  frame();
  const std::string caretText = lineText(caretLine);
  ASSERT_NE(caretText.find("typed"), std::string::npos) << caretText;
  const core::Position caret = buffer().primary().position();
  const std::string top = topVisibleLine();
  const auto into = peer(app).documents.viewSpot().into;

  command("ctrl+s");
  const std::string saved = testsupport::readAll(path);
  ASSERT_NE(saved.find(caretText + "\n"), std::string::npos);
  ASSERT_GT(buffer().lineCount(), caretLine + 1000) << "blank lines were added above";
  EXPECT_EQ(buffer().text(), saved);
  EXPECT_EQ(lineText(buffer().primary().line), caretText);
  EXPECT_EQ(buffer().primary().col, caret.col);
  EXPECT_GT(buffer().primary().line, caret.line);
  EXPECT_EQ(topVisibleLine(), top);
  EXPECT_FLOAT_EQ(peer(app).documents.viewSpot().into, into);
  frame();
  EXPECT_EQ(topVisibleLine(), top) << "after drawing";
}

// A file changed outside while its tab is clean reloads with the caret and
// the view on their text.
TEST_F(ReplacingTextTest, AReloadKeepsTheCaretOnItsText) {
  const std::string path = open("river.qorl", kStory);
  for (int i = 0; i < 4; ++i) key("down");
  for (int i = 0; i < 9; ++i) key("right");
  testsupport::writeAll(path, std::string("// a note from outside\n// and another\n") + kStory);
  peer(app).documents.reload(0);
  EXPECT_EQ(buffer().primary().position(), (core::Position{6, 9}));
  EXPECT_FALSE(peer(app).tabs.active()->modified);
  EXPECT_TRUE(buffer().history.undo_stack.empty());
}

}  // namespace
}  // namespace apptest
