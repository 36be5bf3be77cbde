// The dialog answers carried out by the update, the quit question, and the
// file actions, on small project folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include "app/actions.h"
#include "app/app_fixture.h"
#include "app/command_contexts.h"
#include "app/file_actions.h"
#include "app/file_ops.h"
#include "app/location_list.h"
#include "app/main_loop.h"
#include "app/symbol_rename.h"
#include "config/file_transaction.h"
#include "config/project.h"
#include "utils/atomic_file.h"
#include "support/app_peer.h"
#include "support/cut_step.h"
#include "support/editor_peer.h"

namespace {

namespace fs = std::filesystem;
using apptest::LoggedAppTest;
using dialogs::Kind;
using ui::DialogButton;
using testsupport::peer;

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
    EXPECT_TRUE(peer(app).documents.open(path));
    return path;
  }
  core::TextBuffer& buffer(std::size_t i) { return *peer(app).tabs.buffer(i); }
  void edit(std::size_t i, std::string_view text) {
    buffer(i).primary() = core::Cursor::at(0, 0);
    ASSERT_TRUE(buffer(i).insertText(text));
  }
  // The user's answer, as the dialog leaves it, taken by the next update.
  void answer(app::DialogResult r) {
    r.ready = true;
    peer(app).overlays.dialog.hide();
    peer(app).overlays.dialog_result = std::move(r);
    peer(app).checkDialogResult();
  }
  static app::DialogResult button(DialogButton b) {
    app::DialogResult r;
    r.kind = app::DialogResult::Kind::button;
    r.button = b;
    return r;
  }
  void press(DialogButton b) {
    answer(button(b));
    settleWrites();  // what the answer asked to be written has landed
  }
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

  // Opens the fixture folder as a project and waits for its first index.
  void openProject() {
    config::Project::createProject(std::string(project.path()), "Test");
    openProjectOf(project.path());
  }
  // Opens the project of `path` and waits for its steps cut short to be
  // settled and its first index.
  void openProjectOf(const std::string& path) {
    peer(app).projects.openPath(path);
    ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).projects.settling() && !peer(app).project.indexing(); }, [&] {
      peer(app).projects.handOverSettledSteps();
      peer(app).projects.handOverIndex();
    }));
  }
  std::vector<std::string> tabIds() const {
    std::vector<std::string> out;
    for (const auto& t : peer(app).tabs.bar().tabs) out.push_back(t.id);
    return out;
  }

  utils::AtomicWriteCalls saved_calls_ = utils::atomicWriteCalls();
};

// --- quitting ---------------------------------------------------------------------

TEST_F(DialogResults, QuitWithoutModifiedTabsEndsAtOnce) {
  open("a.qorl");
  peer(app).quitting.request();
  EXPECT_FALSE(peer(app).running);
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
}

TEST_F(DialogResults, QuitWithAModifiedTabAsksFromEveryRoute) {
  open("a.qorl");
  edit(0, "x");
  // The window's close button, the Quit row (command 31) and the action.
  const std::vector<std::function<void()>> routes = {
      [&] {
        platform::Event quit;
        quit.type = platform::EventType::quit;
        host->events.push_back(quit);
        app::main_loop::drainEvents(*app);
      },
      [&] { app->runCommand(input::Command::quit); },
      [&] { app::actions::quit(*app); },
  };
  for (std::size_t i = 0; i < routes.size(); ++i) {
    SCOPED_TRACE(i);
    peer(app).overlays.dialog.reset();
    peer(app).overlays.active_dialog.deinit();
    routes[i]();
    EXPECT_TRUE(peer(app).running);
    EXPECT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::question);
    EXPECT_EQ(peer(app).overlays.dialog.title, "Some files have unsaved changes.");
    EXPECT_EQ(peer(app).overlays.dialog.buttons,
              (std::vector<DialogButton>{DialogButton::save, DialogButton::close_without_saving, DialogButton::cancel}));
  }
}

// Closing the window while the settings are open: the question shows over
// the settings (drawn after them) and takes the keys and the clicks; the
// settings stay open under it. It used to wait under the settings, where
// Escape closed the settings instead.
TEST_F(DialogResults, TheQuitQuestionShowsOverTheSettings) {
  const std::string a = open("a.qorl");
  edit(0, "x");
  frame();
  pressAsTyped("ctrl+,");
  frame();
  ASSERT_TRUE(peer(app).overlays.settings_dialog.isOpen());
  const auto closeWindow = [&] {
    platform::Event quit;
    quit.type = platform::EventType::quit;
    send(quit);
    frame();
  };
  closeWindow();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  ASSERT_EQ(peer(app).overlays.dialog.title, "Some files have unsaved changes.");
  ASSERT_NE(peer(app).bridges.helper.modalLayers().top(), nullptr);
  EXPECT_EQ(peer(app).bridges.helper.modalLayers().top()->rank(), ui::ModalRank::dialog);
  const auto texts = drawnTexts();
  const auto at = [&](std::string_view text) {
    return std::ranges::find_if(texts, [&](const auto& run) { return run.text == text; }) - texts.begin();
  };
  ASSERT_LT(at("Appearance"), std::ssize(texts)) << "the settings are drawn";
  ASSERT_LT(at("Some files have unsaved changes."), std::ssize(texts));
  EXPECT_GT(at("Some files have unsaved changes."), at("Appearance")) << "the question is drawn over the settings";

  // Escape answers the question (Cancel); the settings stay.
  key("escape");
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_TRUE(peer(app).overlays.settings_dialog.isOpen());
  EXPECT_TRUE(peer(app).running);
  // Asked again; a click on Close Without Saving closes the window.
  closeWindow();
  const auto button = findText("Close Without Saving");
  ASSERT_TRUE(button);
  click(button->x + 4, button->y + 4);
  frame();
  EXPECT_FALSE(peer(app).running);
  EXPECT_EQ(testsupport::readAll(a), "line\n");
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
    while (!peer(app).tabs.bar().tabs.empty()) peer(app).documents.forceClose(0);
    peer(app).running = true;
    utils::atomicWriteCalls() = saved_calls_;
    const std::string a = open("a.qorl");
    edit(0, "x");
    peer(app).quitting.request();
    // A second request while asking changes nothing.
    peer(app).quitting.request();
    EXPECT_TRUE(peer(app).running);
    if (c.failSave) failWritesTo(a);
    press(c.button);
    EXPECT_EQ(peer(app).running, c.running);
    EXPECT_EQ(testsupport::readAll(a), c.onDisk);
    EXPECT_EQ(peer(app).tabs.bar().tabs[0].modified, c.onDisk == "line\n");
    EXPECT_EQ(peer(app).overlays.active_dialog.kind(), Kind::none);
  }
}

TEST_F(DialogResults, AQuitQuestionDropsAnAnswerMeantForTheQuestionItReplaced) {
  open("a.qorl");
  edit(0, "x");
  peer(app).documents.close(0);
  peer(app).overlays.dialog_result = button(DialogButton::save);
  peer(app).overlays.dialog_result.ready = true;
  peer(app).quitting.request();
  peer(app).checkDialogResult();
  EXPECT_TRUE(peer(app).running);
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::question);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Some files have unsaved changes.");
}

// --- revealing ---------------------------------------------------------------------

