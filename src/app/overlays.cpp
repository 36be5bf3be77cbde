// The layers that float over the window: menu bar and dropdowns, the context
// menu, the modal dialog, the diagnostic peek, the hover popup and the
// tooltip; the widgets paint themselves, placed and themed from here.
#include "app/app.h"
#include "app/render.h"
#include "config/theme.h"

namespace app::render {

Result<void> paintMenuBar(App& app, float W) { return app.menu_bar.render(*app.canvas, W); }

Result<void> paintContextMenu(App& app, float W, float H) { return app.context_menu.render(*app.canvas, W, H); }

Result<void> paintDialog(App& app, float W, float H) { return app.dialog.paint(*app.canvas, W, H, config::activeTheme()); }

Result<void> paintDiagnosticPeek(App& app, float W, float H) {
  return app.code_editor->diag_peek.paint(*app.canvas, W, H, config::activeTheme());
}

Result<void> paintHoverPopup(App& app, float W, float H) {
  return app.hover_popup.paint(*app.canvas, W, H, config::activeTheme());
}

Result<void> paintTooltip(App& app, float W, float H) {
  const platform::Size size{static_cast<int>(W), static_cast<int>(H)};
  return app.tooltip.render(*app.canvas, size);
}

}  // namespace app::render
