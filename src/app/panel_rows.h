// The pages the side panels show, as rows of one table: the sidebar's Files,
// Actors, Locations and Search, the right panel's Story, Test, State, Flow
// Graph and Locale. A row gives a page its side and view number, its name in
// workspace.json, its activity-bar item, its toggle and focus actions and its
// title: the vocabulary the parts that save the workspace, name a toggle or
// route a press share. The views behind the rows are reached through
// app/panel_table.h, whose adapters sit above every part.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/action_context.h"
#include "app/panel_layout.h"
#include "input/actions.h"
#include "ui/activity_bar.h"

namespace app {

struct PanelRow {
  PanelId side;        // PanelId::sidebar or PanelId::right
  std::uint8_t view;   // the page's SidebarView or RightPanelView
  std::string_view workspace_name;  // its name in workspace.json
  ui::ActivityBar::Item item;       // its button on its side's activity bar
  std::string_view title;           // what a toggle's label calls it
  std::optional<input::AppAction> toggle;  // shows or hides it (not every page has one)
  input::AppAction focus;                  // shows it with the keyboard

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

// How many rows the table has.
inline constexpr std::size_t kRowCount = 9;

// Every row: the sidebar's pages, then the right panel's, each in the order
// of its activity bar.
std::span<const PanelRow> rows() noexcept;

// The row of a page.
const PanelRow& rowOf(SidebarView view) noexcept;
const PanelRow& rowOf(RightPanelView view) noexcept;
// The row of the page a side panel shows now (`side` is the sidebar or the
// right panel).
const PanelRow& shown(const PanelLayout& panels, PanelId side) noexcept;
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

// What the rows mean for an action: the "Open …"/"Close …" label of the
// seven panel toggles, read from the panels' visibility and views.
namespace action_context {

// True for `toggle_files_panel` to `toggle_locale_panel`.
bool isPanelToggle(input::AppAction action) noexcept;

// Whether the panel a toggle controls is showing now: its side is visible
// and shows that view. False for every other action.
bool panelShowing(const PanelState& panels, input::AppAction action) noexcept;

// "Close " while the toggle's panel is showing, else "Open ", followed by
// the panel's name ("Files", "Actors", "Locations", "Search", "Story",
// "Test", "Locale"). Any other action keeps its fixed label.
std::string dynamicLabel(const PanelState& panels, input::AppAction action);

}  // namespace action_context

}  // namespace app
