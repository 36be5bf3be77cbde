// Opening and closing projects, the folder picker, and the workspace and
// bookmark files through the application object.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_fixture.h"
#include "app/main_loop.h"
#include "config/project.h"
#include "config/project_files.h"
#include "log/log.h"
#include "utils/atomic_file.h"
#include "support/app_peer.h"

namespace {

using apptest::LoggedAppTest;
namespace pf = config::project_files;
using testsupport::peer;

class ProjectTest : public LoggedAppTest {
 protected:
  // A project named `name` at `folder` (created).
  static void makeProject(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    config::Project::createProject(folder, name);
  }
  std::string write(const std::string& path, const std::string& text) {
    testsupport::writeAll(path, text);
    return path;
  }
  std::string logText() const { return testsupport::readAll(home / "mirvel/mirvel.log"); }
  // Waits for the first index and the first diagnostics and installs them.
  void finishIndexing() {
    ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).project.indexing() && !peer(app).project.projectCheck().running(); },
                                     [&] {
                                       peer(app).projects.handOverIndex();
                                       peer(app).projects.handOverProjectCheck();
                                     }));
  }
};

TEST_F(ProjectTest, APathOpensTheProjectAboveIt) {
  const std::string root = project / "a";
  makeProject(root, "Garden");
  std::filesystem::create_directories(root + "/b/c");
  write(root + "/b/c/scene.qorl", "=== scene {\n    fin\n}\n");
  peer(app).projects.openPath(root + "/b/c");
  ASSERT_TRUE(peer(app).project.root());
  EXPECT_EQ(*peer(app).project.root(), root);
  EXPECT_EQ(peer(app).views.file_tree.rootPath(), root + "/b/c");
  EXPECT_EQ(peer(app).views.file_tree.title(), "Garden");
  finishIndexing();
  ASSERT_TRUE(peer(app).project.index());
  EXPECT_TRUE(peer(app).project.index()->symbols.contains(root + "/b/c/scene.qorl"));
  ASSERT_TRUE(peer(app).diagnostics);
  EXPECT_TRUE(testsupport::exists(root + "/.mirvel/cache/file_hashes.json"));  // every file was new
  EXPECT_NE(logText().find("[info] [project] opening: " + root), std::string::npos);
  // Recorded first in the recent projects.
  const auto recents = config::Project::readRecents();
  ASSERT_FALSE(recents.empty());
  EXPECT_EQ(recents[0].path, root);
  EXPECT_EQ(recents[0].name, "Garden");
}

// The welcome page shown after a project closes lists the recent projects
// as they are now: the one just closed first, opened just now.
TEST_F(ProjectTest, TheWelcomePageAfterAProjectClosesListsItAsJustOpened) {
  const std::string other = project / "other";
  makeProject(project.path(), "Garden");
  makeProject(other, "Orchard");
  write(home / "mirvel/recents.json", R"([{"name": "Orchard", "path": ")" + other +
                                          R"(", "last_opened": 2000}, {"name": "Garden", "path": ")" +
                                          project.path() + R"(", "last_opened": 1000}])");
  frame();
  ASSERT_EQ(peer(app).views.welcome.entries().size(), 2u);
  ASSERT_EQ(peer(app).views.welcome.entries()[0].name, "Orchard");
  peer(app).projects.openPath(project.path());
  ASSERT_TRUE(peer(app).project.root());
  peer(app).projects.close();
  frame();
  const auto& entries = peer(app).views.welcome.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Garden");
  EXPECT_GT(entries[0].last_opened, 2000);
  EXPECT_EQ(entries[1].name, "Orchard");
}

