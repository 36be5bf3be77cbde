// The window's layout and its queries: the window cut into the panels each
// frame, the side panels' slides, the editor's text area inside its panel
// (where the find bar and the tab strip sit, how many rows a page moves,
// the scroll moves that keep the cursor in view), the mouse cursor over the
// panels and which views the side panels show. The panel records themselves
// are app/panel_layout.h's.
//
// Built from references to the records it reads and moves; the host, the
// canvas and the editor may be absent (a test builds it with none of them),
// and then the window is 1920 by 1080 and a line 14 points high.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/action_context.h"
#include "app/app_events.h"
#include "app/panel_layout.h"
#include "editor/code_editor.h"
#include "platform/host.h"
#include "rendering/canvas.h"
#include "ui/rect.h"

namespace ui {
class FileTree;
class SearchView;
class WelcomeView;
struct ContextMenu;
}  // namespace ui

namespace app {

struct OpenDocuments;
struct Screen;
class ProjectModel;

class WindowLayout {
 public:
  // What the layout works on; every record outlives the object.
  struct Parts {
    OpenDocuments& docs;  // the editor and the active tab
    // The host and the canvas, the panels; what the mouse cursor depends on
    // (an open context menu, the welcome page's hovered row) and the cursor
    // the host shows; the sidebar's views (the tree of files or notes, the
    // search page); the events, where a shown actors folder is reported.
    Screen& screen;
    const ProjectModel& project;
  };
  explicit WindowLayout(Parts parts) : parts_(parts) {}
  WindowLayout(const WindowLayout&) = delete;
  WindowLayout& operator=(const WindowLayout&) = delete;

  // Cuts the window into the panels (nothing when the host cannot tell its
  // size) and hands the editor its area.
  void update();
  // One frame of a side panel's slide: its width follows the tween, and the
  // slide ends with it.
  void slideStep(SideState& side, bool isSidebar);

  // The window size, or 1920 by 1080 when the host cannot tell.
  platform::Size windowSizeOrDefault() const;
  // The window at the origin: the rectangle the floating layers paint in and
  // take presses in.
  ui::Rect windowRect() const;
  // The code font's line height, 14 without the font.
  float codeLineHeight() const noexcept;

  // The editor's text rectangle: below the tab strip and an open find bar.
  ui::Rect editorContentRectWithTabs() const noexcept;
  // The find bar's strip between the tab strip and the text, where it is
  // drawn and where its presses land; none while it is closed.
  std::optional<ui::Rect> findBarBox() const noexcept;
  // The tab strip across the editor panel's top, inside its border: where the
  // tab bar is painted and where its presses land.
  ui::Rect tabStripRect() const noexcept;
  // The height of the active tab's rows; 0 without an active tab.
  float editorContentHeight() const noexcept;
  // Where the editor is laid out, for its scroll moves and timers: handed to
  // it by each layout (update).
  editor::CodeEditor::Area editorArea() noexcept;

  // The editor's scroll moves over the area of the last layout.
  // Scrolls the editor by the rows its last page move went, then keeps the
  // primary cursor in view.
  void followEditorPageMove();
  // The least scroll that shows the primary cursor's row.
  void revealPrimaryCursor();
  // Scrolls so the primary cursor's row sits in the middle of the text area,
  // within the content.
  void centerPrimaryRow();
  // Moves the cursor and the view half a page down or up.
  void halfPage(bool down);
  // Moves line `n` (1-based; past the end: the last line) of the editor's
  // buffer into view: opens the innermost fold hiding it, puts the cursor on
  // its first non-blank byte and centres it. Nothing for 0. The answer to
  // "Go to line:".
  void goToLine(std::uint64_t n);

  // The mouse cursor for the pointer at (x, y) over `hovered`; the host is
  // asked only when it changes.
  void updateMouseCursor(std::optional<PanelId> hovered, float x, float y);

  // The sidebar's rule: the shown view's icon hides or shows the sidebar;
  // another view's icon switches to it and shows the sidebar.
  void switchSidebarView(SidebarView view);
  // Shows the view in the sidebar and gives the sidebar the keyboard.
  void focusSidebarView(SidebarView view);
  // Shows the right panel's page and gives the right panel the keyboard.
  void showRightPanelFocused(RightPanelView view);

 private:
  // Loads what a sidebar view shows from the open project's folder.
  void loadSidebarView(SidebarView view);
  bool projectOpen() const noexcept;

  Parts parts_;
};

}  // namespace app
