// Bookmarks (toggled, walked across files, listed, cleared, written to
// bookmarks.json) and the navigation history, through the application object.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/actions_impl.h"
#include "app/app_fixture.h"
#include "app/bookmarks.h"
#include "config/project.h"
#include "config/project_files.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace {

using apptest::LoggedAppTest;
namespace act = app::actions;
namespace pf = config::project_files;
using testsupport::peer;

class BookmarksTest : public LoggedAppTest {
 protected:
  void SetUp() override {
    LoggedAppTest::SetUp();
    config::Project::createProject(project.path(), "Garden");
    peer(app).projects.openPath(project.path());
    for (const char* name : {"a.qorl", "b.qorl"}) {
      std::string text;
      for (int i = 0; i < 12; ++i) text += std::string(name) + " line " + std::to_string(i) + "\n";
      testsupport::writeAll(project / name, text);
    }
    a = project / "a.qorl";
    b = project / "b.qorl";
  }
  core::TextBuffer& buffer() { return peer(app).code_editor->buffer(); }
  std::string activePath() const { return peer(app).tabs.active() ? peer(app).tabs.active()->id : std::string(); }
  core::Position cursor() { return buffer().primary().position(); }
  void goTo(const std::string& path, std::size_t line, std::size_t col = 0) {
    ASSERT_TRUE(peer(app).documents.open(path));
    buffer().primary() = core::Cursor::at(line, col);
  }
  void mark(const std::string& path, std::size_t line) {
    goTo(path, line);
    act::toggleBookmark(*app);
  }
  std::vector<pf::BookmarkRecord> onDisk() {
    settleWrites();
    return pf::readBookmarks(project.path());
  }

  std::string a;
  std::string b;
};