// Without a project the editor panel shows the welcome page: the wheel over
// it scrolls the page three interface lines a notch, down to five lines past
// its content and back to the top, and the scrollbar's thumb follows a drag.
TEST_F(ProjectTest, TheWheelAndTheScrollbarScrollTheWelcomePage) {
  host->size = {1280, 420};
  peer(app).window_layout.update();
  std::string list = "[";
  for (int i = 0; i < 10; ++i) {
    const std::string folder = project / ("p" + std::to_string(i));
    makeProject(folder, "Project " + std::to_string(i));
    list += std::string(i ? "," : "") + R"({"name": "Project )" + std::to_string(i) + R"(", "path": ")" + folder +
            R"(", "last_opened": 1000})";
  }
  write(home / "mirvel/recents.json", list + "]");
  frame();
  ASSERT_EQ(peer(app).views.welcome.entries().size(), 10u);
  const ui::Panel& p = peer(app).panels.editorPanel();
  const float b = p.border_width;
  const ui::Rect rect{static_cast<float>(p.x) + b, static_cast<float>(p.y) + b, static_cast<float>(p.width) - 2 * b,
                      static_cast<float>(p.height) - 2 * b};
  const float content = peer(app).views.welcome.contentHeight(rect, ui::WelcomeMetrics::from(*canvas));
  const float L = canvas->fontAtlas(rendering::FontSlot::ui)->lineHeight();
  const float bottom = content - static_cast<float>(p.height) + 5.0f * L;
  ASSERT_GT(bottom, 3.0f * L);
  const float x = static_cast<float>(p.x + p.width / 2), y = static_cast<float>(p.y + p.height / 2);
  wheel(x, y, -1.0f);
  EXPECT_FLOAT_EQ(peer(app).views.welcome.scroll, 3.0f * L);
  wheel(x, y, -10000.0f);
  EXPECT_FLOAT_EQ(peer(app).views.welcome.scroll, bottom);
  wheel(x, y, 10000.0f);
  EXPECT_FLOAT_EQ(peer(app).views.welcome.scroll, 0.0f);
  EXPECT_FLOAT_EQ(p.scroll, 0.0f);  // the page keeps its own offset
  // A press on the scrollbar's strip, dragged down, moves the page.
  const float strip = static_cast<float>(p.x + p.width) - 4.0f;
  drag(strip, static_cast<float>(p.y) + 20.0f, strip, static_cast<float>(p.y + p.height) - 20.0f);
  EXPECT_GT(peer(app).views.welcome.scroll, 0.0f);
}

TEST_F(ProjectTest, NoProjectAsksWithThePathAsGiven) {
  for (const std::string& path : {project / "nowhere/../missing", project.path()}) {
    peer(app).projects.openPath(path);
    EXPECT_FALSE(peer(app).project.root());
    ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::CreateProjectQuestion>());
    EXPECT_EQ(peer(app).overlays.active_dialog.as<app::CreateProjectQuestion>()->path, path);
    EXPECT_EQ(peer(app).overlays.dialog.title, "No project found. Create a new mirvel?");
    EXPECT_EQ(peer(app).overlays.dialog.buttons, (std::vector<ui::DialogButton>{ui::DialogButton::yes, ui::DialogButton::no}));
  }
}

TEST_F(ProjectTest, AProjectWithoutScriptsGetsAnEmptyIndexAtOnce) {
  makeProject(project.path(), "Empty");
  peer(app).projects.openPath(project.path());
  // The hand-over that brings the refreshed file cache installs the index.
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).project.refreshingFileCache(); }, [&] { peer(app).projects.handOverIndex(); }));
  EXPECT_FALSE(peer(app).project.indexing());
  ASSERT_TRUE(peer(app).project.index());
  EXPECT_TRUE(peer(app).project.index()->symbols.empty());
  EXPECT_EQ(peer(app).code_editor->shown().symbol_index, &*peer(app).project.index());
}

