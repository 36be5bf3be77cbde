/*
 * Pins the geometry, hit testing, tooltips and painting of the two icon bars at the window's
 * sides. Most tests need no canvas: a window rectangle gives a bar, and a bar with a point gives
 * an item or a tooltip. The painting test records what is drawn and compares it with hand-worked
 * shapes and icon alphas. Except for Settings, icons start 8 below the bar's top and repeat every
 * 36.
 */
#include <gtest/gtest.h>

#include "config/theme.h"
#include "ui/activity_bar.h"
#include "widget_fixture.h"

namespace {

using namespace ui::ActivityBar;

// The bars of a 1280 by 800 window.
constexpr ui::Rect kBarsWindow{0, 0, 1280, 800};

// The bars leave 36 above and 24 below, so 800 - 36 - 24 = 740. Settings hangs from the bottom, 36
// above the bar's end: 776 - 36 = 740 here, 1056 - 36 = 1020 in the taller window.
TEST(ActivityBar, BarsSitBetweenMenuBarAndStatusBar) {
  EXPECT_EQ(leftRect(kBarsWindow), (ui::Rect{0, 36, 48, 740}));
  EXPECT_EQ(rightRect(kBarsWindow), (ui::Rect{1232, 36, 48, 740}));
  EXPECT_EQ(settingsIconY(leftRect(kBarsWindow)), 740.0f);
  EXPECT_EQ(rightRect({0, 0, 1920, 1080}).x, 1872.0f);
  EXPECT_EQ(settingsIconY(leftRect({0, 0, 1920, 1080})), 1020.0f);
}

// Icons are 20 wide and centred, so x runs from 14 to 34, but y reaches 4 past the icon both ways:
// Files is drawn at 44 to 64 and answers from 40 to 68. Between icons a strip of 8 stays dead,
// such as 140 to 148.
TEST(ActivityBar, LeftEdgesIncludeBothEnds) {
  const ui::Rect bar = leftRect(kBarsWindow);  // Settings at 740
  struct Case {
    float x, y;
    std::optional<Item> item;
  };
  const Case cases[] = {
      {14, 40, Item::files},     {34, 68, Item::files},     {24, 39.9f, std::nullopt}, {24, 68.1f, std::nullopt},
      {13.9f, 50, std::nullopt}, {34.1f, 50, std::nullopt}, {24, 76, Item::actors},    {24, 140, Item::locations},
      {24, 148, Item::search},   {24, 176, Item::search},   {24, 177, std::nullopt},   {20, 736, Item::settings},
      {20, 764, Item::settings}, {20, 735.9f, std::nullopt}, {20, 764.1f, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hitTestLeft(bar, c.x, c.y), c.item) << c.x << "," << c.y;
}

// No slack above and below here, unlike on the left: Story answers from 44 to 64, and 70 falls in
// the gap before Test at 80.
TEST(ActivityBar, RightIconsReactOnTheirSquare) {
  const ui::Rect bar{1000, 36, 48, 740};
  struct Case {
    float x, y;
    std::optional<Item> item;
  };
  const Case cases[] = {
      {1014, 44, Item::story},      {1034, 64, Item::story},         {1024, 43.9f, std::nullopt},
      {1024, 64.1f, std::nullopt},  {1013.9f, 50, std::nullopt},     {1034.1f, 50, std::nullopt},
      {1024, 80, Item::test},       {1024, 116, Item::state},        {1024, 152, Item::flow_graph},
      {1024, 188, Item::locale},    {1024, 208, Item::locale},       {1024, 70, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hitTestRight(bar, c.x, c.y), c.item) << c.x << "," << c.y;
}

TEST(ActivityBar, TooltipsNameTheItemAndAnchorOnTheIcon) {
  const ui::Rect leftBar{0, 36, 48, 700};  // Settings at 700
  const ui::Rect rightBar{1000, 36, 48, 700};
  // 42 is above the drawn icon but within its hit area; the anchor is still the icon's own square.
  auto left = hitTestTooltip(leftBar, 20, 42);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->text, "Files");
  EXPECT_EQ(left->anchor, (ui::Rect{14, 44, 20, 20}));
  auto settings = hitTestTooltip(leftBar, 20, 700);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->text, "Settings");
  auto right = hitTestTooltipRight(rightBar, 1020, 120);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->text, "State");
  EXPECT_EQ(right->anchor, (ui::Rect{1014, 116, 20, 20}));
  EXPECT_FALSE(hitTestTooltipRight(rightBar, 1020, 20));
  // Indexed by the value of Item, not by place on a bar: Flow Graph follows Settings here. An item
  // inserted mid-enum shifts both tables.
  const char* names[] = {"Files", "Actors", "Locations", "Search", "Story",
                         "Test",  "State",  "Settings",  "Flow Graph", "Locale"};
  const std::uint8_t icons[] = {7, 11, 12, 20, 15, 23, 18, 13, 17, 21};
  for (std::uint8_t i = 0; i < 10; ++i) {
    EXPECT_EQ(name(static_cast<Item>(i)), names[i]);
    EXPECT_EQ(icon(static_cast<Item>(i)), icons[i]);
  }
  for (const auto& r : kRightIcons) EXPECT_EQ(r.icon, icon(r.item));
}

