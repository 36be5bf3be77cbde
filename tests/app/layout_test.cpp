// The window's layout: rectangles, slides, borders, the mouse cursor and the
// sidebar's views.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/panel_table.h"
#include "app_fixture.h"
#include "ui/activity_bar.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {

using app::Border;
using app::PanelId;
using app::SidebarView;
using platform::CursorKind;
using testsupport::peer;

// Starts the application at 1000 by 800 without a project. The expected numbers in these tests
// leave 48 at each side of the window and 60 of its height outside the panels, 36 of them above.
class Layout : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startApp(platform::Size{1000, 800});
  }
  // Shows a side and lets its slide finish.
  void showSidebar() {
    // A frame is drawn first so that the slide starts on a running clock, and 400 outlasts its 350
    // milliseconds. The call toggles: a second one would hide the sidebar again.
    frame();
    peer(app).panels.toggleSidebar();
    frames(400);
  }
  // Toggles too, so it shows the panel only if it was hidden.
  void showRight() {
    frame();
    peer(app).panels.toggleStoryPanel();
    frames(400);
  }
  // Writes the project's files before setting the root. The name "Garden" comes back as the file
  // tree's title; the sidebar itself stays hidden until a test shows it.
  void openProject() {
    std::filesystem::create_directories(project.path() + "/.mirvel");
    testsupport::writeAll(project.path() + "/.mirvel/project.json", R"({"name": "Garden"})");
    testsupport::writeAll(project.path() + "/main.qorl", "=== start\n");
    peer(app).project.setRoot(project.path());
  }
};

TEST_F(Layout, RectanglesFromWindowAndWidths) {
  host->size = {1400, 800};
  // sidebar().width is the remembered width that showing slides to, while sidebarPanel().width is
  // the width on screen at the moment. Several tests below depend on the two being separate.
  peer(app).panels.sidebar().width = 300;
  showSidebar();
  showRight();
  EXPECT_EQ(peer(app).panels.sidebarPanel().width, 300);
  EXPECT_EQ(peer(app).panels.rightPanel().width, 600);
  // 1400 - 300 - 600 - 96.
  EXPECT_EQ(peer(app).panels.editorPanel().width, 404);
  // 48 + 300. The editor then ends at 348 + 404 = 752, exactly where the right panel starts.
  EXPECT_EQ(peer(app).panels.editorPanel().x, 348);
  EXPECT_EQ(peer(app).panels.rightPanel().x, 1400 - 600 - 48);
  EXPECT_EQ(peer(app).panels.sidebarPanel().x, 48);
  for (const ui::Panel* p : {&peer(app).panels.sidebarPanel(), &peer(app).panels.editorPanel(), &peer(app).panels.rightPanel()}) {
    EXPECT_EQ(p->y, 36);
    EXPECT_EQ(p->height, 800 - 60);
  }
}

TEST_F(Layout, EditorContentRectFollowsFindBar) {
  const struct {
    bool open, replace;
    float inset;
  } cases[] = {{false, false, 0}, {true, false, 28}, {true, true, 56}};
  for (const auto& c : cases) {
    // The find bar's state is written directly and no frame is drawn, so the rectangle has to
    // follow the state as it is when asked for.
    testsupport::EditorPeer::findBar(*peer(app).code_editor).open = c.open;
    testsupport::EditorPeer::findBar(*peer(app).code_editor).replace_row = c.replace;
    const ui::Rect r = peer(app).window_layout.editorContentRectWithTabs();
    EXPECT_EQ(r.y, 36 + 36 + c.inset);
    // 740 is the panel's height, 800 - 60. What the inset adds to y it takes from the height, so
    // the bottom stays at 776: 72 + 704 without the bar, 128 + 648 with both rows.
    EXPECT_EQ(r.height, 740 - 36 - c.inset);
    EXPECT_EQ(r.x, 48);
    EXPECT_EQ(r.width, 1000 - 96);
  }
}

