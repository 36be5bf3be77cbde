// Find in files over a project with a tab holding unsaved edits: the open
// tab is searched in the text it shows, not in its bytes on disk, and a click
// on a result puts the caret on the line the result names in that tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "config/project.h"
#include "ui/metrics.h"
#include "support/app_peer.h"

namespace apptest {
namespace {
using testsupport::peer;

class FindInFilesTest : public LoggedAppTest {
 protected:
  void SetUp() override {
    LoggedAppTest::SetUp();
    config::Project::createProject(project.path(), "Garden");
    peer(app).projects.openPath(project.path());
    frames(100);
    story = project / "walk.qorl";
    other = project / "other.qorl";
    testsupport::writeAll(story,
                          "=== walk {\n"
                          "    :: \"An old gate.\"\n"
                          "\n"
                          "    :: \"A bench by the pond.\"\n"
                          "}\n");
    testsupport::writeAll(other, "=== other {\n    :: \"A bench in the shade.\"\n}\n");
    ASSERT_TRUE(peer(app).documents.open(story));
    frame();
  }

  // Types `query` into the Search view's field and presses Return.
  void search(std::string_view query) {
    peer(app).window_layout.focusSidebarView(app::SidebarView::search);
    peer(app).views.search.query.text.clear();
    peer(app).views.search.query.cursor = 0;
    type(query);
    pressAsTyped("return");
    frame();
  }
  // The results as "path:line:text" rows, in group order.
  std::vector<std::string> results() const {
    std::vector<std::string> out;
    for (const auto& g : peer(app).views.search.results.groups()) {
      for (const auto& m : g.matches) out.push_back(g.displayPath + ":" + std::to_string(m.line) + ":" + m.text);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The drawn result row holding `text`, below the view's band.
  std::optional<DrawnText> resultRow(std::string_view text) const {
    const auto& panel = peer(app).panels.sidebarPanel();
    for (const auto& run : drawnTexts()) {
      if (run.text.find(text) != std::string::npos && run.y > static_cast<float>(panel.y) + 60.0f &&
          run.x < static_cast<float>(panel.x + panel.width)) {
        return run;
      }
    }
    return std::nullopt;
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  // Types each line after the story's first as a writer does: Return at
  // the end of the line above, then the text.
  void typeLinesAfterFirst(std::initializer_list<std::string_view> lines) {
    buffer().primary() = core::Cursor::at(0, buffer().line(0).size());
    for (std::string_view line : lines) {
      pressAsTyped("return");
      type(line);
    }
    frame();
  }

  std::string story;
  std::string other;
};

TEST_F(FindInFilesTest, AnOpenTabIsSearchedInItsUnsavedText) {
  // Two lines typed at the top of the story and one emptied, none saved.
  typeLinesAfterFirst({":: \"A hidden well.\"", ""});
  buffer().primary() = core::Cursor::at(3, buffer().line(3).size());
  key("shift+home");
  key("backspace");
  frame();
  ASSERT_EQ(buffer().line(3).find("gate"), std::string::npos);
  ASSERT_EQ(testsupport::readAll(story).find("hidden"), std::string::npos);

  search("hidden well");
  EXPECT_EQ(results(), (std::vector<std::string>{"walk.qorl:2::: \"A hidden well.\""}));
  // Text only the disk still holds is not found in the tab.
  search("old gate");
  EXPECT_TRUE(results().empty());
  EXPECT_TRUE(hasText("No results found"));
  // The tab's lines, and the disk's for a file no tab holds.
  search("bench");
  EXPECT_EQ(results(), (std::vector<std::string>{"other.qorl:2::: \"A bench in the shade.\"",
                                                 "walk.qorl:6::: \"A bench by the pond.\""}));
}

TEST_F(FindInFilesTest, AResultOpensOnTheLineItNamesInTheTab) {
  typeLinesAfterFirst({":: \"One.\"", ":: \"Two.\"", ":: \"Three.\""});
  search("pond");
  ASSERT_EQ(results(), (std::vector<std::string>{"walk.qorl:7::: \"A bench by the pond.\""}));
  // Away to the other file first, so the click has to bring the story back.
  ASSERT_TRUE(peer(app).documents.open(other));
  frame();
  const auto row = resultRow("pond");
  ASSERT_TRUE(row) << "the result row";
  click(row->x + 5.0f, row->y + 5.0f);
  frame();
  ASSERT_EQ(peer(app).code_editor->path(), story);
  type("Z");
  frame();
  EXPECT_EQ(buffer().line(6), "    :: \"A bench by the Zpond.\"");
  key("ctrl+s");
  frame();
  // Saved (and formatted), the letter is where it was typed.
  EXPECT_NE(testsupport::readAll(story).find("    :: \"A bench by the Zpond.\"\n"), std::string::npos);
}

// A result in a long story opens centred in the text area, which begins below
// the find bar while the bar is open.
TEST_F(FindInFilesTest, AResultOpensCentredBelowAnOpenFindBar) {
  std::string text = "=== walk {\n";
  for (int i = 0; i < 300; ++i) text += i == 200 ? "    :: \"A lantern.\"\n" : "    :: \"Grass.\"\n";
  text += "}\n";
  testsupport::writeAll(story, text);
  peer(app).documents.reload(0);
  ASSERT_TRUE(peer(app).documents.open(other));
  key("ctrl+f");
  frame();
  ASSERT_TRUE(peer(app).code_editor->findBar().open);
  search("lantern");
  const auto row = resultRow("lantern");
  ASSERT_TRUE(row) << "the result row";
  click(row->x + 5.0f, row->y + 5.0f);
  frame();
  ASSERT_EQ(peer(app).code_editor->path(), story);
  ASSERT_EQ(buffer().primary().line, 201u);
  ASSERT_TRUE(peer(app).code_editor->findBar().open);
  const float lh = peer(app).window_layout.codeLineHeight();
  const float view = static_cast<float>(peer(app).panels.editorPanel().height) - ui::metrics::kTabStripHeight -
                     peer(app).code_editor->findBar().height();
  const float rowTop = 201.0f * lh - peer(app).code_editor->scroll();
  EXPECT_NEAR(rowTop, (view - lh) / 2, 0.5f);
}

}  // namespace
}  // namespace apptest
