// Where the keyboard goes after the writer starts a story or opens a file:
// a started story takes it (the number keys pick choices) until a click in the
// editor or Escape gives it back; a file opened from the file tree, the
// command palette, search results or the flow graph gets it, so typing goes
// into the text without a click first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "config/project.h"
#include "editor/editor_geometry.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {

using Kind = ui::StoryView::EntryKind;
using testsupport::peer;

// The trailing numbers are zero-based line indexes. The two choices give the number keys 1 and 2
// something to pick, and the tests compare buffer and file with this text byte for byte.
constexpr std::string_view kCave =
    "=== cave {\n"                        // 0
    "    :Guide: \"Dark.\"\n"             // 1
    "    fork {\n"                        // 2
    "        ~ \"Light a torch\" {\n"     // 3
    "            :Guide: \"Better.\"\n"   // 4
    "        }\n"                         // 5
    "        ~ \"Turn back\" {\n"         // 6
    "            :Guide: \"Wise.\"\n"     // 7
    "        }\n"                         // 8
    "    }\n"                             // 9
    "}\n";

class StoryKeyboardTest : public LoggedAppTest {
 protected:
  void SetUp() override {
    LoggedAppTest::SetUp();
    path = project / "cave.qorl";
    testsupport::writeAll(path, std::string(kCave));
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on without
    // an open buffer.
    ASSERT_TRUE(peer(app).documents.open(path));
    frame();
    peer(app).code_editor->buffer().primary() = core::Cursor::at(0, 11);  // after "=== cave {"
  }
  std::string bufferText() { return peer(app).code_editor->buffer().text(); }
  // The choice the story's last fork marks as taken.
  std::optional<std::size_t> takenChoice() const {
    // Walks from the newest entry back, so the first choices entry met is the latest fork; older
    // forks, already answered, are not looked at.
    for (auto it = peer(app).views.story.history.rbegin(); it != peer(app).views.story.history.rend(); ++it) {
      if (it->kind == Kind::choices) return it->selected;
    }
    // Reached when the history has no fork at all. An empty result never equals 0u, so the
    // callers' comparison fails instead of passing by accident.
    return std::nullopt;
  }
  // Needs a story that waits at its first fork, and uses that fork up by pressing 1, so call it
  // once for each started story.
  void expectStoryHasTheKeyboard(const char* how) {
    SCOPED_TRACE(how);
    // A fatal failure here returns from this helper only; the calling test still runs its
    // remaining steps.
    ASSERT_EQ(peer(app).views.story.play_state, ui::StoryView::PlayState::waiting);
    EXPECT_EQ(peer(app).panels.focused(), app::PanelId::right);
    EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::story);
    // The focus checks say where keys should go; this real key press shows where they do go.
    pressAsTyped("1");
    frame();
    // Keys count from one and choices from zero: key 1 gives index 0.
    EXPECT_EQ(takenChoice(), 0u) << "1 picks the first choice";
    EXPECT_EQ(bufferText(), kCave) << "and types nothing into the bough line";
    // The file is read back as well, so a key that changed the text and had it saved would be
    // noticed.
    EXPECT_EQ(testsupport::readAll(path), kCave);
  }

  std::string path;
};

TEST_F(StoryKeyboardTest, F5GivesTheStoryTheKeyboardAndEscapeGivesItBack) {
  pressAsTyped("f5");
  frame();
  expectStoryHasTheKeyboard("F5");
  pressAsTyped("escape");
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::editor);
  pressAsTyped("1");
  EXPECT_EQ(peer(app).code_editor->buffer().line(0), "=== cave {1");
}

TEST_F(StoryKeyboardTest, PlayFromTheGutterGivesTheStoryTheKeyboardAndAClickGivesItBack) {
  // The drawn name only supplies the row's height in the window; the horizontal place of the click
  // comes from the editor's rectangle and its left margin.
  const auto decl = findText("cave");
  ASSERT_TRUE(decl);
  const ui::Rect rect = peer(app).window_layout.editorContentRectWithTabs();
  click(rect.x + editor::geometry::kLeftMargin + 2.0f, decl->y + 3.0f);
  frame();
  expectStoryHasTheKeyboard("the gutter's play marker");
  // A click in the text takes the keyboard back.
  click(rect.x + 300.0f, decl->y + 3.0f);
  EXPECT_EQ(peer(app).panels.focused(), app::PanelId::editor);
  pressAsTyped("2");
  // If the key still went to the story, the buffer would stay equal to kCave.
  EXPECT_NE(bufferText(), kCave);
  EXPECT_EQ(takenChoice(), 0u) << "the story kept its choice";
}