// The part alone: the order of the walk (bytewise by path, a prefix first,
// then by line) with wrap-around at both ends, one case a row.
TEST(BookmarksPart, StepsFollowPathThenLineAndWrap) {
  app::Bookmarks marks;
  for (const auto& [path, line] : std::vector<std::pair<std::string, std::size_t>>{
           {"/p/a", 4}, {"/p/a", 10}, {"/p/a/b.qorl", 0}, {"/p/ab", 2}, {"/p/a", 2}}) {
    ASSERT_TRUE(marks.toggle(path, line));
  }
  struct Case {
    std::string path;
    std::size_t line;
    bool backwards;
    app::Bookmarks::Place want;
  };
  const Case cases[] = {
      {"/p/a", 2, false, {"/p/a", 4}},          // the next line of the same file
      {"/p/a", 10, false, {"/p/a/b.qorl", 0}},  // a path's prefix comes first
      {"/p/a/b.qorl", 0, false, {"/p/ab", 2}},  // '/' sorts before 'b'
      {"/p/ab", 2, false, {"/p/a", 2}},         // past the last: the first
      {"/p/a", 2, true, {"/p/ab", 2}},          // before the first: the last
      {"/p/a", 7, true, {"/p/a", 4}},           // from an unmarked line
      {"/p/zz", 0, true, {"/p/ab", 2}},         // from an unmarked file
      {"/", 0, false, {"/p/a", 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(marks.step(c.path, c.line, c.backwards), c.want) << c.path << ":" << c.line << " backwards " << c.backwards;
  }
  // A single bookmark is its own next and previous, even from its own line.
  app::Bookmarks one;
  ASSERT_TRUE(one.toggle("/p/x", 3));
  EXPECT_EQ(one.step("/p/x", 3, false), (app::Bookmarks::Place{"/p/x", 3}));
  EXPECT_EQ(one.step("/p/x", 3, true), (app::Bookmarks::Place{"/p/x", 3}));
  EXPECT_EQ(app::Bookmarks().step("/p/x", 3, false), std::nullopt);
}

// A renamed file keeps its set where it was, so the editor's pointer to it
// stays good; the records are sorted, relative to the root, without empty
// files.
TEST(BookmarksPart, RenamesKeepTheSetAndRecordsAreSorted) {
  app::Bookmarks marks;
  ASSERT_TRUE(marks.toggle("/root/b.qorl", 7));
  ASSERT_TRUE(marks.toggle("/root/b.qorl", 1));
  ASSERT_TRUE(marks.toggle("/elsewhere/c.qorl", 0));
  marks.set("/root/empty.qorl", {});
  const app::Bookmarks::Lines* before = marks.linesOf("/root/b.qorl");
  ASSERT_NE(before, nullptr);
  marks.followRename("/root/b.qorl", "/root/a.qorl");
  EXPECT_EQ(marks.linesOf("/root/b.qorl"), nullptr);
  EXPECT_EQ(marks.linesOf("/root/a.qorl"), before);
  EXPECT_TRUE(marks.marked("/root/a.qorl", 7));
  marks.followRename("/root/none.qorl", "/root/z.qorl");  // nothing to move
  EXPECT_FALSE(marks.contains("/root/z.qorl"));
  EXPECT_EQ(marks.records("/root"),
            (std::vector<pf::BookmarkRecord>{{"/elsewhere/c.qorl", {0}}, {"a.qorl", {1, 7}}}));
  // Toggling a file's last line off drops the file.
  ASSERT_TRUE(marks.toggle("/elsewhere/c.qorl", 0));
  EXPECT_FALSE(marks.contains("/elsewhere/c.qorl"));
}

TEST_F(BookmarksTest, TogglesAreWrittenAtOnceAndTheLastOneRemovesTheFile) {
  mark(a, 9);
  mark(a, 3);
  mark(b, 2);
  EXPECT_EQ(onDisk(), (std::vector<pf::BookmarkRecord>{{"a.qorl", {3, 9}}, {"b.qorl", {2}}}));
  ASSERT_NE(peer(app).code_editor->shown().bookmark_lines, nullptr);
  EXPECT_TRUE(peer(app).code_editor->shown().bookmark_lines->contains(2));

  mark(b, 2);  // toggled off: b's only bookmark
  EXPECT_EQ(onDisk(), (std::vector<pf::BookmarkRecord>{{"a.qorl", {3, 9}}}));
  EXPECT_FALSE(peer(app).bookmarks.contains(b));
  EXPECT_EQ(peer(app).code_editor->shown().bookmark_lines, nullptr);
  mark(a, 9);
  EXPECT_EQ(onDisk(), (std::vector<pf::BookmarkRecord>{{"a.qorl", {3}}}));
  ASSERT_NE(peer(app).bookmarks.linesOf(a), nullptr);
  EXPECT_EQ(peer(app).code_editor->shown().bookmark_lines, peer(app).bookmarks.linesOf(a));

  // Reopening the project brings them back; Clear All writes an empty list.
  peer(app).projects.openPath(project.path());
  ASSERT_NE(peer(app).bookmarks.linesOf(a), nullptr);
  EXPECT_EQ(peer(app).bookmarks.linesOf(a)->size(), 1u);
  act::clearAllBookmarks(*app);
  EXPECT_TRUE(peer(app).bookmarks.empty());
  EXPECT_EQ(peer(app).code_editor->shown().bookmark_lines, nullptr);
  EXPECT_TRUE(onDisk().empty());
  EXPECT_NE(testsupport::readAll(project / ".mirvel/bookmarks.json").find("\"files\": []"), std::string::npos);
}

TEST_F(BookmarksTest, NextAndPreviousWalkEveryFileAndWrap) {
  mark(a, 3);
  mark(a, 9);
  mark(b, 2);
  struct Step {
    act::Handler action;
    std::string path;
    std::size_t line;
  };
  goTo(a, 9, 4);
  const Step steps[] = {
      {act::nextBookmark, b, 2},  // the next file
      {act::nextBookmark, a, 3},  // wraps to the first
      {act::prevBookmark, b, 2},  // wraps to the last
      {act::prevBookmark, a, 9},
      {act::prevBookmark, a, 3},
  };
  for (const Step& s : steps) {
    s.action(*app);
    EXPECT_EQ(activePath(), s.path);
    EXPECT_EQ(cursor(), (core::Position{s.line, 0}));
    EXPECT_FALSE(buffer().primary().hasSelection());
  }
  // Every jump recorded where it started.
  ASSERT_EQ(peer(app).navigation.back().size(), 5u);
  EXPECT_EQ(peer(app).navigation.back()[0], (app::NavigationStack::Location{a, 9, 4}));
  EXPECT_EQ(peer(app).navigation.back()[1], (app::NavigationStack::Location{b, 2, 0}));
}

TEST_F(BookmarksTest, ASingleBookmarkOnTheCursorLineStaysAndStillRecords) {
  mark(a, 5);
  buffer().primary().col = 3;
  for (auto action : {act::nextBookmark, act::prevBookmark}) {
    action(*app);
    EXPECT_EQ(cursor(), (core::Position{5, 0}));
  }
  EXPECT_EQ(peer(app).navigation.back().size(), 2u);
  // Without bookmarks or without a tab nothing happens.
  act::clearAllBookmarks(*app);
  act::nextBookmark(*app);
  peer(app).documents.forceClose(0);
  mark(a, 1);
  peer(app).documents.forceClose(0);
  act::nextBookmark(*app);
  act::toggleBookmark(*app);
  EXPECT_EQ(peer(app).navigation.back().size(), 2u);
  ASSERT_NE(peer(app).bookmarks.linesOf(a), nullptr);
  EXPECT_EQ(peer(app).bookmarks.linesOf(a)->size(), 1u);
}

TEST_F(BookmarksTest, ShowAllListsSortedRowsOrSaysThereAreNone) {
  act::showBookmarks(*app);
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::message);
  EXPECT_EQ(peer(app).overlays.dialog.title, "No bookmarks set");
  EXPECT_EQ(peer(app).overlays.dialog.buttons, std::vector<ui::DialogButton>{ui::DialogButton::ok});
  key("return");  // OK closes it
  EXPECT_FALSE(peer(app).overlays.dialog.visible);

  mark(b, 2);
  mark(a, 10);
  mark(a, 0);
  act::showBookmarks(*app);
  EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::location_list);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Bookmarks");
  EXPECT_TRUE(peer(app).overlays.dialog.buttons.empty());
  std::vector<std::string> labels;
  for (const auto& row : peer(app).overlays.dialog.rows) labels.push_back(row.label + "|" + row.detail);
  EXPECT_EQ(labels, (std::vector<std::string>{"a.qorl:1|", "a.qorl:11|", "b.qorl:3|"}));
  ASSERT_TRUE(peer(app).overlays.active_dialog.as<dialogs::LocationListDialog>());
  const auto* list = peer(app).overlays.active_dialog.as<dialogs::LocationListDialog>();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->one_based);
  EXPECT_EQ(list->locations[0].path, a);
  EXPECT_EQ(list->locations[0].line, 1u);
  EXPECT_EQ(list->locations[0].column, 0u);
  // The first row is selected with its source line in the preview.
  EXPECT_EQ(peer(app).overlays.dialog.selected_row, 0u);
  ASSERT_TRUE(peer(app).overlays.dialog.preview_highlight);
  EXPECT_EQ(peer(app).overlays.dialog.preview[*peer(app).overlays.dialog.preview_highlight], "a.qorl line 0");
  frame();
  EXPECT_TRUE(hasText("a.qorl:11"));
}