TEST_F(ProjectTest, ASaveDuringTheFirstIndexIsNotLost) {
  makeProject(project.path(), "Garden");
  const std::string a = write(project / "a.qorl", "var first = 1\n");
  write(project / "b.qorl", "var other = 2\n");
  // The thread has read both files, then waits until the save has landed
  // and been followed up.
  static std::atomic<bool> read_both{false};
  static std::atomic<bool> release{false};
  read_both = false;
  release = false;
  peer(app).project.indexThread().after_file = [](std::uint32_t count) {
    if (count != 2) return;
    read_both = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  peer(app).projects.openPath(project.path());
  untilFileCache();
  ASSERT_TRUE(peer(app).project.indexing());
  ASSERT_TRUE(testsupport::waitFor([] { return read_both.load(); }));
  ASSERT_TRUE(peer(app).documents.open(a));
  peer(app).tabs.buffer(0)->primary() = core::Cursor::at(0, 0);
  ASSERT_TRUE(peer(app).tabs.buffer(0)->insertText("var second = 3\n"));
  peer(app).documents.saveActive();
  // The write lands on the writer's thread; the frame after takes it.
  frame();
  frame();
  ASSERT_TRUE(peer(app).project.indexing());
  release = true;
  finishIndexing();
  ASSERT_TRUE(peer(app).project.index());
  const auto& symbols = peer(app).project.index()->symbols.at(a);
  EXPECT_TRUE(std::any_of(symbols.begin(), symbols.end(), [](const auto& s) { return s.name == "second"; }));
  peer(app).project.indexThread().after_file = nullptr;
}

// Quitting (the window's close button, or SIGTERM, which reaches the window
// as the same quit event) while one of the opened project's threads is at
// work: the file cache's refresh, the first index's parse of a file, the
// first diagnostics' compile. Each is held there until its stop flag is up,
// so a shutdown that waited for it without raising the flag would never
// return.
TEST_F(ProjectTest, QuittingStopsEachOfTheOpenedProjectsThreadsAtWork) {
  enum class Held { refresh, index, check };
  for (const Held held : {Held::refresh, Held::index, Held::check}) {
    SCOPED_TRACE(static_cast<int>(held));
    if (!app) startApp(platform::Size{1280, 800});
    testsupport::TempDir folder;
    makeProject(folder.path(), "Garden");
    write(folder / "a.qorl", "=== a {\n    :Mara: \"hi\"\n    => a\n}\n");
    std::atomic<bool> reached{false};
    std::atomic<bool> saw_flag{false};
    auto hold = [&](const std::atomic<bool>& stopping) {
      reached = true;
      stopping.wait(false);
      saw_flag = true;
    };
    if (held == Held::refresh) peer(app).project.refreshThread().before_hand_over = hold;
    if (held == Held::index) peer(app).project.indexThread().before_parse = hold;
    if (held == Held::check) peer(app).project.projectCheck().before_compile = hold;
    peer(app).projects.openPath(folder.path());
    for (int i = 0; i < 60'000 && !reached; ++i) {
      peer(app).projects.handOverIndex();
      if (!reached) ::usleep(1000);
    }
    ASSERT_TRUE(reached);
    platform::Event quit;
    quit.type = platform::EventType::quit;
    host->events.push_back(quit);
    app::main_loop::drainEvents(*app);
    EXPECT_FALSE(peer(app).running);
    app->shutdown();  // as the program does once its loop has ended
    EXPECT_TRUE(saw_flag.load());
    app.reset();
  }
}

TEST_F(ProjectTest, TwoPicksBeforeAFrameOpenOnlyTheSecond) {
  makeProject(project / "one", "One");
  makeProject(project / "two", "Two");
  peer(app).projects.storePickedFolder(project / "one");
  peer(app).projects.storePickedFolder(std::nullopt);  // a cancel changes nothing
  peer(app).projects.storePickedFolder(project / "two");
  frame();
  ASSERT_TRUE(peer(app).project.root());
  EXPECT_EQ(*peer(app).project.root(), project / "two");
  EXPECT_EQ(logText().find("opening: " + project / "one"), std::string::npos);
}

TEST_F(ProjectTest, NewProjectTakesTheNameThenTheFolder) {
  peer(app).projects.create();
  EXPECT_EQ(peer(app).overlays.dialog.title, "Project name:");
  ASSERT_TRUE(peer(app).overlays.active_dialog.as<app::ProjectNameQuestion>());
  // The answer (another part of the shell) stores the name and waits.
  auto* pending = peer(app).overlays.active_dialog.as<app::ProjectNameQuestion>();
  pending->name = "Moon";
  pending->awaiting_folder = true;
  peer(app).projects.storePickedFolder(project.path());
  frame();
  ASSERT_TRUE(peer(app).project.root());
  EXPECT_EQ(*peer(app).project.root(), project / "Moon");
  EXPECT_EQ(config::Project::readProjectName(project / "Moon"), "Moon");
  EXPECT_EQ(peer(app).overlays.active_dialog.kind(), dialogs::Kind::none);
}

// "Yes" for a folder that is gone (a recent project deleted, or on a disk not
// mounted) and a new project under a picked file both fail to create the
// project: nothing opens, nothing is made on disk, and the writer is told.
TEST_F(ProjectTest, AProjectThatCannotBeCreatedIsNotOpened) {
  const std::string gone = project / "gone";
  peer(app).projects.openPath(gone);
  ASSERT_EQ(peer(app).overlays.dialog.title, "No project found. Create a new mirvel?");
  key("return");
  frame();
  EXPECT_FALSE(peer(app).project.root());
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not create a project in " + gone + ": the folder does not exist");
  EXPECT_NE(logText().find("could not create a project in: " + gone), std::string::npos);
  key("return");
  frame();
  EXPECT_FALSE(peer(app).overlays.dialog.visible);

  const std::string file = write(project / "notes.txt", "a file, not a folder\n");
  peer(app).projects.create();
  auto* pending = peer(app).overlays.active_dialog.as<app::ProjectNameQuestion>();
  ASSERT_TRUE(pending);
  pending->name = "Moon";
  pending->awaiting_folder = true;
  peer(app).projects.storePickedFolder(file);
  frame();
  EXPECT_FALSE(peer(app).project.root());
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not create a project in " + file + "/Moon: a part of the path is not a folder");
  EXPECT_EQ(testsupport::readAll(file), "a file, not a folder\n");
}

TEST_F(ProjectTest, WithoutZenityThePickerSaysSo) {
  testsupport::EnvVar path("PATH", project.path());
  peer(app).projects.open();
  EXPECT_EQ(host->folder_requests, 0);
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, "The folder picker needs zenity, which is not installed.");
  EXPECT_EQ(peer(app).overlays.dialog.buttons, std::vector<ui::DialogButton>{ui::DialogButton::ok});

  // With it, the host's picker is asked.
  write(project / "zenity", "#!/bin/sh\n");
  ::chmod((project / "zenity").c_str(), 0755);
  peer(app).projects.open();
  EXPECT_EQ(host->folder_requests, 1);
}