// The right panel on another page: the started story is shown, so that the
// keys it takes go where the writer sees them.
TEST_F(StoryKeyboardTest, AStoryStartedOverAnotherPageShowsTheStory) {
  // The page is chosen before the panel is opened, and the 500 that follow let its slide finish,
  // so F5 meets a fully shown Test page.
  peer(app).panels.setRightView(app::RightPanelView::test);
  peer(app).panels.toggleStoryPanel();
  frames(500);
  pressAsTyped("f5");
  frame();
  expectStoryHasTheKeyboard("F5 over the Test page");
}

TEST_F(StoryKeyboardTest, VimInsertModeF5ThenOnePicksTheChoice) {
  config::Settings::program.vim_mode_enabled = true;
  // The mode is set by hand to give a known start; INSERT is then entered with a real key, as a
  // writer would.
  testsupport::EditorPeer::vim(*peer(app).code_editor).mode = editor::vim::Mode::normal;
  pressAsTyped("i");
  // Without this check the test could pass in NORMAL mode, where a 1 types no text anyway and so
  // proves nothing about the story.
  ASSERT_EQ(peer(app).code_editor->vimState().mode, editor::vim::Mode::insert);
  pressAsTyped("f5");
  frame();
  expectStoryHasTheKeyboard("F5 in INSERT");
}

// --- opening files -------------------------------------------------------------------------

class OpenKeyboardTest : public LoggedAppTest {
 protected:
  // Only b.qorl holds "needle" and the bough "far", so a search hit or graph node with those words
  // leads there. a.qorl is opened last, which leaves b.qorl for each case to open.
  void SetUp() override {
    LoggedAppTest::SetUp();
    testsupport::writeAll(project / "a.qorl", "=== start {\n    :: \"Start.\"\n}\n");
    testsupport::writeAll(project / "b.qorl", "=== far {\n    :: \"A needle.\"\n}\n");
    config::Project::createProject(project.path(), "Opening");
    peer(app).projects.openPath(project.path());
    untilIndexed();
    frames(100);
    ASSERT_TRUE(peer(app).documents.open(project / "a.qorl"));
    frame();
  }
  // The first drawn run equal to `text` inside the panel.
  std::optional<DrawnText> textIn(const ui::Panel& p, std::string_view text) const {
    for (const auto& run : drawnTexts()) {
      // The text must match exactly, the right edge is exclusive, and runs in the panel's top 30
      // units are passed over.
      if (run.text == text && run.x >= static_cast<float>(p.x) && run.x < static_cast<float>(p.x + p.width) &&
          run.y >= static_cast<float>(p.y) + 30.0f) {
        return run;
      }
    }
    return std::nullopt;
  }
  // Sends one press and its release with the given click count. A double click is therefore two
  // calls, with counts 1 and then 2.
  void pressWithCount(float x, float y, std::uint8_t clicks) {
    for (const bool down : {true, false}) {
      platform::Event e;
      e.type = down ? platform::EventType::mouse_down : platform::EventType::mouse_up;
      e.x = x;
      e.y = y;
      e.button = platform::MouseButton::left;
      e.clicks = clicks;
      send(e);
    }
  }
};

struct OpenCase {
  const char* origin;
  // An ASSERT inside one of these functions leaves only that function; the loop's own check of the
  // active tab then stops the test.
  std::function<void()> open;
};