TEST_F(BookmarksTest, BackAndForwardRetraceTheJumps) {
  mark(a, 3);
  mark(b, 7);
  goTo(a, 1, 2);
  act::nextBookmark(*app);  // a:1 -> a:3
  act::nextBookmark(*app);  // a:3 -> b:7
  app->runCommand(input::Command::navigateBack);      // back to a:3
  EXPECT_EQ(activePath(), a);
  EXPECT_EQ(cursor(), (core::Position{3, 0}));
  app->runCommand(input::Command::navigateBack);  // back to a:1 column 2
  EXPECT_EQ(cursor(), (core::Position{1, 2}));
  EXPECT_TRUE(peer(app).navigation.back().empty());
  app->runCommand(input::Command::navigateBack);  // nothing left
  EXPECT_EQ(cursor(), (core::Position{1, 2}));
  app->runCommand(input::Command::navigateForward);  // forward to a:3
  EXPECT_EQ(cursor(), (core::Position{3, 0}));
  app->runCommand(input::Command::navigateForward);  // forward to b:7
  EXPECT_EQ(activePath(), b);
  EXPECT_EQ(cursor(), (core::Position{7, 0}));
  EXPECT_EQ(peer(app).navigation.back().size(), 2u);

  // A new jump after going back empties the forward list.
  peer(app).navigation.navigateBack();
  ASSERT_EQ(peer(app).navigation.forward().size(), 1u);
  act::nextBookmark(*app);
  EXPECT_TRUE(peer(app).navigation.forward().empty());
}