// The left bar of an 800-high window: its marks and digits only with a
// project open, the icons dimmed without one, Settings always at full colour.
class ActivityBarPaint : public widgettest::WidgetTest {
 protected:
  struct Shape {
    float x, y, w, h;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  std::vector<Shape> boxes() const {
    std::vector<Shape> out;
    for (const auto& s : shapes()) out.push_back({s.x, s.y, s.width, s.height});
    return out;
  }
  std::vector<float> iconAlphas() const {
    std::vector<float> out;
    for (const auto& i : drawn()) {
      // Only sprites from the icon atlas count, which leaves out fills and digits.
      if (i.texture == canvas->iconAtlas().texture) out.push_back(i.sprite.a);
    }
    return out;
  }
  const config::Theme& theme = config::Theme::themes[0];
  const ui::Rect bar{0, 36, 48, 740};
};

TEST_F(ActivityBarPaint, MarksAndDigitsOnlyWithAProject) {
  const float full = theme.file_tree.file_text.a;
  struct Case {
    BarState state;
    std::vector<Shape> shapes;  // after the bar's fill and edge line
    float iconAlpha;
  };
  // A mark starts 4 above its icon: index 2 has its icon at 44 + 2 * 36 = 116, so its mark is at
  // 112. Digit boxes start 15 below the icon's top, and Settings has none.
  const Case cases[] = {
      {{.project = false, .selected = 1, .hovered = Item::actors, .digits = true}, {}, 0.4f},
      {{.project = true, .selected = 2, .hovered = std::nullopt, .digits = false}, {{4, 112, 40, 28}}, full},
      {{.project = true, .selected = std::nullopt, .hovered = Item::files, .digits = true},
       {{4, 40, 40, 28}, {29, 59, 14, 14}, {29, 95, 14, 14}, {29, 131, 14, 14}, {29, 167, 14, 14}},
       full},
      {{.project = false, .selected = std::nullopt, .hovered = Item::settings, .digits = false},
       {{4, 736, 40, 28}},
       0.4f},
  };
  for (const Case& c : cases) {
    restart();
    ASSERT_TRUE(paintLeft(*canvas, bar, theme, c.state));  // Settings at 740
    std::vector<Shape> expected = {{0, 36, 48, 740}, {47, 36, 1, 740}};
    expected.insert(expected.end(), c.shapes.begin(), c.shapes.end());
    EXPECT_EQ(boxes(), expected) << c.state.project;
    const auto alphas = iconAlphas();
    ASSERT_EQ(alphas.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(alphas[i], c.iconAlpha);
    EXPECT_FLOAT_EQ(alphas[4], full);  // Settings
  }
}

}  // namespace
