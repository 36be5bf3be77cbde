// The spelling quick fix (Ctrl+.) on a project checked with the built-in word
// list: replacing a word with a suggestion and ignoring it act on the word as
// the line holds it now, also after an earlier word of the same line was
// fixed and the marks still carry the columns of the last check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/file_system.h"
#include "app/indexed_project.h"
#include "support/app_peer.h"

namespace {
using testsupport::peer;

class SpellingFixTest : public apptest::IndexedProjectTest {
 protected:
  void SetUp() override {
    IndexedProjectTest::SetUp();
    story = write("walk.qorl",
                  "=== walk {\n"
                  "    :: \"We climbd the mountian today.\"\n"
                  "    :: \"They climbd the hilside.\"\n"
                  "}\n");
    openProject();
    ASSERT_TRUE(peer(app).documents.open(story));
    frame();
    ASSERT_TRUE(peer(app).project.spellReady());
    ASSERT_EQ(marked(), (std::vector<std::string>{"climbd", "mountian", "climbd", "hilside"}));
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  // The words the spell check marks in the story, in order.
  std::vector<std::string> marked() const {
    std::vector<std::string> out;
    if (const auto* list = peer(app).diagnostics->find(story)) {
      for (const auto& d : *list) {
        if (d.source != analysis::Diagnostics::Source::spell_check) continue;
        const std::size_t open = d.message.find('"');
        out.push_back(d.message.substr(open + 1, d.message.size() - open - 2));
      }
    }
    return out;
  }
  // The cursor into the word as the line holds it now, then Ctrl+. and the
  // row labelled `row` taken with the arrow keys and Return.
  void quickFix(std::size_t line, std::string_view word, std::string_view row) {
    const std::size_t col = buffer().line(line).find(word);
    ASSERT_NE(col, std::string::npos) << word;
    buffer().primary() = core::Cursor::at(line, col + 1);
    chord("ctrl+.");
    editor::CodeEditor& ed = *peer(app).code_editor;
    ASSERT_TRUE(ed.completion().open) << word;
    std::size_t index = ed.completion().items.size();
    for (std::size_t i = 0; i < ed.completion().items.size(); ++i) {
      if (ed.completion().items[i].text == row) index = i;
    }
    ASSERT_LT(index, ed.completion().items.size()) << "no row " << row;
    for (std::size_t i = 0; i < index; ++i) key("down");
    key("return");
    frame();
  }
  std::string ignoreFile() const { return project.path() + "/.mirvel/spell_ignore.txt"; }

  std::string story;
};

TEST_F(SpellingFixTest, FixesActOnTheWordAsTheLineHoldsItNow) {
  // A suggestion one byte longer moves the rest of the line right.
  quickFix(1, "climbd", "climbed");
  ASSERT_EQ(buffer().line(1), "    :: \"We climbed the mountian today.\"");

  // Ignore stores the word itself and its mark goes.
  quickFix(1, "mountian", "Ignore \"mountian\"");
  EXPECT_EQ(testsupport::readAll(ignoreFile()), "mountian\n");
  EXPECT_EQ(marked(), (std::vector<std::string>{"climbd", "climbd", "hilside"}));
  EXPECT_EQ(buffer().line(1), "    :: \"We climbed the mountian today.\"");

  // A replacement after an earlier fix on the same line.
  quickFix(2, "climbd", "climbed");
  quickFix(2, "hilside", "hillside");
  EXPECT_EQ(buffer().line(2), "    :: \"They climbed the hillside.\"");
  chord("ctrl+s");
  EXPECT_EQ(testsupport::readAll(story),
            "=== walk {\n"
            "    :: \"We climbed the mountian today.\"\n"
            "    :: \"They climbed the hillside.\"\n"
            "}\n");
  EXPECT_TRUE(marked().empty());
}

TEST_F(SpellingFixTest, MarksFollowLinesTypedAboveAndTheFixActsOnTheWordThere) {
  // Two lines typed under the bough's opening line, not saved.
  buffer().primary() = core::Cursor::at(0, buffer().line(0).size());
  key("return");
  type(":: \"A path.\"");
  key("return");
  type(":: \"A gate.\"");
  frame();
  ASSERT_EQ(buffer().line(3), "    :: \"We climbd the mountian today.\"");
  std::vector<std::size_t> lines;
  for (const auto& d : *peer(app).diagnostics->find(story)) lines.push_back(d.line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::size_t>{3, 3, 4, 4}));

  // On the line the misspelt word left, Ctrl+. has no word to offer.
  buffer().primary() = core::Cursor::at(1, buffer().line(1).find("path") + 1);
  chord("ctrl+.");
  EXPECT_FALSE(peer(app).code_editor->completion().open);

  quickFix(4, "hilside", "hillside");
  key("ctrl+s");
  frame();
  EXPECT_EQ(testsupport::readAll(story),
            "=== walk {\n"
            "    :: \"A path.\"\n"
            "    :: \"A gate.\"\n"
            "    :: \"We climbd the mountian today.\"\n"
            "    :: \"They climbd the hillside.\"\n"
            "}\n");
  EXPECT_EQ(marked(), (std::vector<std::string>{"climbd", "mountian", "climbd"}));
}

TEST_F(SpellingFixTest, IgnoreAddsALineToAFileWithoutAFinalLineFeed) {
  // The ignore file as the editor saves it has no line feed after its last
  // word; each word added must still stay on a line of its own.
  const struct {
    std::string before;
    std::size_t line;
    std::string_view word;
    std::string after;
  } cases[] = {
      {"dragon", 1, "mountian", "dragon\nmountian\n"},
      {"dragon\r\nwyvern", 2, "hilside", "dragon\r\nwyvern\nhilside\n"},
      {"dragon\n", 1, "climbd", "dragon\nclimbd\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    testsupport::writeAll(ignoreFile(), c.before);
    quickFix(c.line, c.word, "Ignore \"" + std::string(c.word) + "\"");
    EXPECT_EQ(testsupport::readAll(ignoreFile()), c.after);
  }
  EXPECT_TRUE(marked().empty());
  // The last file's words read back one by one when the project opens again.
  peer(app).spell_check->loadIgnoreList(project.path());
  EXPECT_TRUE(peer(app).spell_check->isIgnored("dragon"));
  EXPECT_TRUE(peer(app).spell_check->isIgnored("climbd"));
}

TEST_F(SpellingFixTest, AWordNoLongerOnItsLineGetsNoFix) {
  const std::size_t col = buffer().line(1).find("mountian");
  buffer().primary() = core::Cursor::at(1, col + 1);
  chord("ctrl+.");
  ASSERT_TRUE(peer(app).code_editor->completion().open);
  // The word goes while the list is open (an edit from elsewhere, as a
  // rename or a reload would make); Return then changes nothing.
  ASSERT_TRUE(app::FileSystem::replaceBufferContents(buffer(), "=== walk {\n    :: \"We climbd.\"\n}\n"));
  key("return");
  frame();
  EXPECT_EQ(buffer().text(), "=== walk {\n    :: \"We climbd.\"\n}\n");
  EXPECT_FALSE(std::filesystem::exists(ignoreFile()));
}

}  // namespace