TEST_F(Layout, SlideRunsThreeHundredFiftyMillisecondsToTheRememberedWidth) {
  frame(16);  // the animator's clock runs
  peer(app).panels.toggleSidebar();
  // The flag changes at once, while the width is still on its way.
  EXPECT_TRUE(peer(app).panels.sidebar().visible);
  frame(175);  // half way: in-out-quad gives half the width
  // 175 of 350 milliseconds is half the time, and half of 250 is 125; the tolerance of 2 allows
  // for rounding and frame timing.
  EXPECT_NEAR(peer(app).panels.sidebarPanel().width, 125, 2);
  EXPECT_TRUE(peer(app).panels.slideRunning());
  // 175 + 200 = 375 passes the end of the slide, so the width must stop at 250 and not overshoot.
  frame(200);
  EXPECT_EQ(peer(app).panels.sidebarPanel().width, 250);
  EXPECT_FALSE(peer(app).panels.slideRunning());
  EXPECT_EQ(peer(app).panels.editorPanel().x, 48 + 250);
}

TEST_F(Layout, DraggedWidthIsWhatShowingSlidesBackTo) {
  showSidebar();
  ASSERT_EQ(peer(app).panels.sidebarPanel().width, 250);
  // The border is grabbed 3 units beside its exact place, which is within its reach.
  peer(app).panels.setBorderDrag(peer(app).panels.findResizableBorder(48 + 250 + 3));
  ASSERT_EQ(peer(app).panels.borderDrag(), (Border{PanelId::sidebar, PanelId::editor}));
  // The drag takes a place in the window, not a width: 228 less the 48 at the left gives 180.
  peer(app).panels.handleBorderDrag(48 + 180);
  peer(app).panels.setBorderDrag(std::nullopt);
  EXPECT_EQ(peer(app).panels.sidebarPanel().width, 180);
  EXPECT_EQ(peer(app).panels.editorPanel().x, 48 + 180);
  peer(app).panels.toggleSidebar();
  frames(400);
  // Hiding brings the shown width to 0, but that 0 must not replace the remembered 180, or the
  // next toggle would show nothing.
  EXPECT_EQ(peer(app).panels.sidebarPanel().width, 0);
  peer(app).panels.toggleSidebar();
  frames(400);
  EXPECT_EQ(peer(app).panels.sidebarPanel().width, 180);
}

TEST_F(Layout, LargerRememberedWidthWinsWhenHiding) {
  showSidebar();
  // Only the width on screen is changed here, so hiding compares 200 with the remembered 250. A
  // drag to a smaller width does last, because it changes the remembered width as well.
  peer(app).panels.sidebarPanel().width = 200;  // narrower than remembered (250), as after a restore
  peer(app).panels.toggleSidebar();
  frames(400);
  peer(app).panels.toggleSidebar();
  frames(400);
  EXPECT_EQ(peer(app).panels.sidebarPanel().width, 250);
}

TEST_F(Layout, BorderDragsAreClamped) {
  showSidebar();
  showRight();
  // The asked widths are 20 and 900 for the sidebar, then 10 and 952 for the right panel, measured
  // from its right edge at 952. Each must end at the nearer limit, 100 or 600.
  const struct {
    PanelId right;
    float x;
    int width;
  } cases[] = {
      {PanelId::editor, 48 + 20, 100},    // sidebar narrower than 100
      {PanelId::editor, 48 + 900, 600},   // sidebar wider than 600
      {PanelId::right, 1000 - 48 - 10, 100},
      {PanelId::right, 0, 600},
  };
  for (const auto& c : cases) {
    // A border is named by the panels on its left and right, so the right one alone tells which
    // border a case drags.
    peer(app).panels.setBorderDrag(c.right == PanelId::editor ? Border{PanelId::sidebar, PanelId::editor}
                                                         : Border{PanelId::editor, PanelId::right});
    peer(app).panels.handleBorderDrag(c.x);
    const ui::Panel& p = c.right == PanelId::editor ? peer(app).panels.sidebarPanel() : peer(app).panels.rightPanel();
    EXPECT_EQ(p.width, c.width) << c.x;
  }
  // The right panel keeps its right edge.
  EXPECT_EQ(peer(app).panels.rightPanel().x + peer(app).panels.rightPanel().width, 1000 - 48);
  // The drag is remembered at its clamped width, not at the 952 asked for.
  EXPECT_EQ(peer(app).panels.right().width, 600);
}

