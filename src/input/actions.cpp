/*
 * Looks an action up by scanning the action rows for its name, and stops the build if a bindable
 * row has a code of 128 or more.
 */
#include "input/actions.h"

#include <algorithm>

namespace input {

namespace {

constexpr bool everyActionIsPending() noexcept {
  for (std::size_t i = 0; i < kAppActionCount; ++i) {
    if (!isPendingCommand(commandForAction(static_cast<AppAction>(i)))) return false;
  }
  return true;
}
static_assert(everyActionIsPending(), "a key chord's command waits for the next frame");

// Now 26, from add_cursor_next_occurrence; names longer than this skip the scan below.
constexpr std::size_t kLongestName = [] {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < kAppActionCount; ++i) {
    longest = std::max(longest, appActionName(static_cast<AppAction>(i)).size());
  }
  return longest;
}();

}  // namespace

std::optional<AppAction> appActionFromName(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return std::nullopt;
  for (std::size_t i = 0; i < kAppActionCount; ++i) {
    // The row index doubles as the enum value because both follow table order.
    if (appActionName(static_cast<AppAction>(i)) == name) return static_cast<AppAction>(i);
  }
  return std::nullopt;
}

}  // namespace input