TEST_F(ProjectTest, WorkspaceIsWrittenAndRestored) {
  makeProject(project.path(), "Garden");
  const std::string a = write(project / "a.qorl", "=== a {\n    fin\n}\n");
  const std::string b = write(project / "b.qorl", "=== b {\n    fin\n}\n");
  peer(app).projects.openPath(project.path());
  ASSERT_TRUE(peer(app).documents.openDocument("__builtin:syntax.md", "Syntax", "# Syntax"));
  ASSERT_TRUE(peer(app).documents.open(a));
  ASSERT_TRUE(peer(app).documents.open(b));
  peer(app).documents.switchTo(1);
  peer(app).panels.sidebar().visible = true;
  peer(app).panels.setSidebarView(app::SidebarView::search);
  peer(app).panels.right().visible = false;
  peer(app).panels.right().width = 420;
  peer(app).panels.setRightView(app::RightPanelView::flow_graph);
  peer(app).own_files.saveWorkspace();
  settleWrites();
  const pf::Workspace w = pf::readWorkspace(project.path());
  EXPECT_EQ(w.open_tabs, (std::vector<std::string>{a, b}));
  EXPECT_EQ(w.active_tab_index, 0u);  // a, among the tabs written
  EXPECT_EQ(w.sidebar_view, "files");  // search reopens as files
  EXPECT_FALSE(w.story_panel_open);
  EXPECT_EQ(w.story_panel_width, 420);  // the remembered width of a hidden panel
  EXPECT_EQ(w.right_panel_view, "flow_graph");

  // A built-in tab active: no active index.
  peer(app).documents.switchTo(0);
  EXPECT_EQ(peer(app).own_files.currentWorkspace().open_tabs, (std::vector<std::string>{a, b}));
  EXPECT_FALSE(peer(app).own_files.currentWorkspace().active_tab_index);
  peer(app).documents.switchTo(1);

  peer(app).projects.close();
  EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
  peer(app).projects.openPath(project.path());
  ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 2u);
  EXPECT_EQ(peer(app).tabs.active()->id, a);
  EXPECT_EQ(peer(app).panels.right().width, 420);
  EXPECT_EQ(peer(app).panels.rightView(), app::RightPanelView::flow_graph);
}

