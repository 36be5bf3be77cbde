// The pages the side panels show, as rows of one table: the sidebar's Files,
// Actors, Locations and Search, the right panel's Story, Test, State, Flow
// Graph and Locale. A row gives a page its side and view number, its name in
// workspace.json, its activity-bar item, its toggle and focus actions, its
// title and the view behind it. The editor panel between the sides (its tab
// strip, find bar, editor and welcome page) is one more page, the centre's,
// behind the same interface (`panel_table::page`). Event routing
// (app/event_handler.cpp), the drawing of the panels (app/render.cpp), the
// activity bars' presses and the toggles' labels loop over the rows and the
// pages; none of them names a page.
//
// The rows themselves (app/panel_rows.h) sit below the application's
// parts; this header adds the views behind them. A view is reached through
// `PanelPageView`, a small interface of paint, key, text, press, motion,
// wheel, tooltip and right-click menu that adapts a ui view to the
// application (the adapters sit in panel_table.cpp, with the table of which
// view each row shows). An adapter keeps no state: each method is handed the
// pages' context (`PageContext`), the parts the pages read and change, which
// the application builds once. Adding a page: its view in ui/, its adapter
// in panel_table.cpp, one row in panel_rows.cpp, and its value in its side's
// enum (app/action_context.h); a part the page uses that the others did not,
// one more member of the context.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/action_context.h"
#include "app/panel_layout.h"
#include "app/panel_rows.h"
#include "config/theme.h"
#include "input/actions.h"
#include "platform/event.h"
#include "rendering/canvas.h"
#include "ui/activity_bar.h"
#include "ui/tooltip.h"
#include "ui/views/view_area.h"
#include "utils/result.h"

namespace editor {
class CodeEditor;
}
namespace input {
class CommandQueue;
}
namespace platform {
class Host;
}
namespace ui {
struct ContextMenu;
}

namespace app {

class DiagnosticsHover;
class Documents;
class FileActions;
struct HoverPopup;
struct InputState;
class LocaleCommands;
class ModalLayers;
struct OpenDocuments;
struct Screen;
struct PanelViews;
class ProjectModel;
class Projects;
class QorlPlayback;
class TabManager;
class WindowLayout;

// What the pages read and change, part by part; every part outlives it. The
// canvas, the host and the editor are built after it: it reaches them
// through their owners.
struct PageContext {
  // The editor panel's page: the code editor on the active tab.
  OpenDocuments& docs;
  // The panel records (a page's scroll and scrollbar, the focus the story
  // page hands back, the panel under the pointer); the views behind the side
  // pages and the welcome page; the canvas's fonts the pages measure text and
  // test presses with; the host's clipboard for the pages' text fields; the
  // tree's held button, and the pointer and held keys the tab strip shows;
  // the command queue the gutter's play and test markers post on; the hover
  // popup, the modal layers (the welcome page's tour), the right-click menus
  // and the tooltip; the frame's time (the welcome page's clock).
  Screen& screen;
  // The open project: its root, what its index knows, its paths.
  ProjectModel& project;
  // The editor panel's rectangles (tab strip, find bar, text) and its
  // scroll moves (reveal, centre, page).
  WindowLayout& layout;
  // Opening, switching to and closing tabs.
  Documents& documents;
  // The tree toolbar's new file and new folder.
  FileActions& file_actions;
  // The welcome page's new, open and recent projects.
  Projects& projects;
  // The gutter's play and test markers: the page has the posted line played
  // at once.
  QorlPlayback& playback;
  // The locale page's buttons.
  LocaleCommands& locale_commands;
  // The hover popup and the diagnostic peek the pointer over the text asks
  // for; the popup is marked changed when the pointer leaves the text.
  DiagnosticsHover& hover;
};

// The view behind a page. Every method but `paint` and `contentHeight` does
// nothing by default. `area` is the panel's view area.
class PanelPageView {
 public:
  using Tip = std::pair<ui::TooltipAnchor, ui::Tooltip::Placement>;

  // Paints the page clipped to the panel (its scrollbar too, where it has one).
  virtual Result<void> paint(const PageContext& ctx, rendering::Canvas& canvas, const ui::ViewArea& area,
                             const config::Theme& theme) const = 0;
  // The height of the page's content, for its scrollbar and the wheel.
  virtual float contentHeight(const PageContext& ctx) const = 0;
  // The strip above the content the scrollbar leaves out (a search field).
  virtual float scrollbarHeader(const ui::Panel& panel) const noexcept {
    (void)panel;
    return 0.0f;
  }
  // A key pressed with the page focused; `mods` are the press's binding
  // modifiers (vim's Control chords in the editor).
  virtual void key(const PageContext& ctx, const platform::Event& e, input::Modifiers mods) const {
    (void)ctx, (void)e, (void)mods;
  }
  // Text typed with the page focused.
  virtual void text(const PageContext& ctx, std::string_view text) const { (void)ctx, (void)text; }
  // A press inside the panel, off its scrollbar.
  virtual void press(const PageContext& ctx, const ui::ViewArea& area, const platform::Event& e) const {
    (void)ctx, (void)area, (void)e;
  }
  // A press inside `panel`, the page's panel: its scrollbar, else `press`.
  virtual void pressPanel(const PageContext& ctx, ui::Panel& panel, const platform::Event& e) const;
  // The pointer moved (anywhere in the window).
  virtual void motion(const PageContext& ctx, const ui::ViewArea& area, const platform::Event& e) const {
    (void)ctx, (void)area, (void)e;
  }
  // The pointer moved, for `panel`, the page's panel: the thumb held on its
  // scrollbar follows, then `motion` while the page is drawn (`live`).
  virtual void followPointer(const PageContext& ctx, ui::Panel& panel, bool live, const platform::Event& e) const;
  // A wheel turn over the panel; true when the view took it (else it scrolls
  // the panel).
  virtual bool wheel(const PageContext& ctx, const ui::ViewArea& area, const platform::Event& e) const {
    (void)ctx, (void)area, (void)e;
    return false;
  }
  // A wheel turn over `panel`, the page's panel: `wheel`, else three lines
  // of the interface font a notch.
  virtual void wheelPanel(const PageContext& ctx, ui::Panel& panel, const platform::Event& e) const;
  // The tooltip of the control under the pointer, which `motion` has marked
  // hovered, with where it goes.
  virtual std::optional<Tip> tooltip(const PageContext& ctx, const ui::Panel& panel, float x, float y) const {
    (void)ctx, (void)panel, (void)x, (void)y;
    return std::nullopt;
  }
  // A right-button press in the panel: the page opens its context menu, where
  // it has one.
  virtual void rightClick(const PageContext& ctx, const ui::Panel& panel, float x, float y) const {
    (void)ctx, (void)panel, (void)x, (void)y;
  }

 protected:
  ~PanelPageView() = default;
};

namespace panel_table {

// The view behind a row.
const PanelPageView& pageOf(const PanelRow& row) noexcept;
// The page a panel shows now: a side panel's row's, or the editor panel's.
const PanelPageView& page(const PanelLayout& panels, PanelId panel) noexcept;

}  // namespace panel_table

// Opens a project file a page asked for (a search match, a state or graph
// node) with the cursor on `line` (1-based; 0 counts as 1) and `col`, the
// line centred in the editor. A path outside the project is not opened.
void openRequested(const PageContext& ctx, const std::string& requested, std::size_t line, std::size_t col);

}  // namespace app