TEST_F(DialogResults, RevealShowsTheFolderThroughAnArgumentList) {
  const std::string notes = file("scenes/notes.md");
  peer(app).overlays.context_menu.context_path = notes;
  app::actions::revealInFileManager(*app);
  peer(app).file_actions.revealPath(project / "scenes");
  peer(app).overlays.context_menu.context_path.clear();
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

// --- names, lines and locations ----------------------------------------------------

TEST_F(DialogResults, NewFileNames) {
  openProject();
  file("old.qorl", "kept\n");
  struct Case {
    std::string typed;
    std::string created;  // "" when nothing may be created or opened
    std::string notice;   // the refusal's reason, when something was refused
  };
  const Case cases[] = {
      {"scene", "scene.qorl", ""},
      {"scene.txt", "scene.txt", ""},
      {".gitignore", ".gitignore", ""},
      {"old.qorl", "", "Could not create \"old.qorl\": a file or folder of that name already exists."},
      {"scenes/intro", "", "Could not create \"scenes/intro.qorl\": the folder \"scenes\" does not exist."},
      {"", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    while (!peer(app).tabs.bar().tabs.empty()) peer(app).documents.forceClose(0);
    peer(app).overlays.active_dialog.deinit();
    peer(app).overlays.dialog.reset();
    peer(app).overlays.context_menu.context_path = project / "old.qorl";  // a file: its folder
    app::actions::newFileAtContext(*app);
    ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::NewFileQuestion>());
    EXPECT_EQ(peer(app).overlays.dialog.title, "New file name:");
    typeAnswer(c.typed);
    EXPECT_EQ(peer(app).overlays.active_dialog.kind(), Kind::none);
    EXPECT_EQ(peer(app).overlays.dialog.visible && peer(app).overlays.dialog.layout == ui::Dialog::Layout::message, !c.notice.empty());
    if (!c.notice.empty()) {
      EXPECT_EQ(peer(app).overlays.dialog.title, c.notice);
    }
    if (c.created.empty()) {
      EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
      continue;
    }
    EXPECT_TRUE(fs::exists(project / c.created));
    EXPECT_EQ(tabIds(), std::vector<std::string>{project / c.created});
  }
  EXPECT_EQ(testsupport::readAll(project / "old.qorl"), "kept\n");
}

TEST_F(DialogResults, NewFileAndFolderFindTheirFolder) {
  openProject();
  file("scenes/a.qorl");
  struct Case {
    std::string context;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {project / "scenes/a.qorl", project / "scenes"},
      {project / "scenes", project / "scenes"},
      {"a.qorl", std::nullopt},  // no parent
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    for (const bool folder : {false, true}) {
      peer(app).overlays.active_dialog.deinit();
      peer(app).overlays.dialog.reset();
      peer(app).overlays.context_menu.context_path = c.context;
      folder ? app::actions::newFolderAtContext(*app) : app::actions::newFileAtContext(*app);
      if (!c.folder) {
        EXPECT_EQ(peer(app).overlays.active_dialog.kind(), Kind::none);
        EXPECT_FALSE(peer(app).overlays.dialog.visible);
      } else if (folder) {
        ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::NewFolderQuestion>());
        EXPECT_EQ(peer(app).overlays.active_dialog.as<app::NewFolderQuestion>()->folder, *c.folder);
      } else {
        ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::NewFileQuestion>());
        EXPECT_EQ(peer(app).overlays.active_dialog.as<app::NewFileQuestion>()->folder, *c.folder);
        EXPECT_EQ(peer(app).overlays.active_dialog.as<app::NewFileQuestion>()->extension, ".qorl");
      }
    }
  }
  // New Folder: made once; an existing name does nothing more.
  peer(app).overlays.context_menu.context_path = project / "scenes";
  app::actions::newFolderAtContext(*app);
  typeAnswer("maps");
  EXPECT_TRUE(fs::is_directory(project / "scenes/maps"));
  app::actions::newFolderAtContext(*app);
  typeAnswer("maps");
  EXPECT_EQ(peer(app).overlays.active_dialog.kind(), Kind::none);
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not create \"maps\": a file or folder of that name already exists.");
}

// The tree's toolbar buttons and its row menu, clicked and answered as a
// writer does: the dialog opens, the typed name is made on disk.
TEST_F(DialogResults, TreeToolbarAndRowMenuCreateWhatTheyName) {
  file("main.qorl");
  file("parts/chapter.qorl");
  openProject();
  peer(app).panels.sidebar().visible = true;
  peer(app).panels.sidebarPanel().width = 250;
  peer(app).window_layout.update();
  frame();
  const ui::ViewArea area = ui::ViewArea::fromPanel(peer(app).panels.sidebarPanel());
  auto answerDialog = [&](std::string_view name) {
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    type(name);
    key("return");
    frame();
  };
  auto clickToolbar = [&](std::size_t button) {
    const auto left = ui::FileTree::buttonLeft(button, area);
    ASSERT_TRUE(left.has_value());
    click(*left + ui::FileTree::kButtonSize / 2, area.inner.y + ui::FileTree::kToolbarHeight / 2);
  };
  auto rowOf = [&](const std::string& path) -> std::optional<std::size_t> {
    const auto& entries = peer(app).views.file_tree.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].path == path) return i;
    }
    return std::nullopt;
  };
  // Right-clicks the row of `path` and clicks the menu row labelled `label`.
  auto rowMenu = [&](const std::string& path, std::string_view label) {
    const auto row = rowOf(path);
    ASSERT_TRUE(row.has_value()) << path;
    const float lineHeight = peer(app).canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight();
    const float y = area.inner.y + ui::FileTree::kRowsOffset - area.scroll + (static_cast<float>(*row) + 0.5f) * lineHeight;
    click(area.inner.x + 40, y, platform::MouseButton::right);
    ASSERT_TRUE(peer(app).overlays.context_menu.open);
    const auto items = peer(app).overlays.context_menu.items();
    const ui::Rect rect = peer(app).overlays.context_menu.dropdownRect(*peer(app).canvas, {0, 0, 1280, 800});
    for (float my = rect.y; my < rect.y + rect.height; my += 1.0f) {
      const auto hit = ui::menu::rowAt(*peer(app).canvas, items, rect, rect.x + 20, my);
      if (hit && items[*hit].label == label) {
        click(rect.x + 20, my);
        return;
      }
    }
    ADD_FAILURE() << "no row " << label;
  };

  clickToolbar(0);
  EXPECT_EQ(peer(app).overlays.dialog.title, "New file name:");
  answerDialog("intro");
  EXPECT_TRUE(fs::exists(project / "intro.qorl"));
  EXPECT_TRUE(rowOf(project / "intro.qorl").has_value());

  clickToolbar(1);
  EXPECT_EQ(peer(app).overlays.dialog.title, "New folder name:");
  answerDialog("scenes");
  EXPECT_TRUE(fs::is_directory(project / "scenes"));

  // From a file's row the new entry goes beside it; from a folder's row, into it.
  rowMenu(project / "main.qorl", "New File");
  EXPECT_EQ(peer(app).overlays.dialog.title, "New file name:");
  answerDialog("epilogue");
  EXPECT_TRUE(fs::exists(project / "epilogue.qorl"));

  rowMenu(project / "parts", "New File");
  answerDialog("second");
  EXPECT_TRUE(fs::exists(project / "parts/second.qorl"));

  rowMenu(project / "parts", "New Folder");
  EXPECT_EQ(peer(app).overlays.dialog.title, "New folder name:");
  answerDialog("maps");
  EXPECT_TRUE(fs::is_directory(project / "parts/maps"));

  // The toolbar makes its entry where the selected row is: beside a file, in
  // a folder (a collapsed one opens and shows it), at the root with no row.
  struct ToolbarCase {
    std::optional<std::string> row;  // clicked once before the button; none: a click on the bare band
    std::size_t button;
    std::string name;
    std::string made;
  };
  const ToolbarCase cases[] = {
      {project / "parts/chapter.qorl", 0, "coda", project / "parts/coda.qorl"},
      {project / "parts/maps", 0, "north", project / "parts/maps/north.qorl"},
      {project / "scenes", 1, "acts", project / "scenes/acts"},
      {std::nullopt, 0, "outro", project / "outro.qorl"},
  };
  for (const ToolbarCase& c : cases) {
    SCOPED_TRACE(c.made);
    if (c.row) {
      const auto row = rowOf(*c.row);
      ASSERT_TRUE(row.has_value()) << *c.row;
      const float lineHeight = peer(app).canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight();
      click(area.inner.x + 40,
            area.inner.y + ui::FileTree::kRowsOffset - area.scroll + (static_cast<float>(*row) + 0.5f) * lineHeight);
    } else {
      click(area.inner.x + 4, area.inner.y + ui::FileTree::kToolbarHeight / 2);  // clears the selection
    }
    frame();
    clickToolbar(c.button);
    answerDialog(c.name);
    EXPECT_TRUE(c.button == 0 ? fs::is_regular_file(c.made) : fs::is_directory(c.made));
    const auto made = rowOf(c.made);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(peer(app).views.file_tree.anchor(), made);
  }
}

