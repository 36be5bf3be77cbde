/*
 * Checks that a dialog's measuring, painting and hit testing agree. The dialog's rectangle follows
 * from its layout, texts and window; the button row's top follows from that rectangle's y;
 * painting and hit testing must then arrive at the same button positions. Expected sizes are
 * rebuilt from measured text and fixed paddings, so they hold for whatever font the fixture loads.
 * Where a test both paints and presses, it takes the press points from the recorded sprites.
 */
#include <gtest/gtest.h>

#include <vector>

#include "config/theme.h"
#include "ui/dialog.h"
#include "widget_fixture.h"

namespace {

using ui::Dialog;
using ui::DialogButton;
using rendering::SpriteMode;

class Dialogs : public widgettest::WidgetTest {
 protected:
  // The label plus 14 on either side, the same inset that button content has.
  float buttonWidth(DialogButton b) { return width(ui::dialogButtonLabel(b)) + 28; }
};

// Both tables are indexed by the value of DialogButton and the loop runs to kDialogButtonCount, so
// a new button needs an entry at the matching place in each; otherwise the loop reads past their
// ends.
TEST(DialogButtons, LabelsAndStyles) {
  using Style = ui::controls::Button::Style;
  const char* labels[] = {"Yes",  "No",   "OK",   "Cancel", "New Project", "Open Project", "Save",
                          "Close Without Saving", "Reload from Disk", "Save to Disk", "Download",
                          "Skip This Version",    "Remind Me Later",  "Overwrite"};
  const Style styles[] = {Style::primary, Style::secondary, Style::primary,   Style::secondary, Style::primary,
                          Style::primary, Style::primary,   Style::danger,    Style::secondary, Style::primary,
                          Style::primary, Style::secondary, Style::secondary, Style::danger};
  for (std::uint8_t i = 0; i < ui::kDialogButtonCount; ++i) {
    EXPECT_EQ(ui::dialogButtonLabel(static_cast<DialogButton>(i)), labels[i]);
    EXPECT_EQ(ui::dialogButtonStyle(static_cast<DialogButton>(i)), styles[i]);
  }
}

TEST_F(Dialogs, SaveCloseCancelRowIsCentredAndHitTested) {
  Dialog d;
  d.visible = true;
  d.layout = Dialog::Layout::message;
  d.title = "This file has unsaved changes.";
  d.buttons = {DialogButton::save, DialogButton::close_without_saving, DialogButton::cancel};
  d.hovered_button = DialogButton::cancel;
  const float W = 1000, H = 700;
  const ui::Rect window{0, 0, W, H};
  const auto r = d.rect(*canvas, window);
  const float h = lineHeight() + 4;
  EXPECT_EQ(r.width, 364.0f);
  // The title row, a gap of 16, the 28 high buttons and a padding of 32 at top and bottom. The
  // row's top below is the same sum without the buttons and the lower padding.
  EXPECT_FLOAT_EQ(r.height, h + 16 + 28 + 64);
  EXPECT_FLOAT_EQ(r.x, (W - 364) / 2);
  EXPECT_FLOAT_EQ(r.y, (H - r.height) / 2);
  const float top = d.buttonRowTop(*canvas, r.y);
  EXPECT_FLOAT_EQ(top, r.y + 32 + h + 16);

  ASSERT_TRUE(d.renderButtons(*canvas, r.x, r.width, top));
  const auto s = shapes();
  // Save: fill; Close Without Saving: fill; Cancel (hovered secondary): fill and ring.
  ASSERT_EQ(s.size(), 4u);
  const auto& c = config::activeTheme().controls;
  EXPECT_TRUE(widgettest::sameColor(s[0], c.accent));
  EXPECT_TRUE(widgettest::sameColor(s[1], config::activeTheme().diagnostics.error_underline));
  EXPECT_TRUE(widgettest::sameColor(s[2], c.bg_hover));
  EXPECT_TRUE(widgettest::sameColor(s[3], c.border_hover));
  // 24 is the two gaps of 12 between three buttons.
  const float total = buttonWidth(DialogButton::save) + buttonWidth(DialogButton::close_without_saving) +
                      buttonWidth(DialogButton::cancel) + 24;
  EXPECT_FLOAT_EQ(s[0].x, r.x + (r.width - total) / 2);
  EXPECT_FLOAT_EQ(s[1].x, s[0].x + buttonWidth(DialogButton::save) + 12);
  // s[2] is the fill of Cancel, the last button, so this measures the row from its first left edge
  // to its last right edge.
  EXPECT_FLOAT_EQ(s[2].x + s[2].width - s[0].x, total);
  EXPECT_FLOAT_EQ(s[0].z, 2.2f);
  EXPECT_EQ(s[0].height, 28.0f);
  EXPECT_EQ(s[0].y, top);

  const DialogButton expected[] = {DialogButton::save, DialogButton::close_without_saving, DialogButton::cancel};
  // Two points per button, near opposite corners, catch a hit area that is shifted or too small.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.hitTestButton(window, *canvas, s[i].x + 2, top + 1), expected[i]);
    EXPECT_EQ(d.hitTestButton(window, *canvas, s[i].x + s[i].width - 0.5f, top + 27.5f), expected[i]);
  }
  // 6 is the middle of the 12 wide gap.
  EXPECT_FALSE(d.hitTestButton(window, *canvas, s[0].x + s[0].width + 6, top + 10));  // the gap
  EXPECT_FALSE(d.hitTestButton(window, *canvas, s[0].x + 2, top - 0.5f));
  // The lower edge is already outside: the row covers top up to, but not including, top + 28.
  EXPECT_FALSE(d.hitTestButton(window, *canvas, s[0].x + 2, top + 28));
}