// A stored path with a NUL byte names no file: the system would open the path
// cut at the NUL, under a tab that could not save. It is refused like a path
// outside the project; the other tabs open.
TEST_F(ProjectTest, AStoredPathWithANulIsRefused) {
  makeProject(project.path(), "Garden");
  const std::string a = write(project / "a.qorl", "=== a {\n    fin\n}\n");
  const std::string b = write(project / "b.qorl", "=== b {\n    fin\n}\n");
  write(pf::workspacePath(project.path()),
        "{\"open_tabs\": [\"" + a + "\\u0000.txt\", \"" + b + "\"], \"active_tab_index\": 0}");
  write(pf::bookmarksPath(project.path()),
        "{\"files\": [{\"path\": \"a.qorl\\u0000x\", \"lines\": [1]}, {\"path\": \"b.qorl\", \"lines\": [0]}]}");
  peer(app).projects.openPath(project.path());
  ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
  EXPECT_EQ(peer(app).tabs.bar().tabs[0].id, b);
  EXPECT_FALSE(peer(app).bookmarks.contains(a));
  EXPECT_TRUE(peer(app).bookmarks.marked(b, 0));
  EXPECT_NE(logText().find("ignored open tab with a NUL byte in its path: " + a), std::string::npos);
  EXPECT_NE(logText().find("ignored bookmark with a NUL byte in its path: "), std::string::npos);
}

TEST_F(ProjectTest, WorkspaceValuesAreAppliedWithinBounds) {
  makeProject(project.path(), "Garden");
  const std::string a = write(project / "a.qorl", "x");
  const std::string b = write(project / "b.qorl", "y");
  struct Case {
    std::string json;
    int width;
    std::size_t active;
    app::SidebarView view;
    std::string treeRoot;
  };
  const std::string open = R"("open_tabs": [")" + a + R"(", ")" + b + R"(", "missing.qorl"])";
  const Case cases[] = {
      {"{" + open + R"(, "story_panel_width": 900, "active_tab_index": 3})", 600, 1, app::SidebarView::files,
       project.path()},
      {"{" + open + R"(, "story_panel_width": 50, "active_tab_index": 0, "sidebar_view": "search"})", 100, 0,
       app::SidebarView::search, project.path()},
      {"{" + open + R"(, "sidebar_view": "actors"})", 600, 1, app::SidebarView::actors, project / ".mirvel/actors"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    write(pf::workspacePath(project.path()), c.json);
    peer(app).projects.openPath(project.path());
    EXPECT_EQ(peer(app).panels.right().width, c.width);
    ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 2u);  // the missing file is skipped
    EXPECT_EQ(peer(app).tabs.bar().active, c.active);
    EXPECT_EQ(peer(app).panels.sidebarView(), c.view);
    EXPECT_EQ(peer(app).views.file_tree.rootPath(), c.treeRoot);
    EXPECT_TRUE(peer(app).panels.sidebar().visible);
    peer(app).projects.close();
  }
  EXPECT_TRUE(std::filesystem::is_directory(project / ".mirvel/actors"));
}

TEST_F(ProjectTest, ABrokenWorkspaceGivesDefaultsAndIsKeptAside) {
  makeProject(project.path(), "Garden");
  const std::string path = pf::workspacePath(project.path());
  write(path, R"({"story_panel_width": 600.5, "sidebar_open": false})");
  peer(app).projects.openPath(project.path());
  EXPECT_TRUE(peer(app).panels.sidebar().visible);
  EXPECT_EQ(peer(app).panels.right().width, 600);
  EXPECT_TRUE(testsupport::exists(path + ".bad"));
  EXPECT_NE(logText().find("[warning] [settings] parse workspace.json failed: InvalidNumber"), std::string::npos);
}

