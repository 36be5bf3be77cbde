// Opening and closing projects, and the follow-up of changed files, built on
// their own without the application and without an editor or a host: the
// records they change (the project model, the tab set, the file tree, the
// state view, the recents and the project's files) are checked directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/project_check.h"
#include "analysis/spell_check.h"
#include "app/documents_fixture.h"
#include "app/file_changes.h"
#include "app/own_files.h"
#include "app/projects.h"
#include "config/project.h"
#include "config/project_files.h"
#include "support/test_support.h"
#include "ui/views/file_tree.h"
#include "ui/views/state_view.h"
#include "ui/views/welcome_view.h"

namespace {

using app::AppEvent;

class ProjectsTest : public testsupport::DocumentsFixture {
 protected:
  // Counts the layouts opening asked of the window.
  struct CountingWindow final : app::Projects::Window {
    void layOut() override { ++layouts; }
    int layouts = 0;
  };

  // A project named "Garden" in the folder, with two stories.
  std::string makeProject() {
    const std::string root = folder / "garden";
    std::filesystem::create_directories(root + "/scenes");
    EXPECT_TRUE(config::Project::createProject(root, "Garden"));
    testsupport::writeAll(root + "/a.qorl", "=== start {\n    fin\n}\n");
    testsupport::writeAll(root + "/scenes/b.qorl", "=== other {\n    fin\n}\n");
    return root;
  }
  // Waits for the opened project's first index and diagnostics, handing
  // them over as the frame does.
  void finishOpening() {
    ASSERT_TRUE(testsupport::waitFor([&] { return !project.indexing() && !project_check.running(); },
                                     [&] {
                                       projects.handOverIndex();
                                       projects.handOverProjectCheck();
                                     }));
    projects.handOverIndex();
    projects.handOverProjectCheck();
  }
  std::vector<AppEvent::Kind> eventKinds() {
    std::vector<AppEvent::Kind> out;
    for (const AppEvent& e : events.take()) out.push_back(e.kind);
    return out;
  }

