#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string_view>
#include <vector>

#include "input/actions.h"
#include "input/commands.h"

namespace {

using namespace input;

// Each row is found again by its code, no code or name is used twice, and a
// number that names no row finds nothing.
TEST(CommandTable, EveryCodeNamesExactlyOneRow) {
  std::set<int> codes;
  std::set<std::string_view> names;
  for (const CommandInfo& row : kCommands) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(codes.insert(codeOf(row.command)).second);
    EXPECT_TRUE(names.insert(row.name).second);
    EXPECT_EQ(findCommand(row.command), &row);
    EXPECT_EQ(commandFromCode(codeOf(row.command)), row.command);
    EXPECT_FALSE(row.label.empty());
  }
  for (int code = 0; code < 256; ++code) {
    if (codes.contains(code)) continue;
    const auto command = static_cast<Command>(code);
    EXPECT_EQ(findCommand(command), nullptr) << code;
    EXPECT_EQ(commandFromCode(static_cast<std::uint8_t>(code)), std::nullopt) << code;
    EXPECT_TRUE(commandLabel(command).empty()) << code;
    EXPECT_FALSE(needsActiveTab(command)) << code;
  }
  // The pending slot holds seven bits: 0 to 80 are pending codes, the rest
  // run only at once.
  for (int code = 0; code <= 80; ++code) EXPECT_TRUE(codes.contains(code)) << code;
  for (int code = 81; code < kFirstImmediateCode; ++code) EXPECT_FALSE(codes.contains(code)) << code;
}

// Every bindable action resolves to a row of its own that may wait in the
// pending slot, and shows that row's label.
TEST(CommandTable, EveryActionResolvesToItsOwnPendingCommand) {
  std::set<Command> used;
  for (std::size_t i = 0; i < kAppActionCount; ++i) {
    const auto action = static_cast<AppAction>(i);
    SCOPED_TRACE(appActionName(action));
    const Command command = commandForAction(action);
    ASSERT_NE(findCommand(command), nullptr);
    EXPECT_TRUE(isPendingCommand(command));
    EXPECT_TRUE(used.insert(command).second);
    EXPECT_EQ(labelForAppAction(action), commandLabel(command));
  }
  // The commands no action gives: those of the ex line and of vim's keys.
  for (const Command command :
       {Command::closeActiveTab, Command::saveAndCloseTab, Command::forceCloseTab, Command::revealCursorLine,
        Command::redo, Command::openKeymapFile, Command::nextMatch, Command::prevMatch,
        Command::closeAllUnlessModified, Command::forceCloseAllTabs, Command::showRegisters}) {
    EXPECT_FALSE(used.contains(command)) << commandLabel(command);
  }
}


// The Hotkeys page reads its groups and their order from the table's binding
// column; the actions it leaves out are the five marked so, not ones a
// forgotten row would drop.
TEST(CommandTable, HotkeyGroupsListEveryActionButTheFiveLeftOut) {
  using A = AppAction;
  using G = ActionGroup;
  const auto same = [](auto actual, std::initializer_list<A> expected) {
    return std::vector<A>(actual.begin(), actual.end()) == std::vector<A>(expected);
  };
  EXPECT_TRUE(same(hotkeyGroupActions<G::file>(),
                   {A::save, A::save_all, A::open_file, A::close_tab, A::close_all_tabs, A::quit_app}));
  EXPECT_TRUE(same(hotkeyGroupActions<G::edit>(),
                   {A::find, A::find_in_files, A::replace, A::select_all, A::toggle_comment, A::format,
                    A::duplicate_line, A::move_line_up, A::move_line_down, A::toggle_bookmark,
                    A::clear_all_bookmarks, A::show_bookmarks, A::delete_forward}));
  EXPECT_TRUE(same(hotkeyGroupActions<G::navigate>(),
                   {A::goto_definition, A::find_references, A::rename_symbol,  A::goto_line,
                    A::command_palette, A::settings,        A::next_diagnostic, A::prev_diagnostic,
                    A::show_diag_peek,  A::nav_back,        A::nav_forward,     A::half_page_down,
                    A::half_page_up,    A::fold,            A::unfold,          A::next_tab,
                    A::prev_tab,        A::cycle_theme,     A::play_from_cursor, A::next_bookmark,
                    A::prev_bookmark,   A::line_start,      A::line_end,        A::page_up,
                    A::page_down,       A::file_start,      A::file_end}));
  EXPECT_TRUE(same(hotkeyGroupActions<G::panels>(),
                   {A::toggle_files_panel, A::toggle_actors_panel, A::toggle_locations_panel,
                    A::toggle_search_panel, A::toggle_story_panel, A::toggle_test_panel, A::toggle_locale_panel}));
  EXPECT_TRUE(same(hotkeyGroupActions<G::focus>(),
                   {A::focus_files_panel, A::focus_actors_panel, A::focus_locations_panel, A::focus_search_panel,
                    A::focus_story_panel, A::focus_test_panel, A::focus_state_panel, A::focus_flow_graph_panel,
                    A::focus_locale_panel}));
  EXPECT_TRUE(same(hotkeyGroupActions<G::story>(), {A::story_rewind, A::story_fast_forward, A::story_restart}));

  std::set<A> unlisted;
  std::set<A> editorKeys;
  for (std::size_t i = 0; i < kAppActionCount; ++i) {
    const auto action = static_cast<A>(i);
    if (actionGroupOf(action) == G::unlisted) unlisted.insert(action);
    if (isEditorKeyAction(action)) editorKeys.insert(action);
  }
  EXPECT_EQ(unlisted, (std::set<A>{A::add_cursor_next_occurrence, A::add_cursor_above, A::add_cursor_below,
                                   A::reveal_log, A::check_for_updates}));
  EXPECT_EQ(editorKeys, (std::set<A>{A::line_start, A::line_end, A::page_up, A::page_down, A::delete_forward,
                                     A::file_start, A::file_end}));
}

// Only the rows with a binding column are actions, each under the name its
// row gives (the names stored bindings use), and those names never clash
// with a command that has none.
TEST(CommandTable, ActionsAreTheBindableRowsInTableOrder) {
  std::size_t next = 0;
  for (const CommandInfo& row : kCommands) {
    if (row.binding.action.empty()) continue;
    SCOPED_TRACE(row.name);
    ASSERT_LT(next, kAppActionCount);
    const auto action = static_cast<AppAction>(next++);
    EXPECT_EQ(commandForAction(action), row.command);
    EXPECT_EQ(appActionName(action), row.binding.action);
    EXPECT_EQ(labelForAppAction(action), row.label);
  }
  EXPECT_EQ(next, kAppActionCount);
  EXPECT_EQ(appActionName(AppAction::save), "save");
  EXPECT_EQ(commandForAction(AppAction::save), Command::saveActiveTab);
  EXPECT_EQ(appActionName(AppAction::quit_app), "quit_app");
  EXPECT_EQ(commandForAction(AppAction::quit_app), Command::quit);
}

}  // namespace
