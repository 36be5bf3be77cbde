// What the command palette reads of the application: the project root, the
// live key bindings and the panel toggles' labels.
#pragma once

#include <string>
#include <string_view>

#include "ui/views/command_palette.h"

namespace app {

class App;

class PaletteBridge final : public ui::PaletteHost {
 public:
  explicit PaletteBridge(const App& app) : app_(app) {}
  std::string_view projectRoot() const override;
  const input::BindingTable& bindings() const override;
  std::string toggleLabel(input::AppAction action) const override;

 private:
  const App& app_;
};

}  // namespace app
