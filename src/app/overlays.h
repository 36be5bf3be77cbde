// What floats over the window and the dialog: the layers that take every
// event while open (the settings dialog, the tour, the command palette, the
// modal dialog with the record of the question it asks and the answer the
// next update takes), the menus, the tooltip, the hover popup, the shortcut
// helper, and the notices that wait for the dialog to be free. They are held
// together because they are asked together: which one is on top, whether one
// hides the helper or stops chord lookup, where a question may be asked.
#pragma once

#include "app/dialog_answers.h"
#include "app/hover_popup.h"
#include "app/layer_hosts.h"
#include "app/notices.h"
#include "dialogs/active_dialog.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/tooltip.h"
#include "ui/views/command_palette.h"
#include "ui/views/settings_dialog.h"
#include "ui/views/shortcut_helper.h"
#include "ui/views/tour_overlay.h"

namespace app {

struct Overlays {
  ui::SettingsDialog settings_dialog;
  ui::TourState tour;  // the guided tour (active flag, step, hover)
  ui::CommandPalette command_palette;
  ui::ShortcutHelper shortcut_helper;
  ui::MenuBar menu_bar;
  ui::ContextMenu context_menu;
  ui::Tooltip tooltip;
  HoverPopup hover_popup;
  ui::Dialog dialog;
  dialogs::ActiveDialog active_dialog;  // the question the dialog asks
  DialogResult dialog_result;           // the answer, until the next update takes it
  // What could not be done, told in the dialog at once or once it is free.
  Notices notices{dialog, active_dialog, dialog_result};
  // The modal layers with the menus, in their one order: which is on top.
  ModalLayers modal{{settings_dialog, tour, command_palette, dialog, context_menu, menu_bar}};

  Overlays() = default;
  Overlays(const Overlays&) = delete;
  Overlays& operator=(const Overlays&) = delete;
};

}  // namespace app
