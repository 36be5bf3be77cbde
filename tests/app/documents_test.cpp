// The open documents built on their own, without the application and without
// an editor: opening, saving and closing through them changes the tab set,
// the files and the change marks, asks about unsaved text, and reports what
// the frame follows up on (its own writes, closed tabs) as typed events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/documents.h"
#include "app/documents_fixture.h"
#include "config/settings.h"
#include "editor/file_loader.h"
#include "log/log.h"
#include "support/test_support.h"
#include "utils/atomic_file.h"

namespace {

using app::AppEvent;
using app::Documents;
using app::TabManager;

class DocumentsTest : public testsupport::DocumentsFixture {
 protected:
  std::string open(const std::string& name, const std::string& text) {
    const std::string path = file(name, text);
    EXPECT_TRUE(documents.open(path));
    return path;
  }
  void answer(ui::DialogButton button) {
    app::DialogResult r;
    r.kind = app::DialogResult::Kind::button;
    r.button = button;
    r.ready = true;
    EXPECT_EQ(documents.answerUnsavedChanges(r), app::AnswerOutcome::acted);
  }
  // The tab the open question is about.
  std::string askedAbout() {
    const auto* payload = active_dialog.as<app::TabQuestion>();
    return payload ? std::filesystem::path(payload->tab_id).filename().string() : std::string();
  }
};

// Opening reads a file once into an active tab with its change-mark
// baseline; saving writes the edit, leaves the tab clean with the new
// baseline and reports the write; closing a clean tab reports it and drops
// its marks.
TEST_F(DocumentsTest, OpenSaveAndCloseWithoutAnApplication) {
  const std::string a = open("a.md", "one\n");
  const std::string b = open("b.md", "two\n");
  EXPECT_EQ(ids(), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_EQ(tabs.bar().active, 1u);
  EXPECT_EQ(gutter_diffs.at(a).baseline, "one\n");
  ASSERT_TRUE(documents.open(a));  // the open tab, nothing read again
  EXPECT_EQ(ids().size(), 2u);
  EXPECT_EQ(tabs.bar().active, 0u);

  edit(0, "new ");
  EXPECT_TRUE(tabs.bar().tabs[0].modified);
  documents.saveActive();
  EXPECT_EQ(testsupport::readAll(a), "new one\n");
  EXPECT_FALSE(tabs.bar().tabs[0].modified);
  EXPECT_EQ(gutter_diffs.at(a).baseline, "new one\n");
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"written"});

  documents.close(1);
  EXPECT_FALSE(dialog.visible);
  EXPECT_EQ(ids(), std::vector<std::string>{"a.md"});
  EXPECT_FALSE(gutter_diffs.contains(b));
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"closed b.md"});
  EXPECT_EQ(testsupport::readAll(b), "two\n");
}

// Without a writer's thread a save lands as it is asked: whoever waits for
// it (saveThen) is told at once, true when the typed text is on disk; a tab
// with nothing unsaved is not written, and a failed write tells false.
TEST_F(DocumentsTest, SaveThenTellsAtOnceWithoutAWritersThread) {
  struct Told final : Documents::AfterSave {
    std::vector<bool> told;
    void saveLanded(bool written) override { told.push_back(written); }
  };
  struct Case {
    const char* name;
    bool edit;
    bool fail;
    bool told;
    const char* on_disk;
    std::size_t notices;
  };
  const Case cases[] = {{"nothing unsaved", false, true, true, "one\n", 0},
                        {"saved", true, false, true, "x one\n", 0},
                        {"write fails", true, true, false, "one\n", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = open("a.md", "one\n");
    if (c.edit) edit(0, "x ");
    notices.clear();
    utils::atomicWriteCalls().write = [](int fd, const void* data, std::size_t size) -> ssize_t {
      return ::write(fd, data, size);
    };
    if (c.fail) {
      utils::atomicWriteCalls().write = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
      };
    }
    Told then;
    documents.saveThen(0, then);
    EXPECT_EQ(then.told, std::vector<bool>{c.told});
    EXPECT_EQ(testsupport::readAll(a), c.on_disk);
    EXPECT_EQ(tabs.bar().tabs[0].modified, !c.told);
    EXPECT_EQ(notices.size(), c.notices);
    EXPECT_FALSE(documents.savingMessage());
    documents.forceClose(0);
  }
}

