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
// A view is reached through `PanelPageView`, a small interface of paint,
// key, text, press, motion, wheel, tooltip and right-click menu that adapts
// a ui view to the application (the adapters sit beside the rows in
// panel_table.cpp). An adapter keeps no state: each method is handed the
// application. Adding a page: its view in ui/, its adapter and one row in
// panel_table.cpp, and its value in its side's enum (app/action_context.h).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/action_context.h"
#include "app/panel_layout.h"
#include "config/theme.h"
#include "input/actions.h"
#include "platform/event.h"
#include "rendering/canvas.h"
#include "ui/activity_bar.h"
#include "ui/tooltip.h"
#include "ui/views/view_area.h"
#include "utils/result.h"

namespace app {

class App;

// The view behind a page. Every method but `paint` and `contentHeight` does
// nothing by default. `area` is the panel's view area.
class PanelPageView {
 public:
  using Tip = std::pair<ui::TooltipAnchor, ui::Tooltip::Placement>;

  // Paints the page clipped to the panel (its scrollbar too, where it has one).
  virtual Result<void> paint(App& app, rendering::Canvas& canvas, const ui::ViewArea& area,
                             const config::Theme& theme) const = 0;
  // The height of the page's content, for its scrollbar and the wheel.
  virtual float contentHeight(App& app) const = 0;
  // The strip above the content the scrollbar leaves out (a search field).
  virtual float scrollbarHeader(const ui::Panel& panel) const noexcept {
    (void)panel;
    return 0.0f;
  }
  // A key pressed with the page focused; `mods` are the press's binding
  // modifiers (vim's Control chords in the editor).
  virtual void key(App& app, const platform::Event& e, input::Modifiers mods) const {
    (void)app, (void)e, (void)mods;
  }
  // Text typed with the page focused.
  virtual void text(App& app, std::string_view text) const { (void)app, (void)text; }
  // A press inside the panel, off its scrollbar.
  virtual void press(App& app, const ui::ViewArea& area, const platform::Event& e) const {
    (void)app, (void)area, (void)e;
  }
  // A press inside `panel`, the page's panel: its scrollbar, else `press`.
  virtual void pressPanel(App& app, ui::Panel& panel, const platform::Event& e) const;
  // The pointer moved (anywhere in the window).
  virtual void motion(App& app, const ui::ViewArea& area, const platform::Event& e) const {
    (void)app, (void)area, (void)e;
  }
  // The pointer moved, for `panel`, the page's panel: the thumb held on its
  // scrollbar follows, then `motion` while the page is drawn (`live`).
  virtual void followPointer(App& app, ui::Panel& panel, bool live, const platform::Event& e) const;
  // A wheel turn over the panel; true when the view took it (else it scrolls
  // the panel).
  virtual bool wheel(App& app, const ui::ViewArea& area, const platform::Event& e) const {
    (void)app, (void)area, (void)e;
    return false;
  }
  // A wheel turn over `panel`, the page's panel: `wheel`, else three lines
  // of the interface font a notch.
  virtual void wheelPanel(App& app, ui::Panel& panel, const platform::Event& e) const;
  // The tooltip of the control under the pointer, which `motion` has marked
  // hovered, with where it goes.
  virtual std::optional<Tip> tooltip(App& app, const ui::Panel& panel, float x, float y) const {
    (void)app, (void)panel, (void)x, (void)y;
    return std::nullopt;
  }
  // A right-button press in the panel: the page opens its context menu, where
  // it has one.
  virtual void rightClick(App& app, const ui::Panel& panel, float x, float y) const {
    (void)app, (void)panel, (void)x, (void)y;
  }

 protected:
  ~PanelPageView() = default;
};

struct PanelRow {
  PanelId side;        // PanelId::sidebar or PanelId::right
  std::uint8_t view;   // the page's SidebarView or RightPanelView
  std::string_view workspace_name;  // its name in workspace.json
  ui::ActivityBar::Item item;       // its button on its side's activity bar
  std::string_view title;           // what a toggle's label calls it
  std::optional<input::AppAction> toggle;  // shows or hides it (not every page has one)
  input::AppAction focus;                  // shows it with the keyboard
  const PanelPageView* page;

  // The page of a side panel this row is.
  constexpr bool is(SidebarView v) const noexcept {
    return side == PanelId::sidebar && view == static_cast<std::uint8_t>(v);
  }
  constexpr bool is(RightPanelView v) const noexcept {
    return side == PanelId::right && view == static_cast<std::uint8_t>(v);
  }
  SidebarView sidebarView() const noexcept { return static_cast<SidebarView>(view); }
  RightPanelView rightView() const noexcept { return static_cast<RightPanelView>(view); }
};

namespace panel_table {

// Every row: the sidebar's pages, then the right panel's, each in the order
// of its activity bar.
std::span<const PanelRow> rows() noexcept;

// The row of a page.
const PanelRow& rowOf(SidebarView view) noexcept;
const PanelRow& rowOf(RightPanelView view) noexcept;
// The row of the page a side panel shows now (`side` is the sidebar or the
// right panel).
const PanelRow& shown(const PanelLayout& panels, PanelId side) noexcept;
// The page a panel shows now: a side panel's row's, or the editor panel's.
const PanelPageView& page(const PanelLayout& panels, PanelId panel) noexcept;
// Every panel, in the order the pointer's motion reaches them.
inline constexpr std::array<PanelId, 3> kPanels = {PanelId::editor, PanelId::right, PanelId::sidebar};
// Whether a panel's page is drawn and follows the pointer: the editor panel
// always, the right panel while shown and at least a point wide, the sidebar
// while at least a point wide (also as it slides out).
bool pageLive(const PanelLayout& panels, PanelId panel) noexcept;
// The row whose toggle action `action` is; none for other actions.
const PanelRow* rowOfToggle(input::AppAction action) noexcept;
// The row of an activity-bar item; none for the gear.
const PanelRow* rowOfItem(ui::ActivityBar::Item item) noexcept;
// The row named `name` in workspace.json, on `side`; none for an unknown name.
const PanelRow* rowNamed(PanelId side, std::string_view name) noexcept;

}  // namespace panel_table

// Opens a project file a page asked for (a search match, a state or graph
// node) with the cursor on `line` (1-based; 0 counts as 1) and `col`, the
// line centred in the editor. A path outside the project is not opened.
void openRequested(App& app, const std::string& requested, std::size_t line, std::size_t col);

}  // namespace app