// A save cut short by kill -9 leaves the atomic writer's temporary file
// (".NAME.mirvel-PID-N-CHECK.tmp") beside its target, hidden in the tree;
// opening the project removes those of processes that no longer run, in
// every folder, and nothing else (a writer's own file named like the old
// form, or like the new one without its check, stays), on the thread that
// refreshes its file cache.
TEST_F(ProjectTest, OpeningRemovesTheTemporaryFilesOfKilledSaves) {
  makeProject(project.path(), "Garden");
  // A process id that ran and no longer does: a child that has ended.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  std::filesystem::create_directories(project / "scenes/deep");
  std::filesystem::create_directories(project / ".git");
  const pid_t gone = child;
  const std::string stale = utils::tempFileName("main.qorl", gone, 5);
  std::string forged = stale;
  forged[forged.size() - 5] = forged[forged.size() - 5] == '0' ? '1' : '0';  // the check's last digit
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {stale, true},
      {"scenes/deep/" + utils::tempFileName("cave.qorl.csv", gone, 12), true},
      {".mirvel/" + utils::tempFileName("workspace.json", gone, 0), true},
      {utils::tempFileName("main.qorl", ::getpid(), 7), false},  // a writer of this process
      {"recipe.txt.tmp" + dead + "_1", false},                   // a writer's own file
      {"scenes/deep/cave.qorl.tmp" + dead + "_12", false},
      {forged, false},
      {".main.qorl.mirvel-" + dead + "-5-0000000000000000.tmp", false},
      {".main.qorl.mirvel-" + dead + "-5.tmp", false},
      {"main.qorl.tmp" + dead, false},
      {"notes.tmp", false},
      {".git/" + utils::tempFileName("index", gone, 1), false},  // version control's own folder
  };
  for (const auto& f : files) write(project / f.name, "partial");
  // A link named like one is a link, not the writer's file.
  const std::string link = utils::tempFileName("link", gone, 2);
  std::filesystem::create_symlink(project / "notes.tmp", project / link);
  peer(app).projects.openPath(project.path());
  for (int i = 0; i < 10'000 && peer(app).project.refreshingFileCache(); ++i) {
    peer(app).projects.handOverIndex();
    if (peer(app).project.refreshingFileCache()) ::usleep(1000);
  }
  ASSERT_FALSE(peer(app).project.refreshingFileCache());
  for (const auto& f : files) {
    EXPECT_EQ(testsupport::exists(project / f.name), !f.removed) << f.name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(project / link));
  EXPECT_NE(logText().find("removed an unfinished save's temporary file: " + (project / stale)), std::string::npos);
}

// A workspace.json or bookmarks.json that is not JSON is named in the log
// with the line and column where reading stopped, as settings.json is, and
// kept aside.
TEST_F(ProjectTest, UnparsableProjectFilesNameTheLineAndColumn) {
  makeProject(project.path(), "Garden");
  write(pf::workspacePath(project.path()), "{\n  \"sidebar_open\": true,\n  \"open_tabs\": [\"a.qorl\" \"b.qorl\"]\n}\n");
  write(pf::bookmarksPath(project.path()), "{\"files\": [\n{\"path\": \"a.qorl\", \"lines\": [1,]}]}");
  peer(app).projects.openPath(project.path());
  EXPECT_NE(logText().find("[warning] [settings] parse workspace.json failed: workspace.json:3:33: unexpected string "
                           "literal; expected ']'\n"),
            std::string::npos)
      << logText();
  EXPECT_NE(logText().find("[warning] [settings] parse bookmarks.json failed: bookmarks.json:2:32: unexpected ']'; "
                           "expected '[', '{', or a literal\n"),
            std::string::npos)
      << logText();
  EXPECT_TRUE(testsupport::exists(pf::workspacePath(project.path()) + ".bad"));
  EXPECT_TRUE(testsupport::exists(pf::bookmarksPath(project.path()) + ".bad"));
}