TEST_F(Layout, NoBorderAndNoResizeCursorDuringASlide) {
  showSidebar();
  const float edge = 48 + 250;
  // The border's reach ends between 5 and 6 units from the edge.
  EXPECT_TRUE(peer(app).panels.findResizableBorder(edge + 5));
  EXPECT_FALSE(peer(app).panels.findResizableBorder(edge + 6));
  peer(app).window_layout.updateMouseCursor(PanelId::sidebar, edge, 300);
  EXPECT_EQ(host->cursor, CursorKind::resize_ew);
  peer(app).panels.toggleStoryPanel();  // a slide runs on the other side
  // The sidebar is not moving, yet its border cannot be grabbed either: a slide on one side blocks
  // both.
  EXPECT_FALSE(peer(app).panels.findResizableBorder(edge));
  peer(app).window_layout.updateMouseCursor(PanelId::sidebar, edge, 300);
  EXPECT_EQ(host->cursor, CursorKind::arrow);
}

TEST_F(Layout, CursorIsSetOnlyWhenItChanges) {
  peer(app).window_layout.updateMouseCursor(PanelId::sidebar, 200, 300);  // already the arrow
  // cursor_calls records each call to the host, so an empty list shows that setting the same
  // cursor again was left out.
  EXPECT_TRUE(host->cursor_calls.empty());
  peer(app).panels.setBorderDrag(Border{PanelId::sidebar, PanelId::editor});
  peer(app).window_layout.updateMouseCursor(PanelId::editor, 500, 300);
  peer(app).window_layout.updateMouseCursor(PanelId::editor, 510, 300);
  // During a drag the resize cursor stays wherever the pointer is, and the second move adds no
  // call because the cursor is already right.
  EXPECT_EQ(host->cursor_calls, std::vector<CursorKind>{CursorKind::resize_ew});
  peer(app).panels.setBorderDrag(std::nullopt);
  // An open context menu brings the arrow back, even with the pointer over the editor.
  peer(app).overlays.context_menu.open = true;
  peer(app).window_layout.updateMouseCursor(PanelId::editor, 510, 300);
  EXPECT_EQ(host->cursor, CursorKind::arrow);
}

TEST_F(Layout, SwitchingTheCurrentViewHidesFocusingKeeps) {
  openProject();
  peer(app).window_layout.switchSidebarView(SidebarView::files);  // the current view: toggles
  frames(400);
  EXPECT_TRUE(peer(app).panels.sidebar().visible);
  peer(app).window_layout.switchSidebarView(SidebarView::files);
  frames(400);
  EXPECT_FALSE(peer(app).panels.sidebar().visible);
  // From hidden, focusing shows the sidebar; the same call again leaves it shown, where switching
  // would have hidden it.
  peer(app).window_layout.focusSidebarView(SidebarView::files);
  frames(400);
  EXPECT_TRUE(peer(app).panels.sidebar().visible);
  peer(app).window_layout.focusSidebarView(SidebarView::files);
  frames(400);
  EXPECT_TRUE(peer(app).panels.sidebar().visible);
  EXPECT_EQ(peer(app).panels.focused(), PanelId::sidebar);
}

TEST_F(Layout, SwitchingLoadsTheView) {
  openProject();
  // A scroll offset from the old view would make no sense in the new one, so switching has to set
  // it back to 0.
  peer(app).panels.sidebarPanel().scroll = 40;
  peer(app).window_layout.switchSidebarView(SidebarView::actors);
  EXPECT_EQ(peer(app).panels.sidebarView(), SidebarView::actors);
  EXPECT_TRUE(peer(app).panels.sidebar().visible);
  EXPECT_EQ(peer(app).views.file_tree.title(), "Actors");
  // openProject makes no such folder; switching to the view creates it.
  EXPECT_TRUE(std::filesystem::is_directory(project.path() + "/.mirvel/actors"));
  EXPECT_EQ(peer(app).panels.sidebarPanel().scroll, 0);
  peer(app).window_layout.switchSidebarView(SidebarView::files);
  EXPECT_EQ(peer(app).views.file_tree.title(), "Garden");
  ASSERT_FALSE(peer(app).views.file_tree.entries().empty());
  // main.qorl comes first although the project folder also holds .mirvel, so that folder is not
  // listed ahead of it.
  EXPECT_EQ(peer(app).views.file_tree.entries()[0].name, "main.qorl");
  peer(app).window_layout.switchSidebarView(SidebarView::search);
  EXPECT_TRUE(peer(app).views.search.focused);
  EXPECT_EQ(peer(app).panels.focused(), PanelId::sidebar);
}

