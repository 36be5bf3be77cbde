// The tab set on its own, over a temporary folder: opening, switching,
// closing and saving tabs, and what it tells the writer through its notice
// sink. What the window does around it (the editor, the dialogs, the change
// marks) is tested through the application in tabs_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tab_manager.h"
#include "app/tab_set_fixture.h"
#include "config/settings.h"
#include "editor/file_loader.h"
#include "log/log.h"
#include "support/test_support.h"
#include "utils/atomic_file.h"

namespace {

using app::TabManager;

class TabSetTest : public testsupport::TabSetFixture {
 protected:
  std::string open(const std::string& name, const std::string& text = "line\n") {
    const std::string path = file(name, text);
    EXPECT_TRUE(tabs.openFile(path, {}, 0.0f));
    return path;
  }
};

TEST_F(TabSetTest, OpeningReadsOnceAndKeepsUnsavedEdits) {
  const std::string a = open("a.qorl", "first\n");
  EXPECT_EQ(tabs.bar().tabs[0].title, "a.qorl");
  EXPECT_FALSE(tabs.bar().tabs[0].modified);  // a load is not an edit
  EXPECT_TRUE(buffer(0).history.undo_stack.empty());
  edit(0, "typed ");
  EXPECT_TRUE(tabs.bar().tabs[0].modified);
  EXPECT_EQ(changed, std::vector<std::uint64_t>{tabs.bar().tabs[0].data});
  open("b.qorl");
  testsupport::writeAll(a, "changed outside\n");
  auto again = tabs.openFile(a, {}, 0.0f);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->existing);
  EXPECT_EQ(tabs.bar().tabs.size(), 2u);
  EXPECT_EQ(tabs.bar().active, 0u);
  EXPECT_EQ(buffer(0).text(), "typed first\n");
  EXPECT_NE(logText().find("[info] [tabs] opened: " + a), std::string::npos);

  // A missing file changes nothing, and the writer is told.
  auto missing = tabs.openFile(folder / "missing.qorl", {}, 0.0f);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::FileNotFound);
  EXPECT_EQ(tabs.bar().tabs.size(), 2u);
  EXPECT_EQ(tabs.bar().active, 0u);
  EXPECT_EQ(notices, std::vector<std::string>{"Could not open missing.qorl: no such file"});
}

TEST_F(TabSetTest, PathsAreComparedByTheirBytes) {
  file("a.qorl", "x");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  EXPECT_TRUE(tabs.openFile("a.qorl", {}, 0.0f));
  EXPECT_TRUE(tabs.openFile("./a.qorl", {}, 0.0f));
  std::filesystem::current_path(cwd);
  ASSERT_EQ(tabs.bar().tabs.size(), 2u);
  EXPECT_EQ(tabs.bar().tabs[1].id, "./a.qorl");
}

// The tab left keeps the scroll it is left with; the one switched to keeps its own.
TEST_F(TabSetTest, EachTabKeepsTheScrollItWasLeftAt) {
  open("a.qorl");
  ASSERT_TRUE(tabs.openFile(file("b.qorl", "b\n"), {}, 120.0f));
  EXPECT_EQ(tabs.bar().tabs[0].scroll, 120.0f);
  EXPECT_EQ(tabs.bar().tabs[1].scroll, 0.0f);  // a new tab starts at the top
  EXPECT_TRUE(tabs.switchTo(0, 40.0f));
  EXPECT_EQ(tabs.bar().tabs[1].scroll, 40.0f);
  EXPECT_EQ(tabs.bar().active, 0u);
  EXPECT_FALSE(tabs.switchTo(2, 7.0f));  // past the strip: nothing
  EXPECT_EQ(tabs.bar().active, 0u);
  EXPECT_EQ(tabs.bar().tabs[0].scroll, 120.0f);
}

TEST_F(TabSetTest, TheActiveTabAfterAClose) {
  struct Case {
    const char* name;
    std::size_t active, closed;
    std::vector<std::string> left;
    std::string activeAfter;
  };
  const Case cases[] = {
      {"active middle tab", 1, 1, {"a.qorl", "c.qorl"}, "a.qorl"},
      {"active first tab", 0, 0, {"b.qorl", "c.qorl"}, "b.qorl"},
      {"tab left of the active one", 2, 0, {"b.qorl", "c.qorl"}, "c.qorl"},
      {"tab right of the active one", 0, 2, {"a.qorl", "b.qorl"}, "a.qorl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* n : {"a.qorl", "b.qorl", "c.qorl"}) open(n);
    tabs.switchTo(c.active, 0.0f);
    EXPECT_EQ(tabs.forceClose(c.closed, 0.0f), folder / std::string(1, "abc"[c.closed]) + ".qorl");
    EXPECT_EQ(ids(), c.left);
    ASSERT_TRUE(tabs.active());
    EXPECT_EQ(std::filesystem::path(tabs.active()->id).filename(), c.activeAfter);
    while (!tabs.bar().tabs.empty()) tabs.forceClose(0, 0.0f);
  }
  EXPECT_FALSE(tabs.bar().active);
  EXPECT_EQ(tabs.bufferCount(), 0u);
  EXPECT_FALSE(tabs.forceClose(0, 0.0f));  // past the strip: nothing
  EXPECT_NE(logText().find("[info] [tabs] closed: " + folder / "a.qorl"), std::string::npos);
}

TEST_F(TabSetTest, ClosingAModifiedTabTakesTheQuestion) {
  open("a.qorl");
  open("b.qorl");
  edit(0, "x");
  EXPECT_EQ(tabs.closing(0), TabManager::Closing::ask);
  EXPECT_EQ(tabs.closing(1), TabManager::Closing::close);
  EXPECT_EQ(tabs.closing(2), TabManager::Closing::nothing);
}

TEST_F(TabSetTest, ABackgroundReformatMarksOnlyItsOwnTab) {
  config::Settings::program.format_on_save = true;
  const std::string a = open("a.qorl", "=== start {\n:A:   \"hi\"\n    fin\n}\n");
  edit(0, "// x\n");
  open("b.qorl");
  ASSERT_EQ(tabs.bar().active, 1u);
  ASSERT_EQ(tabs.saveStep(0), TabManager::SaveStep::write);
  auto written = tabs.write(0);
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->moved);  // the formatting rewrote it
  EXPECT_EQ(testsupport::readAll(a), buffer(0).text());
  EXPECT_FALSE(tabs.bar().tabs[0].modified);
  EXPECT_FALSE(tabs.bar().tabs[1].modified);
  EXPECT_NE(logText().find("[info] [tabs] saved: " + a), std::string::npos);
}

