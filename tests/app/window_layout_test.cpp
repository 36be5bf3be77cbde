// The window's layout built without the application, host, canvas or
// editor: the sidebar's views switch, load and take the keyboard as the
// activity bar and the focus commands ask, and a window whose size cannot be
// told is laid out at 1920 by 1080 with the fallback line height.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/documents_fixture.h"
#include "app/window_layout.h"
#include "platform/host.h"
#include "ui/menu.h"
#include "ui/views/file_tree.h"
#include "ui/views/search_view.h"
#include "ui/views/welcome_view.h"

namespace {

namespace fs = std::filesystem;
using app::PanelId;
using app::SidebarView;

class WindowLayoutTest : public testsupport::DocumentsFixture {
 protected:
  std::vector<std::string> treeNames() const {
    std::vector<std::string> out;
    for (const auto& e : tree.entries()) out.push_back(e.name);
    return out;
  }

  std::unique_ptr<platform::Host>& host = screen.host;
  ui::ContextMenu& context_menu = screen.overlays.context_menu;
  ui::WelcomeView& welcome = screen.views.welcome;
  ui::FileTree& tree = screen.views.file_tree;
  ui::SearchView& search = screen.views.search;
  platform::CursorKind& cursor = screen.current_cursor;
  app::WindowLayout layout{{.docs = docs, .screen = screen, .project = project}};
};

// The activity bar's rule over an open project: another view's icon shows
// it, loading its folder (the notes' folder made on first use, the actors'
// names read again by the frame); the shown view's icon hides the sidebar.
// The focus command shows the view and gives the sidebar the keyboard.
TEST_F(WindowLayoutTest, TheSidebarsViewsSwitchLoadAndTakeTheKeyboard) {
  file("main.qorl", "=== main {\n}\n");
  file(".mirvel/actors/anna.md", "# Anna\n");
  project.setRoot(folder.path());
  (void)events.take();

  layout.switchSidebarView(SidebarView::actors);
  EXPECT_EQ(panels.sidebarView(), SidebarView::actors);
  EXPECT_TRUE(panels.sidebar().visible);
  EXPECT_EQ(treeNames(), std::vector<std::string>{"anna.md"});
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"actors shown"});

  layout.switchSidebarView(SidebarView::actors);  // its own icon: hidden
  EXPECT_FALSE(panels.sidebar().visible);
  EXPECT_EQ(panels.sidebarView(), SidebarView::actors);

  layout.switchSidebarView(SidebarView::locations);
  EXPECT_TRUE(fs::is_directory(folder / ".mirvel/locations"));
  EXPECT_TRUE(panels.sidebar().visible);
  EXPECT_TRUE(treeNames().empty());
  EXPECT_TRUE(takeEvents().empty());

  panels.focus(PanelId::editor);
  layout.focusSidebarView(SidebarView::files);
  EXPECT_EQ(panels.sidebarView(), SidebarView::files);
  EXPECT_EQ(treeNames(), std::vector<std::string>{"main.qorl"});
  EXPECT_EQ(panels.focused(), PanelId::sidebar);
  layout.focusSidebarView(SidebarView::files);  // shown already: stays shown
  EXPECT_TRUE(panels.sidebar().visible);
}

// Without a project the view is only chosen: nothing is read or made.
TEST_F(WindowLayoutTest, WithoutAProjectTheViewIsChosenAndNothingLoaded) {
  layout.switchSidebarView(SidebarView::actors);
  EXPECT_EQ(panels.sidebarView(), SidebarView::actors);
  EXPECT_TRUE(treeNames().empty());
  EXPECT_FALSE(fs::exists(folder / ".mirvel"));
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(WindowLayoutTest, AWindowOfUnknownSizeIsTheDefaultWithTheFallbackLineHeight) {
  EXPECT_EQ(layout.windowRect(), (ui::Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(layout.codeLineHeight(), 14.0f);
  layout.update();  // no host: the panels keep their rectangles
  EXPECT_EQ(panels.editorPanel().width, 0);
}

}  // namespace