// Help menu rows and the tree's reveal row that cannot do their work say so
// in the window instead of ending quietly.
TEST_F(DialogResults, HelpAndRevealRowsThatCannotActSaySo) {
  frame();
  auto clickHelpRow = [&](std::string_view label) {
    const ui::Rect title = ui::MenuBar::titleCell(*peer(app).canvas, 2);
    click(title.x + title.width / 2, title.y + title.height / 2);
    ASSERT_EQ(peer(app).overlays.menu_bar.open_menu, std::optional<std::size_t>(2));
    const auto items = ui::MenuBar::items(2);
    const ui::Rect rect = ui::MenuBar::dropdownRect(2, *peer(app).canvas);
    for (float y = rect.y; y < rect.y + rect.height; y += 1.0f) {
      const auto hit = ui::menu::rowAt(*peer(app).canvas, items, rect, rect.x + 20, y);
      if (hit && items[*hit].label == label) {
        click(rect.x + 20, y);
        frame();
        return;
      }
    }
    ADD_FAILURE() << "no row " << label;
  };
  auto expectNotice = [&](std::string_view title) {
    EXPECT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::message);
    EXPECT_EQ(peer(app).overlays.dialog.title, title);
    key("return");
    frame();
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
  };

  // This build has no update service.
  clickHelpRow("Check for Updates");
  expectNotice("Update checks are not available: this build has no update service configured.");
  EXPECT_EQ(peer(app).workers.update_checker.state(), updates::UpdateCheckState::idle);

  // No opener on the PATH: both reveals say so and start nothing.
  testsupport::TempDir emptyBin;
  testsupport::EnvVar path("PATH", std::string(emptyBin.path()));
  clickHelpRow("Reveal Log File");
  expectNotice("Revealing needs xdg-open, which is not installed.");
  peer(app).overlays.context_menu.context_path = file("scenes/a.qorl");
  app::actions::revealInFileManager(*app);
  expectNotice("Revealing needs xdg-open, which is not installed.");
  EXPECT_TRUE(host->revealed.empty());
}

// An opener that is there but fails (no file manager on the desktop) is told
// in the next frame; one that succeeds shows nothing.
TEST_F(DialogResults, RevealThatTheOpenerFailsSaysSo) {
  testsupport::TempDir bin;
  const fs::path opener = fs::path(bin.path()) / "xdg-open";
  testsupport::writeAll(opener.string(), "#!/bin/sh\nexit 3\n");
  fs::permissions(opener, fs::perms::owner_all);
  testsupport::EnvVar path("PATH", std::string(bin.path()));
  const std::string target = file("scenes/a.qorl");
  const std::string folder = project / "scenes";
  struct Case {
    Result<int> status;
    std::string notice;  // empty: no message
  };
  const Case cases[] = {
      {3, "Could not show " + folder + " in the file manager: xdg-open ended with status 3."},
      {std::unexpected(Error::ProcessFailed),
       "Could not show " + folder + " in the file manager: xdg-open could not be run: the program could not be started."},
      {0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    host->reveal_status = c.status;
    peer(app).overlays.context_menu.context_path = target;
    app::actions::revealInFileManager(*app);
    EXPECT_FALSE(peer(app).overlays.dialog.visible) << "told before the frame";
    frame();
    EXPECT_EQ(peer(app).overlays.dialog.visible, !c.notice.empty());
    if (c.notice.empty()) continue;
    EXPECT_EQ(peer(app).overlays.dialog.layout, ui::Dialog::Layout::message);
    EXPECT_EQ(peer(app).overlays.dialog.title, c.notice);
    key("return");
    frame();
    EXPECT_FALSE(peer(app).overlays.dialog.visible);
  }
  EXPECT_EQ(host->revealed.size(), 3u);
}

TEST_F(DialogResults, NotesGoToTheirFolderAsMarkdown) {
  peer(app).file_actions.createActor();  // no project: nothing
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  openProject();
  peer(app).window_layout.switchSidebarView(app::SidebarView::locations);
  peer(app).file_actions.createFileAtRoot();
  ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::NewFileQuestion>());
  EXPECT_EQ(peer(app).overlays.active_dialog.as<app::NewFileQuestion>()->extension, ".md");
  typeAnswer("inn");
  EXPECT_TRUE(fs::exists(project / ".mirvel/locations/inn.md"));
  EXPECT_EQ(tabIds(), std::vector<std::string>{project / ".mirvel/locations/inn.md"});

  // The palette's row runs the same command at once.
  peer(app).runPaletteRequest({ui::PaletteRequest::Kind::function, {}, input::Command::createActor, {}});
  EXPECT_TRUE(fs::is_directory(project / ".mirvel/actors"));
  typeAnswer("Mara");
  EXPECT_TRUE(fs::exists(project / ".mirvel/actors/Mara.md"));

  // A note made in a folder the tree does not show opens in a tab and
  // leaves the tree as it was: no row for it among the locations or the
  // project's files.
  auto treeLists = [&](const std::string& path) {
    return std::ranges::any_of(peer(app).views.file_tree.entries(), [&](const auto& e) { return e.path == path; });
  };
  EXPECT_FALSE(treeLists(project / ".mirvel/actors/Mara.md"));
  EXPECT_EQ(tabIds().back(), project / ".mirvel/actors/Mara.md");
  peer(app).window_layout.switchSidebarView(app::SidebarView::files);
  const std::size_t rows = peer(app).views.file_tree.entries().size();
  peer(app).runPaletteRequest({ui::PaletteRequest::Kind::function, {}, input::Command::createActor, {}});
  typeAnswer("Bram");
  EXPECT_TRUE(fs::exists(project / ".mirvel/actors/Bram.md"));
  EXPECT_FALSE(treeLists(project / ".mirvel/actors/Bram.md"));
  EXPECT_EQ(peer(app).views.file_tree.entries().size(), rows);
  EXPECT_EQ(tabIds().back(), project / ".mirvel/actors/Bram.md");
}

TEST_F(DialogResults, GoToLineTexts) {
  open("a.qorl", "one\n  two\n\tthree\nfour\n   \n");  // 6 lines, the last empty
  frame();
  struct Case {
    std::string typed;
    std::size_t line, col;  // where the cursor ends (it starts at 1, 1)
  };
  const Case cases[] = {
      {"2", 1, 2},  {"+3", 2, 1}, {"12", 5, 0}, {"1_0", 5, 0}, {"5", 4, 3},
      {"0", 1, 1},  {"-1", 1, 1}, {"abc", 1, 1}, {"", 1, 1},   {"99999999999999999999", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    buffer(0).primary() = core::Cursor::at(1, 1);
    buffer(0).primary().setAnchor(0, 0);
    app::actions::goToLine(*app);
    typeAnswer(c.typed);
    EXPECT_EQ(buffer(0).primary().line, c.line);
    EXPECT_EQ(buffer(0).primary().col, c.col);
    EXPECT_EQ(peer(app).overlays.active_dialog.kind(), Kind::none);
  }
}

TEST_F(DialogResults, GoToLineOpensTheFoldsAroundTheLineAndCentres) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  open("a.qorl", text);
  frame();
  editor::CodeEditor& ed = *peer(app).code_editor;
  testsupport::EditorPeer::wrap(ed).foldRegion(100, 110, buffer(0).lines());
  testsupport::EditorPeer::wrap(ed).foldRegion(102, 105, buffer(0).lines());
  testsupport::EditorPeer::wrap(ed).foldRegion(150, 160, buffer(0).lines());
  app::actions::goToLine(*app);
  typeAnswer("104");
  EXPECT_EQ(buffer(0).primary().line, 103u);
  // Both folds around the line open, so the cursor stands on a shown line;
  // the fold elsewhere stays shut.
  ASSERT_EQ(ed.wrapMap().folds.size(), 1u);
  EXPECT_EQ(ed.wrapMap().folds[0].start, 150u);
  EXPECT_FALSE(ed.wrapMap().isHidden(103));
  // The view puts the line's row in the middle.
  const float lh = peer(app).window_layout.codeLineHeight();
  const float view = static_cast<float>(peer(app).panels.editorPanel().height) - ui::metrics::kTabStripHeight;
  const std::size_t row = ed.wrapMap().visualRowOf(103, 0);
  EXPECT_FLOAT_EQ(peer(app).code_editor->scroll(), static_cast<float>(row) * lh - (view - lh) / 2);
}

