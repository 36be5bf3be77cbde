// The basic controls drawn through OpenGL. With MIRVEL_WRITE_REFERENCE set the
// frame is written to tests/ui/reference-widgets.png.
#include "anim/animator.h"
#include "config/theme.h"
#include "gl_reference.h"
#include "ui/controls.h"
#include "ui/text_input.h"
#include "ui/tooltip.h"

namespace {

using ui::controls::Button;

class GlWidgets : public widgettest::GlReference {};

TEST_F(GlWidgets, ReferenceScene) {
  auto& r = *renderer;
  const auto& theme = config::activeTheme();
  r.setClearColor(theme.bg);
  ASSERT_TRUE(r.drawText(rendering::FontSlot::ui_title, "Controls", theme.menu_bar.text, 24, 14));
  const char* styles[] = {"Primary", "Secondary", "Ghost", "Danger"};
  const char* states[] = {"normal", "hovered", "pressed", "disabled"};
  for (int st = 0; st < 4; ++st) {
    ASSERT_TRUE(r.drawText(rendering::FontSlot::ui_small, states[st], theme.menu_bar.text,
                           150.0f + static_cast<float>(st) * 150.0f, 62));
  }
  for (int style = 0; style < 4; ++style) {
    const float y = 84.0f + static_cast<float>(style) * 44.0f;
    ASSERT_TRUE(r.drawText(rendering::FontSlot::ui, styles[style], theme.menu_bar.text, 24, y + 6));
    for (int st = 0; st < 4; ++st) {
      const Button b{.label = styles[style],
                     .z = 1.0f,
                     .style = static_cast<Button::Style>(style),
                     .state = static_cast<Button::State>(st)};
      ASSERT_TRUE(b.render(r, {150.0f + static_cast<float>(st) * 150.0f, y, 130, 28}));
    }
  }
  // An icon button and a left-aligned row with a shortcut.
  const Button save{.label = "Save", .style = Button::Style::secondary, .icon = 19, .has_icon = true};
  ASSERT_TRUE(save.render(r, {150, 270, 130, 28}));
  const Button row{.label = "Undo", .secondary = "Ctrl + Z", .style = Button::Style::ghost,
                   .state = Button::State::hovered};
  ASSERT_TRUE(row.render(r, {300, 270, 280, 28}));

  // Toggles: off, off hovered, on, on hovered, disabled.
  for (int i = 0; i < 5; ++i) {
    const ui::controls::Toggle t{.on = i >= 2, .hovered = i == 1 || i == 3, .disabled = i == 4};
    ASSERT_TRUE(t.render(r, 150.0f + static_cast<float>(i) * 60.0f, 330));
  }
  const ui::controls::Cycler cycler{.value = "Nord", .value_width = 120, .hovered = ui::controls::Cycler::Part::right};
  ASSERT_TRUE(cycler.render(r, 480, 328));

  // A focused text field with a selection, and an unfocused one.
  ui::TextInput field;
  field.setText("The garden gate creaks open");
  field.anchor = 4;
  field.cursor = 10;
  field.has_anchor = true;
  rendering::Color selection = theme.controls.accent;
  selection.a = 0.35f;
  const ui::TextInput::Colors colors{theme.find_bar.input_bg, theme.find_bar.text, theme.controls.focus_ring,
                                     selection};
  ASSERT_TRUE(field.render(r, true, colors, {150, 390, 320, 28}));
  ui::TextInput other;
  other.setText("unfocused");
  ASSERT_TRUE(other.render(r, false, colors, {490, 390, 200, 28}));

  // A shown tooltip below an anchor, at full opacity.
  anim::Animator animator;
  ui::Tooltip tip;
  tip.request("Opens the settings dialog", {150, 460, 28, 28}, ui::Tooltip::Placement::right, 1, animator);
  tip.update(600, animator);
  animator.update(600);
  animator.update(900);
  ASSERT_TRUE(r.drawImage(13, theme.controls.fg, 150, 466, 20, 20, 0));
  ASSERT_TRUE(tip.paint(r, {0, 0, kWidth, kHeight}, config::activeTheme(), animator));
  finish("tests/ui/reference-widgets.png");

  // Spot checks: a primary button's fill, a pressed secondary, the selection, the
  // toggle's knob.
  EXPECT_TRUE(pixelIs(160, 98, theme.controls.accent));
  EXPECT_TRUE(pixelIs(455, 128 + 2, theme.controls.bg_active));
  EXPECT_TRUE(pixelIs(150 + 2, 392, theme.find_bar.input_bg));
  EXPECT_FALSE(pixelIs(150 + 4 + 40, 393, theme.find_bar.input_bg));  // inside the selection
  EXPECT_TRUE(pixelIs(150 + 120 + 21 + 8, 330 + 11, theme.controls.accent_fg));
}

}  // namespace
