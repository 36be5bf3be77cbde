// Tabs, saving and change marks through the application object: the editor,
// the dialogs and the marks around the tab set (whose own behaviour is tested
// on a temporary folder in tab_set_test.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/app_fixture.h"
#include "log/log.h"
#include "utils/atomic_file.h"
#include "support/app_peer.h"

namespace {

using apptest::LoggedAppTest;
using testsupport::peer;

// The tests open project files through `documents`, act on them there, and read the outcome from
// the tab strip, the code editor, the dialog, the gutter diffs, the log or the disk. Tabs and
// buffers are addressed by strip index, so an index names another tab once one to its left closes.
// A test may replace an atomic-write call; the originals are copied when the fixture is built and
// put back in TearDown.
class TabsTest : public LoggedAppTest {
 protected:
  // Runs even when a fatal assertion ended the test early, so a replaced call does not leak into
  // the next test.
  void TearDown() override {
    utils::atomicWriteCalls() = saved_calls_;
    LoggedAppTest::TearDown();
  }
  std::string file(const std::string& name, const std::string& text) {
    testsupport::writeAll(project / name, text);
    return project / name;
  }
  // Uses EXPECT_TRUE because a fatal assertion needs a function returning void, and this one
  // returns the path. That path is also the tab's id and the key into `gutter_diffs`.
  std::string open(const std::string& name, const std::string& text = "line\n") {
    const std::string path = file(name, text);
    EXPECT_TRUE(peer(app).documents.open(path));
    return path;
  }
  // Dereferenced without a check, so `i` must be the index of an open tab.
  core::TextBuffer& buffer(std::size_t i) { return *peer(app).tabs.buffer(i); }
  // The caret goes to the start first, so "typed " on "first\n" gives "typed first\n". A failed
  // ASSERT_TRUE leaves this helper, not the test that called it.
  void edit(std::size_t i, std::string_view text) {
    buffer(i).primary() = core::Cursor::at(0, 0);
    ASSERT_TRUE(buffer(i).insertText(text));
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& t : peer(app).tabs.bar().tabs) out.push_back(std::filesystem::path(t.id).filename().string());
    return out;
  }
  std::string logText() const { return testsupport::readAll(home / "mirvel/mirvel.log"); }

  utils::AtomicWriteCalls saved_calls_ = utils::atomicWriteCalls();
};

// Opening a file a tab already has shows that tab's text, unsaved edits and
// all, in the editor.
TEST_F(TabsTest, ReopeningAFileShowsItsTabInTheEditor) {
  const std::string a = open("a.qorl", "first\n");
  edit(0, "typed ");
  open("b.qorl");
  ASSERT_TRUE(peer(app).documents.open(a));
  EXPECT_EQ(peer(app).tabs.bar().active, 0u);
  // Compared by address: the editor has to show the tab's own buffer, not an equal copy.
  EXPECT_EQ(&peer(app).code_editor->buffer(), &buffer(0));
  EXPECT_EQ(peer(app).code_editor->buffer().text(), "typed first\n");
}

TEST_F(TabsTest, EachTabKeepsItsScroll) {
  open("a.qorl");
  // The scroll is set on the editor, not on the tab. Opening b must store 120 with a for the later
  // switch to bring it back.
  peer(app).code_editor->scrollTo(120.0f);
  open("b.qorl");
  EXPECT_EQ(peer(app).code_editor->scroll(), 0.0f);  // a new tab starts at the top
  peer(app).code_editor->scrollTo(40.0f);
  peer(app).documents.switchTo(0);
  EXPECT_EQ(peer(app).code_editor->scroll(), 120.0f);
  peer(app).documents.switchTo(1);
  EXPECT_EQ(peer(app).code_editor->scroll(), 40.0f);
}

TEST_F(TabsTest, TheEditorShowsTheActiveTabAfterAClose) {
  struct Case {
    const char* name;
    std::size_t active, closed;
  };
  const Case cases[] = {
      {"active middle tab", 1, 1},
      {"active first tab", 0, 0},
      {"tab left of the active one", 2, 0},
      {"tab right of the active one", 0, 2},
  };
  // Each case ends by emptying the strip, so a, b and c are at 0, 1 and 2 again in the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* n : {"a.qorl", "b.qorl", "c.qorl"}) open(n);
    // Opening left c active, so the case's own tab is chosen before the close.
    peer(app).documents.switchTo(c.active);
    peer(app).documents.forceClose(c.closed);
    ASSERT_TRUE(peer(app).tabs.active());
    EXPECT_EQ(&peer(app).code_editor->buffer(), peer(app).tabs.buffer(*peer(app).tabs.bar().active));
    while (!peer(app).tabs.bar().tabs.empty()) peer(app).documents.forceClose(0);
  }
  // The last tab closed: the editor shows the scratch buffer.
  EXPECT_FALSE(peer(app).tabs.bar().active);
  EXPECT_EQ(&peer(app).code_editor->buffer(), peer(app).scratch_buffer.get());
  EXPECT_TRUE(peer(app).gutter_diffs.empty());
  EXPECT_EQ(peer(app).tabs.bufferCount(), 0u);
}

