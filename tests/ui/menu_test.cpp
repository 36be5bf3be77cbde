/*
 * Checks the rows, geometry, mouse handling and painting of the menu bar's dropdowns and of the
 * context menu. The table tests read the static item lists directly. The fixture tests compute
 * points from measured text, feed presses and moves there, and look at the open and hovered state
 * left behind. A press answers with a MenuPress: the command to run, if any, and a flag that is
 * true when the press was not consumed. Painting is checked through the order and fields of the
 * recorded shapes.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "config/theme.h"
#include "ui/menu.h"
#include "widget_fixture.h"

namespace {

using rendering::SpriteMode;
using ui::ContextMenu;
using ui::MenuBar;
using ui::MenuItem;
using ui::MenuPress;

// Holds every point the bar tests press or hover with it, so the window's edge plays no part in
// those results.
constexpr ui::Rect kWindow{0, 0, 1280, 800};

// Flattens a table to one line per item, so a single comparison covers labels, hints, order and
// separator positions. The " | " appears only before a hint: "Save | Ctrl + S", but plain "Close
// Project".
std::string snapshot(std::span<const MenuItem> items) {
  std::ostringstream out;
  for (const auto& i : items) {
    if (i.separator) {
      out << "---\n";
    } else {
      out << i.label << (i.hint.empty() ? "" : " | ") << i.hint << "\n";
    }
  }
  return out.str();
}

TEST(MenuTables, LabelsAndHints) {
  EXPECT_EQ(snapshot(MenuBar::file_items),
            "New Project | Ctrl + Shift + N\nOpen Project | Ctrl + Shift + O\nClose Project\n---\n"
            "Save | Ctrl + S\nSave All | Ctrl + Shift + S\n---\nQuit | Ctrl + Shift + Q\n");
  EXPECT_EQ(snapshot(MenuBar::edit_items),
            "Undo | Ctrl + Z\nRedo | Ctrl + Shift + Z\n---\nCut | Ctrl + X\nCopy | Ctrl + C\nPaste | Ctrl + V\n---\n"
            "Select All | Ctrl + A\n---\nFind | Ctrl + F\nReplace | Ctrl + R\nFind in Files | Ctrl + Shift + F\n---\n"
            "Go to Line | Ctrl + G\n---\nGo to Definition | F12\nFind References | Shift + F12\nRename Symbol | F2\n"
            "---\nSettings | Ctrl + ,\n");
  EXPECT_EQ(snapshot(MenuBar::help_items),
            "Take a Tour\n---\nQorl Syntax\nThemes\n---\nCheck for Updates\nReveal Log File\n---\nAbout\n");
  EXPECT_EQ(snapshot(ContextMenu::file_items),
            "New File\nNew Folder\n---\nRename\nDuplicate\nDelete\n---\nCopy Relative Path\nCopy Absolute Path\n---\n"
            "Reveal in File Manager\n");
  EXPECT_EQ(snapshot(ContextMenu::tab_items),
            "Close\nClose Others\nClose to Left\nClose to Right\n---\nCopy Relative Path\nCopy Absolute Path\n");
  EXPECT_EQ(snapshot(ContextMenu::gutter_items),
            "Toggle Bookmark | Super + M\nShow All Bookmarks | Super + Shift + M\n---\nNext Bookmark | F3\n"
            "Previous Bookmark | Shift + F3\n---\nClear All Bookmarks\n");
}

// Every row names a command of the command table, no separator does, and no
// two rows name the same command (a press is identified by its command).
TEST(MenuTables, ActionsAndSeparators) {
  std::set<input::Command> seen;
  std::size_t rows = 0;
  for (const auto table : {std::span<const MenuItem>(MenuBar::file_items), std::span<const MenuItem>(MenuBar::edit_items),
                           std::span<const MenuItem>(MenuBar::help_items), std::span<const MenuItem>(ContextMenu::file_items),
                           std::span<const MenuItem>(ContextMenu::tab_items),
                           std::span<const MenuItem>(ContextMenu::gutter_items)}) {
    for (const auto& i : table) {
      // A separator has no action and a row has one; the lookup and the set below dereference the
      // action on the strength of this.
      EXPECT_EQ(i.separator, !i.action.has_value()) << i.label;
      if (!i.separator) {
        EXPECT_NE(input::findCommand(*i.action), nullptr) << i.label;  // a row of the command table
        seen.insert(*i.action);
        ++rows;
      }
    }
  }
  // The tables hold 6 + 14 + 6 + 8 + 6 + 5 = 45 rows. Equal totals for rows and distinct commands
  // rule out duplicates, so the two copy-path rows in the file menu need other commands than those
  // in the tab menu. Adding a row means raising both numbers.
  EXPECT_EQ(rows, 45u);
  EXPECT_EQ(seen.size(), 45u);
  // Indices count separators too: Save is item 4 because the separator after Close Project is item
  // 3.
  EXPECT_EQ(MenuBar::file_items[4].action, input::Command::saveActiveTab);
  EXPECT_EQ(ContextMenu::file_items[10].action, input::Command::revealInFileManager);
}

class Menus : public widgettest::WidgetTest {
 protected:
  // Goes through the canvas because a title's cell is as wide as its measured text plus padding.
  float titleCentre(std::size_t i) {
    const auto cell = MenuBar::titleCell(*canvas, i);
    return cell.x + cell.width / 2;
  }
  // The y of the middle of row `row` of a dropdown at top y.
  float rowMiddle(std::span<const MenuItem> items, float top, std::size_t row) {
    // Restates the dropdown layout: 2 points above the first item, 9 for a separator, a line
    // height plus 4 for a row. Save, item 4 of the File menu, therefore starts at top + 2 + 3 *
    // (lineHeight() + 4) + 9. A change to the widget's row heights has to be made here as well.
    float y = top + 2;
    for (std::size_t i = 0; i < row; ++i) y += items[i].separator ? 9 : lineHeight() + 4;
    return y + (items[row].separator ? 4.5f : (lineHeight() + 4) / 2);
  }
};

TEST_F(Menus, TitleCellsAndDropdownSize) {
  // A title cell is its text plus 24 points. Cells are half-open: the point at fileW already
  // belongs to Edit, and y 36 is the first below the strip.
  const float fileW = width("File") + 24;
  EXPECT_EQ(MenuBar::hitTestBar(*canvas, 0, 0), 0u);
  EXPECT_EQ(MenuBar::hitTestBar(*canvas, fileW - 0.1f, 35.9f), 0u);
  EXPECT_EQ(MenuBar::hitTestBar(*canvas, fileW, 10), 1u);
  EXPECT_FALSE(MenuBar::hitTestBar(*canvas, 10, 36));
  // Past the last title the strip is empty, so no menu is hit.
  EXPECT_FALSE(MenuBar::hitTestBar(*canvas, 900, 10));

  float widest = 0;
  for (const auto& i : MenuBar::edit_items) {
    // A hint adds its own width and a gap of 32; a row without one needs just its label.
    // Separators don't affect the width.
    if (!i.separator) widest = std::max(widest, width(i.label) + (i.hint.empty() ? 0 : width(i.hint) + 32));
  }
  const auto r = MenuBar::dropdownRect(1, *canvas);
  EXPECT_FLOAT_EQ(r.x, fileW);
  EXPECT_EQ(r.y, 36.0f);
  EXPECT_FLOAT_EQ(r.width, widest + 32);
  // The 14 rows and 6 separators of Edit, with 2 points above them and 4 below.
  EXPECT_FLOAT_EQ(r.height, 2 + 14 * (lineHeight() + 4) + 6 * 9 + 4);
  // An empty table leaves the padding alone: 32 wide and 2 + 4 = 6 high.
  EXPECT_EQ(ui::menu::dropdownSize(*canvas, {}), (ui::Rect{0, 0, 32, 6}));
}

TEST_F(Menus, BarOpensClosesSwitchesAndPassesThrough) {
  MenuBar bar;
  EXPECT_EQ(bar.handleMouseDown(kWindow, *canvas, 500, 300), (MenuPress{std::nullopt, true}));  // none open: not consumed
  // An empty MenuPress means consumed with nothing to run, which is how opening and closing a menu
  // both answer. The y of 18 is the middle of the 36-point strip.
  EXPECT_EQ(bar.handleMouseDown(kWindow, *canvas, titleCentre(0), 18), MenuPress{});
  EXPECT_EQ(bar.open_menu, 0u);
  bar.handleMouseMove(kWindow, *canvas, titleCentre(1), 18);  // hovering Edit switches
  EXPECT_EQ(bar.open_menu, 1u);
  EXPECT_EQ(bar.handleMouseDown(kWindow, *canvas, titleCentre(1), 18), MenuPress{});  // its own title closes it
  EXPECT_FALSE(bar.open_menu);
  bar.handleMouseMove(kWindow, *canvas, titleCentre(2), 18);  // nothing opens on hover alone
  EXPECT_FALSE(bar.open_menu);

  // Hover and press rows of File.
  ASSERT_EQ(bar.handleMouseDown(kWindow, *canvas, titleCentre(0), 18), MenuPress{});
  // The rectangle depends on the menu's index and the text widths, not on the bar's state, so it
  // serves for each reopening below.
  const auto r = MenuBar::dropdownRect(0, *canvas);
  bar.handleMouseMove(kWindow, *canvas, r.x + 20, rowMiddle(MenuBar::file_items, r.y, 4));
  EXPECT_EQ(bar.hovered, 4u);
  // Moving from a row to a separator has to clear the earlier hover, not leave row 4 lit.
  bar.handleMouseMove(kWindow, *canvas, r.x + 20, rowMiddle(MenuBar::file_items, r.y, 3));  // a separator
  EXPECT_FALSE(bar.hovered);
  EXPECT_EQ(bar.handleMouseDown(kWindow, *canvas, r.x + 20, rowMiddle(MenuBar::file_items, r.y, 3)), MenuPress{});
  EXPECT_FALSE(bar.open_menu);  // a separator press closes and runs nothing

  ASSERT_EQ(bar.handleMouseDown(kWindow, *canvas, titleCentre(0), 18), MenuPress{});
  // Item 7 is Quit. A row press returns its command and closes the menu in the same call.
  EXPECT_EQ(bar.handleMouseDown(kWindow, *canvas, r.x + 20, rowMiddle(MenuBar::file_items, r.y, 7)),
            (MenuPress{input::Command::quit, false}));
  EXPECT_FALSE(bar.open_menu);

  ASSERT_EQ(bar.handleMouseDown(kWindow, *canvas, titleCentre(0), 18), MenuPress{});
  // With a menu open, a press elsewhere is spent on closing it; compare the first press of this
  // test, which passed through because nothing was open.
  EXPECT_EQ(bar.handleMouseDown(kWindow, *canvas, 800, 500), MenuPress{});  // consumed, closes
  EXPECT_FALSE(bar.open_menu);
}

TEST_F(Menus, ContextMenuStaysInsideTheWindow) {
  const ui::Rect window{0, 0, 800, 600};
  ContextMenu menu;
  EXPECT_EQ(menu.handleMouseDown(window, *canvas, 10, 10), (MenuPress{std::nullopt, true}));
  // Opened 10 points from the right edge, the menu slides left until its right side meets 800,
  // while y stays as asked.
  menu.openTable(ContextMenu::tab_items, 790, 100);
  const auto size = ui::menu::dropdownSize(*canvas, ContextMenu::tab_items);
  auto r = menu.dropdownRect(*canvas, window);
  EXPECT_FLOAT_EQ(r.x + r.width, 800);
  EXPECT_EQ(r.y, 100.0f);
  menu.openTable(ContextMenu::tab_items, 100, 590);
  r = menu.dropdownRect(*canvas, window);
  // The same push applies at the bottom: the top ends at 600 minus the menu's height.
  EXPECT_FLOAT_EQ(r.y, 600 - size.height);
  // When the menu can't fit, its top left corner wins, so the first rows stay reachable and the
  // overflow goes right and down.
  r = menu.dropdownRect(*canvas, {0, 0, 50, 40});  // a window smaller than the menu
  EXPECT_EQ(r.x, 0.0f);
  EXPECT_EQ(r.y, 0.0f);

  menu.openTable(ContextMenu::tab_items, 100, 100);
  // Row 1 is Close Others; x 120 is 20 points inside the menu's left side.
  menu.handleMouseMove(window, *canvas, 120, rowMiddle(ContextMenu::tab_items, 100, 1));
  EXPECT_EQ(menu.hovered, 1u);
  EXPECT_EQ(menu.handleMouseDown(window, *canvas, 120, rowMiddle(ContextMenu::tab_items, 100, 1)),
            (MenuPress{input::Command::closeOtherTabs, false}));
  EXPECT_FALSE(menu.open);
  menu.openTable(ContextMenu::tab_items, 100, 100);
  // Item 4 is the separator: the press is consumed and closes the menu without a command.
  EXPECT_EQ(menu.handleMouseDown(window, *canvas, 120, rowMiddle(ContextMenu::tab_items, 100, 4)), MenuPress{});
  EXPECT_FALSE(menu.open);
}

// A press lands on the row painted under it, wherever the window puts the menu.
TEST_F(Menus, ContextMenuTakesPressesWherePainted) {
  struct Case {
    const char* what;
    ui::Rect window;
    float atX, atY;
  };
  const Case cases[] = {
      {"where it was opened", {0, 0, 800, 600}, 100, 100},
      {"pushed back from the right and bottom edges", {0, 0, 800, 600}, 790, 590},
      {"in a window away from the origin", {200, 100, 400, 300}, 590, 390},
      {"not above or left of a window away from the origin", {200, 100, 100, 50}, 150, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Begins a new recording for each case, as the body is looked up by its index among the
    // shapes.
    restart();
    ContextMenu menu;
    menu.openTable(ContextMenu::tab_items, c.atX, c.atY);
    ASSERT_TRUE(menu.paint(*canvas, c.window, config::activeTheme()));
    const auto body = shapes().at(1);  // after the shadow
    const float x = body.x + 20;
    // The press point comes from the painted body, not from the requested position, so painting
    // and hit testing must apply the same shift. In the third case the window ends at x 600 and y
    // 400, which moves the menu away from (590, 390).
    const float y = rowMiddle(ContextMenu::tab_items, body.y, 1);
    EXPECT_GE(body.x, c.window.x);
    EXPECT_GE(body.y, c.window.y);
    menu.handleMouseMove(c.window, *canvas, x, y);
    EXPECT_EQ(menu.hovered, 1u);
    EXPECT_EQ(menu.handleMouseDown(c.window, *canvas, x, y), (MenuPress{input::Command::closeOtherTabs, false}));
  }
}

TEST_F(Menus, BarTakesNoPointOutsideTheWindow) {
  // The window ends exactly where the Edit title begins.
  const ui::Rect narrow{0, 0, width("File") + 24, 600};  // only the File title lies inside
  MenuBar bar;
  EXPECT_EQ(bar.handleMouseDown(narrow, *canvas, titleCentre(1), 18), (MenuPress{std::nullopt, true}));
  EXPECT_FALSE(bar.open_menu);
  ASSERT_EQ(bar.handleMouseDown(narrow, *canvas, titleCentre(0), 18), MenuPress{});
  // File stays open since the pointer is outside the narrow window. The same move in the wide
  // window then switches to Edit, which shows that the window's bounds made the difference.
  bar.handleMouseMove(narrow, *canvas, titleCentre(1), 18);
  EXPECT_EQ(bar.open_menu, 0u);
  bar.handleMouseMove(kWindow, *canvas, titleCentre(1), 18);
  EXPECT_EQ(bar.open_menu, 1u);
}

TEST_F(Menus, EditorMenuRowsAndOwnedContext) {
  ContextMenu menu;
  // Without an actor the menu has 7 items and an empty context. A name adds a separator and an
  // actor row, whose label depends on the flag: "Go to Actor" for true, "Create Actor" for false.
  menu.openEditorMenu(std::nullopt, false, 5, 5);
  EXPECT_EQ(menu.items().size(), 7u);
  EXPECT_TRUE(menu.context.empty());
  std::string actor = "Mara";
  menu.openEditorMenu(actor, true, 5, 5);
  ASSERT_EQ(menu.items().size(), 9u);
  EXPECT_TRUE(menu.items()[7].separator);
  EXPECT_EQ(menu.items()[8].label, "Go to Actor");
  EXPECT_EQ(menu.items()[8].action, input::Command::goToOrCreateActor);
  // The new text has the same length, so a view into the string would now read "XXXX"; the menu
  // has to hold its own copy of the name.
  actor = "XXXX";  // the editor's text changes
  EXPECT_EQ(menu.context, "Mara");
  menu.openEditorMenu(std::string_view("Oskar"), false, 5, 5);
  EXPECT_EQ(menu.items()[8].label, "Create Actor");

  // A copy shows its own rows, not the original's storage.
  ContextMenu copy = menu;
  // The editor rows live in the menu object itself. A copy that kept the original's span would
  // point into the other object and change, or dangle, with it.
  EXPECT_NE(copy.items().data(), menu.items().data());
  // Rebuilding the original down to 7 items must leave the copy's 9 alone.
  menu.openEditorMenu(std::nullopt, false, 5, 5);
  ASSERT_EQ(copy.items().size(), 9u);
  EXPECT_EQ(copy.items()[8].label, "Create Actor");
  EXPECT_EQ(copy.context, "Oskar");
  // Static tables are shared, not copied.
  menu.openTable(ContextMenu::gutter_items, 0, 0);
  const ContextMenu copy2 = menu;
  // Equal data pointers show that the copy still refers to the static table.
  EXPECT_EQ(copy2.items().data(), ContextMenu::gutter_items.data());
}

TEST_F(Menus, OpenDropdownInstances) {
  MenuBar bar;
  // State is set directly, so painting is tested apart from the mouse handling.
  bar.open_menu = 1;
  bar.hovered = 3;  // "Cut"
  ASSERT_TRUE(bar.paint(*canvas, {0, 0, 1000, 800}, config::activeTheme()));
  const auto& theme = config::activeTheme();
  const auto s = shapes();
  // Bar strip, border line, open title cell; shadow, body, ring; 6 separators and the hovered row.
  ASSERT_EQ(s.size(), 3u + 3u + 6u + 1u);
  EXPECT_EQ(s[0].width, 1000.0f);
  EXPECT_FLOAT_EQ(s[0].z, 0.9f);
  EXPECT_TRUE(widgettest::sameColor(s[0], theme.menu_bar.bg));
  EXPECT_EQ(s[1].y, 35.0f);
  EXPECT_TRUE(widgettest::sameColor(s[2], theme.menu_bar.hover_bg));
  // The open cell stops at 35, leaving the border line at y 35 uncovered.
  EXPECT_EQ(s[2].height, 35.0f);
  const auto r = MenuBar::dropdownRect(1, *canvas);
  EXPECT_EQ(rendering::modeOf(s[3].modeData), SpriteMode::soft);
  // The shadow reaches 8 points past the body on the left and right, hence 16 more in width, and
  // starts 6 above it.
  EXPECT_FLOAT_EQ(s[3].x, r.x - 8);
  EXPECT_FLOAT_EQ(s[3].y, r.y - 6);
  EXPECT_FLOAT_EQ(s[3].width, r.width + 16);
  EXPECT_FLOAT_EQ(s[3].a, 0.15f);
  EXPECT_EQ(rendering::radiusOf(s[3].modeData), 6u);
  EXPECT_EQ(rendering::paramOf(s[3].modeData), 8u);
  EXPECT_TRUE(widgettest::sameColor(s[4], theme.controls.bg));
  EXPECT_TRUE(widgettest::sameColor(s[5], theme.controls.border));
  EXPECT_EQ(rendering::paramOf(s[5].modeData), 1u);
  for (const auto& sprite : s) {
    // Shapes above z 1 belong to the dropdown and must stay within this band; the bar's strip lies
    // lower, at 0.9.
    if (sprite.z > 1.0f) {
      EXPECT_GE(sprite.z, 1.48f);
      EXPECT_LE(sprite.z, 1.6f);
    }
  }
  // The first separator (row 2) and the hovered row (row 3).
  const float row2 = r.y + 2 + 2 * (lineHeight() + 4);
  EXPECT_FLOAT_EQ(s[6].y, row2 + 4);
  EXPECT_FLOAT_EQ(s[6].x, r.x + 8);
  EXPECT_FLOAT_EQ(s[6].width, r.width - 16);
  const auto& hover = s[7];
  EXPECT_TRUE(widgettest::sameColor(hover, theme.controls.bg_hover));
  EXPECT_FLOAT_EQ(hover.x, r.x + 2);
  EXPECT_FLOAT_EQ(hover.y, row2 + 9);
  EXPECT_FLOAT_EQ(hover.width, r.width - 4);
  // Hints are drawn at alpha 0.6.
  std::size_t faded = 0;
  for (const auto& i : drawn()) faded += i.sprite.a == 0.6f * theme.controls.fg.a ? 1 : 0;
  std::size_t hintBytes = 0;
  for (const auto& i : MenuBar::edit_items) {
    // Spaces draw no glyph, so they are left out: "Ctrl + Z" counts 6. Hints are plain ASCII, one
    // byte to a glyph.
    for (char ch : i.hint) hintBytes += ch != ' ';
  }
  // Equality also shows that no label is faded, since an extra glyph at that alpha would raise the
  // count.
  EXPECT_EQ(faded, hintBytes);
}

}  // namespace