// The veil covers the window it is given and the buttons take presses where
// they are painted in it, wherever the window lies.
TEST_F(Dialogs, ButtonsTakePressesWherePainted) {
  Dialog d;
  d.visible = true;
  d.layout = Dialog::Layout::message;
  d.title = "This file has unsaved changes.";
  d.buttons = {DialogButton::save, DialogButton::close_without_saving, DialogButton::cancel};
  // The second window has the same size but lies at 300, 200. A hit test that ignored the window's
  // origin would pass the first round and fail this one.
  for (const ui::Rect window : {ui::Rect{0, 0, 1000, 700}, ui::Rect{300, 200, 1000, 700}}) {
    SCOPED_TRACE(window.x);
    restart();
    ASSERT_TRUE(d.paint(*canvas, window, config::activeTheme()));
    const auto s = shapes();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ((ui::Rect{s[0].x, s[0].y, s[0].width, s[0].height}), window);  // the veil
    std::vector<rendering::SpriteData> buttons;
    for (const auto& sprite : s) {
      // Picks out the button fills by depth and height. The ring of the secondary Cancel button
      // lies 0.01 higher and so drops out, which leaves one sprite per button in the order of
      // d.buttons.
      if (sprite.z == 2.2f && sprite.height == 28.0f) buttons.push_back(sprite);
    }
    ASSERT_EQ(buttons.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(d.hitTestButton(window, *canvas, buttons[i].x + 2, buttons[i].y + 1), d.buttons[i]);
    }
    EXPECT_FALSE(d.hitTestButton(window, *canvas, buttons[0].x + 2, buttons[0].y - 1));
  }
}

// A message naming what it is about: each line under the title adds a row,
// the dialog widens for a long one, and the buttons follow both.
TEST_F(Dialogs, MessageLinesMoveTheButtonsAndWidenTheDialog) {
  Dialog d;
  d.layout = Dialog::Layout::message;
  d.title = "This file has been modified externally.";
  d.buttons = {DialogButton::reload_from_disk, DialogButton::save_to_disk, DialogButton::cancel};
  const float h = lineHeight() + 4;
  const float W = 1000, H = 700;
  const ui::Rect window{0, 0, W, H};
  const std::string longPath = "chapters/the-long-road/" + std::string(60, 'x') + ".qorl";
  struct Case {
    std::vector<std::string> lines;
    float width;
  };
  const Case cases[] = {
      {{}, 364.0f},
      {{"a.qorl"}, 364.0f},
      {{longPath}, width(longPath) + 64},
      {{"a.qorl", "b.qorl"}, 364.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.size());
    // The dialog is shared by the cases, so lines of the former one would add to the height.
    d.lines.clear();
    for (const auto& text : c.lines) d.lines.push_back({text});
    const auto r = d.rect(*canvas, window);
    const float n = static_cast<float>(c.lines.size());
    EXPECT_FLOAT_EQ(r.width, c.width);
    EXPECT_FLOAT_EQ(r.x, (W - c.width) / 2);
    EXPECT_FLOAT_EQ(r.height, h + 16 + 28 + 64 + n * h);
    const float top = d.buttonRowTop(*canvas, r.y);
    EXPECT_FLOAT_EQ(top, r.y + 32 + h + 16 + n * h);
    // hitTestButton works out the row's start by itself; this rebuilds it from the public row
    // width to check that both agree after widening.
    const float first = r.x + (r.width - d.buttonRowWidth(*canvas)) / 2;
    EXPECT_EQ(d.hitTestButton(window, *canvas, first + 2, top + 1), DialogButton::reload_from_disk);
    EXPECT_FALSE(d.hitTestButton(window, *canvas, first + 2, top - 1));
  }
}