TEST_F(TabsTest, AModifiedTabAsksBeforeClosing) {
  open("a.qorl");
  edit(0, "x");
  peer(app).documents.close(0);
  EXPECT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "This file has unsaved changes.");
  EXPECT_EQ(peer(app).overlays.dialog.buttons, (std::vector<ui::DialogButton>{ui::DialogButton::save,
                                                                 ui::DialogButton::close_without_saving,
                                                                 ui::DialogButton::cancel}));
  // The dialog is what the writer sees; `active_dialog` holds what the question is about, here a
  // tab named by its id.
  ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::TabQuestion>());
  EXPECT_EQ(peer(app).overlays.active_dialog.as<app::TabQuestion>()->tab_id, peer(app).tabs.bar().tabs[0].id);
}

TEST_F(TabsTest, CloseToLeftStopsAtTheFirstModifiedTab) {
  for (const char* n : {"a.qorl", "b.qorl", "c.qorl", "d.qorl", "e.qorl"}) open(n);
  edit(2, "x");
  // The tabs left of e, indexes 0 to 3, are the candidates. a and b are clean and close, c is
  // modified and asks, and d stays although it is clean.
  peer(app).tabs.context_tab = 4;
  peer(app).documents.closeToLeft();
  EXPECT_EQ(ids(), (std::vector<std::string>{"c.qorl", "d.qorl", "e.qorl"}));
  ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::TabQuestion>());
  EXPECT_EQ(peer(app).overlays.active_dialog.as<app::TabQuestion>()->tab_id, project / "c.qorl");
  // e is at index 2 by now, but `context_tab` reads 0, so it no longer names the tab the command
  // started from.
  EXPECT_EQ(peer(app).tabs.context_tab, 0u);
}

TEST_F(TabsTest, CloseOthersAsksAboutTheOtherModifiedTabById) {
  // Clean, modified, clean, then the modified target last.
  for (const char* n : {"a.qorl", "b.qorl", "c.qorl", "d.qorl"}) open(n);
  edit(1, "x");
  edit(3, "y");
  peer(app).tabs.context_tab = 3;
  peer(app).documents.closeOthers();
  // a and c close. The target d stays without a question although it is modified, and b moves from
  // index 1 to 0.
  EXPECT_EQ(ids(), (std::vector<std::string>{"b.qorl", "d.qorl"}));
  ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::TabQuestion>());
  // By index the question would now name the target (index 1 is d.qorl).
  EXPECT_EQ(peer(app).overlays.active_dialog.as<app::TabQuestion>()->tab_id, project / "b.qorl");
}

TEST_F(TabsTest, CloseToRightClosesCleanTabsAndAsksForModifiedOnes) {
  for (const char* n : {"a.qorl", "b.qorl", "c.qorl", "d.qorl"}) open(n);
  edit(2, "x");
  peer(app).tabs.context_tab = 0;
  peer(app).documents.closeToRight();
  // Unlike closeToLeft, this goes on past a modified tab: d lies beyond c and still closes.
  EXPECT_EQ(ids(), (std::vector<std::string>{"a.qorl", "c.qorl"}));
  EXPECT_EQ(peer(app).overlays.active_dialog.as<app::TabQuestion>()->tab_id, project / "c.qorl");
}

TEST_F(TabsTest, CloseAllSavesAndKeepsATabWhoseSaveFailed) {
  const std::string a = open("a.md", "a\n");
  const std::string b = open("b.md", "b\n");
  edit(0, "1");
  edit(1, "2");
  // b's save fails: its folder turns read-only for the rename.
  static std::string failing;
  // Assigned apart from the declaration, since a static's initializer would run once per process.
  // The lambda below captures nothing and reaches the path through this static.
  failing = b;
  utils::atomicWriteCalls().rename = [](const char* from, const char* to) {
    // Fails the rename onto b alone; a's goes through to the real call.
    if (failing == to) {
      errno = EACCES;
      return -1;
    }
    return ::rename(from, to);
  };
  // a is written and closed, while b's failed save keeps it open, which makes the result false.
  EXPECT_FALSE(peer(app).documents.closeAll());
  EXPECT_EQ(testsupport::readAll(a), "1a\n");
  // The failure comes at the rename, so b's old text is still on disk while the edit lives on in
  // its buffer.
  EXPECT_EQ(testsupport::readAll(b), "b\n");
  ASSERT_EQ(ids(), std::vector<std::string>{"b.md"});
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
  EXPECT_EQ(buffer(0).text(), "2b\n");
  EXPECT_NE(logText().find("[error] [tabs] write " + b + " failed: AccessDenied"), std::string::npos);
  EXPECT_NE(logText().find("[info] [tabs] closed all tabs"), std::string::npos);
}