TEST_F(DialogResults, ALocationRowOpensTheFileAtItsPlace) {
  const std::string b = file("b.qorl", "zero\none\ntwo\n");
  open("a.qorl");
  const auto showList = [&](std::vector<dialogs::LocationListDialog::Location> locations) {
    dialogs::LocationListDialog list;
    list.locations = std::move(locations);
    app::showLocationList(peer(app).overlays.questions, peer(app).tabs, "References", {}, std::move(list),
                          {.navigation = peer(app).navigation,
                           .documents = peer(app).documents,
                           .editor = peer(app).code_editor,
                           .layout = peer(app).window_layout});
  };
  showList({{b, 3, 2}, {b, 0, 0}});
  pickRow(5);  // no such row
  EXPECT_EQ(tabIds().size(), 1u);
  showList({{b, 3, 2}});
  pickRow(0);
  ASSERT_EQ(tabIds(), (std::vector<std::string>{project / "a.qorl", b}));
  EXPECT_EQ(peer(app).code_editor->buffer().primary().position(), (core::Position{2, 1}));
  EXPECT_EQ(peer(app).overlays.active_dialog.kind(), Kind::none);
  // The jump is in the history: back returns to where the list was opened.
  peer(app).navigation.navigateBack();
  EXPECT_EQ(peer(app).tabs.active()->id, project / "a.qorl");
}

// --- tabs by id ----------------------------------------------------------------------

TEST_F(DialogResults, UnsavedChangesAnswerForTheTabTheyAskedAbout) {
  for (const char* n : {"a.qorl", "b.qorl", "c.qorl"}) open(n);
  edit(0, "x");
  edit(2, "z");
  // Close Others on the last tab asks about a.qorl, whose index then is 0
  // while c.qorl (also modified) sits at 1.
  peer(app).tabs.context_tab = 2;
  peer(app).documents.closeOthers();
  ASSERT_EQ(tabIds(), (std::vector<std::string>{project / "a.qorl", project / "c.qorl"}));
  peer(app).documents.forceClose(0);  // the index now names c.qorl
  press(DialogButton::close_without_saving);
  EXPECT_EQ(tabIds(), std::vector<std::string>{project / "c.qorl"});  // no such tab: ignored

  peer(app).documents.close(0);
  failWritesTo(project / "c.qorl");
  press(DialogButton::save);  // the failed save keeps the tab and its text
  ASSERT_EQ(tabIds().size(), 1u);
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
  EXPECT_EQ(buffer(0).text(), "zline\n");

  utils::atomicWriteCalls() = saved_calls_;
  peer(app).documents.close(0);
  press(DialogButton::cancel);
  EXPECT_EQ(tabIds().size(), 1u);
  peer(app).documents.close(0);
  press(DialogButton::save);
  EXPECT_TRUE(tabIds().empty());
  EXPECT_EQ(testsupport::readAll(project / "c.qorl"), "zline\n");
}

TEST_F(DialogResults, ExternalChangeReloadsOrSavesTheTabById) {
  const std::string a = open("a.md", "old\n");
  edit(0, "mine ");
  testsupport::writeAll(a, "theirs\n");
  peer(app).documents.askOutsideChange(a);
  press(DialogButton::save_to_disk);
  EXPECT_EQ(testsupport::readAll(a), "mine old\n");
  testsupport::writeAll(a, "theirs\n");
  peer(app).documents.askOutsideChange(a);
  press(DialogButton::reload_from_disk);
  EXPECT_EQ(buffer(0).text(), "theirs\n");
  peer(app).documents.askOutsideChange(project / "gone.qorl");
  press(DialogButton::reload_from_disk);  // no such tab
  EXPECT_EQ(peer(app).overlays.active_dialog.kind(), Kind::none);
}

// --- delete, rename, duplicate, move -------------------------------------------------

TEST_F(DialogResults, DeleteAsksThenRemovesThePathItself) {
  openProject();
  const std::string open_file = open("scenes/open.qorl");
  file("scenes/other.qorl");
  testsupport::TempDir outside;
  testsupport::writeAll(std::string(outside.path()) + "/keep.txt", "keep");
  fs::create_symlink(std::string(outside.path()), project / "outside");

  peer(app).overlays.context_menu.context_path = project / "outside";
  app::actions::deleteFile(*app);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Delete \"outside\"?");
  EXPECT_EQ(peer(app).overlays.dialog.buttons, (std::vector<DialogButton>{DialogButton::yes, DialogButton::cancel}));
  press(DialogButton::cancel);
  EXPECT_TRUE(fs::is_symlink(project / "outside"));
  app::actions::deleteFile(*app);
  press(DialogButton::yes);
  EXPECT_FALSE(fs::exists(fs::symlink_status(project / "outside")));
  EXPECT_EQ(testsupport::readAll(std::string(outside.path()) + "/keep.txt"), "keep");

  // A file open in a tab: the question says its unsaved changes go, and the
  // tab closes without saving. So does a folder's.
  edit(0, "unsaved ");
  peer(app).overlays.context_menu.context_path = project / "scenes";
  app::actions::deleteFile(*app);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Delete \"scenes\"? 1 open tab in it has unsaved changes, which will be lost.");
  press(DialogButton::cancel);
  peer(app).overlays.context_menu.context_path = open_file;
  app::actions::deleteFile(*app);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Delete \"open.qorl\"? Its open tab has unsaved changes, which will be lost.");
  press(DialogButton::yes);
  EXPECT_TRUE(tabIds().empty());
  EXPECT_FALSE(fs::exists(open_file));

  peer(app).overlays.context_menu.context_path = project / "scenes";
  app::actions::deleteFile(*app);
  press(DialogButton::yes);
  EXPECT_FALSE(fs::exists(project / "scenes"));
}

TEST_F(DialogResults, RenameMovesOpenTabsAlongAndNeverReplaces) {
  openProject();
  const std::string a = open("a.md", "a\n");
  const std::string b = open("b.md", "b\n");  // active
  edit(0, "edited ");
  peer(app).overlays.context_menu.context_path = a;
  app::actions::renameFile(*app);
  ASSERT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::question);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Rename:");
  EXPECT_EQ(peer(app).overlays.dialog.input.text, "a.md");
  EXPECT_EQ(peer(app).overlays.dialog.input.cursor, 4u);
  typeAnswer("c.md");
  const std::string c = project / "c.md";
  EXPECT_EQ(tabIds(), (std::vector<std::string>{c, b}));
  EXPECT_EQ(peer(app).tabs.bar().tabs[0].title, "c.md");
  EXPECT_EQ(peer(app).code_editor->path(), b);  // not the active tab

  // Saving writes to the new place and never brings the old name back.
  ASSERT_TRUE(peer(app).documents.save(0));
  settleWrites();
  EXPECT_EQ(testsupport::readAll(c), "edited a\n");
  EXPECT_FALSE(fs::exists(a));

  // Onto an existing name: both files stay as they were.
  peer(app).overlays.context_menu.context_path = b;
  app::actions::renameFile(*app);
  typeAnswer("c.md");
  EXPECT_EQ(testsupport::readAll(b), "b\n");
  EXPECT_EQ(testsupport::readAll(c), "edited a\n");
  EXPECT_EQ(tabIds(), (std::vector<std::string>{c, b}));

  // The active tab: the editor's path follows.
  app::actions::renameFile(*app);
  typeAnswer("d.md");
  EXPECT_EQ(peer(app).code_editor->path(), project / "d.md");
}

// Places in the back and forward history name a renamed file, or a file in a
// renamed folder, by its new path: Navigate Back still gets there.
TEST_F(DialogResults, TheHistoryFollowsRenamedFilesAndFolders) {
  openProject();
  const std::string intro = file("scenes/intro.qorl", "one\ntwo\nthree\n");
  const std::string main = open("main.qorl", "m\n");
  struct Step {
    std::string context;  // what is renamed
    std::string typed;
    std::string now;  // where the place then is
  };
  const Step steps[] = {
      {intro, "opening.qorl", project / "scenes/opening.qorl"},
      {project / "scenes", "acts", project / "acts/opening.qorl"},
  };
  std::string place = intro;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    peer(app).navigation.pushCurrent(place, 2, 1);
    peer(app).overlays.context_menu.context_path = s.context;
    app::actions::renameFile(*app);
    typeAnswer(s.typed);
    ASSERT_TRUE(fs::exists(s.now));
    peer(app).navigation.navigateBack();
    ASSERT_NE(peer(app).tabs.active(), nullptr);
    EXPECT_EQ(peer(app).tabs.active()->id, s.now);
    EXPECT_EQ(peer(app).code_editor->buffer().primary().line, 2u);
    EXPECT_EQ(peer(app).code_editor->buffer().primary().col, 1u);
    peer(app).documents.forceClose(*peer(app).tabs.bar().findById(s.now));
    ASSERT_TRUE(peer(app).documents.open(main));
    place = s.now;
  }
}