TEST_F(Layout, WithoutAProjectViewsAreOnlyRecorded) {
  peer(app).window_layout.switchSidebarView(SidebarView::locations);
  EXPECT_EQ(peer(app).panels.sidebarView(), SidebarView::locations);
  EXPECT_FALSE(peer(app).panels.sidebar().visible);
  // Recording the view must not create the project folder that loading it would have needed.
  EXPECT_FALSE(std::filesystem::exists(project.path() + "/.mirvel"));
  peer(app).window_layout.focusSidebarView(SidebarView::search);
  EXPECT_EQ(peer(app).panels.sidebarView(), SidebarView::search);
  EXPECT_FALSE(peer(app).panels.sidebar().visible);
  EXPECT_NE(peer(app).panels.focused(), PanelId::sidebar);
}

TEST_F(Layout, RightContentHeightPerView) {
  peer(app).panels.setRightView(app::RightPanelView::test);
  // The page is looked up anew after each change of view, since the height belongs to the view
  // shown at that moment.
  EXPECT_GT(app::panel_table::page(peer(app).panels, app::PanelId::right).contentHeight(peer(app).pages), 0.0f);  // the header of an idle view
  peer(app).panels.setRightView(app::RightPanelView::flow_graph);
  EXPECT_EQ(app::panel_table::page(peer(app).panels, app::PanelId::right).contentHeight(peer(app).pages), 0.0f);  // no graph
}

TEST_F(Layout, NarrowWindowWithBothPanelsDrawsFrames) {
  showSidebar();
  showRight();
  host->size = {500, 400};
  frame();
  // The editor gets all of 500 - 96 = 404, which means both side panels have given up their whole
  // width.
  EXPECT_EQ(peer(app).panels.editorPanel().width, 500 - 96);
  for (int i = 0; i < 3; ++i) frame();
  for (const auto& s : shapes()) {
    EXPECT_GE(s.width, 0.0f);
    EXPECT_GE(s.height, 0.0f);
  }
  for (const auto& g : canvas->frame().groups()) {
    EXPECT_GE(g.rect.width, 0);
    EXPECT_GE(g.rect.height, 0);
    // At a scale of 2 the 500 by 400 window is 1000 by 800 pixels; fitting a group to those bounds
    // must not turn a size negative.
    const auto px = rendering::groupPixels(g, 2.0f, 1000, 800);
    EXPECT_GE(px.width, 0);
    EXPECT_GE(px.height, 0);
  }
}

// A window too narrow for both panels at their widths: the sidebar gives
// way first, then the right panel, panels never overlap, and both take their
// widths back when the window widens.
TEST_F(Layout, SidePanelsGiveWaySoTheEditorKeepsItsWidth) {
  peer(app).panels.sidebar().width = 250;
  showSidebar();
  showRight();
  struct Case {
    platform::Size size;
    int sidebar, right;
  };
  // The editor keeps at least 320. At 1200 that leaves the sidebar 184; at 1100 it would leave 84,
  // under the minimum of 100, so the sidebar goes. At 700 the right panel gets 284, and at 500
  // again only 84, so it goes too.
  const Case cases[] = {
      {{1920, 1080}, 250, 600},          // both fit
      {{1200, 800}, 1200 - 96 - 320 - 600, 600},  // the sidebar narrower
      {{1100, 800}, 0, 600},              // what is left is too narrow for the sidebar
      {{700, 450}, 0, 700 - 96 - 320},    // the right panel narrower
      {{500, 400}, 0, 0},                 // too narrow for either
      {{1920, 1080}, 250, 600},           // widths back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width);
    // One running application goes through all the sizes in order, so the last row can show that
    // the narrow ones did no lasting harm.
    host->size = c.size;
    frame();
    EXPECT_EQ(peer(app).panels.sidebarPanel().width, c.sidebar);
    EXPECT_EQ(peer(app).panels.rightPanel().width, c.right);
    EXPECT_LE(peer(app).panels.sidebarPanel().x + peer(app).panels.sidebarPanel().width, peer(app).panels.editorPanel().x);
    EXPECT_LE(peer(app).panels.editorPanel().x + peer(app).panels.editorPanel().width, peer(app).panels.rightPanel().x);
    EXPECT_GE(peer(app).panels.editorPanel().width, 320);
  }
  // Giving way changes only the widths on screen; the remembered ones stay, which is what brings
  // the panels back.
  EXPECT_EQ(peer(app).panels.right().width, 600);
  EXPECT_EQ(peer(app).panels.sidebar().width, 250);
}

}  // namespace
}  // namespace apptest

