// The menu bar, a context menu and a dialog drawn through OpenGL. With
// MIRVEL_WRITE_REFERENCE set the frame is written to tests/ui/reference-menus.png.
#include "config/theme.h"
#include "gl_reference.h"
#include "ui/dialog.h"
#include "ui/menu.h"

namespace {

class GlMenus : public widgettest::GlReference {};

TEST_F(GlMenus, ReferenceScene) {
  auto& r = *renderer;
  const auto& theme = config::activeTheme();
  r.setClearColor(theme.bg);

  ui::MenuBar bar;
  bar.open_menu = 0;
  bar.hovered = 4;  // "Save"
  ASSERT_TRUE(bar.paint(r, {0, 0, kWidth, kHeight}, config::activeTheme()));

  ui::ContextMenu context;
  context.openEditorMenu(std::string_view("Mara"), false, 600, 90);
  context.hovered = 8;  // "Create Actor"
  ASSERT_TRUE(context.paint(r, {0, 0, kWidth, kHeight}, config::activeTheme()));

  ui::Dialog dialog;
  dialog.layout = ui::Dialog::Layout::message;
  dialog.title = "This file has unsaved changes.";
  dialog.buttons = {ui::DialogButton::save, ui::DialogButton::close_without_saving, ui::DialogButton::cancel};
  dialog.hovered_button = ui::DialogButton::cancel;
  const ui::Rect rect = dialog.rect(r, {0, 0, kWidth, 900});  // placed lower than centre, clear of the menus
  ASSERT_TRUE(ui::drawDialogChrome(r, rect, config::activeTheme()));
  ASSERT_TRUE(r.drawText(rendering::FontSlot::ui, dialog.title, theme.menu_bar.text, rect.x + 32, rect.y + 32));
  ASSERT_TRUE(dialog.renderButtons(r, rect.x, rect.width, dialog.buttonRowTop(r, rect.y)));
  finish("tests/ui/reference-menus.png");

  // Spot checks: the bar, the open title cell, the dropdown body and the dialog body.
  EXPECT_TRUE(pixelIs(kWidth - 5, 10, theme.menu_bar.bg));
  EXPECT_FALSE(pixelIs(3, 3, theme.menu_bar.bg));  // the open title cell
  const ui::Rect drop = ui::MenuBar::dropdownRect(0, r);
  EXPECT_TRUE(pixelIs(static_cast<int>(drop.x + drop.width - 6), static_cast<int>(drop.y + drop.height - 8),
                      theme.controls.bg));
  EXPECT_TRUE(pixelIs(static_cast<int>(rect.x + 12), static_cast<int>(rect.y + 20), theme.menu_bar.bg));
}

}  // namespace