// The locale panel names the active file by its new path and counts the CSV
// that path has: the story's CSV goes along to the new name, and a name that
// is not a story leaves the panel with no file.
TEST_F(DialogResults, TheLocalePanelFollowsARenamedActiveFile) {
  openProject();
  const std::string text = "=== a {\n    :: \"Hi\" @AAAAAAAA-00000001\n}\n";
  const std::string csv = "\"id\",\"speaker\",\"raw\",\"en\"\n\"AAAAAAAA-00000001\",\"NONE\",\"Hi\",\"Hi\"\n";
  const std::string a = open("scenes/a.qorl", text);
  file("scenes/a.qorl.csv", csv);
  peer(app).views.locale.setActiveTab(a);
  ASSERT_TRUE(peer(app).views.locale.csvExists);
  struct Step {
    std::string context;  // what is renamed
    std::string typed;
    std::optional<std::string> file;  // the panel's file then
    bool csvExists;
    std::uint64_t csvRows;
  };
  const Step steps[] = {
      {a, "b.qorl", project / "scenes/b.qorl", true, 1},
      {project / "scenes/b.qorl", "c.qorl", project / "scenes/c.qorl", true, 1},
      {project / "scenes", "acts", project / "acts/c.qorl", true, 1},
      {project / "acts/c.qorl", "c.txt", std::nullopt, false, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.typed);
    renameByTyping(s.context, s.typed);
    ASSERT_FALSE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).views.locale.file, s.file);
    EXPECT_EQ(peer(app).views.locale.csvExists, s.csvExists);
    EXPECT_EQ(peer(app).views.locale.csvRows, s.csvRows);
    EXPECT_EQ(peer(app).views.locale.localizableLines, s.file ? 1u : 0u);
  }
}

// A story renamed or moved in the tree takes its NAME.qorl.csv along, so the
// next export adds to the translations already made; a CSV already at the
// target is never replaced without the writer's Overwrite (Return keeps it).
TEST_F(DialogResults, AMovedStoryTakesItsCsvAndAsksBeforeReplacingOne) {
  openProject();
  const std::string csvA = "\"id\",\"speaker\",\"raw\",\"en\",\"fr\"\n\"A-1\",\"NONE\",\"Hi\",\"Hi\",\"Salut\"\n";
  const std::string csvC = "\"id\",\"speaker\",\"raw\",\"en\"\n\"C-1\",\"NONE\",\"Ho\",\"Ho\"\n";
  const std::string kept = "\"id\",\"speaker\",\"raw\",\"en\"\n\"K-1\",\"NONE\",\"Kept\",\"Kept\"\n";
  open("a.qorl", "=== a {\n}\n");
  file("a.qorl.csv", csvA);
  file("c.qorl", "=== c {\n}\n");
  file("c.qorl.csv", csvC);
  file("acts/c.qorl.csv", kept);
  fs::create_directories(project / "acts");
  peer(app).views.file_tree.reloadPreservingState();
  const auto select = [&](std::string_view name) {
    peer(app).views.file_tree.reloadPreservingState();
    const auto& entries = peer(app).views.file_tree.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name == name) return peer(app).views.file_tree.selectOnly(i);
    }
    ADD_FAILURE() << name;
  };

  // Renamed: the CSV takes the new name, and its tab's locale panel counts it.
  renameByTyping(project / "a.qorl", "b.qorl");
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_FALSE(fs::exists(project / "a.qorl.csv"));
  EXPECT_EQ(testsupport::readAll(project / "b.qorl.csv"), csvA);
  EXPECT_TRUE(peer(app).views.locale.csvExists);

  // Moved into a folder: the same.
  select("b.qorl");
  peer(app).file_actions.performFileMove(project / "acts");
  EXPECT_EQ(testsupport::readAll(project / "acts/b.qorl.csv"), csvA);
  EXPECT_FALSE(fs::exists(project / "b.qorl.csv"));
  EXPECT_EQ(tabIds(), std::vector<std::string>{project / "acts/b.qorl"});

  // A CSV at the target: the story moves, the question comes, and Return
  // keeps both CSV files as they were.
  select("c.qorl");
  peer(app).file_actions.performFileMove(project / "acts");
  EXPECT_TRUE(fs::exists(project / "acts/c.qorl"));
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "c.qorl.csv already exists.");
  key("return");
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(testsupport::readAll(project / "acts/c.qorl.csv"), kept);
  EXPECT_EQ(testsupport::readAll(project / "c.qorl.csv"), csvC);

  // Answered Overwrite, the story's CSV replaces the one at the target.
  file("e.qorl", "=== e {\n}\n");
  file("e.qorl.csv", csvC);
  file("acts/e.qorl.csv", kept);
  select("e.qorl");
  peer(app).file_actions.performFileMove(project / "acts");
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  press(DialogButton::overwrite);
  EXPECT_EQ(testsupport::readAll(project / "acts/e.qorl.csv"), csvC);
  EXPECT_FALSE(fs::exists(project / "e.qorl.csv"));
}

TEST_F(DialogResults, DuplicateCopiesBesideAndNeverReplaces) {
  openProject();
  const std::string notes = file("notes.txt", "n");
  peer(app).overlays.context_menu.context_path = notes;
  app::actions::duplicateFile(*app);
  EXPECT_EQ(testsupport::readAll(project / "notes_copy.txt"), "n");
  EXPECT_TRUE(tabIds().empty());  // the copy is not opened
  testsupport::writeAll(notes, "changed");
  app::actions::duplicateFile(*app);
  EXPECT_EQ(testsupport::readAll(project / "notes_copy.txt"), "n");
}

TEST_F(DialogResults, DraggedEntriesMoveIntoTheFolderAndTabsFollow) {
  openProject();
  file("maps/keep.qorl");
  const std::string a = open("a.qorl", "a\n");
  file("b.qorl");
  frame();
  auto rowOf = [&](std::string_view name) -> std::size_t {
    const auto& entries = peer(app).views.file_tree.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name == name) return i;
    }
    ADD_FAILURE() << name;
    return 0;
  };
  // Dropped where it already lies: nothing moves and the tree is not re-read.
  auto shown = [&](std::string_view name) {
    return std::ranges::any_of(peer(app).views.file_tree.entries(), [&](const auto& e) { return e.name == name; });
  };
  ASSERT_TRUE(peer(app).views.file_tree.toggleExpand(rowOf("maps")));
  peer(app).views.file_tree.selectOnly(rowOf("keep.qorl"));
  file("late.qorl");
  peer(app).file_actions.performFileMove(project / "maps");
  EXPECT_TRUE(fs::exists(project / "maps/keep.qorl"));
  EXPECT_FALSE(shown("late.qorl"));

  // a.qorl into maps by dragging its row onto the folder's row.
  auto at = [&](std::string_view name) {
    frame();
    const auto run = findText(name);
    EXPECT_TRUE(run.has_value()) << name;
    return run ? std::pair{run->x + 2, run->y + 4} : std::pair{0.0f, 0.0f};
  };
  const auto [ax, ay] = at("a.qorl");
  const auto [mx, my] = at("maps");
  drag(ax, ay, mx, my);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(project / "maps/a.qorl"));
  EXPECT_EQ(tabIds(), std::vector<std::string>{project / "maps/a.qorl"});
  EXPECT_EQ(peer(app).code_editor->path(), project / "maps/a.qorl");

  // A folder moves with the tabs of the files under it; an existing name is kept.
  file("maps/b.qorl", "other b\n");
  fs::create_directories(project / "dest");
  peer(app).views.file_tree.reloadPreservingState();
  peer(app).views.file_tree.selectOnly(rowOf("maps"));
  peer(app).file_actions.performFileMove(project / "dest");
  EXPECT_EQ(tabIds(), std::vector<std::string>{project / "dest/maps/a.qorl"});
  peer(app).views.file_tree.reloadPreservingState();
  peer(app).views.file_tree.selectOnly(rowOf("b.qorl"));
  (void)peer(app).views.file_tree.toggleExpand(rowOf("dest"));
  peer(app).views.file_tree.selectOnly(rowOf("b.qorl"));
  peer(app).file_actions.performFileMove(project / "dest/maps");
  EXPECT_EQ(testsupport::readAll(project / "b.qorl"), "line\n");
  EXPECT_EQ(testsupport::readAll(project / "dest/maps/b.qorl"), "other b\n");
}

