// The dialog answers carried out by the update, the quit question, and the
// file actions, on small project folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/actions.h"
#include "app/app_fixture.h"
#include "app/file_actions.h"
#include "app/file_ops.h"
#include "app/main_loop.h"
#include "app/symbol_rename.h"
#include "utils/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using apptest::LoggedAppTest;
using dialogs::Kind;
using ui::DialogButton;

class DialogResults : public LoggedAppTest {
 protected:
  void TearDown() override {
    utils::atomicWriteCalls() = saved_calls_;
    LoggedAppTest::TearDown();
  }
  std::string file(const std::string& name, const std::string& text = "line\n") {
    fs::create_directories(fs::path(project / name).parent_path());
    testsupport::writeAll(project / name, text);
    return project / name;
  }
  std::string open(const std::string& name, const std::string& text = "line\n") {
    const std::string path = file(name, text);
    EXPECT_TRUE(app->openFileInTab(path));
    return path;
  }
  core::TextBuffer& buffer(std::size_t i) { return *app->tabBuffer(i); }
  void edit(std::size_t i, std::string_view text) {
    buffer(i).primary() = core::Cursor::at(0, 0);
    ASSERT_TRUE(buffer(i).insertText(text));
  }
  // The user's answer, as the dialog leaves it, taken by the next update.
  void answer(app::DialogResult r) {
    r.ready = true;
    app->dialog.visible = false;
    app->dialog_result = std::move(r);
    app->checkDialogResult();
  }
  static app::DialogResult button(DialogButton b) {
    app::DialogResult r;
    r.kind = app::DialogResult::Kind::button;
    r.button = b;
    return r;
  }
  void press(DialogButton b) { answer(button(b)); }
  void typeAnswer(std::string text) {
    app::DialogResult r;
    r.kind = app::DialogResult::Kind::text;
    r.text = std::move(text);
    answer(std::move(r));
  }
  void pickRow(std::size_t row) {
    app::DialogResult r;
    r.kind = app::DialogResult::Kind::row;
    r.row = row;
    answer(std::move(r));
  }
  std::string logText() const { return testsupport::readAll(home / "mirvel/mirvel.log"); }
  // Makes every atomic write onto `path` fail.
  void failWritesTo(const std::string& path) {
    static std::string failing;
    failing = path;
    utils::atomicWriteCalls().rename = [](const char* from, const char* to) {
      if (failing == to) {
        errno = EACCES;
        return -1;
      }
      return ::rename(from, to);
    };
  }

  utils::AtomicWriteCalls saved_calls_ = utils::atomicWriteCalls();
};

// --- quitting ---------------------------------------------------------------------

TEST_F(DialogResults, QuitWithoutModifiedTabsEndsAtOnce) {
  open("a.qorl");
  app->requestQuit();
  EXPECT_FALSE(app->running);
  EXPECT_FALSE(app->dialog.visible);
}

TEST_F(DialogResults, QuitWithAModifiedTabAsksFromEveryRoute) {
  open("a.qorl");
  edit(0, "x");
  // The window's close button, the Quit row (command 31) and the action.
  const std::vector<std::function<void()>> routes = {
      [&] {
        app::Event quit;
        quit.type = app::EventType::quit;
        host->events.push_back(quit);
        app::main_loop::drainEvents(*app);
      },
      [&] { app->runCommand(31); },
      [&] { app::actions::quit(*app); },
  };
  for (std::size_t i = 0; i < routes.size(); ++i) {
    SCOPED_TRACE(i);
    app->dialog.reset();
    app->active_dialog.deinit();
    routes[i]();
    EXPECT_TRUE(app->running);
    EXPECT_TRUE(app->dialog.visible);
    EXPECT_EQ(app->active_dialog.kind(), Kind::quit_unsaved);
    EXPECT_EQ(app->dialog.title, "Some files have unsaved changes.");
    EXPECT_EQ(app->dialog.buttons,
              (std::vector<DialogButton>{DialogButton::save, DialogButton::close_without_saving, DialogButton::cancel}));
  }
}

TEST_F(DialogResults, QuitAnswers) {
  struct Case {
    DialogButton button;
    bool failSave;
    bool running;
    std::string onDisk;
  };
  const Case cases[] = {
      {DialogButton::save, false, false, "xline\n"},
      {DialogButton::save, true, true, "line\n"},  // the failed save keeps the program and the edit
      {DialogButton::close_without_saving, false, false, "line\n"},
      {DialogButton::cancel, false, true, "line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.button) * 10 + c.failSave);
    while (!app->tab_bar.tabs.empty()) app->forceCloseTabAt(0);
    app->running = true;
    utils::atomicWriteCalls() = saved_calls_;
    const std::string a = open("a.qorl");
    edit(0, "x");
    app->requestQuit();
    // A second request while asking changes nothing.
    app->requestQuit();
    EXPECT_TRUE(app->running);
    if (c.failSave) failWritesTo(a);
    press(c.button);
    EXPECT_EQ(app->running, c.running);
    EXPECT_EQ(testsupport::readAll(a), c.onDisk);
    EXPECT_EQ(app->tab_bar.tabs[0].modified, c.onDisk == "line\n");
    EXPECT_EQ(app->active_dialog.kind(), Kind::none);
  }
}

TEST_F(DialogResults, AQuitQuestionDropsAnAnswerMeantForTheQuestionItReplaced) {
  open("a.qorl");
  edit(0, "x");
  app->closeTabAt(0);
  app->dialog_result = button(DialogButton::save);
  app->dialog_result.ready = true;
  app->requestQuit();
  app->checkDialogResult();
  EXPECT_TRUE(app->running);
  EXPECT_TRUE(app->dialog.visible);
  EXPECT_EQ(app->active_dialog.kind(), Kind::quit_unsaved);
}

// --- revealing ---------------------------------------------------------------------

TEST_F(DialogResults, RevealShowsTheFolderThroughAnArgumentList) {
  const std::string notes = file("scenes/notes.md");
  app->context_menu.context_path = notes;
  app::actions::revealInFileManager(*app);
  app->revealPath(project / "scenes");
  app->context_menu.context_path.clear();
  app::actions::revealInFileManager(*app);  // no entry: nothing
  const std::vector<std::vector<std::string>> expected = {
      {"xdg-open", project / "scenes"},
      {"xdg-open", project / "scenes"},
  };
  EXPECT_EQ(host->revealed, expected);
  // The folder is one argument whatever it holds, and never an option.
  EXPECT_EQ(platform::revealArgv("/a b/$(x); rm"), (std::vector<std::string>{"xdg-open", "/a b/$(x); rm"}));
  EXPECT_EQ(platform::revealArgv("-n"), (std::vector<std::string>{"xdg-open", "./-n"}));
}

}  // namespace