TEST_F(TabsTest, SavingLeavesTheTabCleanWithANewBaseline) {
  config::Settings::program.format_on_save = true;
  const std::string a = open("a.qorl", "=== start {\n:A:   \"hi\"\n    fin\n}\n");
  edit(0, "// note\n");
  // A recognisable time, found again below as the time of the last external poll.
  peer(app).frame_time_ms = 5000;
  peer(app).documents.saveActive();
  settleWrites();      // the write lands on the writer's thread
  app->drainEvents();  // the frame follows up on the write
  EXPECT_FALSE(peer(app).tabs.bar().tabs[0].modified);
  EXPECT_EQ(peer(app).project.lastExternalPollMs(), 5000u);
  // Compared with the buffer rather than a literal, because formatting rewrites the text on its
  // way to disk.
  EXPECT_EQ(testsupport::readAll(a), buffer(0).text());
  EXPECT_EQ(peer(app).gutter_diffs.at(a).baseline, buffer(0).text());
  // Taken with the save from the lines the tab now holds: no mark, and
  // nothing left to hash again on the window's thread.
  EXPECT_FALSE(peer(app).gutter_diffs.at(a).stale);
  EXPECT_TRUE(peer(app).gutter_diffs.at(a).allChangeMarks() == std::vector<std::uint8_t>(buffer(0).lineCount(), core::line_diff::kUnchanged));
  // A later edit is marked from there.
  edit(0, "x");
  peer(app).gutter_diffs.at(a).stale = true;
  (void)peer(app).gutter_diffs.at(a).recompute(buffer(0).lines(), buffer(0).change_spans.takeSpans());
  EXPECT_EQ(peer(app).gutter_diffs.at(a).changeMark(0), core::line_diff::kModified);
  // Takes back the "x", which leaves the formatting as the next step to undo.
  buffer(0).undo();
  EXPECT_NE(logText().find("[info] [tabs] saved: " + a), std::string::npos);
  // One undo brings the unformatted text back and marks the tab.
  buffer(0).undo();
  // The typed note is still there: the formatting is an undo step apart from the typing before it.
  EXPECT_EQ(buffer(0).text(), "// note\n=== start {\n:A:   \"hi\"\n    fin\n}\n");
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
}

TEST_F(TabsTest, ReloadReplacesTheTextWithoutAnUndoStep) {
  const std::string a = open("a.qorl", "one\ntwo\nthree\n");
  buffer(0).primary() = core::Cursor::at(2, 3);
  edit(0, "x");
  testsupport::writeAll(a, "uno\ndos\n");
  // Reloads without asking although the tab is modified, so the "x" is dropped.
  peer(app).documents.reload(0);
  EXPECT_EQ(buffer(0).text(), "uno\ndos\n");
  EXPECT_FALSE(peer(app).tabs.bar().tabs[0].modified);
  EXPECT_TRUE(buffer(0).history.undo_stack.empty());
  peer(app).documents.reload(7);  // past the end: nothing
}

TEST_F(TabsTest, ChangeMarksFollowEditsOfTheActiveFile) {
  const std::string a = open("a.qorl", "one\ntwo\nthree");
  // The text has no final newline, so the marks computed in this frame number three.
  frame();
  EXPECT_EQ(peer(app).gutter_diffs.at(a).allChangeMarks(), (std::vector<std::uint8_t>{0, 0, 0}));
  buffer(0).primary() = core::Cursor::at(1, 3);
  ASSERT_TRUE(buffer(0).insertText("!"));
  // The edit itself sets the flag; the marks are worked out again in the next frame.
  EXPECT_TRUE(peer(app).gutter_diffs.at(a).stale);
  frame();
  EXPECT_FALSE(peer(app).gutter_diffs.at(a).stale);
  EXPECT_EQ(peer(app).gutter_diffs.at(a).allChangeMarks(), (std::vector<std::uint8_t>{0, 2, 0}));
  // The editor points at the same record that the frame recomputes, not at a copy.
  EXPECT_EQ(peer(app).code_editor->shown().file_diff, &peer(app).gutter_diffs.at(a));
}

}  // namespace