// A press on the tree whose release a dialog takes (the toolbar's New File
// opens one on the press; a question can come up while the button is down)
// ends there: moving the pointer over the tree and clicking elsewhere
// afterwards moves no file.
TEST_F(DialogResults, AReleaseTakenByADialogEndsTheTreePress) {
  file("parts/chapter.qorl");
  file("main.qorl");
  openProject();
  peer(app).panels.sidebar().visible = true;
  peer(app).panels.sidebarPanel().width = 250;
  peer(app).window_layout.update();
  frame();
  ASSERT_TRUE(peer(app).views.file_tree.toggleExpand(0));  // parts
  const ui::ViewArea area = ui::ViewArea::fromPanel(peer(app).panels.sidebarPanel());
  auto at = [&](std::string_view name) {
    frame();
    const auto run = findText(name);
    EXPECT_TRUE(run.has_value()) << name;
    return run ? std::pair{run->x + 2, run->y + 4} : std::pair{0.0f, 0.0f};
  };
  auto wander = [&] {
    // Over the tree, well past the drag threshold, then a click in the editor.
    const auto [mx, my] = at("main.qorl");
    move(mx, my);
    move(mx + 30, my + 20);
    const ui::Rect editor = peer(app).panels.editorPanel().bounds();
    click(editor.x + editor.width / 2, editor.y + editor.height / 2);
    frame();
  };

  // The toolbar's button: the dialog takes the release; the answer makes the file.
  const auto [cx, cy] = at("chapter.qorl");
  click(cx, cy);
  const auto left = ui::FileTree::buttonLeft(0, area);
  ASSERT_TRUE(left.has_value());
  click(*left + ui::FileTree::kButtonSize / 2, area.inner.y + ui::FileTree::kToolbarHeight / 2);
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  type("coda");
  key("return");
  frame();
  ASSERT_TRUE(fs::exists(project / "parts/coda.qorl"));
  wander();
  EXPECT_TRUE(fs::exists(project / "parts/coda.qorl"));
  EXPECT_FALSE(fs::exists(project / "coda.qorl"));

  // A question that comes up while a row is held down.
  const auto [rx, ry] = at("chapter.qorl");
  move(rx, ry);
  LoggedAppTest::press(rx, ry);
  peer(app).overlays.questions.notice("Something to say");
  LoggedAppTest::press(rx, ry, platform::MouseButton::left, false);
  key("escape");
  ASSERT_FALSE(peer(app).overlays.dialog.visible);
  wander();
  EXPECT_TRUE(fs::exists(project / "parts/chapter.qorl"));
  EXPECT_FALSE(fs::exists(project / "chapter.qorl"));
}

// --- paths on the clipboard -----------------------------------------------------------

TEST_F(DialogResults, CopyPaths) {
  const std::string intro = file("scenes/intro.qorl");
  auto clip = [&] { return host->memory_clipboard.text(); };
  peer(app).overlays.context_menu.context_path = intro;
  app::actions::copyFileRelativePath(*app);
  EXPECT_EQ(clip(), intro);  // without a project: the absolute path
  openProject();
  app::actions::copyFileRelativePath(*app);
  EXPECT_EQ(clip(), "scenes/intro.qorl");
  peer(app).overlays.context_menu.context_path = project.path();
  app::actions::copyFileRelativePath(*app);
  EXPECT_EQ(clip(), "");
  peer(app).overlays.context_menu.context_path = "/elsewhere/x.qorl";
  app::actions::copyFileRelativePath(*app);
  EXPECT_TRUE(clip().starts_with("..")) << clip();
  app::actions::copyFilePath(*app);
  EXPECT_EQ(clip(), "/elsewhere/x.qorl");

  open("scenes/intro.qorl");
  peer(app).tabs.context_tab = 0;
  app::actions::copyRelativePath(*app);
  EXPECT_EQ(clip(), "scenes/intro.qorl");
  app::actions::copyPath(*app);
  EXPECT_EQ(clip(), intro);
  peer(app).tabs.context_tab = 3;  // no longer a tab
  (void)host->memory_clipboard.setText("before");
  app::actions::copyPath(*app);
  EXPECT_EQ(clip(), "before");
}

TEST_F(DialogResults, GoToOrCreateActor) {
  peer(app).overlays.context_menu.context = "Mara";
  app::actions::goToOrCreateActor(*app);  // no project
  EXPECT_TRUE(tabIds().empty());
  openProject();
  const std::string nested = file(".mirvel/actors/town/Mara.md", "# Mara\n");
  app::actions::goToOrCreateActor(*app);
  EXPECT_EQ(tabIds(), std::vector<std::string>{nested});
  peer(app).overlays.context_menu.context = "mara";  // another name by letter case: created
  app::actions::goToOrCreateActor(*app);
  EXPECT_EQ(tabIds().back(), project / ".mirvel/actors/mara.md");
  EXPECT_EQ(testsupport::readAll(nested), "# Mara\n");
}

// --- symbols and updates ---------------------------------------------------------------

TEST_F(DialogResults, SymbolRenameRefusesBadNames) {
  openProject();
  const std::string a = file("a.qorl", "var mood = 1\nmood = mood + 1\n");
  peer(app).file_changes.refresh();
  peer(app).project.index()->indexFile(a);
  for (const char* name : {"2x", "a-b", "if", "mood", ""}) {
    SCOPED_TRACE(name);
    app::askSymbolRename(peer(app).overlays.questions, peer(app).symbolRenaming(), "mood");
    typeAnswer(name);
    EXPECT_EQ(testsupport::readAll(a), "var mood = 1\nmood = mood + 1\n");
  }
}

// The index was built from the files on disk. A tab's unsaved edits move its
// uses, and another program may have changed a closed file since: the uses
// are found in the text each file holds now, and each is renamed.
TEST_F(DialogResults, SymbolRenameFindsTheUsesInTheTextsAsTheyAreNow) {
  openProject();
  const std::string closed = file("closed.qorl", "var mood = 1\nmood = mood + 1\n");
  const std::string dirty = file("dirty.qorl", "mood = 2\nmood = 3\n");
  const std::string current = file("current.qorl", "var x = 1\nmood = 4\n");
  peer(app).project.index()->indexFile(closed);
  peer(app).project.index()->indexFile(dirty);
  peer(app).project.index()->indexFile(current);
  // Changed behind the index: its uses moved a line down and two bytes right.
  testsupport::writeAll(closed, "// changed outside\nvar mood = 1\n  mood = mood + 1\n");
  ASSERT_TRUE(peer(app).documents.open(dirty));
  edit(0, "x ");  // unsaved: the first use moved two bytes right
  ASSERT_TRUE(peer(app).documents.open(current));
  buffer(1).primary() = core::Cursor::at(0, 4);

  app::askSymbolRename(peer(app).overlays.questions, peer(app).symbolRenaming(), "mood");
  typeAnswer("spirit");
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  EXPECT_EQ(testsupport::readAll(closed), "// changed outside\nvar spirit = 1\n  spirit = spirit + 1\n");
  EXPECT_EQ(buffer(0).text(), "x spirit = 2\nspirit = 3\n");
  // The file takes the rename of what it holds; the typing stays unsaved.
  EXPECT_EQ(testsupport::readAll(dirty), "spirit = 2\nspirit = 3\n");
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
  EXPECT_EQ(buffer(1).text(), "var x = 1\nspirit = 4\n");
  EXPECT_EQ(buffer(1).primary().position(), (core::Position{0, 4}));
  EXPECT_FALSE(buffer(1).primary().hasSelection());
  EXPECT_NE(logText().find("[info] [actions] rename: " + closed + " changed since it was indexed"), std::string::npos);
  // The index knows the new name in every touched file.
  EXPECT_TRUE(peer(app).project.index()->findReferencesInternal("mood", 0).empty());
  EXPECT_EQ(peer(app).project.index()->findReferencesInternal("spirit", 0).size(), 6u);
  // One undo step per open file.
  buffer(0).undo();
  EXPECT_EQ(buffer(0).text(), "x mood = 2\nmood = 3\n");
}

