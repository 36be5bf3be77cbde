#include <gtest/gtest.h>

#include <set>
#include <string_view>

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
    const Command command = appActionToVimCommand(action);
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

}  // namespace