TEST_F(ProjectTest, BookmarksAreSavedRelativeAndReadBack) {
  makeProject(project.path(), "Garden");
  peer(app).projects.openPath(project.path());
  peer(app).bookmarks.set(project / "a.qorl", {4, 1});
  peer(app).bookmarks.set("/elsewhere/b.qorl", {0});
  peer(app).bookmarks.set(project / "empty.qorl", {});
  peer(app).own_files.saveBookmarks();
  settleWrites();
  EXPECT_EQ(testsupport::readAll(pf::bookmarksPath(project.path())),
            pf::serializeBookmarks({{"/elsewhere/b.qorl", {0}}, {"a.qorl", {1, 4}}}));
  peer(app).bookmarks.clear();
  peer(app).bookmarks.load(peer(app).project);
  // A bookmark outside the project is written as it is, but a project's file
  // leads nowhere outside it: read back, it is dropped with a warning.
  EXPECT_EQ(peer(app).bookmarks.size(), 1u);
  ASSERT_NE(peer(app).bookmarks.linesOf(project / "a.qorl"), nullptr);
  EXPECT_EQ(*peer(app).bookmarks.linesOf(project / "a.qorl"), (std::unordered_set<std::size_t>{1, 4}));
  EXPECT_FALSE(peer(app).bookmarks.contains("/elsewhere/b.qorl"));
  EXPECT_NE(logText().find("[warning] [project] ignored bookmark outside the project: /elsewhere/b.qorl"),
            std::string::npos);
}

TEST_F(ProjectTest, OnlyBuiltinTabsWriteNoPaths) {
  makeProject(project.path(), "Garden");
  peer(app).projects.openPath(project.path());
  ASSERT_TRUE(peer(app).documents.openDocument("__builtin:syntax.md", "Syntax", "# Syntax"));
  peer(app).own_files.saveWorkspace();
  settleWrites();
  const std::string text = testsupport::readAll(pf::workspacePath(project.path()));
  EXPECT_NE(text.find("\"open_tabs\": [],\n  \"active_tab_index\": null,"), std::string::npos) << text;
}

TEST_F(ProjectTest, ClosingWithoutAProjectStillClosesTabs) {
  const std::string a = write(project / "a.md", "note");
  ASSERT_TRUE(peer(app).documents.open(a));
  ASSERT_TRUE(peer(app).documents.openDocument("__builtin:themes.md", "Themes", "# Themes"));
  peer(app).code_editor->scrollTo(30.0f);
  peer(app).projects.close();
  EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
  EXPECT_EQ(peer(app).code_editor->scroll(), 0.0f);
  EXPECT_EQ(logText().find("closing: "), std::string::npos);
}

TEST_F(ProjectTest, PersistingWritesOnlyChangedHotkeysThenBothProjectFiles) {
  makeProject(project.path(), "Garden");
  peer(app).projects.openPath(project.path());
  auto& bindings = input::KeyBindings::global;
  const auto original = bindings.rows[0].key;
  auto changed = original;
  changed.ch = original.ch == 'q' ? 'w' : 'q';
  bindings.rows[0].key = changed;
  peer(app).settings_persistence.persist();
  settleWrites();
  EXPECT_NE(testsupport::readAll(settingsPath()).find("\"hotkey_overrides\": [\n"), std::string::npos);
  bindings.rows[0].key = original;  // changed back
  std::filesystem::remove(pf::workspacePath(project.path()));
  ASSERT_FALSE(testsupport::exists(pf::bookmarksPath(project.path()))) << "no bookmark changed";
  peer(app).bookmarks.set(project / "a.qorl", {1});
  peer(app).settings_persistence.persist();
  settleWrites();
  EXPECT_EQ(testsupport::readAll(settingsPath()).find("hotkey_overrides"), std::string::npos)
      << testsupport::readAll(settingsPath());
  EXPECT_TRUE(testsupport::exists(pf::workspacePath(project.path())));
  EXPECT_TRUE(testsupport::exists(pf::bookmarksPath(project.path())));
}