TEST_F(BookmarksTest, TheHistoryKeepsTheNewestFiftyJumps) {
  mark(a, 3);
  mark(b, 7);
  for (int i = 0; i < 51; ++i) act::nextBookmark(*app);
  ASSERT_EQ(peer(app).navigation.back().size(), 50u);
  // The oldest (the first jump, from b:7) was dropped: the first left is a:3,
  // the newest the 51st jump's start, b:7.
  EXPECT_EQ(peer(app).navigation.back().front(), (app::NavigationStack::Location{a, 3, 0}));
  EXPECT_EQ(peer(app).navigation.back().back(), (app::NavigationStack::Location{b, 7, 0}));
  // Forward navigation appends without trimming.
  peer(app).navigation.navigateBack();
  peer(app).navigation.navigateForward();
  EXPECT_EQ(peer(app).navigation.back().size(), 50u);
}

TEST_F(BookmarksTest, BackToAFileThatShrankLandsOnItsLastLineAndCentres) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "long " + std::to_string(i) + "\n";
  testsupport::writeAll(a, text);
  mark(b, 0);
  goTo(a, 250, 6);
  frame();
  act::nextBookmark(*app);  // a:250 -> b:0
  EXPECT_EQ(activePath(), b);
  frame();
  peer(app).navigation.navigateBack();
  EXPECT_EQ(cursor(), (core::Position{250, 6}));
  frame();
  // Centred as every jump is: the row's middle lies in the middle of the
  // text area.
  const float lh = peer(app).window_layout.codeLineHeight();
  const float visible = static_cast<float>(peer(app).panels.editorPanel().height) - 36.0f;
  EXPECT_NEAR(peer(app).code_editor->scroll(), 250 * lh - (visible - lh) / 2, 0.5f);

  // The file shrinks on disk while its tab is closed.
  peer(app).navigation.navigateForward();
  peer(app).documents.forceClose(*peer(app).tabs.bar().findById(a));
  testsupport::writeAll(a, "one\ntwo\nthree");
  peer(app).navigation.navigateBack();
  EXPECT_EQ(activePath(), a);
  EXPECT_EQ(cursor(), (core::Position{2, 5}));  // the last line, its column cut to the line
  frame();
  EXPECT_EQ(peer(app).code_editor->scroll(), 0.0f);

  // A file that cannot be opened stops the jump.
  peer(app).navigation.pushCurrent(project / "gone.qorl", 1, 0);
  peer(app).navigation.pushCurrent(a, 0, 0);
  peer(app).navigation.navigateBack();
  peer(app).navigation.navigateBack();
  EXPECT_EQ(activePath(), a);
  EXPECT_EQ(cursor(), (core::Position{0, 0}));
}

TEST_F(BookmarksTest, AJumpOpensAFoldThatHidesItsLine) {
  testsupport::writeAll(a, "=== scene {\n    :: \"one\"\n    :: \"two\"\n}\nafter\n");
  mark(a, 2);
  goTo(a, 4);
  frame();
  testsupport::EditorPeer::wrap(*peer(app).code_editor).foldRegion(0, 3, buffer().lines());
  ASSERT_TRUE(peer(app).code_editor->wrapMap().isHidden(2));
  act::nextBookmark(*app);
  EXPECT_EQ(cursor(), (core::Position{2, 0}));
  EXPECT_FALSE(peer(app).code_editor->wrapMap().isHidden(2));
}

}  // namespace