// A rename that cannot write every file changes none: on a full disk (or
// with a file that may not be written) no file and no buffer changes, and
// the notice names every file that could not be written and why. Once the
// disk has room the same rename goes through whole.
TEST_F(DialogResults, SymbolRenameThatCannotWriteEveryFileChangesNothing) {
  constexpr std::size_t kClosed = 20;
  const std::string defs = file("defs.qorl", "var gold = 1\n");
  std::vector<std::string> closed;
  for (std::size_t i = 0; i < kClosed; ++i) {
    closed.push_back(file("shop/s" + std::to_string(i) + ".qorl", "var t" + std::to_string(i) + " = gold\n"));
  }
  openProject();
  ASSERT_TRUE(peer(app).documents.open(defs));
  buffer(0).primary() = core::Cursor::at(1, 0);  // below the declaration: unsaved
  ASSERT_TRUE(buffer(0).insertText("// unsaved"));
  const std::string bufferBefore = buffer(0).text();
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::size_t failed;
    std::string why;
  };
  static std::string denied;
  static std::string deniedTemp;  // what every temporary name of it begins with
  const Case cases[] = {
      {"full disk",
       [] {
         // Room for a few files, then the disk is full.
         static int room;
         room = 3;
         utils::atomicWriteCalls().write = [](int fd, const void* data, std::size_t size) -> ssize_t {
           if (room-- > 0) return ::write(fd, data, size);
           errno = ENOSPC;
           return -1;
         };
       },
       kClosed + 1 - 3, "the disk is full"},
      {"one file refused",
       [&] {
         // Root may write any file: the flush of its new text is refused.
         denied = closed[7];
         const std::string temp = utils::tempPathFor(denied, 1, 0);
         deniedTemp = temp.substr(0, temp.rfind(".mirvel-") + 8);
         utils::atomicWriteCalls().fsync = [](int fd) {
           const std::string link = "/proc/self/fd/" + std::to_string(fd);
           char target[4096];
           const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
           if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)).starts_with(deniedTemp)) {
             errno = EACCES;
             return -1;
           }
           return ::fsync(fd);
         };
       },
       1, "permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault();
    app::askSymbolRename(peer(app).overlays.questions, peer(app).symbolRenaming(), "gold");
    typeAnswer("coins");
    utils::atomicWriteCalls() = saved_calls_;
    EXPECT_EQ(testsupport::readAll(defs), "var gold = 1\n");
    for (std::size_t i = 0; i < kClosed; ++i) {
      EXPECT_EQ(testsupport::readAll(closed[i]), "var t" + std::to_string(i) + " = gold\n");
    }
    EXPECT_EQ(buffer(0).text(), bufferBefore);
    EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.title, "Could not rename gold to coins: No file was changed.");
    std::string lines;
    for (const auto& l : peer(app).overlays.dialog.lines) lines += l.text + "\n";
    EXPECT_TRUE(lines.starts_with(c.failed == 1 ? "This file could not be written:\n"
                                                : "These " + std::to_string(c.failed) + " files could not be written:\n"))
        << lines;
    EXPECT_NE(lines.find(c.why + ":\n"), std::string::npos) << lines;
    // Every file that failed is named, relative to the project.
    std::size_t named = 0;
    for (std::size_t i = 0; i < kClosed; ++i) {
      const std::string shown = "shop/s" + std::to_string(i) + ".qorl";
      const bool listed = lines.find("  " + shown + ",") != std::string::npos ||
                          lines.find(", " + shown + ",") != std::string::npos ||
                          lines.find(" " + shown + "\n") != std::string::npos;
      named += listed;
    }
    named += lines.find("defs.qorl") != std::string::npos;
    EXPECT_EQ(named, c.failed) << lines;
    for (const auto& e : fs::recursive_directory_iterator(project.path())) {
      EXPECT_FALSE(utils::tempFileOwner(e.path().filename().string())) << e.path();
    }
    peer(app).overlays.dialog.reset();
  }

  app::askSymbolRename(peer(app).overlays.questions, peer(app).symbolRenaming(), "gold");
  typeAnswer("coins");
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  // The tab's file takes the rename of what it holds; its unsaved line stays
  // unsaved.
  EXPECT_EQ(testsupport::readAll(defs), "var coins = 1\n");
  EXPECT_EQ(buffer(0).text(), "var coins = 1\n// unsaved");
  EXPECT_TRUE(peer(app).tabs.bar().tabs[0].modified);
  for (std::size_t i = 0; i < kClosed; ++i) {
    EXPECT_EQ(testsupport::readAll(closed[i]), "var t" + std::to_string(i) + " = coins\n");
  }
  for (const auto& e : fs::directory_iterator(project / ".mirvel")) {
    EXPECT_FALSE(e.path().filename().string().starts_with("journal-")) << e.path();
  }
}

// A record of a step cut short that cannot be used is reported when the
// project opens, in words, and moved aside; no file is touched.
// Its writer is a process id above any the kernel hands out, so it never
// runs (a low id may be a live kernel thread).
TEST_F(DialogResults, AnUnusableChangeRecordIsReportedAtOpening) {
  const std::string a = file("a.qorl", "var gold = 1\n");
  file(".mirvel/journal-999999999.json", R"({"version": 1, "pid": 999999999, "files": [{"target": "/etc/passwd", )"
                                  R"("temp": "/etc/passwd.tmp999999999_0", "kept": null, "hash": "0000000000000000", "size": 1}]})");
  openProject();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title,
            "A record of a change cut short could not be used: it names files outside the project or temporary "
            "files that are not the program's.");
  ASSERT_EQ(peer(app).overlays.dialog.lines.size(), 2u);
  EXPECT_EQ(peer(app).overlays.dialog.lines[0].text, ".mirvel/journal-999999999.json was moved aside (.bad); no file was changed.");
  // The file it names, with what may be in it.
  EXPECT_EQ(peer(app).overlays.dialog.lines[1].text,
            "/etc/passwd: it lies outside the project; it may hold the old text or the new.");
  EXPECT_TRUE(fs::exists(project / ".mirvel/journal-999999999.json.bad"));
  EXPECT_EQ(testsupport::readAll(a), "var gold = 1\n");
}

// A step cut short, then one of its files fixed by hand before the project
// opens again: the notice names the files the opening changed, counts those
// it did not need to, and names the hand-fixed one apart with where the
// step's texts of it are.
TEST_F(DialogResults, TheRecoveryNoticeNamesWhatItChangedAndWhatItLeft) {
  std::vector<std::string> paths;
  for (const char* name : {"a.qorl", "b.qorl", "c.qorl", "d.qorl"}) paths.push_back(file(name, "var gold = 1\n"));
  const std::string root = fs::canonical(project.path()).string();
  const pid_t child =
      testsupport::cutShortStep(root, "the rename of gold to coins", testsupport::sameText(paths, "var coins = 1\n"), 1);
  ASSERT_GT(child, 0);
  fs::remove(paths[2]);
  testsupport::writeAll(paths[2], "var gold = 2 // fixed by hand\n");
  openProject();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title,
            "Finished the rename of gold to coins, which was cut short when the program stopped.");
  std::vector<std::string> lines;
  for (const auto& line : peer(app).overlays.dialog.lines) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "These 2 files now hold the new text:",
                       "  b.qorl, d.qorl",
                       "1 more file held it already and was not touched.",
                       "c.qorl: it was changed after the step was cut short; it was left as it is; the new text is in "
                       "c.qorl.new; the old text is in c.qorl.old.",
                       "Compare each of these with the texts named beside it and keep what you want.",
                   }));
  EXPECT_EQ(testsupport::readAll(paths[2]), "var gold = 2 // fixed by hand\n");
  EXPECT_EQ(testsupport::readAll(paths[2] + ".new"), "var coins = 1\n");
  EXPECT_EQ(testsupport::readAll(paths[2] + ".old"), "var gold = 1\n");
}

