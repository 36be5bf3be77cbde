// What the command palette reads of the application: the project root, the
// live key bindings and the panel toggles' labels (from the panels' state).
#pragma once

#include <string>
#include <string_view>

#include "ui/views/command_palette.h"

namespace app {

class PanelLayout;
class ProjectModel;

class PaletteBridge final : public ui::PaletteHost {
 public:
  PaletteBridge(const ProjectModel& project, const PanelLayout& panels) : project_(project), panels_(panels) {}
  std::string_view projectRoot() const override;
  const input::BindingTable& bindings() const override;
  std::string toggleLabel(input::AppAction action) const override;

 private:
  const ProjectModel& project_;
  const PanelLayout& panels_;
};

}  // namespace app
