// The application actions a key binding can trigger: the rows of the command
// table (input/commands.h) that carry a `bindable` column, in the order of
// those rows (the binding table has one row per action, in this order). The
// table gives each its snake_case name (settings.json, ":action"), its label
// (its command's), who runs it, its Hotkeys group and row; the command is
// what the action makes pending for the shell's next frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "input/commands.h"

namespace input {

#define MIRVEL_APP_ACTION_ENUM_none
#define MIRVEL_APP_ACTION_ENUM_bindable(action, runner, group, row, scope, insert) action,
enum class AppAction : std::uint8_t {
#define MIRVEL_APP_ACTION_ENUM(name, code, needs, label, handler, binding) MIRVEL_APP_ACTION_ENUM_##binding
  MIRVEL_COMMAND_TABLE(MIRVEL_APP_ACTION_ENUM)
#undef MIRVEL_APP_ACTION_ENUM
};
#undef MIRVEL_APP_ACTION_ENUM_none
#undef MIRVEL_APP_ACTION_ENUM_bindable

namespace detail {
// The command table's bindable rows, in table order: one per action.
constexpr auto bindableRows() noexcept {
  constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (const CommandInfo& row : kCommands) n += row.binding.action.empty() ? 0 : 1;
    return n;
  }();
  std::array<const CommandInfo*, count> rows{};
  std::size_t at = 0;
  for (const CommandInfo& row : kCommands) {
    if (!row.binding.action.empty()) rows[at++] = &row;
  }
  return rows;
}
inline constexpr auto kActionRows = bindableRows();
}  // namespace detail

inline constexpr std::size_t kAppActionCount = detail::kActionRows.size();
static_assert(kAppActionCount == 70);

// The action's row of the command table; a number past the last action
// gives the first.
constexpr const CommandInfo& actionRow(AppAction action) noexcept {
  const auto i = static_cast<std::size_t>(action);
  return *detail::kActionRows[i < kAppActionCount ? i : 0];
}

// Whether the action is one of the editor's own keys: the shell's chord
// lookup leaves their keys to the focused editor, which runs them after
// its find bar, completion popup and vim layers had their say.
constexpr bool isEditorKeyAction(AppAction action) noexcept {
  return actionRow(action).binding.runner == ActionRunner::editor;
}

// Where the action's key applies (its scope column).
constexpr ActionScope actionScope(AppAction action) noexcept { return actionRow(action).binding.scope; }

// Whether a keymap file's INSERT mapping may run the action.
constexpr bool allowedInInsertMapping(AppAction action) noexcept {
  return actionRow(action).binding.insert == InsertMapping::allowed;
}

// The action's group on the Hotkeys page (`unlisted` when it is not there).
constexpr ActionGroup actionGroupOf(AppAction action) noexcept { return actionRow(action).binding.group; }

// The label shown in the palette, the shortcut helper and the settings.
constexpr std::string_view labelForAppAction(AppAction action) noexcept { return actionRow(action).label; }
// The action's snake_case name, as used by settings.json and ":action".
constexpr std::string_view appActionName(AppAction action) noexcept { return actionRow(action).binding.action; }
// The action with exactly this name (case-sensitive); none otherwise.
std::optional<AppAction> appActionFromName(std::string_view name);

// The command that carries the action out; every action's is a pending one.
constexpr Command commandForAction(AppAction action) noexcept { return actionRow(action).command; }

namespace detail {
constexpr std::size_t hotkeyGroupSize(ActionGroup group) noexcept {
  std::size_t n = 0;
  for (const CommandInfo* row : kActionRows) n += row->binding.group == group ? 1 : 0;
  return n;
}
}  // namespace detail

// The actions of one Hotkeys group in the order of their rows on the page.
template <ActionGroup G>
constexpr auto hotkeyGroupActions() noexcept {
  std::array<AppAction, detail::hotkeyGroupSize(G)> out{};
  for (std::size_t i = 0; i < kAppActionCount; ++i) {
    const Binding& b = detail::kActionRows[i]->binding;
    if (b.group == G) out[b.row] = static_cast<AppAction>(i);
  }
  return out;
}

namespace detail {
// Within each listed group the rows number 0, 1, 2... with none used twice.
constexpr bool hotkeyRowsDense() noexcept {
  for (std::size_t g = 0; g < kListedGroupCount; ++g) {
    const auto group = static_cast<ActionGroup>(g);
    const std::size_t size = hotkeyGroupSize(group);
    for (std::size_t row = 0; row < size; ++row) {
      std::size_t holders = 0;
      for (const CommandInfo* info : kActionRows) {
        holders += info->binding.group == group && info->binding.row == row ? 1 : 0;
      }
      if (holders != 1) return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::hotkeyRowsDense(), "two actions share a Hotkeys row, or a group skips one");

}  // namespace input