namespace {

// The comparisons are strict, so rectangles that only touch do not overlap: one from 0 to 20 and
// one from 20 to 40 are apart.
bool overlap(const rendering::SpriteData& a, const rendering::SpriteData& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

class ActivityBarFit : public apptest::AppTest {};

// However short the window, the activity bars' icons are never drawn over
// one another or past their bar: the Settings icon keeps its place at the
// bottom and the icons that no longer fit above it are left out (and take no
// clicks). A window tall enough shows all of them.
TEST_F(ActivityBarFit, NoIconIsDrawnOverAnotherAtAnyWindowSize) {
  struct Case {
    int w, h;
    std::size_t left;  // icons shown in the left bar, Settings included
    std::size_t right;
  };
  // The left counts include Settings, so 1 means that only Settings is left and 5 that nothing is
  // missing.
  const Case cases[] = {{1920, 120, 1, 1}, {200, 200, 3, 4}, {640, 230, 4, 4}, {1280, 800, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // Each size gets a fresh application. The old one is shut down before it is destroyed, and on
    // the first pass there may be none.
    if (app) app->shutdown();
    app.reset();
    startApp(platform::Size{c.w, c.h});
    frame();
    const ui::Rect window{0, 0, static_cast<float>(c.w), static_cast<float>(c.h)};
    const ui::Rect leftBar = ui::ActivityBar::leftRect(window);
    const ui::Rect rightBar = ui::ActivityBar::rightRect(window);
    // Every icon that starts inside a bar's rows and columns.
    const auto inBar = [](const rendering::SpriteData& s, const ui::Rect& r) {
      // Only an icon's top left corner is tested, so one that runs past the bar's foot is still
      // collected and then fails the check below.
      return s.x >= r.x && s.x < r.x + r.width && s.y >= r.y && s.y < r.y + r.height;
    };
    std::vector<rendering::SpriteData> left, right;
    for (const auto& icon : icons()) {
      if (inBar(icon, leftBar)) left.push_back(icon);
      if (inBar(icon, rightBar)) right.push_back(icon);
    }
    EXPECT_EQ(left.size(), c.left);
    EXPECT_EQ(right.size(), c.right);
    for (const auto& [bar, r] : {std::pair{&left, leftBar}, std::pair{&right, rightBar}}) {
      for (std::size_t i = 0; i < bar->size(); ++i) {
        const auto& a = (*bar)[i];
        EXPECT_LE(a.y + a.height, r.y + r.height);
        // Starting at i + 1 compares each pair once and no icon with itself.
        for (std::size_t j = i + 1; j < bar->size(); ++j) EXPECT_FALSE(overlap(a, (*bar)[j])) << i << " " << j;
      }
    }
    // Settings stays at the bar's foot and answers the pointer; an icon left
    // out takes nothing.
    const float gear = ui::ActivityBar::settingsIconY(leftBar);
    EXPECT_EQ(ui::ActivityBar::hitTestLeft(leftBar, leftBar.x + 20.0f, gear + 10.0f), ui::ActivityBar::Item::settings);
    if (c.left < 5) {
      // c.left counts Settings, so c.left - 1 other icons are shown and that number is also the
      // index of the first one left out: with 3 shown, indexes 0 and 1 are drawn and 2 is not.
      const float hidden = ui::ActivityBar::kLeftIcons[c.left - 1].y;  // the first icon left out
      EXPECT_FALSE(ui::ActivityBar::hitTestLeft(leftBar, leftBar.x + 20.0f, hidden + 2.0f));
    }
  }
}

}  // namespace
