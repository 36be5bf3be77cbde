#include "input/actions.h"

#include <array>

namespace input {

namespace {

constexpr std::array<std::string_view, kAppActionCount> kNames = {
#define MIRVEL_APP_ACTION_NAME(name, command) #name,
    MIRVEL_APP_ACTIONS(MIRVEL_APP_ACTION_NAME)
#undef MIRVEL_APP_ACTION_NAME
};

constexpr bool everyActionIsPending() noexcept {
  for (std::size_t i = 0; i < kAppActionCount; ++i) {
    if (!isPendingCommand(appActionToVimCommand(static_cast<AppAction>(i)))) return false;
  }
  return true;
}
static_assert(everyActionIsPending(), "a key chord's command waits for the next frame");

AppAction valid(AppAction action) noexcept {
  return static_cast<std::size_t>(action) < kAppActionCount ? action : AppAction{};
}

}  // namespace

std::string_view appActionName(AppAction action) { return kNames[static_cast<std::size_t>(valid(action))]; }

std::string_view labelForAppAction(AppAction action) { return commandLabel(appActionToVimCommand(valid(action))); }

std::optional<AppAction> appActionFromName(std::string_view name) {
  if (name.size() < 4 || name.size() > 26) return std::nullopt;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<AppAction>(i);
  }
  return std::nullopt;
}

}  // namespace input