// A modified tab is asked about before it closes; each answer keeps or
// writes the typed text as it says.
TEST_F(DocumentsTest, ClosingAModifiedTabAsksAndCarriesOutTheAnswer) {
  struct Case {
    ui::DialogButton button;
    std::string on_disk;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {ui::DialogButton::save, "x one\n", {"written", "closed a.md"}},
      {ui::DialogButton::close_without_saving, "one\n", {"closed a.md"}},
  };
  for (const Case& c : cases) {
    const std::string a = open("a.md", "one\n");
    edit(0, "x ");
    documents.close(0);
    ASSERT_TRUE(dialog.visible);
    EXPECT_EQ(dialog.title, "This file has unsaved changes.");
    EXPECT_EQ(askedAbout(), "a.md");
    EXPECT_EQ(ids(), std::vector<std::string>{"a.md"});  // open until answered
    EXPECT_TRUE(takeEvents().empty());
    answer(c.button);
    EXPECT_TRUE(tabs.bar().tabs.empty());
    EXPECT_EQ(testsupport::readAll(a), c.on_disk);
    EXPECT_EQ(takeEvents(), c.events);
    dialog = {};
    active_dialog.deinit();
  }
}

// A save that cannot write keeps the tab open and modified: the answer's
// Save leaves it, and Save All names every failure in one notice.
TEST_F(DocumentsTest, AFailedSaveKeepsTheTextAndSaysSo) {
  const std::string a = open("a.md", "one\n");
  const std::string b = open("b.md", "two\n");
  edit(0, "x ");
  edit(1, "y ");
  utils::atomicWriteCalls().write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  documents.close(0);
  answer(ui::DialogButton::save);
  EXPECT_EQ(ids(), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_TRUE(tabs.bar().tabs[0].modified);
  EXPECT_EQ(notices, std::vector<std::string>{"Could not save a.md: the disk is full"});
  (void)takeEvents();

  EXPECT_FALSE(documents.saveModified());
  EXPECT_TRUE(dialog.visible);
  EXPECT_EQ(dialog.title, "Could not save 2 files:");
  ASSERT_EQ(dialog.lines.size(), 2u);
  EXPECT_EQ(dialog.lines[0].text, "a.md: the disk is full");
  EXPECT_EQ(dialog.lines[1].text, "b.md: the disk is full");
  // Nothing reached the disk: nothing for the file cache to take.
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});

  EXPECT_FALSE(documents.closeAll());
  EXPECT_EQ(ids(), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_EQ(testsupport::readAll(a), "one\n");
  EXPECT_EQ(testsupport::readAll(b), "two\n");
}

// Close Others closes the clean tabs at once and asks about the modified
// ones from the right end down: the question left open is about the last
// one asked, and its answer closes it.
TEST_F(DocumentsTest, CloseOthersAsksAboutTheModifiedTabsOnly) {
  open("a.md", "a\n");
  open("b.md", "b\n");
  open("c.md", "c\n");
  open("d.md", "d\n");
  edit(0, "x");
  edit(2, "y");
  tabs.context_tab = 1;
  documents.closeOthers();
  EXPECT_EQ(ids(), (std::vector<std::string>{"a.md", "b.md", "c.md"}));
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"closed d.md"});
  ASSERT_TRUE(dialog.visible);
  EXPECT_EQ(askedAbout(), "a.md");
  answer(ui::DialogButton::close_without_saving);
  EXPECT_EQ(ids(), (std::vector<std::string>{"b.md", "c.md"}));
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"closed a.md"});
}

// A file another program changed since the tab read it is not written
// over: the tab stays modified, the change is queued for its question and
// reported for the file cache.
TEST_F(DocumentsTest, SavingOverAnOutsideChangeAsksFirst) {
  const std::string a = open("a.md", "one\n");
  edit(0, "x ");
  testsupport::writeAll(a, "theirs\n");
  EXPECT_FALSE(documents.save(0));
  EXPECT_EQ(testsupport::readAll(a), "theirs\n");
  EXPECT_TRUE(tabs.bar().tabs[0].modified);
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"outside change"});
  EXPECT_TRUE(documents.save(0, /*overOutsideChange=*/true));
  EXPECT_EQ(testsupport::readAll(a), "x one\n");
}

}  // namespace