TEST_F(TabSetTest, BuiltinDocumentsAreNeverSaved) {
  ASSERT_TRUE(tabs.openDocument("__builtin:syntax.md", "Syntax", "# Syntax\n", 0.0f));
  EXPECT_TRUE(buffer(0).read_only);
  tabs.bar().tabs[0].modified = true;
  EXPECT_EQ(tabs.saveStep(0), TabManager::SaveStep::refused);
  EXPECT_EQ(tabs.saveStep(3), TabManager::SaveStep::refused);  // past the strip
  EXPECT_TRUE(tabs.bar().tabs[0].modified);
  // Opened again, the same tab.
  auto again = tabs.openDocument("__builtin:syntax.md", "Syntax", "# Other\n", 0.0f);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->existing);
  EXPECT_EQ(tabs.bar().tabs.size(), 1u);
}

// A save never writes over what another program wrote since the tab last
// read or wrote its file, unless asked to; a file gone holds nothing to lose.
TEST_F(TabSetTest, ASaveStopsAtAnOutsideChange) {
  const std::string a = open("a.qorl", "one\n");
  edit(0, "x");
  EXPECT_EQ(tabs.saveStep(0), TabManager::SaveStep::write);
  EXPECT_FALSE(tabs.changedOnDisk(0));
  testsupport::writeAll(a, "outside\n");
  EXPECT_TRUE(tabs.changedOnDisk(0));
  EXPECT_EQ(tabs.saveStep(0), TabManager::SaveStep::outside_change);
  EXPECT_NE(logText().find("[info] [tabs] not written over an outside change: " + a), std::string::npos);
  EXPECT_EQ(tabs.saveStep(0, /*overOutsideChange=*/true), TabManager::SaveStep::write);
  ASSERT_TRUE(tabs.write(0));
  EXPECT_EQ(testsupport::readAll(a), "xone\n");
  // Its own write is what the tab knows of the file now.
  EXPECT_FALSE(tabs.changedOnDisk(0));
  EXPECT_EQ(tabs.saveStep(0), TabManager::SaveStep::write);
  std::filesystem::remove(a);
  EXPECT_FALSE(tabs.changedOnDisk(0));
}

// A failed write is told at once, or, while failures are held (Save All),
// kept for one notice about them all; the tab stays modified either way.
TEST_F(TabSetTest, AFailedWriteIsToldOrHeld) {
  const std::string a = open("a.qorl", "one\n");
  open("b.qorl", "two\n");
  edit(0, "x");
  edit(1, "y");
  utils::atomicWriteCalls().write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  auto failed = tabs.write(0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::NoSpaceLeft);
  EXPECT_EQ(notices, std::vector<std::string>{"Could not save a.qorl: the disk is full"});
  EXPECT_TRUE(tabs.bar().tabs[0].modified);
  EXPECT_EQ(testsupport::readAll(a), "one\n");

  notices.clear();
  tabs.holdFailures();
  EXPECT_FALSE(tabs.write(0));
  EXPECT_FALSE(tabs.write(1));
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(tabs.takeFailures(),
            (std::vector<std::string>{"a.qorl: the disk is full", "b.qorl: the disk is full"}));
  // Held no longer: the next failure is told again.
  EXPECT_FALSE(tabs.write(1));
  EXPECT_EQ(notices, std::vector<std::string>{"Could not save b.qorl: the disk is full"});
  EXPECT_TRUE(tabs.takeFailures().empty());
}

// A large file's tab opens at once, empty and read-only, with its text posted
// to the loader; nothing is saved while it loads, and closing it drops the
// loader's work.
TEST_F(TabSetTest, ALargeFileOpensThroughTheLoader) {
  const std::string path = file("big.txt", std::string(editor::FileLoader::kBackgroundBytes, 'x'));
  auto opened = tabs.openFile(path, {.lex = false, .area = {}}, 0.0f);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->loading);
  EXPECT_TRUE(buffer(0).read_only);
  EXPECT_EQ(buffer(0).lineCount(), 1u);
  EXPECT_TRUE(tabs.loading(0));
  EXPECT_EQ(tabs.saveStep(0), TabManager::SaveStep::loading);
  EXPECT_NE(logText().find("[info] [tabs] opening: " + path), std::string::npos);
  ASSERT_TRUE(tabs.forceClose(0, 0.0f));
  EXPECT_FALSE(loader.loading(1));
  // A file just below the size is read at once.
  const std::string small = file("small.txt", std::string(editor::FileLoader::kBackgroundBytes - 1, 'x'));
  opened = tabs.openFile(small, {}, 0.0f);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->loading);
  EXPECT_FALSE(tabs.loading(0));
  EXPECT_EQ(buffer(0).line(0).size(), editor::FileLoader::kBackgroundBytes - 1);
}

}  // namespace
