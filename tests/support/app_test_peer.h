// What tests reach of the application's private hand-over slots, which only
// its own files touch in the program: a test plants the state a background
// hand-over would have left.
#pragma once

#include <optional>

#include "app/app.h"

namespace app {

struct AppTestPeer {
  // The release the update question is about (the checker's hand-over).
  static std::optional<updates::UpdateAvailable>& offeredUpdate(App& app) noexcept { return app.offered_update; }
};

}  // namespace app