TEST_F(ProjectTest, ShutdownWritesTheWorkspace) {
  makeProject(project.path(), "Garden");
  const std::string a = write(project / "a.qorl", "x");
  peer(app).projects.openPath(project.path());
  ASSERT_TRUE(peer(app).documents.open(a));
  app->shutdown();
  EXPECT_EQ(pf::readWorkspace(project.path()).open_tabs, std::vector<std::string>{a});
}

// A program killed outright never reaches its shutdown: the workspace on
// disk follows the session within a second or two of each change, and is
// written only when something changed.
TEST_F(ProjectTest, TheWorkspaceIsWrittenSoonAfterEachChange) {
  makeProject(project.path(), "Garden");
  const std::string a = write(project / "a.qorl", "x");
  const std::string b = write(project / "b.qorl", "y");
  peer(app).projects.openPath(project.path());
  frames(2'100);
  settleWrites();
  const std::string path = pf::workspacePath(project.path());
  std::filesystem::remove(path);
  frames(2'100);
  settleWrites();
  EXPECT_FALSE(testsupport::exists(path)) << "nothing changed, nothing written";

  ASSERT_TRUE(peer(app).documents.open(a));
  ASSERT_TRUE(peer(app).documents.open(b));
  frames(2'100);
  settleWrites();
  pf::Workspace w = pf::readWorkspace(project.path());
  EXPECT_EQ(w.open_tabs, (std::vector<std::string>{a, b}));
  EXPECT_EQ(w.active_tab_index, 1u);

  peer(app).documents.switchTo(0);
  peer(app).panels.setRightView(app::RightPanelView::state);
  frames(2'100);
  settleWrites();
  w = pf::readWorkspace(project.path());
  EXPECT_EQ(w.active_tab_index, 0u);
  EXPECT_EQ(w.right_panel_view, "state");

  peer(app).documents.forceClose(1);
  frames(2'100);
  settleWrites();
  EXPECT_EQ(pf::readWorkspace(project.path()).open_tabs, std::vector<std::string>{a});
}

}  // namespace

namespace {

// A project of `files` scripts, each with two boughs, the second diverting
// to the first.
void writeBoughs(const std::string& folder, int files) {
  for (int f = 0; f < files; ++f) {
    const std::string n = std::to_string(f);
    testsupport::writeAll(folder + "/part" + n + ".qorl",
                          "=== start" + n + " {\n    :: \"Hello.\"\n    => next" + n + "\n}\n=== next" + n +
                              " {\n    => start" + n + "\n}\n");
  }
}

// Taking over the first index of a large project must not stall a frame on
// a graph nobody looks at: the flow graph is built when its panel shows, and
// again after the index changed while it was hidden.
TEST_F(ProjectTest, TheFlowGraphIsBuiltOnlyWhileItsPanelShows) {
  makeProject(project.path(), "Graph");
  writeBoughs(project.path(), 3);
  peer(app).projects.openPath(project.path());
  finishIndexing();
  frame();
  ASSERT_FALSE(peer(app).views.flow_graph.shown());
  EXPECT_TRUE(peer(app).views.flow_graph.graph.nodes.empty());

  peer(app).panels.showRightPanelView(app::RightPanelView::flow_graph);
  frame();
  const auto boughs = std::ranges::count_if(peer(app).views.flow_graph.graph.nodes, [](const analysis::FlowGraph::Node& n) {
    return n.kind == analysis::FlowGraph::NodeKind::bough;
  });
  EXPECT_EQ(boughs, 6);

  // Hidden, then the index changes: the graph waits, then follows it.
  peer(app).panels.showRightPanelView(app::RightPanelView::story);
  frame();
  writeBoughs(project.path(), 4);
  peer(app).projects.openPath(project.path());
  finishIndexing();
  frame();
  EXPECT_TRUE(peer(app).views.flow_graph.stale());
  peer(app).panels.showRightPanelView(app::RightPanelView::flow_graph);
  frame();
  EXPECT_FALSE(peer(app).views.flow_graph.stale());
  EXPECT_EQ(std::ranges::count_if(peer(app).views.flow_graph.graph.nodes,
                                  [](const analysis::FlowGraph::Node& n) {
                                    return n.kind == analysis::FlowGraph::NodeKind::bough;
                                  }),
            8);
}

}  // namespace
