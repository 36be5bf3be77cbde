/*
 * Checks how buttons, toggles and cyclers turn their plain fields into sprites. Each test fills in
 * a control, renders it on a recording canvas and reads back the shapes and glyphs in the order
 * they were drawn, so a change in drawing order breaks the indexes used here. Expected colours
 * come from the active theme, since render takes no theme. The last test uses a bare canvas
 * without the fixture to cover drawing with no font.
 */
#include <gtest/gtest.h>

#include "config/theme.h"
#include "ui/controls.h"
#include "widget_fixture.h"

namespace {

using rendering::Color;
using rendering::SpriteMode;
using ui::controls::Button;
using ui::controls::Cycler;
using ui::controls::Toggle;
using widgettest::sameColor;

class Controls : public widgettest::WidgetTest {
 protected:
  // The same theme the controls look up for themselves; a fixed theme here would make the colour
  // checks depend on which one is active.
  const config::Theme::Controls& c = config::activeTheme().controls;
};

// Background (if any) and ring (if any) per style and state, before the label.
TEST_F(Controls, ButtonShapesPerStyleAndState) {
  const Color red = config::activeTheme().diagnostics.error_underline;
  struct Shape {
    Color color;
    std::uint32_t ringWidth;  // 0: filled
    // Added to the button's z. The ring is 0.01 above the fill, so a button at 2.2 has its ring at
    // 2.21.
    float dz;
  };
  struct Case {
    Button::Style style;
    Button::State state;
    std::vector<Shape> shapes;
  };
  using St = Button::Style;
  using S = Button::State;
  // Hover and press look the same on a primary button, while a secondary one changes its fill for
  // each and its ring only on hover. Disabled overrides the style: every style then gets the same
  // fill and no ring.
  const Case cases[] = {
      {St::primary, S::normal, {{c.accent, 0, 0}}},
      {St::primary, S::hovered, {{withAlpha(c.accent, 0.8f), 0, 0}}},
      {St::primary, S::pressed, {{withAlpha(c.accent, 0.8f), 0, 0}}},
      {St::primary, S::disabled, {{c.bg_disabled, 0, 0}}},
      {St::secondary, S::normal, {{c.bg, 0, 0}, {c.border, 1, 0.01f}}},
      {St::secondary, S::hovered, {{c.bg_hover, 0, 0}, {c.border_hover, 1, 0.01f}}},
      {St::secondary, S::pressed, {{c.bg_active, 0, 0}, {c.border, 1, 0.01f}}},
      {St::secondary, S::disabled, {{c.bg_disabled, 0, 0}}},
      {St::ghost, S::normal, {}},
      {St::ghost, S::hovered, {{c.bg_hover, 0, 0}}},
      {St::ghost, S::pressed, {{c.bg_active, 0, 0}}},
      {St::ghost, S::disabled, {{c.bg_disabled, 0, 0}}},
      {St::danger, S::normal, {{red, 0, 0}}},
      {St::danger, S::hovered, {{withAlpha(red, 0.8f), 0, 0}}},
      {St::danger, S::disabled, {{c.bg_disabled, 0, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "style " << int(k.style) << " state " << int(k.state));
    // The counts below are exact, so each case has to start from an empty recording.
    restart();
    const Button b{.label = "OK", .z = 2.2f, .style = k.style, .state = k.state};
    ASSERT_TRUE(b.render(*canvas, {10, 20, 80, 28}));
    const auto s = shapes();
    ASSERT_EQ(s.size(), k.shapes.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      EXPECT_TRUE(sameColor(s[i], k.shapes[i].color)) << i;
      EXPECT_EQ(rendering::modeOf(s[i].modeData), SpriteMode::rounded);
      EXPECT_EQ(rendering::radiusOf(s[i].modeData), 4u);
      EXPECT_EQ(rendering::paramOf(s[i].modeData), k.shapes[i].ringWidth);
      EXPECT_FLOAT_EQ(s[i].z, 2.2f + k.shapes[i].dz);
      EXPECT_EQ(s[i].x, 10.0f);
      EXPECT_EQ(s[i].width, 80.0f);
    }
    EXPECT_EQ(glyphCount(), 2u);
    // Disabled is tested first, so a disabled primary button gets the disabled text colour and not
    // the accent one.
    const bool accentText = k.state != S::disabled && (k.style == St::primary || k.style == St::danger);
    const Color text = k.state == S::disabled ? c.fg_disabled : accentText ? c.accent_fg : c.fg;
    // The label is drawn after the shapes, so the last sprite is a glyph of it.
    const auto glyph = drawn().back().sprite;
    EXPECT_TRUE(sameColor(glyph, text));
  }
}

TEST_F(Controls, ButtonLabelIconAndSecondaryText) {
  // Centred label.
  Button b{.label = "Save", .style = Button::Style::ghost};
  ASSERT_TRUE(b.render(*canvas, {100, 50, 120, 28}));
  auto glyphs = drawn();
  ASSERT_EQ(glyphs.size(), 4u);
  const float centred = 100 + (120 - width("Save")) / 2;
  const float firstX = glyphs[0].sprite.x;
  // A glyph's sprite starts at its ink and not at the pen position, so the comparison with the
  // computed text start has to be loose.
  EXPECT_NEAR(firstX, centred, 3.0f);

  // An icon: 16 by 16 at the content x, the label 22 further right.
  restart();
  b.has_icon = true;
  b.icon = 19;
  b.left_aligned = true;
  b.z = 1.0f;
  ASSERT_TRUE(b.render(*canvas, {100, 50, 120, 28}));
  auto out = drawn();
  // One icon and four glyphs; a ghost button in its normal state has no fill to count.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].texture, canvas->iconAtlas().texture);
  // The content starts 14 inside the button, and the icon is centred in its height: 50 + (28 - 16)
  // / 2 = 56.
  EXPECT_EQ(out[0].sprite.x, 114.0f);
  EXPECT_EQ(out[0].sprite.y, 56.0f);
  EXPECT_EQ(out[0].sprite.width, 16.0f);
  EXPECT_FLOAT_EQ(out[0].sprite.z, 1.02f);
  EXPECT_TRUE(sameColor(out[0].sprite, c.fg));
  // Comparing the same letter in two placements cancels its offset from the pen, so about half a
  // pixel of tolerance is enough here.
  EXPECT_NEAR(out[1].sprite.x - firstX, (114.0f + 22.0f) - centred, 0.51f);

  // A secondary text: label from x + 14, the text right-aligned at x + width - 14
  // with alpha 0.6.
  restart();
  // left_aligned is not set: a secondary text alone moves the label to the left.
  const Button menu{.label = "Undo", .secondary = "Ctrl+Z", .style = Button::Style::ghost};
  ASSERT_TRUE(menu.render(*canvas, {0, 0, 200, 24}));
  out = drawn();
  ASSERT_EQ(out.size(), 4u + 6u);
  EXPECT_TRUE(sameColor(out[4].sprite, withAlpha(c.fg, 0.6f)));
  EXPECT_TRUE(sameColor(out[3].sprite, c.fg));
  const float rightText = 200 - 14 - width("Ctrl+Z");
  EXPECT_NEAR(out[4].sprite.x, rightText, 3.0f);
  EXPECT_NEAR(out[0].sprite.x, 14.0f, 3.0f);
}

// The knob is 16 wide and keeps 3 from the track's edge, so it sits at 3 when off and at 40 - 16 -
// 3 = 21 when on. Disabling changes the colours but not the side. Both radii are half the height,
// which makes the track a pill and the knob a circle.
TEST_F(Controls, ToggleTrackAndKnob) {
  struct Case {
    Toggle toggle;
    Color track;
    Color knob;
    float knobX;
  };
  const Case cases[] = {
      {{.z = 1, .on = true, .hovered = true}, withAlpha(c.accent, 0.8f), c.accent_fg, 21},
      {{.z = 1, .on = true}, c.accent, c.accent_fg, 21},
      {{.z = 1, .on = false}, c.bg, c.fg, 3},
      {{.z = 1, .on = false, .hovered = true}, c.bg_hover, c.fg, 3},
      {{.z = 1, .on = true, .disabled = true}, c.bg_disabled, c.fg_disabled, 21},
  };
  for (const Case& k : cases) {
    restart();
    ASSERT_TRUE(k.toggle.render(*canvas, 10, 40));
    const auto s = shapes();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(sameColor(s[0], k.track));
    EXPECT_EQ(s[0].width, 40.0f);
    EXPECT_EQ(s[0].height, 22.0f);
    EXPECT_EQ(rendering::radiusOf(s[0].modeData), 11u);
    EXPECT_TRUE(sameColor(s[1], k.knob));
    EXPECT_EQ(s[1].x, 10 + k.knobX);
    EXPECT_EQ(s[1].y, 43.0f);
    EXPECT_EQ(s[1].width, 16.0f);
    EXPECT_EQ(rendering::radiusOf(s[1].modeData), 8u);
    EXPECT_FLOAT_EQ(s[1].z, 1.01f);
  }
}

// Two arrow cells of 28 surround the value: 28 + 100 + 28 = 156. From x 20 the left arrow covers
// 20 to 48 and the right one 148 to 176, where the starting edge belongs to the cell and the
// ending edge does not. The value between them is no part.
TEST_F(Controls, CyclerWithAHoveredArrow) {
  Cycler cy{.value = "Nord", .value_width = 100, .z = 1, .hovered = Cycler::Part::right};
  ASSERT_TRUE(cy.render(*canvas, 20, 30));
  const auto s = shapes();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].width, 156.0f);
  EXPECT_EQ(s[0].height, 26.0f);
  EXPECT_TRUE(sameColor(s[0], c.bg));
  EXPECT_EQ(s[1].x, 20 + 28 + 100.0f);
  EXPECT_EQ(s[1].width, 28.0f);
  EXPECT_TRUE(sameColor(s[1], c.bg_hover));
  EXPECT_FLOAT_EQ(s[1].z, 1.01f);
  EXPECT_EQ(glyphCount(), 6u);  // "<", "Nord", ">"

  EXPECT_EQ(cy.hitPart(20, 30, 20, 30), Cycler::Part::left);
  EXPECT_EQ(cy.hitPart(20, 30, 47.9f, 55), Cycler::Part::left);
  EXPECT_EQ(cy.hitPart(20, 30, 48, 40), Cycler::Part::none);
  EXPECT_EQ(cy.hitPart(20, 30, 148, 40), Cycler::Part::right);
  EXPECT_EQ(cy.hitPart(20, 30, 176, 40), Cycler::Part::none);
  EXPECT_EQ(cy.hitPart(20, 30, 150, 56), Cycler::Part::none);

  restart();
  // hovered still names the right arrow, so this shows that disabled wins over it.
  cy.disabled = true;
  ASSERT_TRUE(cy.render(*canvas, 20, 30));
  EXPECT_EQ(shapes().size(), 1u);  // no hover when disabled
  EXPECT_TRUE(sameColor(drawn().back().sprite, c.fg_disabled));
}

// Without the "ui" font the shapes are drawn and nothing further.
TEST(ControlsWithoutFont, DrawShapesOnlyAndSucceed) {
  auto created = rendering::RecordingCanvas::create();
  ASSERT_TRUE(created);
  auto& canvas = **created;
  ASSERT_TRUE(canvas.beginFrame());
  const Button b{.label = "OK", .style = Button::Style::secondary, .has_icon = true};
  ASSERT_TRUE(b.render(canvas, {0, 0, 80, 28}));
  const Cycler cy{.value = "x", .value_width = 40, .hovered = Cycler::Part::left};
  ASSERT_TRUE(cy.render(canvas, 0, 40));
  const auto out = canvas.instances();
  // Fill and ring of the secondary button, then the cycler's fill and its hovered arrow cell. The
  // button's icon is left out along with the text, although has_icon is set.
  ASSERT_EQ(out.size(), 4u);
  for (const auto& i : out) EXPECT_EQ(i.texture, canvas.whiteTexture());
}

}  // namespace