// A step cut short whose record was cut short too: the opening settles
// what the record still names and never calls the step finished; the files
// it no longer names are listed with the program's texts of each, which
// stay for the writer to finish by hand.
TEST_F(DialogResults, ARecordCutShortIsNeverCalledFinished) {
  std::vector<std::string> paths;
  for (const char* name : {"a.qorl", "b.qorl", "c.qorl", "d.qorl"}) paths.push_back(file(name, "var gold = 1\n"));
  const std::string root = fs::canonical(project.path()).string();
  const pid_t child =
      testsupport::cutShortStep(root, "the rename of gold to coins", testsupport::sameText(paths, "var coins = 1\n"), 1);
  ASSERT_GT(child, 0);
  // The record keeps its first line and the lines of a and b.
  const std::string journal = config::journalPath(root, child);
  std::string text = testsupport::readAll(journal);
  for (int cut = 0; cut < 2; ++cut) text.erase(text.rfind('\n', text.size() - 2) + 1);
  testsupport::writeAll(journal, text);
  openProject();
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title,
            "Could not finish the rename of gold to coins, which was cut short when the program stopped: 2 files of "
            "its record could not be read.");
  std::vector<std::string> lines;
  for (const auto& line : peer(app).overlays.dialog.lines) lines.push_back(line.text);
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "This file that it names now holds the new text:");
  EXPECT_EQ(lines[1], "  b.qorl");
  EXPECT_EQ(lines[2], "1 more file that it names held the new text already and was not touched.");
  EXPECT_EQ(lines[3], ".mirvel/journal-" + std::to_string(child) +
                          ".json was moved aside (.bad); the program's texts of the other files stay until you remove them.");
  for (std::size_t i : {2u, 3u}) {
    SCOPED_TRACE(paths[i]);
    const std::string& line = lines[2 + i];
    const std::string name = fs::path(paths[i]).filename().string();
    const std::string lead = name + ": what could be read of the record does not name it; it may hold the old text or the "
                             "new; the new text is in ";
    ASSERT_TRUE(line.starts_with(lead)) << line;
    const std::size_t mid = line.find("; the old text is in ");
    ASSERT_NE(mid, std::string::npos) << line;
    const std::string fresh = line.substr(lead.size(), mid - lead.size());
    const std::string old = line.substr(mid + 21, line.size() - mid - 22);
    EXPECT_TRUE(utils::isTempNameFor(root + "/" + fresh, paths[i])) << fresh;
    EXPECT_EQ(testsupport::readAll(root + "/" + fresh), "var coins = 1\n");
    EXPECT_EQ(testsupport::readAll(root + "/" + old), "var gold = 1\n");
    EXPECT_EQ(testsupport::readAll(paths[i]), "var gold = 1\n");
  }
  EXPECT_EQ(lines[6], "Compare each of these with the texts named beside it and keep what you want.");
  EXPECT_EQ(testsupport::readAll(paths[0]), "var coins = 1\n");
  EXPECT_EQ(testsupport::readAll(paths[1]), "var coins = 1\n");
}

// A folder inside the project holds a step cut short in its own .mirvel
// folder, without a project file. Opening the enclosing project leaves that
// step's files alone, so opening the folder itself later finishes it.
TEST_F(DialogResults, AFolderHoldingAJournalKeepsItsStepForItsOwnOpening) {
  file("main.qorl", "var gold = 1\n");
  const std::string inner = fs::canonical(project.path()).string() + "/inner";
  const std::string a = file("inner/a.qorl", "var gold = 1\n");
  const std::string b = file("inner/b.qorl", "var gold = 1\n");
  fs::create_directories(inner + "/.mirvel");
  ASSERT_GT(testsupport::cutShortStep(inner, "the inner rename", {{a, "var coins = 1\n"}, {b, "var coins = 1\n"}}, 1), 0);
  // The enclosing project opens, and its clean-up has run.
  openProject();
  EXPECT_FALSE(peer(app).overlays.dialog.visible) << peer(app).overlays.dialog.title;
  openProjectOf(inner);
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Finished the inner rename, which was cut short when the program stopped.");
  EXPECT_EQ(testsupport::readAll(a), "var coins = 1\n");
  EXPECT_EQ(testsupport::readAll(b), "var coins = 1\n");
}

// Closing the project, opening another or quitting while an opening settles
// a step cut short waits for it: the step is never left half settled, and
// (but for quitting) its notice is shown and the opening finished first.
TEST_F(DialogResults, LeavingAnOpeningThatSettlesAStepWaitsForIt) {
  enum class Leave { close, open_another, quit };
  const struct Case {
    const char* name;
    Leave leave;
  } cases[] = {{"close", Leave::close}, {"open another project", Leave::open_another}, {"quit", Leave::quit}};
  const std::string root = fs::canonical(project.path()).string();
  config::Project::createProject(root, "Test");
  const std::string other = root + "/other";
  fs::create_directories(other);
  config::Project::createProject(other, "Other");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (const char* name : {"a.qorl", "b.qorl", "c.qorl"}) paths.push_back(file(name, "var gold = 1\n"));
    const pid_t child =
        testsupport::cutShortStep(root, "the rename of gold to coins", testsupport::sameText(paths, "var coins = 1\n"), 1);
    ASSERT_GT(child, 0);
    static std::atomic<bool> held;
    static std::atomic<bool> released;
    held = false;
    released = false;
    peer(app).projects.before_settling = [] {
      held = true;
      (void)testsupport::waitFor([] { return released.load(); });
    };
    peer(app).projects.openPath(root);
    const bool wasHeld = testsupport::waitFor([&] { return held.load(); });
    EXPECT_TRUE(peer(app).projects.settling());
    // No frame takes the result: whatever the thread has done by now, the
    // leaving waits for it.
    released = true;
    ASSERT_TRUE(wasHeld);
    switch (c.leave) {
      case Leave::close: peer(app).projects.close(); break;
      case Leave::open_another: peer(app).projects.openPath(other); break;
      case Leave::quit: app->shutdown(); break;
    }
    EXPECT_FALSE(peer(app).projects.settling());
    for (const std::string& p : paths) EXPECT_EQ(testsupport::readAll(p), "var coins = 1\n") << p;
    for (const auto& e : fs::directory_iterator(project / ".mirvel")) {
      EXPECT_FALSE(e.path().filename().string().starts_with("journal-")) << e.path();
    }
    if (c.leave == Leave::quit) break;
    ASSERT_TRUE(peer(app).overlays.dialog.visible);
    EXPECT_EQ(peer(app).overlays.dialog.title,
              "Finished the rename of gold to coins, which was cut short when the program stopped.");
    EXPECT_EQ(peer(app).project.root(), c.leave == Leave::close ? std::nullopt : std::optional<std::string>(other));
    peer(app).overlays.dialog.reset();
    peer(app).projects.before_settling = nullptr;
    peer(app).projects.close();
  }
}

TEST_F(DialogResults, UpdateAnswers) {
  writeSettings("{}");
  struct Case {
    std::string url;
    DialogButton button;
    std::vector<std::string> opened;
    std::string skipped;
  };
  const Case cases[] = {
      {"https://example.org/get", DialogButton::download, {"https://example.org/get"}, ""},
      {"http://example.org/get", DialogButton::download, {}, ""},
      {"file:///etc/passwd", DialogButton::download, {}, ""},
      {"https://example.org/get", DialogButton::remind_me_later, {}, ""},
      {"https://example.org/get", DialogButton::skip_this_version, {}, "2.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + std::to_string(static_cast<int>(c.button)));
    host->opened_urls.clear();
    config::Settings::program.update_skipped_version.clear();
    peer(app).update_offer.ask(updates::UpdateAvailable{"2.0.0", "2026-01-01", c.url, "00"});
    press(c.button);
    EXPECT_EQ(host->opened_urls, c.opened);
    EXPECT_EQ(config::Settings::program.update_skipped_version, c.skipped);
    EXPECT_EQ(peer(app).overlays.active_dialog.kind(), Kind::none);
  }
  // Skipping was written at once.
  EXPECT_NE(testsupport::readAll(settingsPath()).find("2.0.0"), std::string::npos);
}

}  // namespace