  analysis::ProjectCheck& project_check = project.projectCheck();
  std::optional<analysis::SpellCheck>& spell_check = project.spellCheck();
  ui::FileTree& file_tree = screen.views.file_tree;
  ui::StateView& state_view = screen.views.state;
  ui::WelcomeView& welcome_view = screen.views.welcome;
  std::uint64_t& now_ms = screen.frame_time_ms;
  bool frame_requested = false;
  CountingWindow window;
  app::OwnFiles own_files{
      {.tabs = tabs, .panels = panels, .project = project, .bookmarks = bookmarks, .questions = questions}};
  app::FileChanges file_changes{{.project = project,
                                 .documents = documents,
                                 .flow_graph = flow_graph,
                                 .locale_view = locale_view,
                                 .state_view = state_view,
                                 .file_tree = file_tree,
                                 .now_ms = now_ms,
                                 .frame_requested = frame_requested}};
  app::Projects projects{{.docs = docs,
                          .screen = screen,
                          .project = project,
                          .own_files = own_files,
                          .documents = documents,
                          .file_changes = file_changes,
                          .questions = questions,
                          .window = window}};
};

// A path below a project opens the project above it: the tree shows the
// path under the project's name, the workspace's tabs open after the window
// laid out its panels, and the first index, diagnostics and the recents
// list with it first arrive through the hand-overs. Closing saves a modified tab
// into the closing project's file cache (the write is followed up, not left
// in the queue), closes the tabs, forgets the project and has the welcome
// page read the recents again.
TEST_F(ProjectsTest, OpensAProjectFolderAndClosesItWithoutAnApplication) {
  const std::string root = makeProject();
  config::project_files::Workspace workspace;
  workspace.open_tabs = {root + "/scenes/b.qorl", root + "/a.qorl"};
  workspace.active_tab_index = 1;
  ASSERT_TRUE(config::project_files::writeWorkspace(root, workspace));

  projects.openPath(root + "/scenes");
  ASSERT_TRUE(project.root());
  EXPECT_EQ(*project.root(), root);
  EXPECT_EQ(file_tree.rootPath(), root + "/scenes");
  EXPECT_EQ(file_tree.title(), "Garden");
  EXPECT_EQ(window.layouts, 1);
  EXPECT_EQ(ids(), (std::vector<std::string>{"b.qorl", "a.qorl"}));
  EXPECT_EQ(tabs.bar().active, 1u);
  EXPECT_FALSE(dialog.visible);

  finishOpening();
  // The recents list, written on the opening's thread, is in place once the
  // file cache it refreshed has been handed over.
  const config::Project::Recents recents = config::Project::readRecents();
  ASSERT_FALSE(recents.empty());
  EXPECT_EQ(recents[0].path, root);
  ASSERT_NE(project.index(), nullptr);
  EXPECT_TRUE(project.index()->symbols.contains(root + "/a.qorl"));
  EXPECT_TRUE(project.index()->symbols.contains(root + "/scenes/b.qorl"));
  EXPECT_TRUE(diagnostics.has_value());

  edit(1, "// kept\n");
  projects.close();
  EXPECT_EQ(testsupport::readAll(root + "/a.qorl"), "// kept\n=== start {\n    fin\n}\n");
  EXPECT_FALSE(project.isOpen());
  EXPECT_TRUE(tabs.bar().tabs.empty());
  EXPECT_FALSE(diagnostics.has_value());
  EXPECT_TRUE(file_tree.rootPath().empty());
  const std::vector<AppEvent::Kind> left = eventKinds();
  EXPECT_EQ(std::ranges::count(left, AppEvent::Kind::files_written), 0);
  EXPECT_EQ(std::ranges::count(left, AppEvent::Kind::tab_closed), 2);
}

// Neither a folder without a project above it nor a folder that is gone is
// opened as a project: the first asks whether to make one, the second says
// why it could not be made.
TEST_F(ProjectsTest, AFolderWithoutAProjectIsNotOpened) {
  const std::string plain = folder / "plain";
  std::filesystem::create_directories(plain);
  projects.openPath(plain);
  EXPECT_FALSE(project.isOpen());
  EXPECT_TRUE(dialog.visible);
  EXPECT_EQ(dialog.title, "No project found. Create a new mirvel?");
  EXPECT_TRUE(active_dialog.as<app::CreateProjectQuestion>());

  const std::string gone = folder / "gone";
  projects.createAndLoad(gone, "Gone");
  EXPECT_FALSE(project.isOpen());
  EXPECT_EQ(dialog.title, "Could not create a project in " + gone + ": the folder does not exist");
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_EQ(window.layouts, 0);
}

// Another program's change is found by the poll once its interval passed:
// the clean tab reloads and the frame is asked for. The program's own write,
// followed up from the queue, pushes the poll back and is never found by it
// as a change; the follow-up leaves the other events in the queue.
TEST_F(ProjectsTest, ThePollFindsOutsideChangesButNotTheProgramsOwnWrites) {
  const std::string root = makeProject();
  projects.openPath(root);
  finishOpening();
  ASSERT_TRUE(documents.open(root + "/a.qorl"));
  ASSERT_TRUE(documents.open(root + "/scenes/b.qorl"));

  now_ms = 10'000;
  file_changes.poll(now_ms, 2'000);  // the first poll counts from here
  frame_requested = false;
  testsupport::writeAll(root + "/a.qorl", "=== start {\n    \"Changed.\"\n}\n");
  file_changes.poll(now_ms + 1'999, 2'000);
  EXPECT_EQ(buffer(0).text(), "=== start {\n    fin\n}\n");  // not yet due
  file_changes.poll(now_ms + 2'000, 2'000);
  EXPECT_EQ(buffer(0).text(), "=== start {\n    \"Changed.\"\n}\n");
  EXPECT_TRUE(frame_requested);

  now_ms = 20'000;
  frame_requested = false;
  edit(1, "// mine\n");
  documents.saveActive();
  documents.close(0);
  file_changes.followUp(events);
  EXPECT_EQ(eventKinds(), std::vector<AppEvent::Kind>{AppEvent::Kind::tab_closed});
  file_changes.poll(now_ms + 1'999, 2'000);  // pushed back from the write
  file_changes.poll(now_ms + 2'000, 2'000);
  EXPECT_FALSE(frame_requested);  // the write was the cache's already
  EXPECT_EQ(testsupport::readAll(root + "/scenes/b.qorl"), "// mine\n=== other {\n    fin\n}\n");
}

}  // namespace