// The button Return answers is the one that looks like the default.
TEST_F(Dialogs, OnlyTheButtonReturnAnswersLooksPrimary) {
  using Style = ui::controls::Button::Style;
  Dialog d;
  d.buttons = {DialogButton::reload_from_disk, DialogButton::save_to_disk, DialogButton::cancel};
  EXPECT_EQ(d.buttonStyle(DialogButton::save_to_disk), Style::primary);
  EXPECT_EQ(d.buttonStyle(DialogButton::cancel), Style::secondary);
  d.enter_button = DialogButton::cancel;
  EXPECT_EQ(d.buttonStyle(DialogButton::save_to_disk), Style::secondary);
  EXPECT_EQ(d.buttonStyle(DialogButton::reload_from_disk), Style::secondary);
  EXPECT_EQ(d.buttonStyle(DialogButton::cancel), Style::primary);
  // A dialog that is used again must not keep the former question's Return button.
  d.reset();
  EXPECT_FALSE(d.enter_button);
}

TEST_F(Dialogs, PromptAndListGeometry) {
  Dialog d;
  d.layout = Dialog::Layout::prompt;
  d.buttons = {DialogButton::ok, DialogButton::cancel};
  const float h = lineHeight() + 4;
  const auto r = d.rect(*canvas, {0, 0, 800, 600});
  EXPECT_FLOAT_EQ(r.height, h + 16 + 44 + 28 + 64);
  // Below the title come a gap of 8, a 28 high strip and a gap of 16, then the buttons.
  EXPECT_FLOAT_EQ(d.buttonRowTop(*canvas, 100), 100 + 32 + h + 8 + 28 + 16);

  Dialog list;
  list.layout = Dialog::Layout::list;
  list.title = "Bookmarks";
  list.rows = {{"a.qorl", ""}};
  auto lr = list.listDialogRect(*canvas, {0, 0, 800, 600});
  // 350 is the least width of a list, which centres it at (800 - 350) / 2 = 225.
  EXPECT_EQ(lr.width, 350.0f);  // one short row
  EXPECT_FLOAT_EQ(lr.height, 64 + h + 12 + (lineHeight() + 8));
  EXPECT_FLOAT_EQ(lr.x, 225.0f);
  const std::string longLabel(80, 'W');
  list.rows.push_back({longLabel, "line 12"});
  list.buttons = {DialogButton::cancel};
  lr = list.listDialogRect(*canvas, {0, 0, 800, 600});
  // The widest row decides: label, detail, 20 between them, and 64 of padding.
  EXPECT_FLOAT_EQ(lr.width, width(longLabel) + width("line 12") + 20 + 64);
  // The buttons add 40 to the height, a gap of 12 and their own 28; the list without buttons above
  // has no such part.
  EXPECT_FLOAT_EQ(lr.height, 64 + h + 12 + 2 * (lineHeight() + 8) + 40);
  EXPECT_FLOAT_EQ(list.buttonRowTop(*canvas, 10), 10 + 32 + h + 4 + 8 + 2 * (lineHeight() + 8) + 12);

  Dialog lines;
  lines.layout = Dialog::Layout::lines;
  lines.buttons = {DialogButton::ok};
  // The lines layout gives no button for a press at the window's centre, even though buttons holds
  // one.
  EXPECT_FALSE(lines.hitTestButton({0, 0, 800, 600}, *canvas, 400, 300));
}

// The shadow is the rectangle grown by 16 on each side and moved down by 4: x is 100 - 16 = 84, y
// is 50 - 16 + 4 = 38, and the size is 364 + 32 by 120 + 32. Depth rises from shadow to body to
// border, 2.05, 2.1 and 2.15, all below the buttons at 2.2.
TEST_F(Dialogs, Chrome) {
  ASSERT_TRUE(ui::drawDialogChrome(*canvas, {100, 50, 364, 120}, config::activeTheme()));
  const auto s = shapes();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(rendering::modeOf(s[0].modeData), SpriteMode::soft);
  EXPECT_EQ(s[0].x, 84.0f);
  EXPECT_EQ(s[0].y, 38.0f);
  EXPECT_EQ(s[0].width, 396.0f);
  EXPECT_EQ(s[0].height, 152.0f);
  EXPECT_FLOAT_EQ(s[0].a, 0.2f);
  EXPECT_EQ(rendering::radiusOf(s[0].modeData), 10u);
  EXPECT_EQ(rendering::paramOf(s[0].modeData), 16u);
  EXPECT_FLOAT_EQ(s[0].z, 2.05f);
  EXPECT_TRUE(widgettest::sameColor(s[1], config::activeTheme().menu_bar.bg));
  EXPECT_FLOAT_EQ(s[1].z, 2.1f);
  EXPECT_TRUE(widgettest::sameColor(s[2], config::activeTheme().menu_bar.border));
  EXPECT_EQ(rendering::paramOf(s[2].modeData), 1u);
  EXPECT_FLOAT_EQ(s[2].z, 2.15f);
}

}  // namespace