TEST_F(OpenKeyboardTest, AFileOpenedFromAnyViewTakesTheKeyboard) {
  const std::string b = project / "b.qorl";
  const OpenCase cases[] = {
      {"a double click in the file tree",
       [this] {
         // Focus is moved to the sidebar first, so that the editor can have it afterwards only
         // because the file was opened.
         peer(app).window_layout.focusSidebarView(app::SidebarView::files);
         frame();
         const auto row = textIn(peer(app).panels.sidebarPanel(), "b.qorl");
         ASSERT_TRUE(row);
         move(row->x + 5.0f, row->y + 5.0f);
         pressWithCount(row->x + 5.0f, row->y + 5.0f, 1);
         pressWithCount(row->x + 5.0f, row->y + 5.0f, 2);
       }},
      {"the command palette's file list",
       [this] {
         peer(app).window_layout.focusSidebarView(app::SidebarView::files);
         pressAsTyped("ctrl+o");
         frame();
         ASSERT_TRUE(peer(app).overlays.command_palette.isOpen());
         type("b.qorl");
         pressAsTyped("return");
       }},
      {"a search result",
       [this] {
         peer(app).window_layout.focusSidebarView(app::SidebarView::search);
         // The vim round finds "needle" still in the field and would make it "needleneedle". The
         // cursor is reset too, since its old offset would lie past the end of the emptied text.
         peer(app).views.search.query.text.clear();
         peer(app).views.search.query.cursor = 0;
         type("needle");
         pressAsTyped("return");
         frame();
         std::optional<DrawnText> hit;
         for (const auto& run : drawnTexts()) {
           // The 60 units below the sidebar's top keep out the query field, which shows the same
           // word; the right edge keeps out text drawn beyond the sidebar.
           if (run.text.find("needle") != std::string::npos && run.y > static_cast<float>(peer(app).panels.sidebarPanel().y) + 60.0f &&
               run.x < static_cast<float>(peer(app).panels.sidebarPanel().x + peer(app).panels.sidebarPanel().width)) {
             hit = run;
             break;
           }
         }
         ASSERT_TRUE(hit) << "the result row";
         click(hit->x + 5.0f, hit->y + 5.0f);
       }},
      {"a flow graph node",
       [this] {
         if (peer(app).panels.rightView() != app::RightPanelView::flow_graph) {
           peer(app).panels.showRightPanelView(app::RightPanelView::flow_graph);
         }
         // The graph is built from the index, which comes from a thread:
         // frames until its node is drawn (at most ten seconds of wall time).
         std::optional<DrawnText> node;
         const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         // The node is looked for before the clock is read, so one drawn just at the deadline
         // still counts. On a timeout it stays empty and the ASSERT below fails.
         while (!(node = textIn(peer(app).panels.rightPanel(), "far")) && std::chrono::steady_clock::now() < until) {
           frame();
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }
         ASSERT_TRUE(node);
         click(node->x + 3.0f, node->y + 5.0f);
       }},
  };
  for (const OpenCase& c : cases) {
    for (const bool vim : {false, true}) {
      SCOPED_TRACE(std::string(c.origin) + (vim ? ", vim mode" : ""));
      config::Settings::program.vim_mode_enabled = vim;
      // The flag and the mode are set together, because the mode left by the previous round would
      // otherwise decide whether x is typed or is a command.
      testsupport::EditorPeer::vim(*peer(app).code_editor).mode = vim ? editor::vim::Mode::normal : editor::vim::Mode::insert;
      // b.qorl closed (the vim round opens it anew), a.qorl shown.
      if (auto open = peer(app).tabs.bar().findById(b)) peer(app).documents.forceClose(*open);
      ASSERT_TRUE(peer(app).documents.open(project / "a.qorl"));
      frame();
      c.open();
      frame();
      ASSERT_TRUE(peer(app).tabs.active());
      // A tab's id is its file's path.
      ASSERT_EQ(peer(app).tabs.active()->id, b);
      EXPECT_EQ(peer(app).panels.focused(), app::PanelId::editor);
      const std::string before = peer(app).code_editor->buffer().text();
      // In NORMAL mode x is a command that deletes a character, so INSERT has to come first.
      if (vim) pressAsTyped("i");
      pressAsTyped("x");
      const std::string after = peer(app).code_editor->buffer().text();
      // Counting makes the check independent of where the cursor lands in a newly opened file. On
      // disk b.qorl has no x, so the count goes from 0 to 1.
      EXPECT_EQ(std::count(after.begin(), after.end(), 'x'), std::count(before.begin(), before.end(), 'x') + 1)
          << "typing went into the opened file: " << after;
      if (vim) pressAsTyped("escape");
    }
  }
}

}  // namespace
}  // namespace apptest
